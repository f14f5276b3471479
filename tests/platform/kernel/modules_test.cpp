/* The module loader, with the test modules built beside this program: the
   start-up handshake, reference counts, WEP, unloading, exports and
   resources, and module files that are not modules. */
#include <dlfcn.h>
#include <elf.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel_testing.h"
#include "platform/kernel.h"
#include "test_files.h"

namespace {

using CounterProc = int (*)(void);
using IntProc = int (*)(int);
using WepHook = void (*)(int16_t);
using SetHookProc = void (*)(WepHook);
using ContextProc = void (*)(ModuleLoadContext *);

// The hook is a plain function pointer with no context argument, so the reasons it receives have
// to land in a global. It outlives a single test, which is why SetUp empties it.
std::vector<int16_t> gWepCalls;
void RecordWep(int16_t reason) { gWepCalls.push_back(reason); }

// The compiler cannot check this cast: T must be the signature the export really has, since
// calling through any other type is undefined.
template <typename T>
T Proc(FARPROC p) {
    return reinterpret_cast<T>(p);
}

/* The module is resident in the process: the dynamic loader still has it. */
bool StillMapped(const char *path) {
    // RTLD_NOLOAD maps nothing new and gives a handle only when the file is already resident. A
    // successful call still takes a reference, so it must be closed again or the check itself
    // would keep the module mapped.
    void *h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return false;
    dlclose(h);
    return true;
}

// Tracks one module and how many loads of it are outstanding, so a test may stop anywhere and the
// module is still given back. A test that calls LoadLibrary directly and succeeds must raise
// loads_ itself.
class ModuleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        gWepCalls.clear();
        KernelFailNext(KERNEL_FAIL_LOCALINIT, 0);
    }
    // Values below 32 are error codes or the initial 0, so nothing is freed for them. With loads_
    // at 2 the loop frees twice and stops. The module must then be gone, because a copy left
    // mapped would carry its static data into the next test.
    void TearDown() override {
        while (instance_ >= 32 && loads_-- > 0) FreeLibrary(instance_);
        EXPECT_FALSE(StillMapped(KTESTMOD_PATH));
    }
    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // A failed load hands back the error code and is not counted, so TearDown does not free it.
    HINSTANCE Load() {
        HINSTANCE h = LoadLibrary(KTESTMOD_PATH);
        EXPECT_GE(h, 32) << LoadLibraryErrorText();
        if (h >= 32) {
            instance_ = h;
            ++loads_;
        }
        return h;
    }
    // Gives back one load but keeps instance_, so the value can still be passed around after the
    // module is gone.
    void Free() {
        FreeLibrary(instance_);
        --loads_;
    }
    HINSTANCE instance_ = 0;
    int loads_ = 0;
};

TEST_F(ModuleLoaderTest, ModuleDescribesItselfFromItsDefinition) {
    HINSTANCE h = Load();
    EXPECT_STREQ(GetModuleNameText(h), "KTESTMOD");
    EXPECT_STREQ(GetModuleDescriptionText(h), "Kernel loader test module; it counts");
    EXPECT_STREQ(GetModulePathText(h), KTESTMOD_PATH);
    EXPECT_EQ(GetModuleHeapSize(h), 0x400);
}

TEST_F(ModuleLoaderTest, StartUpCodeReceivesTheLoadContext) {
    // The counter keeps running across loads, so only the difference from this starting value
    // means anything.
    int localInits = KernelLocalInitCalls();
    HINSTANCE h = Load();
    ModuleLoadContext seen{};
    // The structure is filled by the module's own export, so the checks below see the context from
    // the module's side rather than from the loader's.
    Proc<ContextProc>(GetProcAddress(h, "GETCONTEXT"))(&seen);
    EXPECT_EQ(seen.instance, h);
    EXPECT_NE(seen.dataSegment, 0);
    EXPECT_EQ(seen.heapSize, 0x400);
    ASSERT_NE(seen.commandLine, nullptr);
    EXPECT_STREQ(seen.commandLine, "");
    // The module declares a heap, so its start-up code initialised one.
    EXPECT_EQ(KernelLocalInitCalls(), localInits + 1);
    // Outside a load there is no context.
    ModuleLoadContext none;
    // Filled with a non-zero pattern first, so the zeros checked below prove that the call clears
    // the structure even when it answers FALSE.
    std::memset(&none, 0x5A, sizeof none);
    EXPECT_EQ(KernelGetLoadContext(&none), FALSE);
    EXPECT_EQ(none.instance, 0);
    EXPECT_EQ(none.heapSize, 0);
    EXPECT_EQ(none.commandLine, nullptr);
    KernelSetLoadResult(0);  // harmless outside a load
}

