/*
 * Module loading: LoadLibrary reads a module file's definition and
 * resources, opens it with the dynamic loader and runs its start-up
 * handshake; look-ups of exports go through the module's own export table,
 * and resources are served from the copy of the resource image read at
 * load.
 *
 * A module loaded twice (the same file, by its real path) is one module
 * with a reference count, as on the original system: the second load gives
 * the same instance, and only the last FreeLibrary calls WEP and unloads it.
 */
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kernel_internal.h"
#include "module_formats.h"
#include "platform/kernel.h"

namespace {

using kernel_formats::ExportEntry;
using kernel_formats::ModuleDefinition;
using kernel_formats::ResourceEntry;
using kernel_formats::ResourceId;

// Ties a directory entry to its load state. Its position in Module::resources plus one is the
// HRSRC that callers hold, so the vector must keep its order once the module is in the table.
struct LoadedResource {
    ResourceEntry entry;
    HGLOBAL handle = 0; /* while loaded by LoadResource */
    // Counts LoadResource calls not yet matched by FreeResource; it is above 0 exactly while
    // `handle` is nonzero.
    int uses = 0;
};

// Owns what the look-ups hand out: the name, description, path and export pointers returned to
// callers point into these strings, so they die with the module in Unload.
struct Module {
    HINSTANCE instance = 0;
    std::string path; /* as given to the first LoadLibrary */
    std::string realPath; /* what makes two loads the same module */
    ModuleDefinition definition;
    // Entry offsets count from the start of these bytes, and LoadResource passes pointers into
    // them, so the buffer must not be resized after the load.
    std::vector<uint8_t> resourceImage;
    std::vector<LoadedResource> resources;
    void *library = nullptr;
    // 1 after the first load. It stays at 0 while WEP runs, which makes a FreeLibrary from inside
    // WEP return without unloading twice.
    int references = 0;
};

struct ModuleTable {
    /* Recursive: a module's start-up code or WEP may load or free modules. */
    std::recursive_mutex lock;
    // Holds modules whose start-up code has accepted the load. Module addresses stay put when
    // nested loads and frees change the map around them.
    std::map<HINSTANCE, std::unique_ptr<Module>> modules;
    uint32_t nextInstance = 32;
};

ModuleTable &Table() {
    static ModuleTable *table = new ModuleTable;  // never destroyed: modules may outlive static destruction
    return *table;
}

Module *Find(ModuleTable &table, HINSTANCE instance) {
    auto it = table.modules.find(instance);
    return it == table.modules.end() ? nullptr : it->second.get();
}

/* Instance handles count up from 32 and wrap, skipping live ones, so a
   handle just given up is not handed out again at once. */
HINSTANCE NewInstance(ModuleTable &table) {
    // 0x10000 - 32 = 65504 tries, one for each number from 32 to 0xFFFF, so a 0 result means that
    // all of them are taken.
    for (uint32_t tries = 0; tries < 0x10000u - 32; ++tries) {
        HINSTANCE candidate = static_cast<HINSTANCE>(table.nextInstance);
        // Advanced before the check: a load under way is not in the table yet, and moving on keeps
        // a nested load from being given the same number. After 0xFFFF comes 32.
        table.nextInstance = table.nextInstance >= 0xFFFFu ? 32 : table.nextInstance + 1;
        if (table.modules.count(candidate) == 0) return candidate;
    }
    return 0;
}

/* The load under way on this thread, for the module's start-up code. */
struct LoadInProgress {
    ModuleLoadContext context;
    bool answered = false;
    int16_t result = 0;
    // Links nested loads into a stack, so that the outer load's context comes back when the inner
    // one finishes.
    LoadInProgress *outer = nullptr; /* a load started from a start-up routine */
};

// Points to a local of LoadLibrary and is null when no load is running on this thread. dlopen runs
// the start-up code on the calling thread, so no lock is needed to reach it.
thread_local LoadInProgress *tLoad = nullptr;
thread_local std::string tLoadError;

// Records the reason for LoadLibraryErrorText and returns the code in place of a handle, so a
// failing path is a single return statement.
HINSTANCE LoadFailed(int code, const std::string &why) {
    tLoadError = why;
    return static_cast<HINSTANCE>(code);
}

// Looks up the implementing symbol, not the export name, so "name=internal" exports resolve. Gives
// null when the library lacks the symbol. The dlerror call discards any earlier error state.
void *Symbol(const Module &m, const ExportEntry &e) {
    dlerror();
    return dlsym(m.library, e.internalName.c_str());
}

// Copies the pointer's bytes because C++ does not guarantee a cast between data and function
// pointers. Null stays null.
FARPROC ToProc(void *symbol) {
    FARPROC proc;
    static_assert(sizeof proc == sizeof symbol, "code and data pointers differ in size");
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

// Accepts three spellings of an id: a number packed into the pointer, "#" followed by decimal
// digits, or text compared without regard to ASCII case.
bool SameId(const ResourceId &id, const char *wanted) {
    if (IS_INTRESOURCE(wanted))
        return id.isNumber && id.number == static_cast<uint16_t>(reinterpret_cast<uintptr_t>(wanted));
    // "#16000" names the number 16000.
    if (wanted[0] == '#' && wanted[1] != '\0') {
        uint32_t value = 0;
        const char *p = wanted + 1;
        for (; *p >= '0' && *p <= '9'; ++p) {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
            // Stopping here leaves p on a digit, so the end-of-string test below fails and the id
            // is compared as text: "#70000" reaches 70000 and is no number. It also keeps `value`
            // from overflowing.
            if (value > 0xFFFF) break;
        }
        if (*p == '\0') return id.isNumber && id.number == value;
    }
    return !id.isNumber && kernel_formats::SameResourceText(id.text, wanted);
}

// The result may be a number rather than an address, so test it with IS_INTRESOURCE before reading
// it as text. Real text belongs to the module's entry.
const char *IdPointer(const ResourceId &id) { return id.isNumber ? MAKEINTRESOURCE(id.number) : id.text.c_str(); }

// Handles are one-based because 0 means "not found": handle 1 is resources[0], and the last valid
// handle equals the size.
LoadedResource *ResourceOf(Module *m, HRSRC resource) {
    if (m == nullptr || resource == 0 || resource > m->resources.size()) return nullptr;
    return &m->resources[resource - 1];
}

// Call with the table lock held and the reference count at 0. The module stays in the table while
// WEP runs, so WEP can still use look-ups with its own instance.
void Unload(ModuleTable &table, Module *m) {
    // WEP first, while the module's code and data are still there.
    for (const ExportEntry &e : m->definition.exports) {
        if (e.name != "WEP") continue;
        if (void *wep = Symbol(*m, e)) {
            auto exitRoutine = reinterpret_cast<int16_t (*)(int16_t)>(ToProc(wep));
            exitRoutine(0);
        }
        break;
    }
    // Handles the callers never freed are released here, before the image they were made from is
    // destroyed.
    for (LoadedResource &r : m->resources) {
        if (r.handle != 0) kernel_internal::ReleaseResourceHandle(r.handle);
    }
    dlclose(m->library);
    // Destroys the Module, so `m` and the text pointers given out for it are invalid from here on.
    table.modules.erase(m->instance);
}

}  // namespace

extern "C" {

HINSTANCE LoadLibrary(const char *path) {
    try {
        if (path == nullptr || path[0] == '\0') return LoadFailed(LOADLIBRARY_ERROR_NOFILE, "no file name");
        char resolved[PATH_MAX];
        // Resolves links and relative parts, so that different spellings of one file compare equal
        // below. It also fails for a file that does not exist.
        if (realpath(path, resolved) == nullptr) {
            return LoadFailed(LOADLIBRARY_ERROR_NOFILE, std::string(path) + ": " + std::strerror(errno));
        }
        ModuleTable &table = Table();
        // Held through dlopen, so other threads cannot load the same file a second time meanwhile;
        // the start-up code can re-enter on this thread.
        std::lock_guard<std::recursive_mutex> guard(table.lock);
        // A repeated load ends here: the file is not read again and the start-up code does not run
        // again.
        for (auto &entry : table.modules) {
            if (entry.second->realPath == resolved) {
                ++entry.second->references;
                tLoadError.clear();
                return entry.first;
            }
        }

        auto m = std::make_unique<Module>();
        m->path = path;
        m->realPath = resolved;
        std::string definitionText, why;
        // The definition and resources are read and parsed before dlopen, so a malformed file is
        // refused before its code runs.
        int code = kernel_formats::ReadModuleSections(resolved, &definitionText, &m->resourceImage, &why);
        if (code != 0) return LoadFailed(code, why);
        if (!kernel_formats::ParseModuleDefinition(definitionText.data(), definitionText.size(), &m->definition,
                                                   &why)) {
            return LoadFailed(LOADLIBRARY_ERROR_FORMAT, std::string(path) + ": module definition: " + why);
        }
        std::vector<ResourceEntry> entries;
        if (!kernel_formats::ParseResourceImage(m->resourceImage.data(), m->resourceImage.size(), &entries, &why)) {
            return LoadFailed(LOADLIBRARY_ERROR_FORMAT, std::string(path) + ": resources: " + why);
        }
        for (const ResourceEntry &e : entries) m->resources.push_back(LoadedResource{e, 0, 0});
        // Keeps index + 1, the resource handle, within 16 bits.
        if (m->resources.size() > 0xFFFF)
            return LoadFailed(LOADLIBRARY_ERROR_FORMAT, std::string(path) + ": too many resources");

        // Chosen before dlopen because the start-up code receives it through the load context.
        m->instance = NewInstance(table);
        if (m->instance == 0) return LoadFailed(LOADLIBRARY_ERROR_INIT, "no instance handle left");

        // The start-up code asks for this while dlopen runs it.  The data
        // segment is named by the instance handle, as on the original system.
        LoadInProgress load;
        load.context.instance = m->instance;
        load.context.dataSegment = m->instance;
        load.context.heapSize = m->definition.heapSize;
        load.context.commandLine = "";
        load.outer = tLoad;
        tLoad = &load;
        // RTLD_NOW makes unresolved functions fail the load here instead of at a later call.
        // RTLD_LOCAL keeps the module's symbols from resolving those of other modules, so several
        // can each define the same name.
        m->library = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
        // Restored before either outcome is examined, since `load` ceases to exist when this
        // function returns.
        tLoad = load.outer;
        if (m->library == nullptr) {
            const char *text = dlerror();
            return LoadFailed(LOADLIBRARY_ERROR_FORMAT,
                              std::string(path) + ": " + (text != nullptr ? text : "cannot be opened"));
        }
        // If the library was already in the process, dlopen returns it without running its
        // start-up code, and `answered` stays false. A refused load is closed without calling WEP.
        if (!load.answered || load.result == 0) {
            dlclose(m->library);
            return LoadFailed(LOADLIBRARY_ERROR_INIT,
                              std::string(path) + (load.answered ? ": the module's start-up code refused the load"
                                                                 : ": the module's start-up code gave no answer "
                                                                   "(no start-up code, or the file was already "
                                                                   "opened some other way)"));
        }
        m->references = 1;
        // Copied out first, because the move below empties `m`.
        HINSTANCE instance = m->instance;
        // The module becomes visible only now. Until this point look-ups with its instance find
        // nothing, even when its own start-up code asks.
        table.modules[instance] = std::move(m);
        tLoadError.clear();
        return instance;
    } catch (const std::bad_alloc &) {
        return LoadFailed(LOADLIBRARY_ERROR_INIT, "out of memory");
    }
}

// Unknown instances are ignored. After three loads of one file, two calls lower the count to 2 and
// 1, and the third reaches 0 and unloads.
void FreeLibrary(HINSTANCE instance) {
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    // A count already at 0 means the module is being unloaded (its WEP runs).
    if (m == nullptr || m->references <= 0 || --m->references > 0) return;
    Unload(table, m);
}

// Empty after a successful load. The text belongs to this thread and holds until its next
// LoadLibrary.
const char *LoadLibraryErrorText(void) { return tLoadError.c_str(); }

FARPROC GetProcAddress(HINSTANCE instance, const char *name) {
    if (name == nullptr) return nullptr;
    // As on the original system, a number in place of the name asks by ordinal.
    if (IS_INTRESOURCE(name))
        return GetProcAddressByOrdinal(instance, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)));
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    if (m == nullptr) return nullptr;
    for (const ExportEntry &e : m->definition.exports) {
        // Names match with exact case, unlike resource names, and the first match wins. Exports
        // marked noName are passed over here and answer by ordinal alone.
        if (!e.noName && e.name == name) return ToProc(Symbol(*m, e));
    }
    return nullptr;
}

