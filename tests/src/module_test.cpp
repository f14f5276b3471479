/* The module file as a host meets it: loaded by the KERNEL loader, listed by
   its resources, called through its exports.  The listing records are
   checked byte for byte; the dialog templates are pinned by their compiled
   bytes and read with the tests' own template reader for what their layout
   means. */
#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dialog_template_reader.h"
#include "kernels/wind_kernels.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "scripted_input.h"
#include "windq7/filter.h"

namespace {

// Tests the built module from outside, through the loader, its resources, its exports and its
// entry point. The fixture loads the module before each test and frees it afterwards; its Resource
// helper hands out bytes that are either compared directly or parsed as dialog templates. The
// filtering tests drive the entry point with MiniHost and hold the pixels against the reference
// kernels run over the same rows. The random sequence lasts as long as one load, so a test that
// needs it from the start has to reload the module and build a new MiniHost.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance_ = LoadLibrary(WINDQ7_MODULE_PATH);
        // A LoadLibrary result below 32 is an error code and not a handle. TearDown runs even when
        // this assertion fails, so it repeats the test before freeing.
        ASSERT_GE(instance_, 32) << LoadLibraryErrorText();
    }
    void TearDown() override {
        if (instance_ >= 32) FreeLibrary(instance_);
    }
    // Returns a copy of the resource, so the bytes outlive the module. A missing resource records
    // a failure and gives an empty vector, with flags left as the caller set them.
    std::vector<uint8_t> Resource(const char *name, const char *type, uint16_t *flags = nullptr) {
        HRSRC r = FindResource(instance_, name, type);
        // ASSERT_NE cannot stand here, because it returns without a value and the function returns
        // a vector; hence the separate return below.
        EXPECT_NE(r, 0) << "resource missing";
        if (r == 0) return {};
        const uint8_t *p = static_cast<const uint8_t *>(LockResource(LoadResource(instance_, r)));
        std::vector<uint8_t> bytes(p, p + SizeofResource(instance_, r));
        if (flags != nullptr) {
            *flags = 0;
            // The memory flags come from the module's resource list, not from the handle. The
            // matching entry is the one whose name and type lead FindResource back to the same
            // handle, which avoids comparing names that may be numbers or strings.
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
    // Both records start as 64 zero bytes and get their heads copied in, so the comparison also
    // demands zeros to the end: 38 after the 26 bytes of the first head, 54 after the 10 of the
    // second.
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

/* ---- The dialog templates ------------------------------------------------ */

uint64_t Fnv1a(const std::vector<uint8_t> &bytes) {
    // 64-bit FNV-1a: xor the byte in, then multiply, wrapping modulo 2^64. The pinned hashes below
    // depend on both constants and on that order.
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

/* The compiled templates, pinned once by size and hash: any change to the
   resource script's dialogs, a coordinate, a style or a text, changes them.
   The tests below say what the layout means. */
TEST_F(ModuleTest, DialogTemplatesAreThePinnedBytes) {
    const struct {
        uint16_t number;
        size_t size;
        uint64_t hash;
    } pinned[] = {{16000, 328, 0x33c7260755c562abull}, {16001, 484, 0x1dda4e81f4c4ae1full}};
    for (const auto &p : pinned) {
        SCOPED_TRACE(p.number);
        uint16_t flags = 0;
        std::vector<uint8_t> bytes = Resource(MAKEINTRESOURCE(p.number), RT_DIALOG, &flags);
        EXPECT_EQ(flags, RES_MOVEABLE | RES_PURE | RES_DISCARDABLE);
        EXPECT_EQ(bytes.size(), p.size);
        // A mismatch prints the hash found in hexadecimal, the form in which the table holds it.
        EXPECT_EQ(Fnv1a(bytes), p.hash) << std::hex << "0x" << Fnv1a(bytes);
    }
}

struct Box {
    int left, top, right, bottom;
};
// Right and bottom are exclusive: a control at x 10 with width 30 ends at 40, the first column
// past it.
Box BoxOf(const testsupport::TemplateControl &c) { return Box{c.x, c.y, c.x + c.cx, c.y + c.cy}; }
// The strict comparisons let boxes touch: 0 to 10 and 10 to 20 share an edge but no column, since
// 10 < 10 is false.
bool Overlap(const Box &a, const Box &b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool IsDefaultButton(const testsupport::TemplateControl &c) {
    return c.kind == "BUTTON" && (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

/* What every dialog of the module must hold: its controls inside it, no two
   overlapping (a click reaches one control only), one default button, OK,
   for Enter, and each mnemonic letter used once, so that Alt+letter names one
   control. */
void ExpectSoundLayout(const testsupport::DialogTemplateBytes &t) {
    // A failed assertion leaves this function but not the calling test, so the callers check the
    // controls themselves before indexing them.
    ASSERT_TRUE(t.complete) << "the template ends early";
    EXPECT_EQ(t.menu, "") << "no menu";
    EXPECT_EQ(t.className, "") << "no class of its own";
    EXPECT_EQ(t.font, "Helv");
    EXPECT_EQ(t.pointSize, 8);
    // All three bits must be set and the others are left open. DS_SETFONT is the bit that says the
    // template carries a point size and a font name.
    EXPECT_EQ(t.style & (WS_POPUP | DS_MODALFRAME | DS_SETFONT), WS_POPUP | DS_MODALFRAME | DS_SETFONT);
    int defaults = 0;
    std::string letters;
    for (size_t i = 0; i < t.controls.size(); ++i) {
        const testsupport::TemplateControl &c = t.controls[i];
        const Box b = BoxOf(c);
        EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.right <= t.cx && b.bottom <= t.cy) << c << " lies outside";
        // Starting at i + 1 takes each pair once and keeps a control from being compared with
        // itself.
        for (size_t j = i + 1; j < t.controls.size(); ++j)
            EXPECT_FALSE(Overlap(b, BoxOf(t.controls[j]))) << c << " overlaps " << t.controls[j];
        if (IsDefaultButton(c)) {
            ++defaults;
            EXPECT_EQ(c.id, IDOK) << c;
        }
        // Collects the marked letters in lower case, so that marks differing only in case collide.
        // The extra ++k steps over the character after a mark: in "A&&B" the second '&' is skipped
        // and no letter is taken. Writing k + 1 < size() keeps an empty text from wrapping below
        // zero, and a final '&' marks nothing.
        for (size_t k = 0; k + 1 < c.text.size(); ++k) {
            if (c.text[k] != '&') continue;
            if (c.text[k + 1] != '&') letters += static_cast<char>(std::tolower(c.text[k + 1]));
            ++k;
        }
    }
    EXPECT_EQ(defaults, 1);
    // A set drops repeats, so it is smaller than the string as soon as one letter occurs twice.
    EXPECT_EQ(std::set<char>(letters.begin(), letters.end()).size(), letters.size()) << "mnemonics " << letters;
}

TEST_F(ModuleTest, ParametersDialogHoldsTwoRadioGroupsBesideOkAndCancel) {
    const auto t = testsupport::ReadDialogTemplate(Resource(MAKEINTRESOURCE(16001), RT_DIALOG));
    ExpectSoundLayout(t);
    EXPECT_EQ(t.caption, "Wind");
    EXPECT_TRUE(t.style & WS_CAPTION);
    // In tab order: each label, then its buttons; OK and Cancel last.
    std::vector<int> ids;
    for (const auto &c : t.controls) ids.push_back(c.id);
    // Must stop the test on a mismatch, because the checks below index the controls by position up
    // to 8.
    ASSERT_EQ(ids, (std::vector<int>{-1, 100, 101, 102, -1, 201, 202, IDOK, IDCANCEL}));
    for (const auto &c : t.controls) EXPECT_TRUE(c.style & WS_VISIBLE) << c;

    // The label and buttons are positions in the control list, not ids: both labels have id -1 and
    // could not be told apart by it.
    struct Group {
        size_t label;
        std::vector<size_t> buttons;
        const char *title;
        std::vector<const char *> texts;
    } groups[] = {{0, {1, 2, 3}, "Method:", {"&Wind", "&Blast", "&Stagger"}},
                  {4, {5, 6}, "Direction:", {"&Left", "&Right"}}};
    for (const Group &g : groups) {
        SCOPED_TRACE(g.title);
        const auto &label = t.controls[g.label];
        EXPECT_EQ(label.kind, "STATIC");
        EXPECT_EQ(label.text, g.title);
        // The low four bits are compared alone, because the same word also carries the window
        // style bits.
        EXPECT_EQ(label.style & 0xF, SS_LEFT);
        for (size_t i = 0; i < g.buttons.size(); ++i) {
            const auto &button = t.controls[g.buttons[i]];
            EXPECT_EQ(button.kind, "BUTTON");
            EXPECT_EQ(button.text, g.texts[i]);
            // Plain radio buttons: a click only sends the command and the
            // dialog procedure marks the button.
            EXPECT_EQ(button.style & BS_TYPEMASK, BS_RADIOBUTTON) << button;
            // The first button starts the group and is its tab stop; the
            // arrows move among the others.
            const uint32_t first = i == 0 ? WS_GROUP | WS_TABSTOP : 0;
            EXPECT_EQ(button.style & (WS_GROUP | WS_TABSTOP), first) << button;
            // One column under the label, indented and inside its width,
            // each button below the one before.
            EXPECT_EQ(button.x, t.controls[g.buttons[0]].x) << button;
            EXPECT_GT(button.x, label.x) << button;
            EXPECT_LT(button.x, label.x + label.cx) << button;
            // The first button is measured against the label, a later one against its predecessor:
            // for Blast, "above" is the box of Wind.
            const Box above = BoxOf(i == 0 ? label : t.controls[g.buttons[i - 1]]);
            EXPECT_GE(button.y, above.bottom) << button;
        }
    }
    // The Direction group stands right of the Method group, OK above Cancel
    // right of both.
    const auto &ok = t.controls[7], &cancel = t.controls[8];
    EXPECT_GE(t.controls[4].x, BoxOf(t.controls[1]).right);
    EXPECT_EQ(ok.text, "OK");
    EXPECT_EQ(cancel.text, "Cancel");
    // WS_GROUP on OK ends the Direction group, so the arrow keys stay among the radio buttons.
    EXPECT_EQ(ok.style & (WS_GROUP | WS_TABSTOP), WS_GROUP | WS_TABSTOP);
    EXPECT_EQ(cancel.style & (BS_TYPEMASK | WS_TABSTOP), BS_PUSHBUTTON | WS_TABSTOP);
    EXPECT_EQ(cancel.x, ok.x);
    EXPECT_GE(cancel.y, BoxOf(ok).bottom);
    EXPECT_GE(ok.x, BoxOf(t.controls[5]).right);
}

TEST_F(ModuleTest, AboutBoxCentresThreeLinesOverAHiddenDefaultButton) {
    const auto t = testsupport::ReadDialogTemplate(Resource(MAKEINTRESOURCE(16000), RT_DIALOG));
    ExpectSoundLayout(t);
    EXPECT_EQ(t.caption, "");
    EXPECT_FALSE(t.style & WS_CAPTION) << "the box has no title bar";
    // The loop and the button check below index controls 0 to 3, so any other count has to end the
    // test here.
    ASSERT_EQ(t.controls.size(), 4u);
    const char *const lines[] = {"Wind V 2.5", nullptr /* the maker's notice */, "Special \"Wind\" Effects."};
    for (size_t i = 0; i < 3; ++i) {
        const auto &line = t.controls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(line.kind, "STATIC");
        EXPECT_EQ(line.style & (WS_VISIBLE | 0xF), WS_VISIBLE | SS_CENTER);
        // Centred over the whole width, one under the other.
        EXPECT_EQ(line.x, 0);
        EXPECT_EQ(line.cx, t.cx);
        if (i > 0) {
            EXPECT_GE(line.y, BoxOf(t.controls[i - 1]).bottom);
        }
        if (lines[i] != nullptr) {
            EXPECT_EQ(line.text, lines[i]);
        } else {
            EXPECT_FALSE(line.text.empty());
        }
    }
    // Enter reaches the box through a default button that is not shown.
    const auto &button = t.controls[3];
    // ExpectSoundLayout has already required a default button to have the id IDOK, so the id is
    // not checked again.
    EXPECT_TRUE(IsDefaultButton(button));
    EXPECT_FALSE(button.style & WS_VISIBLE);
    EXPECT_EQ(button.text, "");
}

TEST_F(ModuleTest, ResourcesAreTheFourListed) {
    std::set<std::string> seen;
    for (int i = 0; i < GetModuleResourceCount(instance_); ++i) {
        ModuleResource r;
        ASSERT_TRUE(GetModuleResource(instance_, i, &r));
        // A resource name or type is either a string or a small number stored in the pointer
        // itself, which must not be dereferenced. Numbers are written as "#n", so dialog 16000 of
        // type 5 becomes "#5/#16000".
        auto show = [](const char *p) {
            return IS_INTRESOURCE(p) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(p)) : std::string(p);
        };
        seen.insert(show(r.type) + "/" + show(r.name));
    }
    EXPECT_EQ(seen, (std::set<std::string>{"PIMI/#1", "_Q7FM/#1", "#5/#16000", "#5/#16001"}));
}

/* ---- Exports ------------------------------------------------------------- */

const char *const kExports[] = {
    "ENTRYPOINT1", "ABOUTDLGPROC", "WINDDLGPROC", "WEP",     "FRACSQRT",   "FIX2X",    "FRAC2FIX", "FIXATAN2",
    "SHORTMUL",    "FIXMUL",       "LONGHYPOT",   "FRACMUL", "SHORTHYPOT", "LONGSQRT", "FIXRATIO", "FIXSQRT",
    "LONG2FIX",    "FIX2FRAC",     "FRACSIN",     "FRACCOS", "X2FRAC",     "FIX2LONG", "FIXROUND", "FIXDIV",
    "FRACDIV",     "NUM2COMP",     "LONGMUL",     "FRAC2X",  "X2LONG",     "LONG2X",   "X2FIX"};

TEST_F(ModuleTest, ExportTableHasThirtyOneOrdinalsThatAgreeWithTheirNames) {
    // Keyed by ordinal, so the order in which the loader lists the exports does not matter.
    std::map<int, std::string> table;
    for (int i = 0; i < GetModuleExportCount(instance_); ++i) {
        ModuleExport e;
        ASSERT_TRUE(GetModuleExport(instance_, i, &e));
        table[e.ordinal] = e.name;
        EXPECT_EQ(e.resident != 0, e.ordinal >= 4) << e.name << ": only the first three names are non-resident";
    }
    ASSERT_EQ(table.size(), 31u);
    // Ordinals count from 1 and kExports from 0, hence the - 1. Looking a function up by name and
    // by ordinal must give the same address.
    for (int ordinal = 1; ordinal <= 31; ++ordinal) {
        SCOPED_TRACE(kExports[ordinal - 1]);
        EXPECT_EQ(table[ordinal], kExports[ordinal - 1]);
        FARPROC byName = GetProcAddress(instance_, kExports[ordinal - 1]);
        EXPECT_NE(byName, nullptr);
        EXPECT_EQ(byName, GetProcAddressByOrdinal(instance_, static_cast<uint16_t>(ordinal)));
    }
    // The first ordinal past the table, a name that is not exported, and an exported name in the
    // wrong case must all find nothing.
    EXPECT_EQ(GetProcAddressByOrdinal(instance_, 32), nullptr);
    EXPECT_EQ(GetProcAddress(instance_, "Dispatch"), nullptr);
    EXPECT_EQ(GetProcAddress(instance_, "entrypoint1"), nullptr);
}

// Returns what the command wrote to standard output, or an empty string if it could not be
// started. The exit status is dropped, so a caller has to expect some output for a failed command
// to show.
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

// Splits at line ends, not at spaces, and drops empty lines. A last line without a line end still
// counts: "a\nb" gives "a" at 0, then "b" from 2 to the end of the text.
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

// nm lists the dynamic symbols the module defines, leaving out those it imports, and awk keeps the
// name column. Comparing whole sets catches a helper that leaks out as well as an export that is
// missing.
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
    // The list is an upper bound: a library in it may be absent, but one outside it fails.
    for (const std::string &lib : Words(needed)) EXPECT_TRUE(allowed.count(lib)) << lib;
    // The loop above passes on empty output; these two checks do not, so a readelf that printed
    // nothing is noticed.
    EXPECT_TRUE(Words(needed).count("libKERNEL.so"));
    EXPECT_TRUE(Words(needed).count("libUSER.so"));
}

/* ---- Filtering through the entry point ----------------------------------- */

/* A minimal host: Parameters by script, then Start, Continue per row, Finish. */
class MiniHost {
public:
    // The record is zeroed before the callbacks go in. The unary plus turns each captureless
    // lambda into a plain function pointer, which reinterpret_cast needs. The abort callback
    // answers 0 each time and the progress callback does nothing.
    explicit MiniHost(HINSTANCE instance) {
        entry_ = reinterpret_cast<EntryPointProc>(GetProcAddress(instance, "ENTRYPOINT1"));
        std::memset(&rec_, 0, sizeof rec_);
        rec_.abortProc = RegisterProc(reinterpret_cast<FARPROC>(+[]() -> uint8_t { return 0; }));
        rec_.progressProc = RegisterProc(reinterpret_cast<FARPROC>(+[](int32_t, int32_t) {}));
    }
    // The same record goes into each call, so what one selector stores there is seen by the next.
    // The result starts at -1 to have a known value if the entry point writes none.
    int16_t Call(int16_t selector) {
        int16_t result = -1;
        entry_(selector, &rec_, nullptr, &result);
        return result;
    }
    // Clicks the choices by control id, so method 2 with direction 1 presses 102 and 202, Stagger
    // and Right. The input source has to be in place before the Parameters call and is put back
    // afterwards, because the script is a local object that ends with this function.
    bool Choose(int16_t method, int16_t direction) {
        testsupport::ScriptedInput input;
        input.clickControl(100 + method).clickControl(201 + direction).clickControl(IDOK);
        user::DialogInputSource *previous = user::SetDialogInputSource(&input);
        int16_t r = Call(selectorParameters);
        user::SetDialogInputSource(previous);
        return r == resultOK;
    }
    // Filters the image in place through a buffer of one row, with rows packed without padding:
    // 512 pixels of 3 planes take 1536 bytes. The record needs planes, rectangle and buffer
    // address before Prepare. A failed assertion leaves only this function, and the caller then
    // sees the difference in the pixels.
    void Filter(std::vector<uint8_t> &image, int width, int height, int16_t planes) {
        rec_.planes = planes;
        rec_.filterRect = HostRect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        uint32_t bytes = static_cast<uint32_t>(width) * planes;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        uint8_t *row = static_cast<uint8_t *>(GlobalLock(block));
        rec_.outData = PointerToAddress(row);
        ASSERT_EQ(Call(selectorPrepare), resultOK);
        ASSERT_EQ(Call(selectorStart), resultOK);
        // The module names the next row in outRect, first in Start and then in each Continue;
        // bottom 0 means that no row is left. Top could not serve as the end mark, since it is 0
        // for the first row.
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
    // Points into the load it was looked up in, so a host must not be used after that module is
    // freed.
    EntryPointProc entry_;
    FilterRecord rec_;
};

// Runs the rows from top to bottom on one state passed by reference, so each row goes on where the
// one above stopped drawing. The order of rows is therefore part of the result.
void Reference(std::vector<uint8_t> &image, int width, int height, int16_t planes, int16_t method, int16_t direction,
               uint32_t &state) {
    for (int y = 0; y < height; ++y)
        kernels::ReferenceKernel(method, direction)(image.data() + static_cast<size_t>(y) * width * planes,
                                                    static_cast<int16_t>(width), planes, state);
}

// The first libpng call reads the header and fills in the dimensions. The format is set after it
// and before PNG_IMAGE_SIZE, which depends on both. A row stride of 0 asks for packed rows, the
// layout that Filter and Reference assume.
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

/* One hash per method and direction on the bundled photograph: integer-only
   arithmetic, so these hold on every platform. */
TEST_F(ModuleTest, PhotographGivesThePinnedResultForEveryMethodAndDirection) {
    std::vector<uint8_t> sample;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadSample(sample, width, height));
    ASSERT_EQ(width, 512);
    ASSERT_EQ(height, 512);
    // Indexed by direction first and method second, the reverse of the argument order of Choose
    // and Reference.
    const uint64_t pinned[2][3] = {
        {0x84e8931762c2f0e6ull, 0xb127805bb5b45e90ull, 0x6457b045d97b4c69ull},
        {0x0dd791f10d95b32cull, 0x36ecbc2bb12fd134ull, 0x5a13277347500be3ull},
    };
    for (int16_t direction = 0; direction < 2; ++direction) {
        for (int16_t method = 0; method < 3; ++method) {
            SCOPED_TRACE(std::to_string(method) + "/" + std::to_string(direction));
            // A fresh load, so the random sequence starts at state 1.
            FreeLibrary(instance_);
            // Storing the new handle in the fixture lets TearDown free the last load; the earlier
            // ones are freed at the top of this loop.
            instance_ = LoadLibrary(WINDQ7_MODULE_PATH);
            ASSERT_GE(instance_, 32);
            MiniHost host(instance_);
            ASSERT_TRUE(host.Choose(method, direction));
            std::vector<uint8_t> ours = sample, expected = sample;
            host.Filter(ours, width, height, 3);
            uint32_t state = 1;
            Reference(expected, width, height, 3, method, direction, state);
            // Three checks that cover for one another: the module agrees with the reference, the
            // picture did change, so two idle filters cannot pass, and the hash catches a change
            // made to both alike.
            EXPECT_EQ(ours, expected);
            EXPECT_NE(ours, sample);
            EXPECT_EQ(Fnv1a(expected), pinned[direction][method]) << std::hex << "0x" << Fnv1a(expected);
        }
    }
}

TEST_F(ModuleTest, ReloadingStartsTheRandomSequenceAgain) {
    std::vector<uint8_t> image(40 * 6);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 97) ^ (i >> 3));
    // Filter overwrites its input, so every run needs its own copy of the same starting pixels.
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
