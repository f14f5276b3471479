/* The option tables' parser, --help's layout and the shared options. */
#include <gtest/gtest.h>

#include <vector>

#include "cmdline/options.h"

namespace {

using cmdline::OptionTable;
using cmdline::SplitLine;

// Each entry gives an id, the long name, the word that stands for its value in the help (nullptr
// when the option takes none), the help text and, for some, a one-letter form. The splitting tests
// compare these ids, and OptionHelp's expected text spells out every entry in this order, so a
// change here must be carried into both.
const OptionTable kTable = {
    {1, "help", nullptr, "this text", 'h'},
    {2, "size", "N", "how many\nof them"},
    {3, "loud", nullptr, "shout"},
    {4, "a-rather-long-name", "VALUE", "on a line of its own"},
    {5, "method", "M", "which", 'm'},
    {6, "quiet", nullptr, "hush", 'q'},
    // A head one short of the column still keeps two spaces before its text.
    {7, "direction", "D", "where", 'd'},
};

// The program's name goes in front because the parser is given a whole argv and does not report
// its first word as an argument. `args` is a copy, so a caller's own list, printed later in
// failure messages, stays as it was.
bool Split(std::vector<const char *> args, SplitLine &line, std::string &error) {
    args.insert(args.begin(), "prog");
    return cmdline::SplitCommandLine(int(args.size()), args.data(), {&kTable}, line, error);
}

// Options and plain arguments may be mixed. A lone "-" is an argument, and "--" is dropped and
// ends the options, so the "--size" and "-x" after it come through as arguments, although "-x"
// before it would be an unknown option.
TEST(SplitCommandLine, GnuRules) {
    SplitLine line;
    std::string error;
    ASSERT_TRUE(Split({"in", "--size", "3", "-", "--size=", "--loud", "-h", "--", "--size", "-x"}, line, error))
        << error;
    EXPECT_EQ(line.arguments, (std::vector<std::string>{"in", "-", "--size", "-x"}));
    // An ASSERT, since the lines below index the list and must not run past its end.
    ASSERT_EQ(line.options.size(), 4u);
    EXPECT_EQ(line.options[0].entry->id, 2);
    EXPECT_EQ(line.options[0].value, "3");
    // "--name=" gives an empty value, which the option itself judges.
    EXPECT_EQ(line.options[1].entry->id, 2);
    EXPECT_EQ(line.options[1].value, "");
    EXPECT_EQ(line.options[2].entry->id, 3);
    // "-h" leads to the same entry as "--help", so callers need only the id.
    EXPECT_EQ(line.options[3].entry->id, 1);
}

// Letters are read from left to right until one takes a value. In "-qmstagger", q takes none, so m
// is read next and the rest of the word, "stagger", is its value; in "-qm" nothing is left after
// m, so the next word, "blast", is taken.
TEST(SplitCommandLine, OneLetterForms) {
    struct {
        std::vector<const char *> args;
        std::vector<std::pair<int, std::string>> options;
    } cases[] = {
        {{"-m", "wind"}, {{5, "wind"}}},
        {{"-mwind"}, {{5, "wind"}}},
        {{"-qm", "blast"}, {{6, ""}, {5, "blast"}}},
        {{"-qmstagger", "-h"}, {{6, ""}, {5, "stagger"}, {1, ""}}},
        // A value may itself start with a dash.
        {{"-m", "-q"}, {{5, "-q"}}},
    };
    for (const auto &c : cases) {
        SplitLine line;
        std::string error;
        ASSERT_TRUE(Split(c.args, line, error)) << c.args[0] << ": " << error;
        // Flattened to pairs, so that one comparison covers the ids, values, order and count. An
        // option without a value shows as an empty string.
        std::vector<std::pair<int, std::string>> got;
        for (const cmdline::GivenOption &o : line.options) got.emplace_back(o.entry->id, o.value);
        EXPECT_EQ(got, c.options) << c.args[0];
        // A value given as its own word must be used up by its option and not also turn up as an
        // argument.
        EXPECT_TRUE(line.arguments.empty()) << c.args[0];
    }
}

// Messages are compared whole, so new wording in the parser has to be copied here. An unknown long
// option is named without its "=value". An unknown letter in a longer word also gets the word
// quoted and the hint about two dashes: "-size" fails at its first letter, "-qx" only at its
// second.
TEST(SplitCommandLine, BadUsageIsOneLine) {
    struct {
        std::vector<const char *> args;
        const char *expect;
    } cases[] = {
        {{"--colour=red"}, "unknown option '--colour'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-size"}, "unknown option '-s' in '-size' (long options take two dashes)"},
        {{"-qx"}, "unknown option '-x' in '-qx' (long options take two dashes)"},
        // A letter whose long option the program lacks is unknown.
        {{"-V"}, "unknown option '-V'"},
        {{"-m"}, "option '-m' needs a value"},
        {{"--size"}, "option '--size' needs a value"},
        {{"--loud=yes"}, "option '--loud' takes no value"},
    };
    for (const auto &c : cases) {
        SplitLine line;
        std::string error;
        EXPECT_FALSE(Split(c.args, line, error)) << c.expect;
        EXPECT_EQ(error, c.expect);
    }
}