FARPROC GetProcAddressByOrdinal(HINSTANCE instance, uint16_t ordinal) {
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    // 0 is the value an ExportEntry starts with, so it must not match as an ordinal.
    if (m == nullptr || ordinal == 0) return nullptr;
    for (const ExportEntry &e : m->definition.exports) {
        if (e.ordinal == ordinal) return ToProc(Symbol(*m, e));
    }
    return nullptr;
}

// The lock ends with the call, so the returned text is good only while the module stays loaded.
const char *GetModuleNameText(HINSTANCE instance) {
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    return m == nullptr ? nullptr : m->definition.name.c_str();
}

const char *GetModuleDescriptionText(HINSTANCE instance) {
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    return m == nullptr ? nullptr : m->definition.description.c_str();
}

// Gives the path from the first load, even if later loads spelled it differently.
const char *GetModulePathText(HINSTANCE instance) {
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    return m == nullptr ? nullptr : m->path.c_str();
}

// 0 can mean an unknown instance as well as a module that has no heap size.
uint16_t GetModuleHeapSize(HINSTANCE instance) {
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    return m == nullptr ? 0 : m->definition.heapSize;
}

int GetModuleExportCount(HINSTANCE instance) {
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    return m == nullptr ? 0 : static_cast<int>(m->definition.exports.size());
}

