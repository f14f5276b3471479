/* mvhost's command line: what is accepted, and what is bad usage. */
#include <gtest/gtest.h>

#include <vector>

#include "mvhost_options.h"

using mvhost::Command;
using mvhost::Options;

namespace {

// Puts the program name in front, as in a real argv, so {"about"} is parsed with a count of 2.
// `args` is taken by value, which leaves the caller's list untouched. No null pointer follows the
// last entry, so the parser has to stop at the count.
bool Parse(std::vector<const char *> args, Options &options, std::string &error) {
    args.insert(args.begin(), "mvhost");
    return mvhost::ParseCommandLine(int(args.size()), args.data(), options, error);
}

// The two file names stand on either side of options and must still be collected in order, without
// a value such as "blast" being taken for one of them.
TEST(CommandLine, ApplyTakesBothOptionSpellings) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"apply", "in.png", "--method", "blast", "--direction=right", "out.png", "--repeat=3", "--rect",
                       "1,2,30,40", "--plugin=./X.so", "--plugins", "/p"},
                      o, error))
        << error;
    EXPECT_EQ(o.command, Command::Apply);
    EXPECT_EQ(o.arguments, (std::vector<std::string>{"in.png", "out.png"}));
    EXPECT_EQ(o.method, "blast");
    EXPECT_EQ(o.direction, "right");
    EXPECT_EQ(o.repeat, 3);
    ASSERT_TRUE(o.hasRect);
    EXPECT_EQ(o.rect[0], 1);
    EXPECT_EQ(o.rect[1], 2);
    EXPECT_EQ(o.rect[2], 30);
    EXPECT_EQ(o.rect[3], 40);
    EXPECT_EQ(o.plugin, "./X.so");
    EXPECT_EQ(o.pluginsDir, "/p");
}

TEST(CommandLine, DefaultsAndDoubleDash) {
    Options o;
    std::string error;
    // --verbose comes before the command here. After "--" a leading dash has no meaning any more,
    // so both names are kept as file arguments.
    ASSERT_TRUE(Parse({"--verbose", "apply", "--", "-in.png", "--out.png"}, o, error)) << error;
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(o.arguments, (std::vector<std::string>{"-in.png", "--out.png"}));
    EXPECT_EQ(o.method, "");
    EXPECT_EQ(o.repeat, 1);
    EXPECT_FALSE(o.hasRect);
    EXPECT_EQ(o.plugin, "WINDQ7");
    ASSERT_TRUE(Parse({"about"}, o, error)) << error;
    EXPECT_EQ(o.command, Command::About);
    // `info` normally needs a MODULE, as the table of bad usage shows; --help lifts that demand.
    // In the same way --version below is accepted without any command.
    ASSERT_TRUE(Parse({"info", "--help"}, o, error)) << error;
    EXPECT_TRUE(o.help);
    EXPECT_EQ(o.command, Command::Info);
    ASSERT_TRUE(Parse({"--version"}, o, error)) << error;
    EXPECT_TRUE(o.version);
}

// The rows probe the edges of each rule: a repeat count of 0, digits followed by a letter, three
// and five numbers for a rectangle, and rectangles whose edges meet (5 and 5) or cross (9 and 3).
// 40000 is refused as a coordinate while the line is parsed, before any image is opened.
TEST(CommandLine, BadUsageIsRefusedWithOneLine) {
    struct {
        std::vector<const char *> args;
        const char *expect;
    } cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command"},
        {{"apply", "a.png"}, "needs IN and OUT"},
        {{"apply", "a", "b", "c"}, "one IN and one OUT"},
        {{"apply", "a", "b", "--method", "gust"}, "unknown method 'gust'"},
        {{"apply", "a", "b", "--method=Wine"}, "unknown method"},
        {{"apply", "a", "b", "--direction", "up"}, "unknown direction 'up'"},
        {{"apply", "a", "b", "--repeat", "0"}, "--repeat"},
        {{"apply", "a", "b", "--repeat", "2x"}, "--repeat"},
        {{"apply", "a", "b", "--repeat"}, "needs a value"},
        {{"apply", "a", "b", "--rect", "1,2,3"}, "TOP,LEFT,BOTTOM,RIGHT"},
        {{"apply", "a", "b", "--rect", "1,2,3,4,5"}, "TOP,LEFT,BOTTOM,RIGHT"},
        {{"apply", "a", "b", "--rect", "5,0,5,10"}, "empty"},
        {{"apply", "a", "b", "--rect", "0,9,5,3"}, "empty"},
        {{"apply", "a", "b", "--rect", "0,0,40000,10"}, "four whole numbers"},
        {{"apply", "a", "b", "--colour=red"}, "unknown option '--colour'"},
        {{"apply", "a", "b", "-x"}, "unknown option '-x'"},
        {{"list", "--verbose=yes"}, "takes no value"},
        {{"list", "--method", "wind"}, "belongs to the apply command"},
        {{"list", "extra"}, "no arguments"},
        {{"info"}, "needs one MODULE"},
        {{"about", "A", "B"}, "at most one"},
    };
    for (const auto &c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(Parse(c.args, o, error)) << c.expect;
        EXPECT_NE(error.find(c.expect), std::string::npos) << "got: " << error;
        // The message must hold no newline, since mvhost reports a failure as a single line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// With --out-dir all three names are inputs; without it, a third name is refused.
TEST(CommandLine, ApplyOptionsForPeopleAndScripts) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"apply", "a.png", "b.png", "c.ppm", "--out-dir", "out", "--quiet", "--no-clobber", "--last",
                       "--depth", "8", "--flatten"},
                      o, error))
        << error;
    EXPECT_EQ(o.arguments.size(), 3u);
    EXPECT_EQ(o.outDir, "out");
    EXPECT_TRUE(o.quiet && o.noClobber && o.last && o.writer.flatten);
    EXPECT_EQ(o.depth, 8);
    // The same `o` has just been parsed with --last, which contradicts --reset, so this call
    // relies on the parser starting from fresh defaults each time. A lone "-" counts as a file
    // argument and not as an option.
    ASSERT_TRUE(Parse({"apply", "-", "-", "--format=JPEG", "--reset"}, o, error)) << error;
    EXPECT_EQ(o.arguments, (std::vector<std::string>{"-", "-"}));
    // The format is stored in lower case however it was typed; "Left" below is treated alike.
    EXPECT_EQ(o.format, "jpeg");
    EXPECT_TRUE(o.reset);
    // A choice given with --last changes only what it names.
    ASSERT_TRUE(Parse({"apply", "a.png", "b.png", "--last", "--direction", "Left"}, o, error)) << error;
    EXPECT_TRUE(o.last);
    EXPECT_EQ(o.method, "");
    EXPECT_EQ(o.direction, "left");
    struct {
        std::vector<const char *> args;
        const char *expect;
    } bad[] = {
        {{"apply", "a", "b", "--depth", "16"}, "--depth takes 8"},
        {{"apply", "a", "b", "--format", "bmp"}, "unknown format 'bmp'"},
        {{"apply", "a", "b", "--last", "--reset"}, "contradict"},
        {{"apply", "--out-dir", "d"}, "at least one IN"},
        {{"list", "--quiet"}, "belongs to the apply command"},
    };
    for (const auto &c : bad) {
        // `o` is reused from the successful parses above, so a refusal must come from the
        // arguments of the row and not from what was set before.
        EXPECT_FALSE(Parse(c.args, o, error)) << c.expect;
        EXPECT_NE(error.find(c.expect), std::string::npos) << "got: " << error;
    }
}

}  // namespace
