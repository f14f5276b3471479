/* Loading a plug-in module and calling it. */
#include "host/plugin_host.h"

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace pluginhost {

namespace {

// Follows symbolic links, so a link to a regular file counts; a directory, a missing path or a
// failed stat gives false.
bool IsFile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes the handle by reference and zeroes it, so a second call on the same variable does nothing.
void FreeBlock(HGLOBAL &block) {
    if (block) {
        GlobalUnlock(block);
        GlobalFree(block);
        block = 0;
    }
}

}  // namespace

std::string ExecutableFolder() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string path(buffer, size_t(n));
    size_t slash = path.find_last_of('/');
    // A slash at index 0 is kept: "/host" gives "/", while "/opt/app/host" gives "/opt/app".
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// A name containing a slash is taken as it stands. For "wind" in "/opt", the order is "/opt/wind",
// "/opt/wind.so", then "wind" in the current directory.
std::string ModulePath(const std::string &module, const std::string &folder) {
    if (module.find('/') != std::string::npos) return module;
    std::string inFolder = folder + "/" + module;
    if (IsFile(inFolder)) return inFolder;
    if (IsFile(inFolder + ".so")) return inFolder + ".so";
    if (IsFile(module)) return module;
    // Nothing was found, but a path still goes back, so OpenPluginHost can name it in its error.
    return inFolder + ".so";
}

bool EnsureHostBlock(HostBlock &block, uint32_t size) {
    // A block that is already large enough is kept with its old contents and address; growing it
    // discards the contents and yields a new, zeroed block.
    if (block.handle && block.size >= size) return true;
    FreeHostBlock(block);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size ? size : 1);
    if (!h) return false;
    void *p = GlobalLock(h);
    if (!p) {
        GlobalFree(h);
        return false;
    }
    block.handle = h;
    block.data = static_cast<uint8_t *>(p);
    block.address = GlobalAddress(h);
    block.size = size;
    return true;
}

void FreeHostBlock(HostBlock &block) {
    FreeBlock(block.handle);
    block = HostBlock();
}

bool OpenPluginHost(const std::string &path, const HostProcs &procs, PluginHost &host, std::string &error) {
    // Overwrites the fields without releasing what they held, so a host that is already open must
    // go through ClosePluginHost first.
    host = PluginHost();
    if (!IsFile(path)) {
        error = "no plug-in module '" + path + "'";
        return false;
    }
    HINSTANCE module = LoadLibrary(path.c_str());
    // LoadLibrary reports failure as a value below 32, not just as zero.
    if (module < 32) {
        const char *why = LoadLibraryErrorText();
        error = "cannot load '" + path + "': " + (why && *why ? why : "not a plug-in module");
        return false;
    }
    host.module = module;
    host.entry = reinterpret_cast<EntryPointProc>(GetProcAddress(module, "ENTRYPOINT1"));
    if (!host.entry) {
        error = "'" + path + "' has no entry point ENTRYPOINT1";
        // Closing works on a half-built host because each release tests its own field first.
        ClosePluginHost(host);
        return false;
    }
    // The window that owns the plug-in's dialogs: the editor's main window,
    // a frame around a client area.
    RECT frame = {0, 0, 640, 480};
    host.window = CreateTopLevelWindow("mvhost", frame, 4, 24, 4, 4);
    host.platformBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(PlatformData));
    void *platform = host.platformBlock ? GlobalLock(host.platformBlock) : nullptr;
    if (!host.window || !platform) {
        error = "cannot set up the host window for the plug-in";
        ClosePluginHost(host);
        return false;
    }
    PlatformData data;
    data.hwnd = host.window;
    std::memcpy(platform, &data, sizeof data);
    host.platformAddress = GlobalAddress(host.platformBlock);
    host.abortAddress = RegisterProc(reinterpret_cast<FARPROC>(procs.abort));
    host.progressAddress = RegisterProc(reinterpret_cast<FARPROC>(procs.progress));
    return true;
}

void ClosePluginHost(PluginHost &host) {
    // The parameter block is the host's once its handle was handed over.
    if (host.parameters) {
        // The field holds an address, while the Global calls need a handle, so it is mapped back
        // first.
        HGLOBAL block = GlobalHandle(host.parameters);
        FreeBlock(block);
    }
    FreeBlock(host.platformBlock);
    if (host.window) DestroyWindow(host.window);
    if (host.module >= 32) FreeLibrary(host.module);
    host = PluginHost();
}

// Follows two levels: the block's first 4 bytes hold the address of the data, and the copy runs
// from there to the end of the block holding that address. With a block at 0x1000 of 20 bytes and
// data at 0x1004, 16 bytes are copied.
bool GetParameterData(const PluginHost &host, std::vector<uint8_t> &data) {
    if (!host.parameters) return false;
    const void *masterBytes = AddressToPointer(host.parameters, 4);
    if (!masterBytes) return false;
    FarAddr master;
    std::memcpy(&master, masterBytes, 4);
    HGLOBAL block = GlobalHandle(master);
    if (!block) return false;
    uint32_t end = GlobalAddress(block) + GlobalSize(block);
    // Without this test the unsigned end - master would wrap to a huge length.
    if (master >= end) return false;
    const uint8_t *p = static_cast<const uint8_t *>(AddressToPointer(master, end - master));
    if (!p) return false;
    data.assign(p, p + (end - master));
    return true;
}

bool SetParameterData(PluginHost &host, const std::vector<uint8_t> &data) {
    // The upper bound keeps 4 + size within 32 bits. A refusal leaves the current parameters in
    // place.
    if (data.empty() || data.size() > 0xFFFF0000u) return false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, uint32_t(4 + data.size()));
    uint8_t *p = block ? static_cast<uint8_t *>(GlobalLock(block)) : nullptr;
    if (!p) {
        if (block) GlobalFree(block);
        return false;
    }
    FarAddr handle = GlobalAddress(block);
    // The data follows its own 4-byte pointer in one block, the layout GetParameterData reads
    // back. The block stays locked, so the stored address remains valid.
    FarAddr master = handle + 4;
    std::memcpy(p, &master, 4);
    std::memcpy(p + 4, data.data(), data.size());
    // The old block goes only once the new one is filled, so a failed allocation loses nothing.
    if (host.parameters) {
        HGLOBAL old = GlobalHandle(host.parameters);
        FreeBlock(old);
    }
    host.parameters = handle;
    return true;
}

std::string PluginModuleName(const PluginHost &host) {
    const char *name = host.module >= 32 ? GetModuleNameText(host.module) : nullptr;
    // A std::string must not be built from a null pointer, hence the empty string instead.
    return name ? name : std::string();
}

// Needs a host that OpenPluginHost filled, since entry is called unchecked. The result stays 0 if
// the plug-in writes none.
int16_t CallPlugin(PluginHost &host, int16_t selector, void *record) {
    int32_t data = 0;
    int16_t result = 0;
    host.entry(selector, record, &data, &result);
    return result;
}

}  // namespace pluginhost