TEST_F(ModuleLoaderTest, StartUpCodeThatRefusesLeavesNothingLoaded) {
    KernelFailNext(KERNEL_FAIL_LOCALINIT, 1);  // so the start-up code answers 0
    // Calls LoadLibrary directly because Load() would report the expected refusal as a test
    // failure.
    EXPECT_EQ(LoadLibrary(KTESTMOD_PATH), LOADLIBRARY_ERROR_INIT);
    EXPECT_NE(std::strstr(LoadLibraryErrorText(), "refused"), nullptr) << LoadLibraryErrorText();
    EXPECT_FALSE(StillMapped(KTESTMOD_PATH));
    // The next load is a normal one.
    HINSTANCE h = Load();
    // A first answer of 1 shows that the refused attempt left no counter state behind.
    EXPECT_EQ(Proc<CounterProc>(GetProcAddress(h, "COUNTER"))(), 1);
}

TEST_F(ModuleLoaderTest, ModuleWithoutStartUpCodeIsRefused) {
    EXPECT_EQ(LoadLibrary(KSILENT_PATH), LOADLIBRARY_ERROR_INIT);
    // A refusal and a missing answer share the code LOADLIBRARY_ERROR_INIT; only the error text
    // tells them apart, "refused" in the one case and "no answer" here.
    EXPECT_NE(std::strstr(LoadLibraryErrorText(), "no answer"), nullptr) << LoadLibraryErrorText();
    EXPECT_FALSE(StillMapped(KSILENT_PATH));
}

TEST_F(ModuleLoaderTest, LoadingTwiceCountsAndOnlyTheLastFreeUnloads) {
    HINSTANCE first = Load();
    // RecordWep lives in the test program, not in the module, so what it records can still be read
    // after the module is unmapped.
    Proc<SetHookProc>(GetProcAddress(first, "SETWEPHOOK"))(&RecordWep);
    CounterProc counter = Proc<CounterProc>(GetProcAddress(first, "COUNTER"));
    EXPECT_EQ(counter(), 1);
    // The same file by another spelling of its path is the same module.
    std::string path = KTESTMOD_PATH;
    // Splits at the last slash and puts "/./" between the halves: "/dir/mod.so" becomes
    // "/dir/./mod.so". The string differs but names the same file, so a loader comparing only the
    // text of paths would fail here.
    std::string other = path.substr(0, path.rfind('/')) + "/./" + path.substr(path.rfind('/') + 1);
    HINSTANCE second = LoadLibrary(other.c_str());
    EXPECT_EQ(second, first);
    // This load bypassed Load(), so it is counted by hand; otherwise the second Free() below would
    // not match the books.
    ++loads_;
    EXPECT_EQ(counter(), 2);  // no second start-up: the same data

    // Two loads are outstanding, so this takes the count to one: WEP must not run yet, and the
    // counter pointer stays callable.
    Free();
    EXPECT_TRUE(gWepCalls.empty());
    EXPECT_TRUE(StillMapped(KTESTMOD_PATH));
    EXPECT_EQ(counter(), 3);
    EXPECT_STREQ(GetModuleNameText(first), "KTESTMOD");

    // The last load goes here. From this point the counter pointer refers to unmapped code and
    // must not be called.
    Free();
    // ASSERT, because the next line indexes element 0, which does not exist in an empty vector.
    ASSERT_EQ(gWepCalls.size(), 1u);
    EXPECT_EQ(gWepCalls[0], 0);
    EXPECT_FALSE(StillMapped(KTESTMOD_PATH));
    EXPECT_EQ(GetModuleNameText(first), nullptr);
    EXPECT_EQ(GetProcAddress(first, "COUNTER"), nullptr);
    FreeLibrary(first);  // once more: nothing left to free
    EXPECT_TRUE(gWepCalls.size() == 1);
}

