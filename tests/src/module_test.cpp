// The module file as a host meets it: loaded by the KERNEL loader, listed by
// its resources, called through its exports.  The resource bytes and the
// dialog templates are checked against the values they must hold, read with
// a template reader of the test's own.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kernels/wind_kernels.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "scripted_input.h"
#include "windq7/filter.h"

namespace {

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance_ = LoadLibrary(WINDQ7_MODULE_PATH);
        ASSERT_GE(instance_, 32) << LoadLibraryErrorText();
    }
    void TearDown() override {
        if (instance_ >= 32) FreeLibrary(instance_);
    }
    std::vector<uint8_t> Resource(const char *name, const char *type, uint16_t *flags = nullptr) {
        HRSRC r = FindResource(instance_, name, type);
        EXPECT_NE(r, 0) << "resource missing";
        if (r == 0) return {};
        const uint8_t *p = static_cast<const uint8_t *>(LockResource(LoadResource(instance_, r)));
        std::vector<uint8_t> bytes(p, p + SizeofResource(instance_, r));
        if (flags != nullptr) {
            *flags = 0;
            for (int i = 0; i < GetModuleResourceCount(instance_); ++i) {
                ModuleResource info;
                GetModuleResource(instance_, i, &info);
                if (FindResource(instance_, info.name, info.type) == r) *flags = info.memoryFlags;
            }
        }
        return bytes;
    }
    HINSTANCE instance_ = 0;
};

TEST_F(ModuleTest, NameAndDescriptionComeFromTheModuleDefinition) {
    EXPECT_STREQ(GetModuleNameText(instance_), "WINDQ7");
    EXPECT_STREQ(GetModuleDescriptionText(instance_), "Wind Miravel filter");
    EXPECT_EQ(GetModuleHeapSize(instance_), 0);
}

TEST_F(ModuleTest, ListingRecordsAreExactlyTheirSixtyFourBytes) {
    std::vector<uint8_t> pimi(64, 0), q7fm(64, 0);
    const uint8_t pimiHead[] = {0x03, 0x00, 'S', 't',  'y',  'l', 'i', 'z',  'e',  0x00, 0x04, 0x00, 0,
                                0,    0,    0,   0x10, 0x00, 0,   0,   0xFF, 0xFF, ' ',  ' ',  ' ',  ' '};
    const uint8_t q7fmHead[] = {0x03, 0x00, 'W', 'i', 'n', 'd', '.', '.', '.', 0x00};
    std::memcpy(pimi.data(), pimiHead, sizeof pimiHead);
    std::memcpy(q7fm.data(), q7fmHead, sizeof q7fmHead);
    uint16_t flags = 0;
    EXPECT_EQ(Resource(MAKEINTRESOURCE(1), "PIMI", &flags), pimi);
    EXPECT_EQ(flags, RES_MOVEABLE | RES_PURE);
    EXPECT_EQ(Resource(MAKEINTRESOURCE(1), "_Q7FM", &flags), q7fm);
    EXPECT_EQ(flags, RES_MOVEABLE | RES_PURE);
}

// ---- The dialog templates -------------------------------------------------------

struct Control {
    std::string kind;  // "BUTTON" or "STATIC"
    int id, x, y, cx, cy;
    uint32_t style;
    std::string text;
    bool operator==(const Control &o) const {
        return kind == o.kind && id == o.id && x == o.x && y == o.y && cx == o.cx && cy == o.cy && style == o.style &&
               text == o.text;
    }
};

struct Template {
    uint32_t style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string caption, font;
    int pointSize = 0;
    std::vector<Control> controls;
};

std::ostream &operator<<(std::ostream &os, const Control &c) {
    return os << c.kind << " id " << c.id << " at " << c.x << "," << c.y << " " << c.cx << "x" << c.cy << " style 0x"
              << std::hex << c.style << std::dec << " \"" << c.text << "\"";
}

