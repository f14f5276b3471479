/*
 * One loaded plug-in module and what the host keeps for it: the entry point,
 * the host window that owns its dialogs, the PlatformData block naming that
 * window, the host routines' addresses and the parameter block handle the
 * plug-in handed over.  All blocks live in the KERNEL address space.
 */
#ifndef HOST_PLUGIN_HOST_H
#define HOST_PLUGIN_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/user.h"
#include "windq7/filter.h"

namespace pluginhost {

struct PluginHost {
    HINSTANCE module = 0;
    EntryPointProc entry = nullptr;
    HWND window = 0;
    HGLOBAL platformBlock = 0;
    FarAddr platformAddress = 0;
    FarAddr abortAddress = 0;
    FarAddr progressAddress = 0;
    /* The parameter block's handle once the plug-in stored one; the host
       passes it back in every later call. */
    FarAddr parameters = 0;
};

/* The folder of the running program. */
std::string ExecutableFolder();

/* A MODULE argument as a file: a path when it holds '/', else a module name
   looked up in `folder` (NAME, or NAME.so), else a file of that name here. */
std::string ModulePath(const std::string &module, const std::string &folder);

/* The host's own routines that a plug-in calls through FilterRecord's
   abortProc (nonzero: the user asked to cancel) and progressProc (`done`
   of `total` rows). */
struct HostProcs {
    uint8_t (*abort)(void);
    void (*progress)(int32_t done, int32_t total);
};

/* Loads the module and finds ENTRYPOINT1; creates the host window and the
   PlatformData block, and registers `procs` for the records. */
bool OpenPluginHost(const std::string &path, const HostProcs &procs, PluginHost &host, std::string &error);
/* Frees the parameter block, the PlatformData block and the window, and
   unloads the module. */
void ClosePluginHost(PluginHost &host);

/* The parameter block's data, the bytes after its master pointer up to
   the end of its global block; false when the host holds no block or its
   handle does not point into one. */
bool GetParameterData(const PluginHost &host, std::vector<uint8_t> &data);

/* Hands `data` to the plug-in as its parameter block, made as a plug-in
   makes one: a block of 4 + size bytes in the KERNEL address space whose
   first 4 bytes point to its byte 4, then the data.  Replaces (and frees)
   a block the host held before. */
bool SetParameterData(PluginHost &host, const std::vector<uint8_t> &data);

/* The module's own name from its module definition ("WINDQ7"). */
std::string PluginModuleName(const PluginHost &host);

/* One call of the entry point; returns the plug-in's result code. */
int16_t CallPlugin(PluginHost &host, int16_t selector, void *record);

/* A block of the KERNEL address space, locked for its whole life. */
struct HostBlock {
    HGLOBAL handle = 0;
    uint8_t *data = nullptr;
    FarAddr address = 0;
    uint32_t size = 0;
};
/* At least `size` bytes (reuses `block` when it is large enough). */
bool EnsureHostBlock(HostBlock &block, uint32_t size);
void FreeHostBlock(HostBlock &block);

}  // namespace pluginhost

#endif