TEST_F(ModuleLoaderTest, AReloadedModuleStartsWithFreshStaticData) {
    HINSTANCE h = Load();
    CounterProc counter = Proc<CounterProc>(GetProcAddress(h, "COUNTER"));
    EXPECT_EQ(counter(), 1);
    EXPECT_EQ(counter(), 2);
    EXPECT_EQ(counter(), 3);
    Free();
    // Must hold before reloading: if the old copy were still mapped, the second load would share
    // its data and the counter would go on to 4 instead of starting at 1.
    ASSERT_FALSE(StillMapped(KTESTMOD_PATH));
    h = Load();
    // The function is looked up again because the earlier pointer went with the unloaded copy.
    EXPECT_EQ(Proc<CounterProc>(GetProcAddress(h, "COUNTER"))(), 1);
}

/* Look-ups by name and by ordinal go through the export table and agree
   with the symbols the file really has. */
TEST_F(ModuleLoaderTest, ExportsByNameAndOrdinal) {
    HINSTANCE h = Load();
    // A separate handle from the dynamic loader, so dlsym supplies expected addresses without
    // going through the export table under test. It holds its own reference and has to be closed
    // before TearDown checks that the module is gone.
    void *file = dlopen(KTESTMOD_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(file, nullptr);
    // The symbol is kept apart from the name because they can differ: TWICE is implemented by
    // real_twice. HIDDEN has byName false, so only its ordinal reaches it. The rows stand in the
    // order in which GetModuleExport lists them.
    struct Case {
        const char *name;
        uint16_t ordinal;
        const char *symbol;
        bool byName;
        bool resident;
    } cases[] = {
        {"COUNTER", 1, "COUNTER", true, false},       {"WEP", 2, "WEP", true, true},
        {"SETWEPHOOK", 3, "SETWEPHOOK", true, false}, {"GETCONTEXT", 4, "GETCONTEXT", true, false},
        {"ADDONE", 5, "ADDONE", true, true},  // numbered by the loader: the lowest free ordinal
        {"HIDDEN", 7, "HIDDEN", false, false},        {"TWICE", 9, "real_twice", true, true},
    };
    ASSERT_EQ(GetModuleExportCount(h), 7);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        FARPROC expected = reinterpret_cast<FARPROC>(dlsym(file, c.symbol));
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(GetProcAddressByOrdinal(h, c.ordinal), expected);
        EXPECT_EQ(GetProcAddress(h, c.name), c.byName ? expected : nullptr);
        // An ordinal may also travel in the name argument as a small number cast to a pointer.
        // That way 7 finds HIDDEN, although the string "HIDDEN" does not.
        EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(c.ordinal)), expected);
        ModuleExport e;
        ASSERT_EQ(GetModuleExport(h, static_cast<int>(i), &e), TRUE);
        EXPECT_EQ(e.ordinal, c.ordinal);
        // The listing gives the name even for HIDDEN, which a look-up by name refuses.
        EXPECT_STREQ(e.name, c.name);
        EXPECT_EQ(e.resident, c.resident ? TRUE : FALSE);
    }
    EXPECT_EQ(Proc<IntProc>(GetProcAddress(h, "TWICE"))(21), 42);
    EXPECT_EQ(Proc<IntProc>(GetProcAddressByOrdinal(h, 5))(41), 42);

    // Symbols of the file that the table does not list are not exports.
    ASSERT_NE(dlsym(file, "NotExported"), nullptr);
    ASSERT_NE(dlsym(file, "real_twice"), nullptr);
    // Export names must match exactly, including case, trailing blanks and length, unlike resource
    // names. real_twice fails because only its exported name TWICE counts.
    const char *const missing[] = {"NotExported", "real_twice", "counter", "Counter", "COUNTER ", "", "WEP2"};
    for (const char *name : missing) EXPECT_EQ(GetProcAddress(h, name), nullptr) << name;
    // These are the gaps around the ordinals in use, 1 to 5, 7 and 9, plus both ends of the 16-bit
    // range.
    for (uint16_t ordinal : {0, 6, 8, 10, 0xFFFF}) EXPECT_EQ(GetProcAddressByOrdinal(h, ordinal), nullptr) << ordinal;
    EXPECT_EQ(GetProcAddress(h, nullptr), nullptr);
    ModuleExport e;
    // Seven exports have indexes 0 to 6, so 7 is the first one past the end.
    EXPECT_EQ(GetModuleExport(h, 7, &e), FALSE);
    EXPECT_EQ(GetModuleExport(h, -1, &e), FALSE);
    dlclose(file);
}