// Index 0 is the first export in table order. On failure `out` is left untouched.
BOOL GetModuleExport(HINSTANCE instance, int index, ModuleExport *out) {
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    if (m == nullptr || out == nullptr || index < 0 || static_cast<size_t>(index) >= m->definition.exports.size()) {
        return FALSE;
    }
    const ExportEntry &e = m->definition.exports[static_cast<size_t>(index)];
    out->ordinal = e.ordinal;
    out->name = e.name.c_str();
    out->resident = e.resident ? TRUE : FALSE;
    return TRUE;
}

int GetModuleResourceCount(HINSTANCE instance) {
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    return m == nullptr ? 0 : static_cast<int>(m->resources.size());
}

BOOL GetModuleResource(HINSTANCE instance, int index, ModuleResource *out) {
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    if (m == nullptr || out == nullptr || index < 0 || static_cast<size_t>(index) >= m->resources.size()) return FALSE;
    const ResourceEntry &e = m->resources[static_cast<size_t>(index)].entry;
    // Type and name can each be a packed number, so callers must check before treating them as
    // strings.
    out->type = IdPointer(e.type);
    out->name = IdPointer(e.name);
    out->size = e.dataSize;
    out->memoryFlags = e.memoryFlags;
    return TRUE;
}

HRSRC FindResource(HINSTANCE instance, const char *name, const char *type) {
    // Null would otherwise pass as the packed number 0.
    if (name == nullptr || type == nullptr) return 0;
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    if (m == nullptr) return 0;
    for (size_t i = 0; i < m->resources.size(); ++i) {
        const ResourceEntry &e = m->resources[i].entry;
        // The first entry matching both type and name wins; a match at i = 2 returns handle 3.
        if (SameId(e.type, type) && SameId(e.name, name)) return static_cast<HRSRC>(i + 1);
    }
    return 0;
}

