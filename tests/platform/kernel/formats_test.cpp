/* The module definition parser and the resource image parser, on the real
   module's files and on tables of small good and malformed inputs. */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "module_formats.h"
#include "test_files.h"

namespace {

using kernel_formats::ExportEntry;
using kernel_formats::ModuleDefinition;
using kernel_formats::ParseModuleDefinition;
using kernel_formats::ParseResourceImage;
using kernel_formats::ResourceEntry;

// The parser is handed a real string for its reason even when the caller does not want it.
bool Parse(const std::string &text, ModuleDefinition *out, std::string *error = nullptr) {
    std::string ignored;
    return ParseModuleDefinition(text.data(), text.size(), out, error != nullptr ? error : &ignored);
}

/* The module's own definition file: the export table as the module's
   documentation lists it, ordinal by ordinal. */
TEST(ModuleDefinition, TheModulesOwnFileGivesItsExportTable) {
    std::vector<uint8_t> bytes = hosttest::ReadBytes(WINDQ7_DEF_PATH);
    ASSERT_FALSE(bytes.empty());
    ModuleDefinition def;
    std::string error;
    ASSERT_TRUE(ParseModuleDefinition(reinterpret_cast<const char *>(bytes.data()), bytes.size(), &def, &error))
        << error;
    EXPECT_EQ(def.name, "WINDQ7");
    EXPECT_EQ(def.description, "Wind Miravel filter");
    EXPECT_EQ(def.heapSize, 0);
    const char *const names[] = {
        "ENTRYPOINT1", "ABOUTDLGPROC", "WINDDLGPROC", "WEP",     "FRACSQRT",   "FIX2X",    "FRAC2FIX", "FIXATAN2",
        "SHORTMUL",    "FIXMUL",       "LONGHYPOT",   "FRACMUL", "SHORTHYPOT", "LONGSQRT", "FIXRATIO", "FIXSQRT",
        "LONG2FIX",    "FIX2FRAC",     "FRACSIN",     "FRACCOS", "X2FRAC",     "FIX2LONG", "FIXROUND", "FIXDIV",
        "FRACDIV",     "NUM2COMP",     "LONGMUL",     "FRAC2X",  "X2LONG",     "LONG2X",   "X2FIX"};
    ASSERT_EQ(def.exports.size(), 31u);
    for (size_t i = 0; i < 31; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(def.exports[i].name, names[i]);
        EXPECT_EQ(def.exports[i].internalName, names[i]);
        EXPECT_EQ(def.exports[i].ordinal, i + 1);
        EXPECT_EQ(def.exports[i].resident, i + 1 >= 4);  // 1 to 3 live in the non-resident table
        EXPECT_FALSE(def.exports[i].noName);
    }
}

struct ExportCase {
    const char *what;
    std::string text; /* the EXPORTS section */
    std::vector<ExportEntry> expected;
};

TEST(ModuleDefinition, ExportLinesInEveryForm) {
    auto E = [](const char *name, const char *internal, uint16_t ordinal, bool resident, bool noName) {
        ExportEntry e;
        e.name = name;
        e.internalName = internal;
        e.ordinal = ordinal;
        e.resident = resident;
        e.noName = noName;
        return e;
    };
    // Explicit ordinals are claimed first: C @2 comes after B, yet B gets 3 and D gets 4. The
    // entries keep the order of the text. A line without an internal name repeats the exported
    // one, and NODATA and the number after it leave nothing in the fields compared here.
    const ExportCase cases[] = {
        {"ordinal, non-resident", "A @3", {E("A", "A", 3, false, false)}},
        {"ordinal with a space", "A @ 3", {E("A", "A", 3, false, false)}},
        {"hex ordinal", "A @0x10", {E("A", "A", 16, false, false)}},
        {"resident name", "A @3 RESIDENTNAME", {E("A", "A", 3, true, false)}},
        {"keyword case", "A @3 residentname", {E("A", "A", 3, true, false)}},
        {"no ordinal: resident, numbered after",
         "A @1\nB\nC @2\nD",
         {E("A", "A", 1, false, false), E("B", "B", 3, true, false), E("C", "C", 2, false, false),
          E("D", "D", 4, true, false)}},
        {"ordinal by ordinal only", "A @5 NONAME", {E("A", "A", 5, false, true)}},
        {"internal name", "A=impl_a @2", {E("A", "impl_a", 2, false, false)}},
        {"internal name with spaces", "A = impl_a @2 RESIDENTNAME", {E("A", "impl_a", 2, true, false)}},
        {"flags and parameter words", "A @2 RESIDENTNAME NODATA 4", {E("A", "A", 2, true, false)}},
        {"comments everywhere", "; first\nA @1 ; the entry\n  ; last", {E("A", "A", 1, false, false)}},
        {"empty export table", "", {}},
        {"names keep their case",
         "FixMul @1\nFIXMUL @2",
         {E("FixMul", "FixMul", 1, false, false), E("FIXMUL", "FIXMUL", 2, false, false)}},
    };
    for (const ExportCase &c : cases) {
        SCOPED_TRACE(c.what);
        ModuleDefinition def;
        std::string error;
        // Each case supplies just the section. The LIBRARY line is added because a text without a
        // name is refused.
        ASSERT_TRUE(Parse("LIBRARY M\nEXPORTS\n" + c.text + "\n", &def, &error)) << error;
        ASSERT_EQ(def.exports.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const ExportEntry &got = def.exports[i], &want = c.expected[i];
            EXPECT_EQ(got.name, want.name) << i;
            EXPECT_EQ(got.internalName, want.internalName) << i;
            EXPECT_EQ(got.ordinal, want.ordinal) << i;
            EXPECT_EQ(got.resident, want.resident) << i;
            EXPECT_EQ(got.noName, want.noName) << i;
        }
    }
    // The first entry may share the line with EXPORTS itself.
    ModuleDefinition def;
    ASSERT_TRUE(Parse("LIBRARY M\nEXPORTS A @4 RESIDENTNAME\n  B @5\n", &def));
    ASSERT_EQ(def.exports.size(), 2u);
    EXPECT_EQ(def.exports[0].ordinal, 4);
    EXPECT_TRUE(def.exports[0].resident);
    EXPECT_EQ(def.exports[1].name, "B");
}

// Keywords match in any case, but names keep theirs. A semicolon inside quotes is text, a doubled
// quote stands for one, and MAXVAL means 65535. A statement left out gives an empty description or
// a heap size of 0; EXETYPE, CODE, DATA, STACKSIZE and IMPORTS are accepted without touching the
// fields checked here.
TEST(ModuleDefinition, HeaderStatements) {
    struct Case {
        const char *text;
        const char *name;
        const char *description;
        uint16_t heap;
    } cases[] = {
        {"LIBRARY A\nDESCRIPTION 'one two'\nHEAPSIZE 1024\n", "A", "one two", 1024},
        {"library a\ndescription \"dq\"\nheapsize 0x400\n", "a", "dq", 1024},
        {"LIBRARY A\r\nDESCRIPTION 'crlf; not a comment'\r\nHEAPSIZE 0\r\n", "A", "crlf; not a comment", 0},
        {"LIBRARY A\nDESCRIPTION 'it''s'\nHEAPSIZE 65535\n", "A", "it's", 65535},
        {"LIBRARY 'Quoted'\nHEAPSIZE MAXVAL\nSTACKSIZE 8192\n", "Quoted", "", 65535},
        {"LIBRARY A\nEXETYPE WINDOWS 3.0\nCODE MOVEABLE\nDATA SINGLE\nIMPORTS\n  KERNEL.GLOBALALLOC\n  USER.5\n", "A",
         "", 0},
        {"LIBRARY A", "A", "", 0},  // no newline at the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ModuleDefinition def;
        std::string error;
        ASSERT_TRUE(Parse(c.text, &def, &error)) << error;
        EXPECT_EQ(def.name, c.name);
        EXPECT_EQ(def.description, c.description);
        EXPECT_EQ(def.heapSize, c.heap);
    }
}

// The limits these texts pin down: exactly one LIBRARY name, a heap size of 0 to 65535, ordinals
// from 1 to 65535, and no ordinal or exported name used twice. RESIDENTNAME and NONAME need an
// ordinal and exclude each other, and two numbers after the ordinal are one too many.
TEST(ModuleDefinition, MalformedTextIsRefusedWithAReason) {
    const char *const cases[] = {
        "",
        "; only a comment\n",
        "DESCRIPTION 'no name'\nEXPORTS\n A @1\n",
        "LIBRARY\n",
        "LIBRARY A\nLIBRARY B\n",
        "LIBRARY A\nDESCRIPTION 'open\n",
        "LIBRARY A\nDESCRIPTION unquoted\n",
        "LIBRARY A\nHEAPSIZE\n",
        "LIBRARY A\nHEAPSIZE lots\n",
        "LIBRARY A\nHEAPSIZE 65536\n",
        "LIBRARY A\nHEAPSIZE -1\n",
        "LIBRARY A\nHEAPSIZE 99999999999999999999\n",
        "LIBRARY A\nBOGUS statement\n",
        "LIBRARY A\nnot a statement\n",
        "LIBRARY A\nEXPORTS\n A @0\n",
        "LIBRARY A\nEXPORTS\n A @65536\n",
        "LIBRARY A\nEXPORTS\n A @\n",
        "LIBRARY A\nEXPORTS\n A @x1\n",
        "LIBRARY A\nEXPORTS\n A @1\n B @1\n",
        "LIBRARY A\nEXPORTS\n A @1\n A @2\n",
        "LIBRARY A\nEXPORTS\n A @1 SOMETIMES\n",
        "LIBRARY A\nEXPORTS\n A RESIDENTNAME\n",
        "LIBRARY A\nEXPORTS\n A NONAME\n",
        "LIBRARY A\nEXPORTS\n A @1 NONAME RESIDENTNAME\n",
        "LIBRARY A\nEXPORTS\n A= @1\n",
        "LIBRARY A\nEXPORTS\n @1\n",
        "LIBRARY A\nEXPORTS\n 'A' @1\n",
        "LIBRARY A\nEXPORTS\n A @1 2 3\n",
    };
    for (const char *text : cases) {
        ModuleDefinition def;
        std::string error;
        EXPECT_FALSE(Parse(text, &def, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    // A zero byte inside the text.
    ModuleDefinition def;
    std::string error;
    // The length is given because the plain constructor would stop at the zero byte after 9
    // characters, leaving `LIBRARY A`, which is a valid file. With 19 the parser sees the zero and
    // the text behind it.
    std::string withZero("LIBRARY A\0\nEXPORTS\n", 19);
    EXPECT_FALSE(Parse(withZero, &def, &error));
}

/* ---- Resource image ------------------------------------------------------ */

std::vector<ResourceEntry> ParseOrFail(const std::vector<uint8_t> &image) {
    // EXPECT is used since ASSERT cannot leave a function that returns a value. After a failure
    // the entries come back as they are, so callers check the count before indexing.
    std::vector<ResourceEntry> entries;
    std::string error;
    EXPECT_TRUE(ParseResourceImage(image.data(), image.size(), &entries, &error)) << error;
    return entries;
}

/* The real module's resources as the resource compiler writes them: the two
   listing records and the two dialog templates, each where the image says. */
TEST(ResourceImage, TheModulesOwnResources) {
    std::vector<uint8_t> image = hosttest::ReadBytes(WINDQ7_SAMPLE_RES);
    ASSERT_FALSE(image.empty());
    std::vector<ResourceEntry> entries = ParseOrFail(image);
    ASSERT_EQ(entries.size(), 4u);
    struct Want {
        bool typeIsNumber;
        const char *typeText;
        uint16_t typeNumber;
        uint16_t name;
        uint16_t flags;
    } want[] = {
        {false, "PIMI", 0, 1, 0x0030},
        {false, "_Q7FM", 0, 1, 0x0030},
        {true, "", 5, 16000, 0x1030},
        {true, "", 5, 16001, 0x1030},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].type.isNumber, want[i].typeIsNumber);
        if (want[i].typeIsNumber)
            EXPECT_EQ(entries[i].type.number, want[i].typeNumber);
        else
            EXPECT_EQ(entries[i].type.text, want[i].typeText);
        EXPECT_TRUE(entries[i].name.isNumber);
        EXPECT_EQ(entries[i].name.number, want[i].name);
        EXPECT_EQ(entries[i].memoryFlags, want[i].flags);
        EXPECT_EQ(entries[i].dataOffset % 4, 0u);
        EXPECT_LE(uint64_t(entries[i].dataOffset) + entries[i].dataSize, image.size());
    }
    // Their bytes are the module's own business, pinned where the module is
    // tested; here only that each is the 64 bytes the host reads.
    EXPECT_EQ(entries[0].dataSize, 64u);
    EXPECT_EQ(entries[1].dataSize, 64u);
}

/* A hand-made image: one entry per call of Add, laid out as the resource
   compiler does it. */
struct ImageBuilder {
    // The finished image, grown at the end by each Add. Its length is a multiple of 4 between
    // calls, so every entry starts aligned.
    std::vector<uint8_t> bytes;
    static void Put16(std::vector<uint8_t> &v, uint16_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    }
    static void Put32(std::vector<uint8_t> &v, uint32_t x) {
        Put16(v, static_cast<uint16_t>(x));
        Put16(v, static_cast<uint16_t>(x >> 16));
    }
    // A number is written as 0xFFFF and the value, a text as its UTF-16 units and a closing zero.
    // Empty text selects the number, so an empty name cannot be written; with text the number is
    // ignored.
    static void PutId(std::vector<uint8_t> &v, const std::u16string &text, uint16_t number) {
        if (text.empty()) {
            Put16(v, 0xFFFF);
            Put16(v, number);
            return;
        }
        for (char16_t c : text) Put16(v, c);
        Put16(v, 0);
    }
    // Two numeric ids take 8 bytes and the fixed fields 16, so with the two sizes this entry is 32
    // bytes long. The parser does not report it.
    ImageBuilder() { Add(u"", 0, u"", 0, 0, {}); } /* the opening empty entry */
    void Add(const std::u16string &type, uint16_t typeNumber, const std::u16string &name, uint16_t nameNumber,
             uint16_t flags, const std::vector<uint8_t> &data) {
        // The header is built apart because its length has to be written before it.
        std::vector<uint8_t> header;
        PutId(header, type, typeNumber);
        PutId(header, name, nameNumber);
        while ((header.size() + 8) % 4 != 0) header.push_back(0);
        // The zeros before this bring the fields to a multiple of 4, counting the 8 bytes of sizes
        // in front. `PIMI` with a numeric name gives 10 + 4 = 14 bytes, and 14 + 8 = 22 needs two
        // more.
        Put32(header, 0);  // DataVersion
        Put16(header, flags);  // MemoryFlags
        Put16(header, 0x0409);  // LanguageId
        Put32(header, 0);  // Version
        Put32(header, 0);  // Characteristics
        // The data size leaves out the padding that follows, while the header size includes the
        // two size fields themselves.
        Put32(bytes, static_cast<uint32_t>(data.size()));
        Put32(bytes, static_cast<uint32_t>(header.size() + 8));
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        while (bytes.size() % 4 != 0) bytes.push_back(0);
    }
};

TEST(ResourceImage, NamesNumbersAndPadding) {
    ImageBuilder b;
    b.Add(u"PIMI", 0, u"", 1, 0x30, {1, 2, 3});
    b.Add(u"", 10, u"ABC", 0, 0x1030, {9});
    b.Add(u"T\u00e9", 0, u"N\U0001F600", 0, 0, {});
    b.Add(u"", 5, u"", 16000, 0, {4, 5, 6, 7, 8});
    std::vector<ResourceEntry> e = ParseOrFail(b.bytes);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].type.text, "PIMI");
    EXPECT_EQ(e[0].name.number, 1);
    EXPECT_EQ(e[0].dataSize, 3u);
    EXPECT_EQ(b.bytes[e[0].dataOffset + 2], 3);
    EXPECT_TRUE(e[1].type.isNumber);
    EXPECT_EQ(e[1].type.number, 10);
    EXPECT_EQ(e[1].name.text, "ABC");
    EXPECT_EQ(e[1].memoryFlags, 0x1030);
    EXPECT_EQ(e[1].language, 0x0409);
    EXPECT_EQ(b.bytes[e[1].dataOffset], 9);
    // Texts come out as UTF-8: the single unit 00E9 becomes C3 A9, and the surrogate pair for
    // U+1F600 becomes one sequence of four bytes.
    EXPECT_EQ(e[2].type.text, "T\xc3\xa9");
    EXPECT_EQ(e[2].name.text, "N\xf0\x9f\x98\x80");
    EXPECT_EQ(e[2].dataSize, 0u);
    EXPECT_EQ(e[3].name.number, 16000);
    EXPECT_EQ(b.bytes[e[3].dataOffset + 4], 8);

