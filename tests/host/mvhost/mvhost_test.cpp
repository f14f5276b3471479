/*
 * The built mvhost, run as a child process against the WINDQ7 module:
 * its images must equal a reference run of the plain kernels, its failures
 * must be clean, and list / info / about must report the module.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "imageio/image_io.h"
#include "kernels/wind_kernels.h"
#include "mvhost_run.h"
#include "test_files.h"

using hosttest::ScratchDir;
using imageio::ImageShape;

namespace {

using namespace mvhosttest;

/* Filters `input` (written to `inName`) into `outName` and compares the
   result with the reference run. */
void ExpectSameAsReference(const ScratchDir &dir, const Image &input, const std::string &inName,
                           const std::string &outName, const MethodCase &m, int repeat,
                           const std::vector<int> &rectArg = {}) {
    // The input is written only when the file is missing, so calls that share a ScratchDir and
    // `inName` reuse the first file; they must pass the same `input`, or the reference run starts
    // from other pixels than the child does. An ASSERT that fails here returns from this helper
    // alone, and the calling test goes on with its next call.
    std::string in = dir.file(inName), out = dir.file(outName);
    if (!hosttest::Exists(in)) {
        ASSERT_TRUE(WriteImage(in, input));
    }
    std::vector<std::string> args = {"apply", in, out, "--method", m.method, "--direction", m.direction};
    // Order is top, left, bottom, right, with bottom and right exclusive. The whole image stands
    // unless `rectArg` replaces it below, so the reference run covers the same area whether or not
    // --rect is sent.
    int rect[4] = {0, 0, int(input.shape.height), int(input.shape.width)};
    // A count of 1 is left off the command line, so single-pass calls also check that one pass is
    // the program's default.
    if (repeat != 1) {
        args.push_back("--repeat=" + std::to_string(repeat));
    }
    // `rectArg` is either empty or holds four values; its size is not checked before elements 0 to
    // 3 are read.
    if (!rectArg.empty()) {
        std::ostringstream text;
        text << rectArg[0] << "," << rectArg[1] << "," << rectArg[2] << "," << rectArg[3];
        args.push_back("--rect");
        args.push_back(text.str());
        for (int i = 0; i < 4; ++i) rect[i] = rectArg[size_t(i)];
    }
    Outcome r = RunMvhost(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A successful run must be silent on standard error, so even a warning fails the test.
    EXPECT_EQ(r.err, "");
    Image got;
    std::string error;
    ASSERT_TRUE(ReadImage(out, got, error)) << error;
    // ReferenceRun starts the random state at 1. That fits because each call runs a new mvhost
    // process, so no state is left over from an earlier call.
    Image want = ReferenceRun(input, m.methodValue, m.directionValue, repeat, rect);
    // Rows wider than a pixel change, so an unfiltered copy cannot pass.
    if (rect[3] - rect[1] > 1) {
        EXPECT_NE(want.pixels, input.pixels);
    }
    // The shape is settled with ASSERT before the byte loop, which indexes `got.pixels` up to the
    // size of `want.pixels`; a smaller result would otherwise be read past its end.
    ASSERT_EQ(got.shape.width, want.shape.width);
    ASSERT_EQ(got.shape.height, want.shape.height);
    ASSERT_EQ(got.shape.channels, want.shape.channels);
    // Count the bytes that differ, so that a failure says how far off it is.
    size_t differ = 0;
    // Each comparison adds 0 or 1, so `differ` counts bytes and not pixels: one wrong RGB pixel
    // can add up to 3.
    for (size_t i = 0; i < want.pixels.size(); ++i) differ += got.pixels[i] != want.pixels[i];
    EXPECT_EQ(differ, 0u) << m.method << " " << m.direction << " on " << inName << " x" << repeat;
}

// EXPECT is used because ASSERT needs a function returning void. A photograph that cannot be read
// therefore marks the test as failed but still returns `image`, and the caller carries on with
// whatever it holds.
Image Astronaut() {
    Image image;
    std::string error;
    EXPECT_TRUE(ReadImage(std::string(MVHOST_SAMPLES_DIR) + "/astronaut.png", image, error)) << error;
    return image;
}

/* ---- Pixels ------------------------------------------------------------- */

class Photograph : public ::testing::TestWithParam<MethodCase> {};

// The child does not read the sample itself: the helper writes the decoded photograph into the
// scratch directory as a new PNG, and that file is filtered.
TEST_P(Photograph, EqualsTheReferenceRun) {
    ScratchDir dir;
    Image photo = Astronaut();
    ASSERT_EQ(photo.shape.channels, 3);
    ExpectSameAsReference(dir, photo, "astronaut.png", "out.png", GetParam(), 1);
}

// The names come out as wind_left, blast_right and so on. GoogleTest accepts only letters, digits
// and underscores here and needs each name to be unique, which method plus direction gives.
INSTANTIATE_TEST_SUITE_P(Methods, Photograph, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<MethodCase> &param) {
                             return std::string(param.param.method) + "_" + param.param.direction;
                         });