// Reads a 32-bit dialog template; any read past the end fails the test.
Template ReadTemplate(const std::vector<uint8_t> &b) {
    size_t at = 0;
    bool ok = true;
    auto u16 = [&]() -> uint16_t {
        if (at + 2 > b.size()) {
            ok = false;
            return 0;
        }
        uint16_t v = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
        at += 2;
        return v;
    };
    auto u32 = [&]() -> uint32_t {
        uint32_t lo = u16();
        return lo | static_cast<uint32_t>(u16()) << 16;
    };
    auto text = [&]() -> std::string {
        std::string s;
        for (uint16_t c = u16(); ok && c != 0; c = u16()) s += static_cast<char>(c);
        return s;
    };
    auto nameOrOrdinal = [&]() -> std::string {
        uint16_t first = u16();
        if (first == 0xFFFF) return "#" + std::to_string(u16());
        if (first == 0) return "";
        at -= 2;
        return text();
    };
    Template t;
    t.style = u32();
    u32();  // extended style
    int count = u16();
    t.x = static_cast<int16_t>(u16()), t.y = static_cast<int16_t>(u16());
    t.cx = static_cast<int16_t>(u16()), t.cy = static_cast<int16_t>(u16());
    EXPECT_EQ(nameOrOrdinal(), "") << "no menu";
    EXPECT_EQ(nameOrOrdinal(), "") << "no class";
    t.caption = text();
    if (t.style & DS_SETFONT) {
        t.pointSize = u16();
        t.font = text();
    }
    for (int i = 0; i < count && ok; ++i) {
        at = (at + 3) & ~size_t{3};
        Control c;
        c.style = u32();
        u32();
        c.x = static_cast<int16_t>(u16()), c.y = static_cast<int16_t>(u16());
        c.cx = static_cast<int16_t>(u16()), c.cy = static_cast<int16_t>(u16());
        c.id = static_cast<int16_t>(u16());
        std::string cls = nameOrOrdinal();
        c.kind = cls == "#128" ? "BUTTON" : cls == "#130" ? "STATIC" : cls;
        c.text = nameOrOrdinal();
        uint16_t extra = u16();
        at += extra;
        t.controls.push_back(c);
    }
    EXPECT_TRUE(ok) << "template ends early";
    return t;
}

TEST_F(ModuleTest, AboutTemplateHoldsTheBoxAndItsHiddenDefaultButton) {
    uint16_t flags = 0;
    Template t = ReadTemplate(Resource(MAKEINTRESOURCE(16000), RT_DIALOG, &flags));
    EXPECT_EQ(flags, RES_MOVEABLE | RES_PURE | RES_DISCARDABLE);
    EXPECT_EQ(t.style, 0x800000C0u);
    EXPECT_EQ(t.caption, "");
    EXPECT_EQ(t.font, "Helv");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ((std::vector<int>{t.x, t.y, t.cx, t.cy}), (std::vector<int>{78, 28, 184, 56}));
    ASSERT_EQ(t.controls.size(), 4u);
    EXPECT_EQ(t.controls[0], (Control{"STATIC", -1, 0, 10, 184, 10, 0x50020001, "Wind V 2.5"}));
    EXPECT_EQ(t.controls[1].kind, "STATIC");
    EXPECT_EQ(t.controls[1].style, 0x50020001u);
    EXPECT_EQ((std::vector<int>{t.controls[1].x, t.controls[1].y, t.controls[1].cx, t.controls[1].cy}),
              (std::vector<int>{0, 24, 184, 10}));
    EXPECT_FALSE(t.controls[1].text.empty()) << "the maker's notice";
    EXPECT_EQ(t.controls[2], (Control{"STATIC", -1, 0, 38, 184, 10, 0x50020001, "Special \"Wind\" Effects."}));
    EXPECT_EQ(t.controls[2].text.size(), 23u);
    EXPECT_EQ(t.controls[3], (Control{"BUTTON", 1, 70, 48, 44, 8, 0x40030001, ""}));
}

TEST_F(ModuleTest, ParametersTemplateHoldsTheMethodAndDirectionButtons) {
    uint16_t flags = 0;
    Template t = ReadTemplate(Resource(MAKEINTRESOURCE(16001), RT_DIALOG, &flags));
    EXPECT_EQ(flags, RES_MOVEABLE | RES_PURE | RES_DISCARDABLE);
    EXPECT_EQ(t.style, 0x80C000C0u);
    EXPECT_EQ(t.caption, "Wind");
    EXPECT_EQ(t.font, "Helv");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ((std::vector<int>{t.x, t.y, t.cx, t.cy}), (std::vector<int>{60, 28, 172, 62}));
    const std::vector<Control> expected = {
        {"STATIC", -1, 10, 12, 46, 10, 0x50020000, "Method:"},
        {"BUTTON", 100, 16, 22, 40, 10, 0x50030004, "&Wind"},
        {"BUTTON", 101, 16, 32, 40, 10, 0x50000004, "&Blast"},
        {"BUTTON", 102, 16, 42, 40, 10, 0x50000004, "&Stagger"},
        {"STATIC", -1, 60, 12, 46, 10, 0x50020000, "Direction:"},
        {"BUTTON", 201, 66, 22, 40, 10, 0x50030004, "&Left"},
        {"BUTTON", 202, 66, 32, 40, 10, 0x50000004, "&Right"},
        {"BUTTON", 1, 116, 10, 46, 14, 0x50030001, "OK"},
        {"BUTTON", 2, 116, 28, 46, 14, 0x50010000, "Cancel"},
    };
    ASSERT_EQ(t.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(t.controls[i], expected[i]) << "control " << i + 1;
}

TEST_F(ModuleTest, ResourcesAreTheFourListed) {
    std::set<std::string> seen;
    for (int i = 0; i < GetModuleResourceCount(instance_); ++i) {
        ModuleResource r;
        ASSERT_TRUE(GetModuleResource(instance_, i, &r));
        auto show = [](const char *p) {
            return IS_INTRESOURCE(p) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(p)) : std::string(p);
        };
        seen.insert(show(r.type) + "/" + show(r.name));
    }
    EXPECT_EQ(seen, (std::set<std::string>{"PIMI/#1", "_Q7FM/#1", "#5/#16000", "#5/#16001"}));
}