    // The padding after the last entry may be left off.
    std::vector<uint8_t> unpadded = b.bytes;
    // Five data bytes are kept and the three zeros after them dropped.
    unpadded.resize(e[3].dataOffset + 5);
    EXPECT_EQ(ParseOrFail(unpadded).size(), 4u);
    // An image of nothing but the opening entry, or of nothing at all.
    EXPECT_TRUE(ParseOrFail(ImageBuilder().bytes).empty());
    EXPECT_TRUE(ParseOrFail({}).empty());
}

// Overwrites four bytes, low byte first, and does not grow the vector, so `at` + 3 must lie inside
// it.
void Put32At(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

TEST(ResourceImage, MalformedImagesAreRefused) {
    ImageBuilder b;
    // The opening entry fills bytes 0 to 31. The first real entry starts at 32 with its data size,
    // has its header size at 36 and its data at 64 to 71. The second starts at 72; its header is 8
    // + 12 + 4 + 16 = 40 bytes, and with 3 data bytes and one of padding the image ends at 116.
    b.Add(u"", 10, u"", 1, 0x30, {1, 2, 3, 4, 5, 6, 7, 8});
    b.Add(u"NAMED", 0, u"", 2, 0x30, {1, 2, 3});
    const size_t second = 32 + 32 + 8;  // offset of the second real entry
    // The image has to be good before it is spoilt, or the refusals below would prove nothing. The
    // letter at `second` + 8 confirms the offset.
    ASSERT_TRUE(ParseOrFail(b.bytes).size() == 2);
    ASSERT_EQ(b.bytes[second + 8], 'N');
    // The sizes near 2^32 catch sums made in 32 bits: 64 + 0xFFFFFFF0 would wrap to 48 and 32 +
    // 0xFFFFFFFC to 28, both inside the image. A header size of 16 is used up by the two sizes and
    // the two ids, and the second entry's 32 leaves 8 bytes where the fixed fields need 16.
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> spoil;
    } cases[] = {
        {"data size past the end", [](std::vector<uint8_t> &v) { Put32At(v, 32, 9000); }},
        {"data size near 2^32", [](std::vector<uint8_t> &v) { Put32At(v, 32, 0xFFFFFFF0u); }},
        {"header size past the end", [](std::vector<uint8_t> &v) { Put32At(v, 36, 4096); }},
        {"header size near 2^32", [](std::vector<uint8_t> &v) { Put32At(v, 36, 0xFFFFFFFCu); }},
        {"header size odd", [](std::vector<uint8_t> &v) { Put32At(v, 36, 33); }},
        {"header size too small for its fields", [](std::vector<uint8_t> &v) { Put32At(v, 36, 16); }},
        {"header size 0", [](std::vector<uint8_t> &v) { Put32At(v, 36, 0); }},
        {"header too short for the fields after the names",
         [](std::vector<uint8_t> &v) { Put32At(v, second + 4, 32); }},
        {"name without its terminator",
         [=](std::vector<uint8_t> &v) {
             // Spell letters over the whole header of the second entry.
             for (size_t i = second + 8; i < v.size(); i += 2) v[i] = 'A', v[i + 1] = 0;
         }},
        {"stray bytes after the last entry",
         [](std::vector<uint8_t> &v) {
             // Six bytes cannot hold the two sizes an entry opens with.
             v.insert(v.end(), {0, 0, 0, 0, 0, 0});
         }},
        {"odd total size",
         [](std::vector<uint8_t> &v) {
             v.push_back(0);
             v.push_back(0);
             v.push_back(0);
             v.push_back(0);
             v.push_back(1);
         }},
        {"first entry cut in its header", [](std::vector<uint8_t> &v) { v.resize(50); }},
        {"cut inside the data", [](std::vector<uint8_t> &v) { v.resize(32 + 32 + 4); }},
        {"cut after the sizes", [=](std::vector<uint8_t> &v) { v.resize(second + 8); }},
        {"opening entry cut", [](std::vector<uint8_t> &v) { v.resize(20); }},
        {"only a size", [](std::vector<uint8_t> &v) { v.resize(4); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils its own copy, so the damage does not add up.
        std::vector<uint8_t> spoilt = b.bytes;
        c.spoil(spoilt);
        // Exactly sized copy, so a read past the end shows under the sanitizer.
        std::vector<uint8_t> exact(spoilt.begin(), spoilt.end());
        std::vector<ResourceEntry> entries;
        std::string error;
        EXPECT_FALSE(ParseResourceImage(exact.data(), exact.size(), &entries, &error));
        EXPECT_FALSE(error.empty());
    }
}

/* Every truncation of the real sample either is refused or gives a prefix
   of the entries, each of whose data lies inside what is left. */
TEST(ResourceImage, EveryTruncationIsSafe) {
    std::vector<uint8_t> image = hosttest::ReadBytes(WINDQ7_SAMPLE_RES);
    std::vector<ResourceEntry> all = ParseOrFail(image);
    ASSERT_EQ(all.size(), 4u);
    // The whole images inside the sample end where an entry's data ends,
    // or anywhere in the padding after it.
    std::vector<std::pair<size_t, size_t>> ends = {{0, 0}, {32, 32}};
    for (const ResourceEntry &e : all) {
        ends.emplace_back(e.dataOffset + e.dataSize, (e.dataOffset + e.dataSize + 3) & ~size_t(3));
    }
    for (size_t length = 0; length < image.size(); ++length) {
        std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<long>(length));
        std::vector<ResourceEntry> entries;
        std::string error;
        bool whole = false;
        for (const auto &end : ends) whole = whole || (end.first <= length && length <= end.second);
        ASSERT_EQ(ParseResourceImage(cut.data(), cut.size(), &entries, &error), whole) << length;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].dataOffset, all[i].dataOffset);
            EXPECT_EQ(entries[i].dataSize, all[i].dataSize);
            EXPECT_LE(uint64_t(entries[i].dataOffset) + entries[i].dataSize, length);
        }
    }
}

}  // namespace