// The file names carry the format through their suffix, and it has to suit `channels`: PGM for 1,
// PPM for 3, PNG for the two kinds with alpha. A pair that does not fit is refused by mvhost, as
// the channel rows of kBadCases show.
struct PlaneCase {
    const char *name;
    const char *inName;
    const char *outName;
    int channels;
    uint32_t width, height;
};

// GoogleTest finds this overload by argument-dependent lookup when it reports a parameter; without
// it the struct would be shown as raw bytes.
void PrintTo(const PlaneCase &c, std::ostream *os) { *os << c.name; }

class Planes : public ::testing::TestWithParam<PlaneCase> {};

// The first pass writes the input file and the other five reuse it. Method and direction go into
// each output name, so no pass writes over the result of another.
TEST_P(Planes, AllSixPassesEqualTheReferenceRun) {
    const PlaneCase &c = GetParam();
    ScratchDir dir;
    // The last argument differs with the channel count: 36, 67, 98 and 129 for 1 to 4 channels.
    Image input = MakeImage(c.width, c.height, c.channels, uint32_t(c.channels) * 31 + 5);
    for (const MethodCase &m : kMethods) {
        ExpectSameAsReference(dir, input, c.inName, std::string(m.method) + "-" + m.direction + "-" + c.outName, m, 1);
    }
}

// The reference carries its random state from one pass into the next and does not go back to 1. A
// host that loaded the module afresh for each pass would restart the sequence and differ from the
// second pass on. The two calls use wind to the right and stagger to the left.
TEST_P(Planes, RepeatContinuesTheRandomSequence) {
    const PlaneCase &c = GetParam();
    ScratchDir dir;
    Image input = MakeImage(c.width, c.height, c.channels, 99);
    ExpectSameAsReference(dir, input, c.inName, std::string("r3-") + c.outName, kMethods[1], 3);
    ExpectSameAsReference(dir, input, c.inName, std::string("r2-") + c.outName, kMethods[4], 2);
}

// The areas are derived from the image size, so they must stay non-empty for each entry of the
// suite. The helper compares the whole image, which means that bytes outside the area must come
// back unchanged as well.
TEST_P(Planes, RectFiltersOnlyItsArea) {
    const PlaneCase &c = GetParam();
    ScratchDir dir;
    Image input = MakeImage(c.width, c.height, c.channels, 3);
    // For the 61x23 image this is 2,3,19,56: 17 rows of 53 pixels, with a margin on all four
    // sides. The smallest image, 29x13, still leaves 2,3,9,24, which is 7 rows of 21 pixels.
    ExpectSameAsReference(dir, input, c.inName, std::string("rect-") + c.outName, kMethods[3], 1,
                          {2, 3, int(c.height) - 4, int(c.width) - 5});
    // A single row and a single column: the column draws but never moves.
    ExpectSameAsReference(dir, input, c.inName, std::string("row-") + c.outName, kMethods[0], 2,
                          {int(c.height) - 1, 0, int(c.height), int(c.width)});
    // Column 7 alone: right minus left is 1, so the helper skips its check that the reference
    // differs from the input.
    ExpectSameAsReference(dir, input, c.inName, std::string("col-") + c.outName, kMethods[5], 1,
                          {0, 7, int(c.height), 8});
}

// In each entry the width differs from the height, so an image with its dimensions swapped cannot
// pass the shape checks.
INSTANTIATE_TEST_SUITE_P(Images, Planes,
                         ::testing::Values(PlaneCase{"grey_pgm", "in.pgm", "out.pgm", 1, 61, 23},
                                           PlaneCase{"grey_alpha_png", "in.png", "out.png", 2, 29, 13},
                                           PlaneCase{"rgb_ppm", "in.ppm", "out.ppm", 3, 47, 19},
                                           PlaneCase{"rgba_png", "in.png", "out.png", 4, 33, 17}),
                         [](const ::testing::TestParamInfo<PlaneCase> &param) {
                             return std::string(param.param.name);
                         });

// Both calls share the one astronaut.png. The second writes a PPM from that PNG, so it also covers
// a change of format, and its area is 200 rows of 400 pixels inside the photograph.
TEST(Apply, PhotographWithRepeatAndRect) {
    ScratchDir dir;
    Image photo = Astronaut();
    ExpectSameAsReference(dir, photo, "astronaut.png", "r3.png", kMethods[2], 3);
    ExpectSameAsReference(dir, photo, "astronaut.png", "rect.ppm", kMethods[4], 1, {100, 50, 300, 450});
}