TEST_F(ModuleLoaderTest, ResourcesAreListedFoundAndLoaded) {
    HINSTANCE h = Load();
    // Rows follow the order of the module's own resource list, since the loop uses one index for
    // both.
    struct Want {
        const char *type;
        const char *name;
        std::vector<uint8_t> bytes;
        uint16_t flags;
    } want[] = {
        {"PIMI", MAKEINTRESOURCE(1), {3, 0, 'T', 'e', 's', 't', 0}, 0x0030},
        {RT_RCDATA, "HELLO", {'h', 'i', '!'}, 0x0030},
        {RT_RCDATA, MAKEINTRESOURCE(7), {1, 0, 2, 0}, 0x1030},
        {"_LONGTYPENAME", MAKEINTRESOURCE(16000), {'x'}, 0x0030},
    };
    ASSERT_EQ(GetModuleResourceCount(h), 4);
    // Taken before any resource is loaded, so the check after the loop shows that LoadResource
    // adds nothing to the global block count.
    int blocks = GlobalBlockCount();
    for (int i = 0; i < 4; ++i) {
        const Want &w = want[i];
        SCOPED_TRACE(i);
        ModuleResource r;
        ASSERT_EQ(GetModuleResource(h, i, &r), TRUE);
        // Types and names are either strings or small numbers held in a pointer. The kind has to
        // be compared first, and a number compared as a pointer value: reading RT_RCDATA as a
        // string would dereference address 10.
        EXPECT_EQ(IS_INTRESOURCE(r.type), IS_INTRESOURCE(w.type));
        if (IS_INTRESOURCE(w.type))
            EXPECT_EQ(r.type, w.type);
        else
            EXPECT_STREQ(r.type, w.type);
        if (IS_INTRESOURCE(w.name))
            EXPECT_EQ(r.name, w.name);
        else
            EXPECT_STREQ(r.name, w.name);
        EXPECT_EQ(r.size, w.bytes.size());
        EXPECT_EQ(r.memoryFlags, w.flags);

        HRSRC found = FindResource(h, w.name, w.type);
        ASSERT_NE(found, 0);
        // Searching with the pointers the listing returned must lead to the same handle, so a
        // caller can enumerate and then find.
        EXPECT_EQ(FindResource(h, r.name, r.type), found);
        EXPECT_EQ(SizeofResource(h, found), w.bytes.size());
        HGLOBAL loaded = LoadResource(h, found);
        ASSERT_NE(loaded, 0);
        auto *p = static_cast<const uint8_t *>(LockResource(loaded));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(p, p + w.bytes.size()), w.bytes);
        // FALSE means the release was accepted; TRUE is the answer for a handle that is not a
        // loaded resource.
        EXPECT_EQ(FreeResource(loaded), FALSE);
    }
    // Resource handles are no global blocks.
    EXPECT_EQ(GlobalBlockCount(), blocks);
}