// ---- Exports ----------------------------------------------------------------------------

const char *const kExports[] = {
    "ENTRYPOINT1", "ABOUTDLGPROC", "WINDDLGPROC", "WEP",     "FRACSQRT",   "FIX2X",    "FRAC2FIX", "FIXATAN2",
    "SHORTMUL",    "FIXMUL",       "LONGHYPOT",   "FRACMUL", "SHORTHYPOT", "LONGSQRT", "FIXRATIO", "FIXSQRT",
    "LONG2FIX",    "FIX2FRAC",     "FRACSIN",     "FRACCOS", "X2FRAC",     "FIX2LONG", "FIXROUND", "FIXDIV",
    "FRACDIV",     "NUM2COMP",     "LONGMUL",     "FRAC2X",  "X2LONG",     "LONG2X",   "X2FIX"};

TEST_F(ModuleTest, ExportTableHasThirtyOneOrdinalsThatAgreeWithTheirNames) {
    std::map<int, std::string> table;
    for (int i = 0; i < GetModuleExportCount(instance_); ++i) {
        ModuleExport e;
        ASSERT_TRUE(GetModuleExport(instance_, i, &e));
        table[e.ordinal] = e.name;
        EXPECT_EQ(e.resident != 0, e.ordinal >= 4) << e.name << ": only the first three names are non-resident";
    }
    ASSERT_EQ(table.size(), 31u);
    for (int ordinal = 1; ordinal <= 31; ++ordinal) {
        SCOPED_TRACE(kExports[ordinal - 1]);
        EXPECT_EQ(table[ordinal], kExports[ordinal - 1]);
        FARPROC byName = GetProcAddress(instance_, kExports[ordinal - 1]);
        EXPECT_NE(byName, nullptr);
        EXPECT_EQ(byName, GetProcAddressByOrdinal(instance_, static_cast<uint16_t>(ordinal)));
    }
    EXPECT_EQ(GetProcAddressByOrdinal(instance_, 32), nullptr);
    EXPECT_EQ(GetProcAddress(instance_, "Dispatch"), nullptr);
    EXPECT_EQ(GetProcAddress(instance_, "entrypoint1"), nullptr);
}

std::string RunCommand(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::set<std::string> Words(const std::string &text) {
    std::set<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty()) words.insert(line);
        at = end + 1;
    }
    return words;
}

TEST_F(ModuleTest, DynamicSymbolTableShowsOnlyTheExportNames) {
    std::string names = RunCommand(std::string("nm -D --defined-only '") + WINDQ7_MODULE_PATH + "' | awk '{print $3}'");
    std::set<std::string> expected(std::begin(kExports), std::end(kExports));
    EXPECT_EQ(Words(names), expected);
}

TEST_F(ModuleTest, NeedsOnlyThePlatformLayerAndTheRuntime) {
#ifdef WINDQ7_SANITIZED
    GTEST_SKIP() << "a sanitizer build also needs the sanitizer runtimes";
#endif
    std::string needed = RunCommand(std::string("readelf -d '") + WINDQ7_MODULE_PATH +
                                    "' | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p'");
    std::set<std::string> allowed = {"libKERNEL.so",  "libUSER.so", "libstdc++.so.6",      "libm.so.6",
                                     "libgcc_s.so.1", "libc.so.6",  "ld-linux-x86-64.so.2"};
    for (const std::string &lib : Words(needed)) EXPECT_TRUE(allowed.count(lib)) << lib;
    EXPECT_TRUE(Words(needed).count("libKERNEL.so"));
    EXPECT_TRUE(Words(needed).count("libUSER.so"));
}

// ---- Filtering through the entry point ------------------------------------------------------