TEST(Apply, WithoutChoicesTheDialogsOwnChoiceIsTaken) {
    // A fresh parameter block holds Wind and Left, and OK keeps them.
    ScratchDir dir;
    Image input = MakeImage(40, 10, 3, 17);
    ASSERT_TRUE(WriteImage(dir.file("in.ppm"), input));
    Outcome r = RunMvhost({"apply", dir.file("in.ppm"), dir.file("out.ppm")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Image got;
    std::string error;
    ASSERT_TRUE(ReadImage(dir.file("out.ppm"), got, error)) << error;
    // MakeImage takes the width first, while a rectangle is top, left, bottom, right; the 40x10
    // image is therefore 0,0,10,40.
    int rect[4] = {0, 0, 10, 40};
    EXPECT_EQ(got.pixels, ReferenceRun(input, kernels::kWind, kernels::kLeft, 1, rect).pixels);
}

// The run overwrites its own input, so the expected pixels are computed from `input` in memory;
// the file can no longer supply them afterwards.
TEST(Apply, OutputMayReplaceTheInputInPlace) {
    ScratchDir dir;
    Image input = MakeImage(50, 20, 4, 8);
    ASSERT_TRUE(WriteImage(dir.file("same.png"), input));
    Outcome r = RunMvhost({"apply", dir.file("same.png"), dir.file("same.png"), "--method", "blast", "--direction",
                           "left", "--repeat", "2", "--in-place"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Image got;
    std::string error;
    ASSERT_TRUE(ReadImage(dir.file("same.png"), got, error)) << error;
    int rect[4] = {0, 0, 20, 50};
    EXPECT_EQ(got.pixels, ReferenceRun(input, kernels::kBlast, kernels::kLeft, 2, rect).pixels);
    // Only the one name may remain, so a temporary file left beside the replaced image fails the
    // test.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"same.png"}));
}

/* ---- Failures ------------------------------------------------------------- */

struct BadCase {
    const char *name;
    // The table keeps two codes apart: 2 for a command line that is wrong in itself, such as an
    // unknown method or an empty rectangle, and 1 for a failure that depends on files, image or
    // module.
    int exitCode;
    const char *expect;  // part of the message
    // A function and not a finished list, because the paths lie in a scratch directory that exists
    // only while a test runs. The lambdas in the table capture nothing, which is what lets them
    // convert to this plain pointer.
    std::vector<std::string> (*args)(const ScratchDir &dir);
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

// Supplies a complete, valid choice of method and direction, so that a case fails for its own
// reason. `more` goes at the end. The cases about an unknown method or direction build their list
// by hand, since the ones set here would get in the way.
std::vector<std::string> Apply(const std::string &in, const std::string &out, std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"apply", in, out, "--method", "wind", "--direction", "right"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// The files named here are prepared by BadInput::SetUp, apart from those that are meant to be
// missing. A new row needs its input made there too, or it fails with "No such file" in place of
// its own message.
const BadCase kBadCases[] = {
    {"missing_input", 1, "No such file",
     [](const ScratchDir &d) { return Apply(d.file("nope.png"), d.file("o.png")); }},
    {"not_an_image", 1, "not a PNG, JPEG, TIFF, WebP, GIF or PNM",
     [](const ScratchDir &d) { return Apply(d.file("text.png"), d.file("o.png")); }},
    {"truncated_png", 1, "truncated", [](const ScratchDir &d) { return Apply(d.file("cut.png"), d.file("o.png")); }},
    {"truncated_ppm", 1, "truncated", [](const ScratchDir &d) { return Apply(d.file("cut.ppm"), d.file("o.ppm")); }},
    {"too_wide", 1, "32767", [](const ScratchDir &d) { return Apply(d.file("wide.pgm"), d.file("o.pgm")); }},
    {"rect_outside", 1, "lies outside the 20x10 image",
     [](const ScratchDir &d) {
         // Bottom 11 is one more than the 10 rows of rgb.ppm, while right 20 is just allowed
         // because the edge is exclusive.
         return Apply(d.file("rgb.ppm"), d.file("o.ppm"), {"--rect", "0,0,11,20"});
     }},
    {"rect_negative", 1, "lies outside",
     [](const ScratchDir &d) { return Apply(d.file("rgb.ppm"), d.file("o.ppm"), {"--rect=-1,0,5,5"}); }},
    {"rect_empty", 2, "empty",
     [](const ScratchDir &d) {
         // Top equals bottom, so there are no rows. That can be seen without opening the image,
         // hence exit code 2, whereas a rectangle outside the image gives 1.
         return Apply(d.file("rgb.ppm"), d.file("o.ppm"), {"--rect", "4,0,4,5"});
     }},
    {"unknown_method", 2, "unknown method",
     [](const ScratchDir &d) {
         return std::vector<std::string>{"apply", d.file("rgb.ppm"), d.file("o.ppm"), "--method", "breeze"};
     }},
    {"unknown_direction", 2, "unknown direction",
     [](const ScratchDir &d) {
         return std::vector<std::string>{"apply", d.file("rgb.ppm"), d.file("o.ppm"), "--direction=up"};
     }},
    {"unknown_output_type", 2, "format", [](const ScratchDir &d) { return Apply(d.file("rgb.ppm"), d.file("o.bmp")); }},
    {"channels_do_not_fit", 1, "4 channels",
     [](const ScratchDir &d) { return Apply(d.file("rgba.png"), d.file("o.ppm")); }},
    {"grey_as_ppm", 1, "1 channel", [](const ScratchDir &d) { return Apply(d.file("grey.pgm"), d.file("o.ppm")); }},
    {"missing_output_folder", 1, "No such file",
     [](const ScratchDir &d) { return Apply(d.file("rgb.ppm"), d.file("nowhere/o.ppm")); }},
    {"output_folder_is_a_file", 1, "Not a directory",
     [](const ScratchDir &d) { return Apply(d.file("rgb.ppm"), d.file("text.png/o.ppm")); }},
    {"output_is_a_folder", 1, "folder",
     [](const ScratchDir &d) { return Apply(d.file("rgb.ppm"), d.file("sub.ppm")); }},
    {"missing_plugin", 1, "no plug-in module",
     [](const ScratchDir &d) {
         return Apply(d.file("rgb.ppm"), d.file("o.ppm"), {"--plugin", "NOSUCH"});
     }},
    {"plugin_not_a_module", 1, "cannot load",
     [](const ScratchDir &d) {
         // text.png exists, so this reaches the attempt to load it, unlike the NOSUCH case, where
         // no module is found.
         return Apply(d.file("rgb.ppm"), d.file("o.ppm"), {"--plugin", d.file("text.png")});
     }},
    {"no_command", 2, "no command", [](const ScratchDir &) { return std::vector<std::string>{}; }},
    {"apply_without_out", 2, "needs IN and OUT",
     [](const ScratchDir &d) {
         return std::vector<std::string>{"apply", d.file("rgb.ppm")};
     }},
};

// GoogleTest builds a new fixture for each case, so each one has its own directory and no case
// sees what another left there.
class BadInput : public ::testing::TestWithParam<BadCase> {
protected:
    // Prepares the inputs for the whole table, though a single case uses only a few of them. The
    // ASSERTs end SetUp early if an image cannot be written, and GoogleTest then skips the test
    // body.
    void SetUp() override {
        Image rgb = MakeImage(20, 10, 3, 1), rgba = MakeImage(8, 8, 4, 2), grey = MakeImage(9, 9, 1, 3);
        ASSERT_TRUE(WriteImage(dir_.file("rgb.ppm"), rgb));
        ASSERT_TRUE(WriteImage(dir_.file("rgba.png"), rgba));
        ASSERT_TRUE(WriteImage(dir_.file("grey.pgm"), grey));
        ASSERT_TRUE(WriteImage(dir_.file("full.png"), MakeImage(64, 64, 3, 4)));
        std::vector<uint8_t> png = hosttest::ReadBytes(dir_.file("full.png"));
        // Half of a valid PNG keeps its opening bytes, so the file should be taken for a PNG and
        // then found to end too soon, not be refused as an unknown format.
        png.resize(png.size() / 2);
        hosttest::WriteBytes(dir_.file("cut.png"), png);
        std::vector<uint8_t> ppm = hosttest::ReadBytes(dir_.file("rgb.ppm"));
        // Cutting a few bytes from the end leaves the header whole and only the pixel data short.
        ppm.resize(ppm.size() - 7);
        hosttest::WriteBytes(dir_.file("cut.ppm"), ppm);
        // Serves three cases: an image suffix on something that is no image, a plain file used as
        // a folder in an output path, and a plug-in path that cannot be loaded.
        hosttest::WriteText(dir_.file("text.png"), "this is no image\n");
        // A binary PGM header for 40000 columns, one row and a maximum of 255. All 40000 sample
        // bytes follow, so the width, above the int16_t limit of 32767, is the only thing to
        // object to.
        std::string wide = "P5\n40000 1\n255\n";
        wide.append(40000, 'x');
        hosttest::WriteText(dir_.file("wide.pgm"), wide);
        // The folder has an image suffix so that the output name passes the check of its format
        // and the run gets as far as finding a folder there.
        mkdir(dir_.file("sub.ppm").c_str(), 0755);
    }
    ScratchDir dir_;
};

TEST_P(BadInput, FailsCleanly) {
    const BadCase &c = GetParam();
    // Taken after SetUp, so the prepared files are part of the set and any name the run adds or
    // removes shows up. Names are compared, not contents.
    std::set<std::string> before = dir_.names();
    Outcome r = RunMvhost(c.args(dir_));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix "mvhost: ".
    EXPECT_EQ(r.err.rfind("mvhost: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    // One line, and nothing left behind: no output, no temporary file.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir_.names(), before);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase> &param) { return std::string(param.param.name); });

// The superuser is not held back by permission bits, so the write would succeed and the test could
// not tell anything; it is skipped in that case.
TEST(BadOutput, ReadOnlyFolderFailsCleanly) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ScratchDir dir;
    ASSERT_TRUE(WriteImage(dir.file("in.ppm"), MakeImage(10, 4, 3, 1)));
    // Mode 0555 lets the folder be entered and listed but not written, which is why ListNames can
    // still look into it at the end.
    mkdir(dir.file("ro").c_str(), 0555);
    Outcome r = RunMvhost(Apply(dir.file("in.ppm"), dir.file("ro/out.ppm")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_TRUE(ScratchDir::ListNames(dir.file("ro")).empty());
}

/* ---- list, info, about, help ------------------------------------------ */

std::vector<std::string> Lines(const std::string &text) {
    // getline drops the newline, and a final newline adds no extra element, so "a\n\nb\n" gives
    // "a", "", "b". Blank lines are kept; the readable info test relies on them to find where a
    // table ends.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Splits one record at its tabs. An empty cell in the middle is kept, but one at the very end is
// lost, so "a\t" gives a single field. An empty line gives no fields at all, and reading f[0]
// needs a line with text.
std::vector<std::string> Fields(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
    return out;
}

// The first line is searched for and not compared as a whole, so other modules in the plug-in
// folder do not disturb the test.
TEST(List, NamesTheFilterFromItsResources) {
    Outcome r = RunMvhost({"list", "--plugins", MVHOST_PLUGINS_DIR});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("Stylize\tWind...\t") + MVHOST_PLUGINS_DIR + "/WINDQ7.so\n"), std::string::npos)
        << r.out;
    // The folder beside the executable is the default, the environment
    // variable comes before it.
    Outcome byDefault = RunMvhost({"list"}, {"MVHOST_PLUGINS="});
    // The entry "MVHOST_PLUGINS=" removes the variable, so a value in the caller's environment
    // cannot interfere. Equal output also means that the default folder is printed with the same
    // spelling as MVHOST_PLUGINS_DIR.
    EXPECT_EQ(byDefault.out, r.out);
    // A folder without modules is a valid answer: an empty list and exit code 0.
    ScratchDir empty;
    Outcome byEnv = RunMvhost({"list"}, {"MVHOST_PLUGINS=" + empty.path()});
    EXPECT_EQ(byEnv.exitCode, 0);
    EXPECT_EQ(byEnv.out, "");
}

TEST(List, SkipsFilesThatAreNoModules) {
    ScratchDir dir;
    hosttest::WriteBytes(dir.file("WINDQ7.so"), hosttest::ReadBytes(std::string(MVHOST_PLUGINS_DIR) + "/WINDQ7.so"));
    hosttest::WriteText(dir.file("README"), "not a module\n");
    // The literal is split after \x7f because a hex escape takes in all hex digits that follow,
    // and the E of ELF is one. The joined text starts with the four ELF magic bytes, so the file
    // looks like a module until it is loaded.
    hosttest::WriteText(dir.file("broken.so"),
                        "\x7f"
                        "ELF but not really\n");
    Outcome quiet = RunMvhost({"list", "--plugins", dir.path()});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "Stylize\tWind...\t" + dir.file("WINDQ7.so") + "\n");
    EXPECT_EQ(quiet.err, "");
    // --verbose adds the skipped files on standard error only; the list on standard output must
    // stay the same for programs that read it.
    Outcome loud = RunMvhost({"list", "--verbose", "--plugins=" + dir.path()});
    EXPECT_EQ(loud.out, quiet.out);
    EXPECT_NE(loud.err.find("mvhost: skipping '" + dir.file("README") + "'"), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("mvhost: skipping '" + dir.file("broken.so") + "'"), std::string::npos) << loud.err;
}

TEST(Info, ListsExportsAndResources) {
    Outcome r = RunMvhost({"info", "WINDQ7", "--tsv", "--plugins", MVHOST_PLUGINS_DIR});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "module\tWINDQ7");
    EXPECT_EQ(lines[1], "description\tWind Miravel filter");

    std::map<std::string, std::vector<std::string>> exports;
    std::map<std::string, std::vector<std::string>> resources;
    // -1 cannot equal a map's size, so a missing count record fails the comparison below even when
    // no entries were listed.
    int exportCount = -1, resourceCount = -1;
    for (const std::string &line : lines) {
        std::vector<std::string> f = Fields(line);
        if (f[0] == "exports") exportCount = std::stoi(f.at(1));
        if (f[0] == "resources") resourceCount = std::stoi(f.at(1));
        if (f[0] == "export") {
            // The number of fields is settled before f[4] is read. An export record holds the
            // ordinal in f[1], the name in f[2], the table in f[3] and the outcome of the lookup
            // by name and ordinal in f[4].
            ASSERT_EQ(f.size(), 5u) << line;
            EXPECT_EQ(f[4], "agree") << line;
            // Keyed by name, so a name listed twice takes one entry and the map then falls short
            // of the announced count.
            exports[f[2]] = f;
        }
        if (f[0] == "resource") {
            ASSERT_EQ(f.size(), 6u) << line;
            // The key joins type and number, as in "DIALOG 16000", because several resources share
            // a type.
            resources[f[1] + " " + f[2]] = f;
        }
    }
    EXPECT_EQ(int(exports.size()), exportCount);
    EXPECT_EQ(int(resources.size()), resourceCount);
    // The exports present now; the library's part may still be growing to 31.
    struct {
        const char *name;
        const char *ordinal;
        const char *table;
    } known[] = {{"ENTRYPOINT1", "1", "non-resident"}, {"ABOUTDLGPROC", "2", "non-resident"},
                 {"WINDDLGPROC", "3", "non-resident"}, {"WEP", "4", "resident"},
                 {"FRACSQRT", "5", "resident"},        {"FIXMUL", "10", "resident"},
                 {"X2FIX", "31", "resident"}};
    for (const auto &k : known) {
        auto it = exports.find(k.name);
        if (it == exports.end()) {
            // The shell's four exports must be there; the library's may come later.
            EXPECT_GE(std::stoi(k.ordinal), 5) << k.name << " is missing";
            continue;
        }
        EXPECT_EQ(it->second[1], k.ordinal) << k.name;
        EXPECT_EQ(it->second[3], k.table) << k.name;
    }
    // Presence is asserted first because operator[] on a map inserts an empty vector for an
    // unknown key, and reading [3] or [5] of that would be out of range.
    ASSERT_TRUE(resources.count("PIMI 1")) << r.out;
    EXPECT_EQ(resources["PIMI 1"][3], "64");
    EXPECT_EQ(resources["PIMI 1"][5], "moveable pure");
    ASSERT_TRUE(resources.count("_Q7FM 1")) << r.out;
    EXPECT_EQ(resources["_Q7FM 1"][3], "64");
    for (const char *dialog : {"DIALOG 16000", "DIALOG 16001"}) {
        ASSERT_TRUE(resources.count(dialog)) << r.out;
        EXPECT_EQ(resources[dialog][5], "moveable pure discardable");
        EXPECT_EQ(resources[dialog][4], "0x1030");
    }
}

/* The default layout is for a person: headings, words, and columns that
   line up; it says what the tab-separated records say. */
TEST(Info, ReadableByDefault) {
    // The tab-separated output supplies the expected cells, so this test follows the module's
    // contents without a table of its own.
    Outcome tsv = RunMvhost({"info", "WINDQ7", "--tsv", "--plugins", MVHOST_PLUGINS_DIR});
    Outcome r = RunMvhost({"info", "WINDQ7", "--plugins", MVHOST_PLUGINS_DIR});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\t'), std::string::npos) << r.out;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 6u);
    // The labels are padded so that the values start in the same column: "Module:" with 7 spaces
    // and "Description:" with 2 both take 14 characters.
    EXPECT_EQ(lines[0], "Module:       WINDQ7");
    EXPECT_EQ(lines[1], "Description:  Wind Miravel filter");
    EXPECT_EQ(lines[2], std::string("File:         ") + MVHOST_PLUGINS_DIR + "/WINDQ7.so");

    // Every record of the tab-separated form is a row here, its cells in
    // columns that start where the heading's do.
    for (const std::string &record : Lines(tsv.out)) {
        std::vector<std::string> f = Fields(record);
        // Only table entries are looked up; the module, description and count records have no row
        // of this kind.
        if (f[0] != "export" && f[0] != "resource") continue;
        const std::string heading = f[0] == "export" ? "Ordinal" : "Type";
        // The heading row is recognised by two spaces of indent, its first title and a further
        // space. The rows of its table follow it directly.
        auto head = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string &l) { return l.rfind("  " + heading + " ", 0) == 0; });
        ASSERT_NE(head, lines.end()) << r.out;
        // The row whose second cell is this record's name (exports) or
        // whose first two are its type and name (resources).
        const std::string key = f[0] == "export" ? f[2] : f[1];
        const size_t nameColumn = head->find(f[0] == "export" ? "Name" : "Type");
        bool found = false;
        // A blank line or the end of the output closes the table, so an export is not looked for
        // among the resources.
        for (auto row = head + 1; row != lines.end() && !row->empty(); ++row) {
            // The space after the key makes the match cover the whole cell, so a name that merely
            // begins with the key does not count.
            if (row->compare(nameColumn, key.size() + 1, key + " ") != 0) continue;
            // The type alone does not single out a resource: both dialogs match "DIALOG", and only
            // the number, set between spaces, tells 16000 from 16001.
            if (f[0] == "resource" && row->find(" " + f[2] + " ") == std::string::npos) continue;
            found = true;
            // Each further cell starts in its heading's column.
            const char *columns[] = {"Name table", "By name and ordinal"};
            const char *rColumns[] = {"Flags", "Memory"};
            const std::string cells[2] = {f[0] == "export" ? f[3] : f[4], f[0] == "export" ? f[4] : f[5]};
            for (int k = 0; k < 2; ++k) {
                // The offset comes from the heading row, so a cell that is shifted by even one
                // character fails the comparison.
                const size_t at = head->find(f[0] == "export" ? columns[k] : rColumns[k]);
                ASSERT_NE(at, std::string::npos) << *head;
                EXPECT_EQ(row->compare(at, cells[k].size(), cells[k]), 0) << *row;
            }
        }
        EXPECT_TRUE(found) << record << "\n" << r.out;
    }
    Outcome misplaced = RunMvhost({"list", "--tsv"});
    EXPECT_EQ(misplaced.exitCode, 2);
    EXPECT_EQ(misplaced.err, "mvhost: option '--tsv' belongs to the info command\n");
}

// A module that cannot be found is a failed run with code 1, not bad usage with code 2, in line
// with the missing_plugin case of `apply`.
TEST(Info, UnknownModuleIsAnError) {
    Outcome r = RunMvhost({"info", "NOSUCH", "--plugins", MVHOST_PLUGINS_DIR});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("mvhost: ", 0), 0u) << r.err;
}

TEST(About, PrintsTheBoxTextsAndClosesIt) {
    Outcome r = RunMvhost({"about", "--plugins", MVHOST_PLUGINS_DIR});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "Wind V 2.5");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_EQ(lines[2], "Special \"Wind\" Effects.");
    // Giving the module by its path needs no --plugins and must print the same box as the run
    // above, which names no module.
    Outcome byPath = RunMvhost({"about", std::string(MVHOST_PLUGINS_DIR) + "/WINDQ7.so"});
    EXPECT_EQ(byPath.out, r.out) << byPath.err;
}

TEST(Help, EveryCommandHasItsOwnText) {
    for (const char *command : {"list", "info", "about", "apply"}) {
        Outcome r = RunMvhost({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.rfind(std::string("Usage: mvhost ") + command, 0), 0u) << r.out;
    }
    Outcome main = RunMvhost({"--help"});
    EXPECT_EQ(main.exitCode, 0);
    EXPECT_NE(main.out.find("Exit status"), std::string::npos);
    Outcome version = RunMvhost({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("mvhost ", 0), 0u);
}

/* ---- The host's side of the protocol, against a misbehaving plug-in ---- */

#ifdef ROGUE_PLUGIN

struct RogueCase {
    const char *name;
    // Handed to the plug-in through the ROGUE_MODE environment variable, which the child process
    // inherits; it selects how the plug-in behaves.
    const char *mode;
    int exitCode;
    const char *expect;
    std::vector<std::string> extra;
};

void PrintTo(const RogueCase &c, std::ostream *os) { *os << c.name; }

// The messages quote the 20x9 image with 3 planes that the test below creates, so both must change
// together. Three planes are numbered 0 to 2, which makes the request for 0 to 3 one too many.
const RogueCase kRogueCases[] = {
    {"same_row_again", "repeat", 1, "rows must move forward", {}},
    {"column_outside", "outside", 1, "outside the 20x9 image", {}},
    {"plane_outside", "planes", 1, "planes 0 to 3 of a 3-plane image", {}},
    {"failure_code", "fail", 1, "the plug-in failed (code -30102: it cannot work on this request", {}},
    {"cancel", "cancel", 130, "cancelled", {}},
    {"dialog_lacks_button", "invert", 1, "the plug-in's dialog has no button 'left'", {"--direction", "left"}},
};

class RoguePlugin : public ::testing::TestWithParam<RogueCase> {};

// The plug-in misbehaves after the run has begun, so the unchanged set of names shows that no
// partial out.ppm or temporary file survives a failure or a cancel.
TEST_P(RoguePlugin, FaultStopsTheRunCleanly) {
    const RogueCase &c = GetParam();
    ScratchDir dir;
    ASSERT_TRUE(WriteImage(dir.file("in.ppm"), MakeImage(20, 9, 3, 5)));
    std::set<std::string> before = dir.names();
    std::vector<std::string> args = {"apply", dir.file("in.ppm"), dir.file("out.ppm"), "--plugin", ROGUE_PLUGIN};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Outcome r = RunMvhost(args, {std::string("ROGUE_MODE=") + c.mode});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err.rfind("mvhost: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    EXPECT_EQ(dir.names(), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, RoguePlugin, ::testing::ValuesIn(kRogueCases),
                         [](const ::testing::TestParamInfo<RogueCase> &param) {
                             return std::string(param.param.name);
                         });

/* Expected result of the inverting modes: bytes of `planes` inside `rect`
   become 255 - value, all others stay. */
Image Inverted(const Image &input, const int rect[4], int loPlane, int hiPlane) {
    Image out = input;
    int channels = input.shape.channels;
    for (int y = rect[0]; y < rect[2]; ++y) {
        for (int x = rect[1]; x < rect[3]; ++x) {
            for (int p = loPlane; p <= hiPlane; ++p) {
                // Pixels lie row by row with their channels side by side. In the 21-pixel-wide
                // RGBA image, row 1, column 2, plane 1 is byte (1 * 21 + 2) * 4 + 1 = 93.
                // `hiPlane` is inclusive, unlike the rectangle's bottom and right.
                uint8_t &b = out.pixels[(size_t(y) * input.shape.width + size_t(x)) * size_t(channels) + size_t(p)];
                b = uint8_t(255 - b);
            }
        }
    }
    return out;
}

TEST(RoguePluginResults, RequestedAreasComeBackAndTheRestIsCopied) {
    ScratchDir dir;
    Image rgba = MakeImage(21, 9, 4, 6);  // odd height: the last two-row request is cut to one
    ASSERT_TRUE(WriteImage(dir.file("in.png"), rgba));
    struct {
        const char *mode;
        std::vector<std::string> extra;
        int rect[4];
        // `lo` and `hi` are the first and last plane changed, both inclusive, so 1, 1 means the
        // second channel alone. `passes` must match the --repeat in `extra`. It is odd on purpose
        // of the check: two inversions would give back the input, and an unfiltered copy would
        // pass.
        int lo, hi, passes;
    } cases[] = {
        {"invert", {}, {0, 0, 9, 21}, 0, 3, 1},
        {"invert", {"--rect", "1,2,8,20"}, {1, 2, 8, 20}, 0, 3, 1},
        {"invert", {"--rect", "2,0,5,21", "--repeat", "3"}, {2, 0, 5, 21}, 0, 3, 3},
        {"plane1", {"--rect", "0,5,9,6"}, {0, 5, 9, 6}, 1, 1, 1},
        {"plane1", {"--rect", "1,3,8,17"}, {1, 3, 8, 17}, 1, 1, 1},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"apply", dir.file("in.png"), dir.file("out.png"), "--plugin", ROGUE_PLUGIN};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Outcome r = RunMvhost(args, {std::string("ROGUE_MODE=") + c.mode});
        ASSERT_EQ(r.exitCode, 0) << c.mode << ": " << r.err;
        Image got, want = rgba;
        std::string error;
        ASSERT_TRUE(ReadImage(dir.file("out.png"), got, error)) << error;
        // Each pass inverts the result of the one before, as --repeat does in the child.
        for (int k = 0; k < c.passes; ++k) want = Inverted(want, c.rect, c.lo, c.hi);
        EXPECT_EQ(got.pixels, want.pixels) << c.mode << " rect " << c.rect[0] << "," << c.rect[1];
    }
}

TEST(RoguePluginResults, ListedFromItsOwnResources) {
    std::string path = ROGUE_PLUGIN;
    // Cuts off the file name and its slash, so ROGUE_PLUGIN has to be a path that contains a
    // folder. The output is compared as a whole, and a further module placed in that folder would
    // break the test.
    std::string folder = path.substr(0, path.find_last_of('/'));
    Outcome r = RunMvhost({"list", "--plugins", folder});
    // The pausing test plug-in shares the folder; the list is sorted by file.
    EXPECT_EQ(r.out, "Testing\tPause...\t" + folder + "/PAUSE.so\nTesting\tRogue...\t" + path + "\n");
}

#endif

}  // namespace
