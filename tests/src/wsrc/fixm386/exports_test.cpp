/*
 * The export list against what is built from it: the module definition
 * names the same 27 routines, the shared library windq7fixmath and the
 * module WINDQ7 define exactly their export tables and no other symbol, and
 * every routine gives the same results through the library as through the
 * module.
 */
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"
#include "windq7/fixmath.h"

#if !defined(WINDQ7_MODULE_PATH) || !defined(WINDQ7_FIXMATH_PATH) || !defined(WINDQ7_DEF_PATH)
#error "the build names the module, the shared library and the module definition"
#endif

namespace {

/* The list's export names, in its order. */
const std::vector<std::string> &ListedNames() {
#define NAME_OF(result, NAME, Name, params, args) #NAME,
    static const std::vector<std::string> names = {WINDQ7_FIXMATH_ROUTINES(NAME_OF)};
#undef NAME_OF
    return names;
}

/* The EXPORTS section of a module definition: name to ordinal. */
std::map<std::string, int> DefExports(const char *path) {
    std::ifstream in(path);
    std::map<std::string, int> out;
    bool inExports = false;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        if (first == "EXPORTS") {
            inExports = true;
            continue;
        }
        if (!inExports) continue;
        std::string ordinal;
        words >> ordinal;
        out[first] = ordinal.size() > 1 && ordinal[0] == '@' ? std::stoi(ordinal.substr(1)) : 0;
    }
    return out;
}

/* The global and weak symbols that a shared object defines and shows to
   other objects: its dynamic symbol table without the undefined entries and
   those of hidden or protected visibility. */
std::set<std::string> VisibleDefinitions(const char *path) {
    const std::vector<uint8_t> file = hosttest::ReadBytes(path);
    std::set<std::string> out;
    if (file.size() < sizeof(Elf64_Ehdr)) return out;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return out;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), file.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr &s : sections) {
        if (s.sh_type != SHT_DYNSYM) continue;
        const char *names = reinterpret_cast<const char *>(file.data()) + sections[s.sh_link].sh_offset;
        for (size_t at = s.sh_offset; at + sizeof(Elf64_Sym) <= s.sh_offset + s.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + at, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            if (ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT || names[sym.st_name] == '\0') continue;
            out.insert(names + sym.st_name);
        }
    }
    return out;
}

/* The module's own entries beside the fixed-point routines. */
const std::set<std::string> kModuleEntries = {"ENTRYPOINT1", "ABOUTDLGPROC", "WINDDLGPROC", "WEP"};

TEST(Fixm386Exports, ListMatchesTheModuleDefinition) {
    const auto def = DefExports(WINDQ7_DEF_PATH);
    ASSERT_EQ(def.size(), 31u) << WINDQ7_DEF_PATH;
    std::set<std::string> routines;
    for (const auto &[name, ordinal] : def) {
        if (kModuleEntries.count(name)) {
            EXPECT_LE(ordinal, 4) << name;
            continue;
        }
        EXPECT_GE(ordinal, 5) << name << ": the fixed-point routines have ordinals 5 to 31";
        routines.insert(name);
    }
    const std::set<std::string> listed(ListedNames().begin(), ListedNames().end());
    EXPECT_EQ(listed.size(), ListedNames().size()) << "a routine is listed twice";
    EXPECT_EQ(listed, routines) << "the routine list in fixmath.h and the EXPORTS of windq7.def differ";
}

TEST(Fixm386Exports, SharedLibraryDefinesExactlyTheRoutines) {
    const std::set<std::string> listed(ListedNames().begin(), ListedNames().end());
    EXPECT_EQ(VisibleDefinitions(WINDQ7_FIXMATH_PATH), listed) << WINDQ7_FIXMATH_PATH;
}

TEST(Fixm386Exports, ModuleDefinesExactlyItsExportTable) {
    std::set<std::string> all;
    for (const auto &entry : DefExports(WINDQ7_DEF_PATH)) all.insert(entry.first);
    EXPECT_EQ(VisibleDefinitions(WINDQ7_MODULE_PATH), all) << WINDQ7_MODULE_PATH;
}

/* ---- The same results through the library and through the module --------- */