uint32_t SizeofResource(HINSTANCE instance, HRSRC resource) {
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    LoadedResource *r = ResourceOf(Find(table, instance), resource);
    return r == nullptr ? 0 : r->entry.dataSize;
}

HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource) {
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    Module *m = Find(table, instance);
    LoadedResource *r = ResourceOf(m, resource);
    if (r == nullptr) return 0;
    // Loading it again gives the same handle and one more use.
    if (r->handle == 0) {
        r->handle =
            kernel_internal::NewResourceHandle(m->resourceImage.data() + r->entry.dataOffset, r->entry.dataSize);
        // Leaves before the use is counted, so the entry still reads as not loaded and a later
        // call tries again.
        if (r->handle == 0) return 0;
    }
    ++r->uses;
    return r->handle;
}

const void *LockResource(HGLOBAL resource) {
    return resource == 0 ? nullptr : kernel_internal::ResourceHandleData(resource);
}

// Returns FALSE when the handle was found and TRUE when it was not. The handle does not say which
// module it came from, so the loaded modules are searched in turn.
BOOL FreeResource(HGLOBAL resource) {
    // Entries that are not loaded hold handle 0, so without this test the search would match one
    // and take its use count below zero.
    if (resource == 0) return TRUE;
    ModuleTable &table = Table();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    for (auto &entry : table.modules) {
        for (LoadedResource &r : entry.second->resources) {
            if (r.handle != resource) continue;
            // After two LoadResource calls the first free lowers the count to 1 and keeps the
            // handle; the second releases it.
            if (--r.uses == 0) {
                kernel_internal::ReleaseResourceHandle(r.handle);
                // Clearing it lets LoadResource make a new handle and keeps Unload from releasing
                // this one again.
                r.handle = 0;
            }
            return FALSE;
        }
    }
    return TRUE;
}

// Meant for start-up code running inside dlopen. Outside a load it returns FALSE with the context
// zeroed.
BOOL KernelGetLoadContext(ModuleLoadContext *out) {
    if (out == nullptr) return FALSE;
    if (tLoad == nullptr) {
        *out = ModuleLoadContext{0, 0, 0, nullptr};
        return FALSE;
    }
    *out = tLoad->context;
    return TRUE;
}

// Ignored outside a load. LoadLibrary reads the answer after dlopen returns: 0 refuses the load,
// and a later call replaces an earlier one.
void KernelSetLoadResult(int16_t result) {
    if (tLoad == nullptr) return;
    tLoad->answered = true;
    tLoad->result = result;
}

}  // extern "C"