// A minimal host: Parameters by script, then Start, Continue per row, Finish.
class MiniHost {
public:
    explicit MiniHost(HINSTANCE instance) {
        entry_ = reinterpret_cast<EntryPointProc>(GetProcAddress(instance, "ENTRYPOINT1"));
        std::memset(&rec_, 0, sizeof rec_);
        rec_.abortProc = RegisterProc(reinterpret_cast<FARPROC>(+[]() -> uint8_t { return 0; }));
        rec_.progressProc = RegisterProc(reinterpret_cast<FARPROC>(+[](int32_t, int32_t) {}));
    }
    int16_t Call(int16_t selector) {
        int16_t result = -1;
        entry_(selector, &rec_, nullptr, &result);
        return result;
    }
    bool Choose(int16_t method, int16_t direction) {
        testsupport::ScriptedInput input;
        input.clickControl(100 + method).clickControl(201 + direction).clickControl(IDOK);
        user::DialogInputSource *previous = user::SetDialogInputSource(&input);
        int16_t r = Call(selectorParameters);
        user::SetDialogInputSource(previous);
        return r == resultOK;
    }
    void Filter(std::vector<uint8_t> &image, int width, int height, int16_t planes) {
        rec_.planes = planes;
        rec_.filterRect = HostRect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        uint32_t bytes = static_cast<uint32_t>(width) * planes;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        uint8_t *row = static_cast<uint8_t *>(GlobalLock(block));
        rec_.outData = PointerToAddress(row);
        ASSERT_EQ(Call(selectorPrepare), resultOK);
        ASSERT_EQ(Call(selectorStart), resultOK);
        while (rec_.outRect.bottom != 0) {
            uint8_t *line = image.data() + static_cast<size_t>(rec_.outRect.top) * bytes;
            std::memcpy(row, line, bytes);
            ASSERT_EQ(Call(selectorContinue), resultOK);
            std::memcpy(line, row, bytes);
        }
        ASSERT_EQ(Call(selectorFinish), resultOK);
        GlobalUnlock(block);
        GlobalFree(block);
    }

private:
    EntryPointProc entry_;
    FilterRecord rec_;
};

void Reference(std::vector<uint8_t> &image, int width, int height, int16_t planes, int16_t method, int16_t direction,
               uint32_t &state) {
    for (int y = 0; y < height; ++y)
        windfx::ReferenceKernel(method, direction)(image.data() + static_cast<size_t>(y) * width * planes,
                                                   static_cast<int16_t>(width), planes, state);
}

uint64_t Fnv1a(const std::vector<uint8_t> &bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

bool ReadSample(std::vector<uint8_t> &pixels, int &width, int &height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, WINDQ7_SAMPLE_IMAGE)) return false;
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

// One hash per method and direction on the bundled photograph: integer-only
// arithmetic, so these hold on every platform.
TEST_F(ModuleTest, PhotographGivesThePinnedResultForEveryMethodAndDirection) {
    std::vector<uint8_t> sample;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadSample(sample, width, height));
    ASSERT_EQ(width, 512);
    ASSERT_EQ(height, 512);
    const uint64_t pinned[2][3] = {
        {0x84e8931762c2f0e6ull, 0xb127805bb5b45e90ull, 0x6457b045d97b4c69ull},
        {0x0dd791f10d95b32cull, 0x36ecbc2bb12fd134ull, 0x5a13277347500be3ull},
    };
    for (int16_t direction = 0; direction < 2; ++direction) {
        for (int16_t method = 0; method < 3; ++method) {
            SCOPED_TRACE(std::to_string(method) + "/" + std::to_string(direction));
            // A fresh load, so the random sequence starts at state 1.
            FreeLibrary(instance_);
            instance_ = LoadLibrary(WINDQ7_MODULE_PATH);
            ASSERT_GE(instance_, 32);
            MiniHost host(instance_);
            ASSERT_TRUE(host.Choose(method, direction));
            std::vector<uint8_t> ours = sample, expected = sample;
            host.Filter(ours, width, height, 3);
            uint32_t state = 1;
            Reference(expected, width, height, 3, method, direction, state);
            EXPECT_EQ(ours, expected);
            EXPECT_NE(ours, sample);
            EXPECT_EQ(Fnv1a(expected), pinned[direction][method]) << std::hex << "0x" << Fnv1a(expected);
        }
    }
}

TEST_F(ModuleTest, ReloadingStartsTheRandomSequenceAgain) {
    std::vector<uint8_t> image(40 * 6);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 97) ^ (i >> 3));
    std::vector<uint8_t> first = image, again = image, second = image;
    {
        MiniHost host(instance_);
        ASSERT_TRUE(host.Choose(1, 0));
        host.Filter(first, 40, 6, 1);
        host.Filter(again, 40, 6, 1);  // the sequence continues: another result
    }
    EXPECT_NE(first, again);
    FreeLibrary(instance_);
    instance_ = LoadLibrary(WINDQ7_MODULE_PATH);
    ASSERT_GE(instance_, 32);
    MiniHost host(instance_);
    ASSERT_TRUE(host.Choose(1, 0));
    host.Filter(second, 40, 6, 1);
    EXPECT_EQ(first, second);
}

}  // namespace