/* Seeded arguments of each parameter type; a pointer argument is an
   8-byte output location, filled with a pattern before each call. */
class Arguments {
public:
    explicit Arguments(uint64_t seed) : rng_(seed) {}
    template <typename T>
    T Next() {
        const uint64_t r = rng_();
        if constexpr (std::is_same_v<T, double>) {
            // Doubles of every magnitude that the conversions decide on.
            const int exponent = static_cast<int>(r % 100) - 40;
            return std::ldexp(static_cast<double>(static_cast<int32_t>(r >> 32)), exponent - 31);
        } else if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<T>(&out_);
        } else {
            // A third small, the rest any value.
            const T v = static_cast<T>(r >> 16);
            return r % 3 == 0 ? static_cast<T>(v % 1024) : v;
        }
    }
    void Fill(uint8_t pattern) { std::memset(&out_, pattern, sizeof out_); }
    uint64_t Out() const { return out_; }

private:
    std::mt19937_64 rng_;
    uint64_t out_ = 0;
};

/* Calls fn with arguments drawn in order and returns the result as bits,
   followed by what it wrote to its output location. */
template <typename R, typename... A, typename... V>
std::vector<uint64_t> Call(R (*fn)(A...), Arguments &args, V... values) {
    args.Fill(0x5A);
    std::vector<uint64_t> out;
    if constexpr (std::is_void_v<R>) {
        fn(values...);
    } else if constexpr (std::is_pointer_v<R>) {
        out.push_back(reinterpret_cast<uintptr_t>(fn(values...)));
    } else {
        const R r = fn(values...);
        uint64_t bits = 0;
        std::memcpy(&bits, &r, sizeof r);
        out.push_back(bits);
    }
    out.push_back(args.Out());
    return out;
}

template <typename R, typename... A>
void CompareOnRandomArguments(const char *name, R (*linked)(A...), void *loaded) {
    ASSERT_NE(loaded, nullptr) << name << " not found in the module";
    const auto fromModule = reinterpret_cast<R (*)(A...)>(loaded);
    Arguments draw(std::hash<std::string>()(name));
    int mismatches = 0;
    for (int i = 0; i < 20000 && mismatches < 3; ++i) {
        // The same drawn values go to both calls.
        const std::tuple<A...> values{draw.Next<A>()...};
        const auto viaLibrary = std::apply([&](A... v) { return Call(linked, draw, v...); }, values);
        const auto viaModule = std::apply([&](A... v) { return Call(fromModule, draw, v...); }, values);
        if (viaLibrary != viaModule) {
            ++mismatches;
            ADD_FAILURE() << name << ": call " << i << " differs between windq7fixmath and the module";
        }
    }
}

TEST(Fixm386Exports, LibraryAndModuleGiveTheSameResults) {
    void *module = dlopen(WINDQ7_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // The one product on which the paths differ shows that both took the
    // path of the run's processor report (WINFLAGS).
    const char *flags = std::getenv("WINFLAGS");
    const bool cpu286 = flags != nullptr && (std::strtoul(flags, nullptr, 0) & 2) != 0;
    RecordProperty("path", cpu286 ? "16-bit" : "32-bit");
    const auto moduleFixMul = reinterpret_cast<decltype(&::FIXMUL)>(dlsym(module, "FIXMUL"));
    ASSERT_NE(moduleFixMul, nullptr);
    const int32_t a = 0x01000000, b = static_cast<int32_t>(0xFF000000u);
    EXPECT_EQ(::FIXMUL(a, b), cpu286 ? 0 : INT32_MIN)
        << "windq7fixmath on the " << (cpu286 ? "16" : "32") << "-bit path";
    EXPECT_EQ(moduleFixMul(a, b), cpu286 ? 0 : INT32_MIN)
        << "the module on the " << (cpu286 ? "16" : "32") << "-bit path";
#define COMPARE(result, NAME, Name, params, args) CompareOnRandomArguments(#NAME, &::NAME, dlsym(module, #NAME));
    WINDQ7_FIXMATH_ROUTINES(COMPARE)
#undef COMPARE
    dlclose(module);
}

}  // namespace