TEST_F(ModuleLoaderTest, ResourceNamesIgnoreCaseAndNumbersMayBeWrittenWithAHash) {
    HINSTANCE h = Load();
    // Handles found by the plain spelling serve as the reference for the variants in the table.
    HRSRC hello = FindResource(h, "HELLO", RT_RCDATA);
    HRSRC seven = FindResource(h, MAKEINTRESOURCE(7), RT_RCDATA);
    HRSRC pimi = FindResource(h, MAKEINTRESOURCE(1), "PIMI");
    HRSRC big = FindResource(h, MAKEINTRESOURCE(16000), "_LONGTYPENAME");
    ASSERT_NE(hello, 0);
    ASSERT_NE(seven, 0);
    ASSERT_NE(pimi, 0);
    ASSERT_NE(big, 0);
    // An expected value of 0 means not found. The row "#65543" catches a number cut to 16 bits:
    // 65543 - 65536 is 7, which would wrongly find the resource numbered 7.
    struct Case {
        const char *name;
        const char *type;
        HRSRC expected;
    } cases[] = {
        {"hello", RT_RCDATA, hello},
        {"HeLLo", "#10", hello},
        {"#7", RT_RCDATA, seven},
        {"#7", "#10", seven},
        {"#0007", RT_RCDATA, seven},
        {"#1", "pimi", pimi},
        {"#16000", "_longtypename", big},
        {"HELLO", "RCDATA", 0},  // the type is the number 10, not a name
        {"HELLO", RT_DIALOG, 0},
        {"HELL", RT_RCDATA, 0},
        {"HELLO2", RT_RCDATA, 0},
        {"#", RT_RCDATA, 0},  // a lone hash is a name
        {"#7x", RT_RCDATA, 0},
        {"#65543", RT_RCDATA, 0},  // 65543 is no 16-bit number; it is not 7
        {MAKEINTRESOURCE(8), RT_RCDATA, 0},
        {MAKEINTRESOURCE(1), RT_RCDATA, 0},
        {"7", RT_RCDATA, 0},  // without the hash, a name
    };
    for (const Case &c : cases) {
        // A name that is really a number cannot be printed as a string, so its numeric value is
        // shown instead.
        SCOPED_TRACE(IS_INTRESOURCE(c.name) ? std::to_string(reinterpret_cast<uintptr_t>(c.name)) : c.name);
        EXPECT_EQ(FindResource(h, c.name, c.type), c.expected);
    }
    EXPECT_EQ(FindResource(h, nullptr, RT_RCDATA), 0);
    EXPECT_EQ(FindResource(h, "HELLO", nullptr), 0);
    EXPECT_EQ(FindResource(0, "HELLO", RT_RCDATA), 0);
}

TEST_F(ModuleLoaderTest, ResourceHandlesAreCountedAndNeverGlobalBlocks) {
    HINSTANCE h = Load();
    HRSRC hello = FindResource(h, "HELLO", RT_RCDATA);
    // A real global block, used to show that neither family of functions accepts the other's
    // handles.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
    HGLOBAL first = LoadResource(h, hello);
    // Loading the same resource again returns the same handle and adds a use, so two FreeResource
    // calls are needed: 2 to 1, where LockResource still works, then 1 to 0. A third is refused.
    HGLOBAL again = LoadResource(h, hello);
    ASSERT_NE(first, 0);
    EXPECT_EQ(again, first);
    EXPECT_NE(first, block);
    EXPECT_EQ(GlobalLock(first), nullptr);
    EXPECT_EQ(GlobalSize(first), 0u);
    EXPECT_EQ(LockResource(block), nullptr);
    EXPECT_EQ(FreeResource(block), TRUE);  // not a resource: refused, and the block stays
    EXPECT_EQ(GlobalSize(block), 8u);
    EXPECT_EQ(FreeResource(first), FALSE);
    EXPECT_NE(LockResource(first), nullptr);  // one use left
    EXPECT_EQ(FreeResource(first), FALSE);
    EXPECT_EQ(LockResource(first), nullptr);
    EXPECT_EQ(FreeResource(first), TRUE);
    EXPECT_EQ(FreeResource(0), TRUE);
    GlobalFree(block);

    // Invalid resource numbers and instances give nothing.
    EXPECT_EQ(LoadResource(h, 0), 0);
    // The module has four resources, so 5 names none of them.
    EXPECT_EQ(LoadResource(h, 5), 0);
    EXPECT_EQ(SizeofResource(h, 0), 0u);
    EXPECT_EQ(SizeofResource(h, 99), 0u);
    EXPECT_EQ(LoadResource(static_cast<HINSTANCE>(h + 1), hello), 0);

    // A resource still loaded at unload goes with the module.
    HGLOBAL kept = LoadResource(h, hello);
    ASSERT_NE(kept, 0);
    Free();
    EXPECT_EQ(LockResource(kept), nullptr);
    EXPECT_EQ(FreeResource(kept), TRUE);
}