// Help text starts after 20 characters, and a line break inside it continues there too. A head may
// take at most 18 of them: "  -m, --method M" is 16 and is padded with four spaces, while "  -d,
// --direction D" is 19, which would leave one space, so its text moves to the next line.
TEST(OptionHelp, TextStartsInOneColumn) {
    EXPECT_EQ(cmdline::OptionHelp(kTable),
              "  -h, --help        this text\n"
              "  --size N          how many\n"
              "                    of them\n"
              "  --loud            shout\n"
              "  --a-rather-long-name VALUE\n"
              "                    on a line of its own\n"
              "  -m, --method M    which\n"
              "  -q, --quiet       hush\n"
              "  -d, --direction D\n"
              "                    where\n");
}

TEST(SharedOptions, ValuesAreCheckedOnce) {
    // Sends one name and its value through the splitter and then the option's own check. False can
    // come from either step, with the reason in `error`.
    auto take = [](const char *name, const char *value, cmdline::FilterOptions &options, std::string &error) {
        SplitLine line;
        std::vector<const char *> argv = {"prog", name, value};
        if (!cmdline::SplitCommandLine(3, argv.data(), {&cmdline::kChoiceOptions, &cmdline::kFileOptions}, line, error))
            return false;
        return cmdline::TakeSharedOption(line.options.at(0), options, error);
    };
    cmdline::FilterOptions options;
    std::string error;
    ASSERT_TRUE(take("--format", "JPEG", options, error)) << error;
    // Only the case is changed: "JPEG" is kept as "jpeg", not turned into the "jpg" that the
    // message for an unknown format lists.
    EXPECT_EQ(options.format, "jpeg");
    ASSERT_TRUE(take("--depth", "8", options, error)) << error;
    EXPECT_EQ(options.depth, 8);
    // Names in any case, kept in the lower case the dialog's labels compare in.
    ASSERT_TRUE(take("--method", "StAgGeR", options, error)) << error;
    EXPECT_EQ(options.method, "stagger");
    ASSERT_TRUE(take("--direction", "RIGHT", options, error)) << error;
    EXPECT_EQ(options.direction, "right");
    // The messages quote the value as it was typed, capitals included. "Winds" shows that a name
    // must match whole, not just begin like a known one. The empty folder gets past the splitter,
    // which accepts empty values, and is refused by the option itself.
    struct {
        const char *name, *value, *expect;
    } bad[] = {
        {"--method", "Winds", "unknown method 'Winds' (use wind, blast or stagger)"},
        {"--method", "w&ind", "unknown method 'w&ind' (use wind, blast or stagger)"},
        {"--direction", "up", "unknown direction 'up' (use left or right)"},
        {"--format", "bmp", "unknown format 'bmp' (use png, ppm, pgm, pnm, pam, pbm, jpg, tif or webp)"},
        {"--depth", "16", "--depth takes 8 (reduce 16-bit samples to 8 bits), not '16'"},
        {"--out-dir", "", "--out-dir needs a folder"},
    };
    for (const auto &c : bad) {
        EXPECT_FALSE(take(c.name, c.value, options, error)) << c.name;
        EXPECT_EQ(error, c.expect);
    }
}

/* The encoders' settings and --no-auto-orient: each good value lands in
   its field, each bad one is refused with a line that says what is wanted. */