TEST(ModuleLoader, UnknownInstancesAnswerNothing) {
    // Covers values below 32, which LoadLibrary uses for errors, and values from 32 up, which
    // would be valid only if a module were loaded there. The test therefore relies on no module
    // being loaded when it runs.
    const HINSTANCE unknown[] = {0, 1, 31, 32, 0x7777, 0xFFFF};
    for (HINSTANCE h : unknown) {
        SCOPED_TRACE(h);
        EXPECT_EQ(GetProcAddress(h, "COUNTER"), nullptr);
        EXPECT_EQ(GetProcAddressByOrdinal(h, 1), nullptr);
        EXPECT_EQ(GetModuleNameText(h), nullptr);
        EXPECT_EQ(GetModuleDescriptionText(h), nullptr);
        EXPECT_EQ(GetModulePathText(h), nullptr);
        EXPECT_EQ(GetModuleHeapSize(h), 0);
        EXPECT_EQ(GetModuleExportCount(h), 0);
        EXPECT_EQ(GetModuleResourceCount(h), 0);
        ModuleExport e;
        ModuleResource r;
        EXPECT_EQ(GetModuleExport(h, 0, &e), FALSE);
        EXPECT_EQ(GetModuleResource(h, 0, &r), FALSE);
        EXPECT_EQ(FindResource(h, "HELLO", RT_RCDATA), 0);
        FreeLibrary(h);
    }
}

/* ---- Files that are not modules ------------------------------------------ */

/* Where the test module's file keeps its section table and the two
   sections, found with this test's own reading of the ELF headers. */
struct Layout {
    // An offset of 0 means the section was not found; it cannot be a real section header, because
    // the ELF header occupies the start of the file.
    Elf64_Ehdr header;
    size_t wdefHeader = 0, wresHeader = 0; /* offsets of their section headers */
    Elf64_Shdr wdef, wres;
};

// Does no bounds checks, so it may only be given an intact module file. Structures are copied out
// with memcpy because the byte buffer promises no alignment for them.
Layout Inspect(const std::vector<uint8_t> &file) {
    Layout l;
    std::memcpy(&l.header, file.data(), sizeof l.header);
    Elf64_Shdr names;
    // The header at index e_shstrndx describes the table of section names; each sh_name is an
    // offset into that table. With a table at 1000 and index 3, the header is at 1000 + 3 * 64 =
    // 1192.
    std::memcpy(&names, file.data() + l.header.e_shoff + l.header.e_shstrndx * sizeof(Elf64_Shdr), sizeof names);
    for (size_t i = 0; i < l.header.e_shnum; ++i) {
        size_t at = l.header.e_shoff + i * sizeof(Elf64_Shdr);
        Elf64_Shdr s;
        std::memcpy(&s, file.data() + at, sizeof s);
        const char *name = reinterpret_cast<const char *>(file.data() + names.sh_offset + s.sh_name);
        if (std::strcmp(name, ".wdef") == 0) l.wdefHeader = at, l.wdef = s;
        if (std::strcmp(name, ".wres") == 0) l.wresHeader = at, l.wres = s;
    }
    return l;
}

// Overwrites sizeof(T) bytes in place, without a range check. Callers spell out T to match the
// field's width: a bare int constant would write 4 bytes into a 2-byte Elf64_Half field and spoil
// its neighbour too.
template <typename T>
void Poke(std::vector<uint8_t> &file, size_t at, T value) {
    std::memcpy(file.data() + at, &value, sizeof value);
}

class BrokenModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        original_ = hosttest::ReadBytes(KTESTMOD_PATH);
        ASSERT_GT(original_.size(), sizeof(Elf64_Ehdr));
        layout_ = Inspect(original_);
        ASSERT_NE(layout_.wdefHeader, 0u);
        ASSERT_NE(layout_.wresHeader, 0u);
    }
    std::string Write(const std::vector<uint8_t> &bytes) {
        std::string path = dir_.file("broken" + std::to_string(written_++) + ".so");
        hosttest::WriteBytes(path, bytes);
        return path;
    }
    std::vector<uint8_t> original_;
    Layout layout_;
    hosttest::ScratchDir dir_;
    int written_ = 0;
};

// The control for the tests below: a byte-for-byte copy loads from the temporary directory, so a
// refusal there comes from the damage and not from the place.
TEST_F(BrokenModuleTest, AnIntactCopyLoads) {
    std::string path = Write(original_);
    HINSTANCE h = LoadLibrary(path.c_str());
    ASSERT_GE(h, 32) << LoadLibraryErrorText();
    EXPECT_STREQ(GetModuleNameText(h), "KTESTMOD");
    FreeLibrary(h);
}

TEST_F(BrokenModuleTest, FilesThatAreNoModulesAreRefusedAsSuch) {
    // These offsets describe the undamaged file. They fit in each case because spoiling starts
    // from a fresh copy of it.
    const Layout &l = layout_;
    const size_t shoff = offsetof(Elf64_Ehdr, e_shoff), shnum = offsetof(Elf64_Ehdr, e_shnum),
                 shstrndx = offsetof(Elf64_Ehdr, e_shstrndx), shentsize = offsetof(Elf64_Ehdr, e_shentsize);
    const size_t size = original_.size();
    const size_t secOffset = offsetof(Elf64_Shdr, sh_offset), secSize = offsetof(Elf64_Shdr, sh_size),
                 secName = offsetof(Elf64_Shdr, sh_name), secType = offsetof(Elf64_Shdr, sh_type);
    // Each spoil function edits the image in memory, and most change one header field so that a
    // single check has to catch it.
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> spoil;
    } cases[] = {
        {"empty file", [](std::vector<uint8_t> &f) { f.clear(); }},
        {"text file",
         [](std::vector<uint8_t> &f) {
             f.assign({'L', 'I', 'B', 'R', 'A', 'R', 'Y', ' ', 'X', '\n'});
         }},
        {"ELF header cut", [](std::vector<uint8_t> &f) { f.resize(40); }},
        {"cut before the section table", [&](std::vector<uint8_t> &f) { f.resize(l.header.e_shoff + 10); }},
        {"cut inside the .wres section",
         [&](std::vector<uint8_t> &f) { f.resize(l.wres.sh_offset + l.wres.sh_size / 2); }},
        {"bad magic", [](std::vector<uint8_t> &f) { f[1] = 'X'; }},
        {"32-bit class", [](std::vector<uint8_t> &f) { f[EI_CLASS] = ELFCLASS32; }},
        {"big-endian", [](std::vector<uint8_t> &f) { f[EI_DATA] = ELFDATA2MSB; }},
        {"an executable", [](std::vector<uint8_t> &f) { Poke<Elf64_Half>(f, offsetof(Elf64_Ehdr, e_type), ET_EXEC); }},
        {"another processor",
         [](std::vector<uint8_t> &f) { Poke<Elf64_Half>(f, offsetof(Elf64_Ehdr, e_machine), EM_ARM); }},
        {"section table past the end", [&](std::vector<uint8_t> &f) { Poke<Elf64_Off>(f, shoff, size + 64); }},
        {"section table offset near 2^64",
         [&](std::vector<uint8_t> &f) { Poke<Elf64_Off>(f, shoff, ~Elf64_Off(0) - 8); }},
        {"too many sections", [&](std::vector<uint8_t> &f) { Poke<Elf64_Half>(f, shnum, 0xFF00); }},
        {"no sections", [&](std::vector<uint8_t> &f) { Poke<Elf64_Half>(f, shnum, 0); }},
        {"odd section header size", [&](std::vector<uint8_t> &f) { Poke<Elf64_Half>(f, shentsize, 40); }},
        {"name table index out of range",
         [&](std::vector<uint8_t> &f) { Poke<Elf64_Half>(f, shstrndx, l.header.e_shnum); }},
        {"name table index is the extended marker",
         [&](std::vector<uint8_t> &f) { Poke<Elf64_Half>(f, shstrndx, SHN_XINDEX); }},
        {".wres offset past the end",
         [&](std::vector<uint8_t> &f) { Poke<Elf64_Off>(f, l.wresHeader + secOffset, size + 1); }},
        {".wres size past the end",
         [&](std::vector<uint8_t> &f) { Poke<Elf64_Xword>(f, l.wresHeader + secSize, size); }},
        {".wres offset plus size wrapping",
         [&](std::vector<uint8_t> &f) {
             // 16 plus a size of 2^64 - 9 wraps round to 7, which looks like an end well inside
             // the file. Only a check that allows for overflow refuses it.
             Poke<Elf64_Off>(f, l.wresHeader + secOffset, 16);
             Poke<Elf64_Xword>(f, l.wresHeader + secSize, ~Elf64_Xword(0) - 8);
         }},
        {".wdef size past the end",
         [&](std::vector<uint8_t> &f) { Poke<Elf64_Xword>(f, l.wdefHeader + secSize, ~Elf64_Xword(0)); }},
        {".wdef without bytes in the file",
         [&](std::vector<uint8_t> &f) { Poke<Elf64_Word>(f, l.wdefHeader + secType, SHT_NOBITS); }},
        {"section name offset past its table",
         [&](std::vector<uint8_t> &f) { Poke<Elf64_Word>(f, l.wdefHeader + secName, 0x7FFFFFFF); }},
        {"no .wdef",
         [&](std::vector<uint8_t> &f) {
             // Rename the section to .xdef: its name lives in the name table.
             Elf64_Shdr names;
             std::memcpy(&names, f.data() + l.header.e_shoff + l.header.e_shstrndx * sizeof(Elf64_Shdr), sizeof names);
             // The + 1 steps over the dot, and one letter is replaced by another, so the name
             // keeps its length and no other offset in the file moves.
             f[names.sh_offset + l.wdef.sh_name + 1] = 'x';
         }},
        {"no .wres",
         [&](std::vector<uint8_t> &f) {
             Elf64_Shdr names;
             std::memcpy(&names, f.data() + l.header.e_shoff + l.header.e_shstrndx * sizeof(Elf64_Shdr), sizeof names);
             f[names.sh_offset + l.wres.sh_name + 1] = 'x';
         }},
        {"definition without a LIBRARY line",
         [&](std::vector<uint8_t> &f) {
             // The position found is relative to the section, so sh_offset is added again when
             // writing back. The keyword becomes "XIBRARY" while the section keeps its size.
             std::string def(f.begin() + l.wdef.sh_offset, f.begin() + l.wdef.sh_offset + l.wdef.sh_size);
             size_t at = def.find("LIBRARY");
             ASSERT_NE(at, std::string::npos);
             f[l.wdef.sh_offset + at] = 'X';
         }},
        {"resource entry longer than its section",
         [&](std::vector<uint8_t> &f) {
             // The first real entry follows the 32-byte opening entry.
             Poke<uint32_t>(f, l.wres.sh_offset + 32, static_cast<uint32_t>(l.wres.sh_size));
         }},
        {"resource section cut short",
         [&](std::vector<uint8_t> &f) { Poke<Elf64_Xword>(f, l.wresHeader + secSize, l.wres.sh_size - 4); }},
    };
    // Refused loads must not leave global blocks behind; the count is compared once after all
    // cases.
    int blocks = GlobalBlockCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = original_;
        c.spoil(file);
        std::string path = Write(file);
        EXPECT_EQ(LoadLibrary(path.c_str()), LOADLIBRARY_ERROR_FORMAT) << LoadLibraryErrorText();
        EXPECT_NE(std::strlen(LoadLibraryErrorText()), 0u);
        // Some of these images are still valid shared objects, such as the one whose .wres is
        // merely renamed, so a refusal must also leave nothing mapped.
        EXPECT_FALSE(StillMapped(path.c_str()));
    }
    EXPECT_EQ(GlobalBlockCount(), blocks);
}

TEST_F(BrokenModuleTest, MissingFilesAreNoFiles) {
    std::string missing = dir_.file("nothing-here.so");
    EXPECT_EQ(LoadLibrary(missing.c_str()), LOADLIBRARY_ERROR_NOFILE);
    EXPECT_NE(std::strstr(LoadLibraryErrorText(), "nothing-here.so"), nullptr) << LoadLibraryErrorText();
    EXPECT_EQ(LoadLibrary(dir_.path().c_str()), LOADLIBRARY_ERROR_NOFILE);  // a directory
    EXPECT_EQ(LoadLibrary(""), LOADLIBRARY_ERROR_NOFILE);
    EXPECT_EQ(LoadLibrary(nullptr), LOADLIBRARY_ERROR_NOFILE);
}

}  // namespace