TEST(SharedOptions, EncoderSettingsAndOrientation) {
    // Unlike the helper in the test above, this takes a whole command line and applies its options
    // in order, stopping at the first one refused.
    auto take = [](std::vector<const char *> argv, cmdline::FilterOptions &options, std::string &error) {
        SplitLine line;
        argv.insert(argv.begin(), "prog");
        if (!cmdline::SplitCommandLine(int(argv.size()), argv.data(), {&cmdline::kFileOptions}, line, error))
            return false;
        for (const cmdline::GivenOption &given : line.options) {
            if (!cmdline::TakeSharedOption(given, options, error)) return false;
        }
        return true;
    };
    // What a run without any of these options uses; a changed default must be changed here as
    // well.
    cmdline::FilterOptions defaults;
    EXPECT_EQ(defaults.writer.jpegQuality, 92);
    EXPECT_TRUE(defaults.writer.webpLossless);
    EXPECT_FALSE(defaults.writer.jpegSubsampling.chosen());
    EXPECT_EQ(defaults.writer.pngLevel, 6);
    EXPECT_EQ(defaults.writer.tiffCompression, imageio::TiffCompression::Deflate);
    EXPECT_FALSE(defaults.writer.flatten);
    EXPECT_FALSE(defaults.noAutoOrient);

    cmdline::FilterOptions options;
    std::string error;
    ASSERT_TRUE(
        take({"--quality", "1", "--png-level=0", "--tiff-compression", "JPEG", "--no-auto-orient"}, options, error))
        << error;
    // A quality is JPEG's and lossy WebP's.
    EXPECT_EQ(options.writer.jpegQuality, 1);
    EXPECT_EQ(options.writer.webpQuality, 1);
    // Giving a quality also switches WebP from its lossless default to lossy.
    EXPECT_FALSE(options.writer.webpLossless);
    EXPECT_EQ(options.writer.pngLevel, 0);
    EXPECT_EQ(options.writer.tiffCompression, imageio::TiffCompression::Jpeg);
    EXPECT_TRUE(options.noAutoOrient);
    // The same `options` is used again, so these values must replace the ones set before. The two
    // calls together cover both ends of each range, 1 and 100 for the quality and 0 and 9 for the
    // PNG level; the refused values below include those just outside.
    ASSERT_TRUE(take({"--quality", "100", "--png-level", "9", "--tiff-compression", "lzw", "--flatten"}, options,
                     error))
        << error;
    EXPECT_EQ(options.writer.jpegQuality, 100);
    EXPECT_EQ(options.writer.pngLevel, 9);
    EXPECT_EQ(options.writer.tiffCompression, imageio::TiffCompression::Lzw);
    EXPECT_TRUE(options.writer.flatten);
    ASSERT_TRUE(take({"--tiff-compression", "none"}, options, error)) << error;
    EXPECT_EQ(options.writer.tiffCompression, imageio::TiffCompression::None);

    // The factors by which colour is reduced in each direction: "422" halves it across only, "420"
    // both across and down.
    const struct {
        const char *value;
        int across, down;
    } samplings[] = {{"444", 1, 1}, {"422", 2, 1}, {"420", 2, 2}};
    for (const auto &c : samplings) {
        ASSERT_TRUE(take({"--subsampling", c.value}, options, error)) << error;
        EXPECT_EQ(options.writer.jpegSubsampling.across, c.across) << c.value;
        EXPECT_EQ(options.writer.jpegSubsampling.down, c.down) << c.value;
    }

    // In "9x" a number followed by anything else is refused, not read as 9. The "-1" reaches the
    // range check because the word after an option that needs a value is its value, even with a
    // leading dash.
    const struct {
        const char *name, *value, *expect;
    } bad[] = {
        {"--quality", "0", "--quality takes a number from 1 to 100, not '0'"},
        {"--quality", "101", "--quality takes a number from 1 to 100, not '101'"},
        {"--quality", "9x", "--quality takes a number from 1 to 100, not '9x'"},
        {"--png-level", "10", "--png-level takes a number from 0 to 9, not '10'"},
        {"--png-level", "-1", "--png-level takes a number from 0 to 9, not '-1'"},
        {"--subsampling", "411", "unknown subsampling '411' (use 444, 422 or 420)"},
        {"--subsampling", "4:2:0", "unknown subsampling '4:2:0' (use 444, 422 or 420)"},
        {"--tiff-compression", "zip", "unknown TIFF compression 'zip' (use none, lzw, deflate or jpeg)"},
    };
    for (const auto &c : bad) {
        EXPECT_FALSE(take({c.name, c.value}, options, error)) << c.name << " " << c.value;
        EXPECT_EQ(error, c.expect);
    }
    // Refused while the line is split, as the wording shows: it is the one "--loud=yes" gets
    // above.
    EXPECT_FALSE(take({"--no-auto-orient=yes"}, options, error));
    EXPECT_EQ(error, "option '--no-auto-orient' takes no value");
}

// The numbers are fixed by position, wind 0 to stagger 2 and left 0, right 1. Case is ignored, but
// an empty or shortened name gives -1.
TEST(SharedOptions, PassNumbersAreTheParameterRecords) {
    EXPECT_EQ(cmdline::MethodNumber("wind"), 0);
    EXPECT_EQ(cmdline::MethodNumber("blast"), 1);
    EXPECT_EQ(cmdline::MethodNumber("stagger"), 2);
    EXPECT_EQ(cmdline::MethodNumber(""), -1);
    EXPECT_EQ(cmdline::DirectionNumber("left"), 0);
    EXPECT_EQ(cmdline::DirectionNumber("right"), 1);
    EXPECT_EQ(cmdline::DirectionNumber("Right"), 1);
    EXPECT_EQ(cmdline::MethodNumber("BLAST"), 1);
    EXPECT_EQ(cmdline::DirectionNumber("righ"), -1);
    // The names back from the numbers, as the notes say them.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cmdline::MethodNumber(cmdline::MethodName(i)), i);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(cmdline::DirectionNumber(cmdline::DirectionName(i)), i);
    // A number outside the list comes back as "#" and the number, so even the -1 of an unknown
    // name can be printed.
    EXPECT_EQ(cmdline::MethodName(3), "#3");
    EXPECT_EQ(cmdline::DirectionName(-1), "#-1");
}

}  // namespace
