/*
 * The gegl command runs windq7:wind with windfx's bytes: on whole images of
 * one to four planes for every method and direction, and on crops of the
 * result, which GEGL makes by asking the operation for the crop's region
 * only.  The inputs are written by the project's own PNG writer, which adds
 * no gamma or chromaticity chunk for gegl:load to turn the colours by.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "program_run.h"
#include "test_files.h"
#include "test_images.h"

namespace {

using hosttest::Image;
using hosttest::Outcome;
using hosttest::ScratchDir;

struct Pass {
    const char *method;
    const char *direction;
};
const Pass kPasses[] = {{"wind", "left"},  {"wind", "right"},    {"blast", "left"},
                        {"blast", "right"}, {"stagger", "left"}, {"stagger", "right"}};

/* GEGL's own operations, then the build tree's; in a sanitizer build the
   sanitizers' run-time libraries first (GEGL's leaks are not ours). */
std::vector<std::string> GeglEnvironment() {
    std::vector<std::string> env = {"GEGL_PATH=" GEGL_SYSTEM_DIR ":" WINDQ7_GEGL_DIR};
    if (*GEGL_PRELOAD) {
        env.push_back("LD_PRELOAD=" GEGL_PRELOAD);
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    return env;
}

Outcome Run(const std::string &exe, const std::vector<std::string> &args,
            const std::vector<std::string> &env = {}) {
    hosttest::Child child = hosttest::StartProgram(exe, args, env);
    return hosttest::WaitProgram(child);
}

/* The gegl command's graph: load, the operation, what `after` adds (a
   crop), an 8-bit PNG. */
Outcome RunGegl(const std::string &in, const std::string &out, const Pass &pass,
                const std::vector<std::string> &after = {}) {
    std::vector<std::string> args = {"--",
                                     "gegl:load",
                                     "path=" + in,
                                     "windq7:wind",
                                     std::string("method=") + pass.method,
                                     std::string("direction=") + pass.direction};
    args.insert(args.end(), after.begin(), after.end());
    for (const char *a : {"gegl:png-save", "bitdepth=8"}) args.push_back(a);
    args.push_back("path=" + out);
    return Run(GEGL_PROGRAM, args, GeglEnvironment());
}

Image Filtered(const std::string &in, const std::string &out, const Pass &pass) {
    Outcome r = Run(WINDFX_PATH, {in, out, "--method", pass.method, "--direction", pass.direction});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Image image;
    std::string error;
    EXPECT_TRUE(hosttest::ReadImage(out, image, error)) << error;
    return image;
}

Image Read(const std::string &path) {
    Image image;
    std::string error;
    EXPECT_TRUE(hosttest::ReadImage(path, image, error)) << path << ": " << error;
    return image;
}

/* The first byte where `got` differs from the region of `whole` at (x, y),
   as text; empty when the same. */
std::string RegionDifference(const Image &got, const Image &whole, uint32_t x, uint32_t y) {
    if (got.shape.channels != whole.shape.channels) return "planes differ";
    const size_t planes = size_t(got.shape.channels);
    for (uint32_t r = 0; r < got.shape.height; ++r) {
        for (size_t i = 0; i < size_t(got.shape.width) * planes; ++i) {
            const uint8_t a = got.pixels[r * got.shape.rowBytes() + i];
            const uint8_t b = whole.pixels[(y + r) * whole.shape.rowBytes() + x * planes + i];
            if (a != b)
                return "row " + std::to_string(y + r) + " column " + std::to_string(x + i / planes) + ": " +
                       std::to_string(a) + " instead of " + std::to_string(b);
        }
    }
    return "";
}

struct Input {
    const char *name;
    int planes;
};
/* Sizes over several of GEGL's tiles, with ragged edges. */
const Input kInputs[] = {{"grey", 1}, {"grey-alpha", 2}, {"rgb", 3}, {"rgba", 4}};
void PrintTo(const Input &input, std::ostream *os) { *os << input.name; }

class GeglWholeImage : public ::testing::TestWithParam<Input> {};

TEST_P(GeglWholeImage, EveryPassHasTheBytesOfWindfx) {
    ScratchDir dir;
    const Input input = GetParam();
    const std::string in = dir.file("in.png");
    ASSERT_TRUE(hosttest::WriteImage(in, hosttest::MakeImage(301, 203, input.planes, 11)));
    for (const Pass &pass : kPasses) {
        SCOPED_TRACE(std::string(pass.method) + " " + pass.direction);
        const Image expected = Filtered(in, dir.file("windfx.png"), pass);
        Outcome r = RunGegl(in, dir.file("gegl.png"), pass);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Image got = Read(dir.file("gegl.png"));
        ASSERT_EQ(got.shape.width, expected.shape.width);
        ASSERT_EQ(got.shape.height, expected.shape.height);
        EXPECT_EQ(RegionDifference(got, expected, 0, 0), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Planes, GeglWholeImage, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<Input> &param) {
                             std::string name = param.param.name;
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(GeglPhotograph, HasTheBytesOfWindfx) {
    ScratchDir dir;
    const Pass pass = {"stagger", "right"};
    const Image expected = Filtered(WINDQ7_SAMPLE_IMAGE, dir.file("windfx.png"), pass);
    Outcome r = RunGegl(WINDQ7_SAMPLE_IMAGE, dir.file("gegl.png"), pass);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(RegionDifference(Read(dir.file("gegl.png")), expected, 0, 0), "");
}

/* Crops of the result: rows and columns inside, a single pixel, a single
   row at the bottom, a column at the right edge, the whole width. */
struct Crop {
    uint32_t x, y, width, height;
};
const Crop kCrops[] = {{37, 29, 101, 77}, {0, 0, 1, 1},    {150, 202, 120, 1},
                       {300, 5, 1, 190},  {0, 100, 301, 3}, {129, 65, 128, 64}};

TEST(GeglCrop, EachIsThatRegionOfTheWholeResult) {
    ScratchDir dir;
    const std::string in = dir.file("in.png");
    ASSERT_TRUE(hosttest::WriteImage(in, hosttest::MakeImage(301, 203, 4, 5)));
    for (const Pass &pass : {kPasses[1], kPasses[2], kPasses[4]}) {
        const Image whole = Filtered(in, dir.file("windfx.png"), pass);
        for (const Crop &c : kCrops) {
            SCOPED_TRACE(std::string(pass.method) + " " + pass.direction + " crop " + std::to_string(c.x) + "," +
                         std::to_string(c.y) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
            Outcome r = RunGegl(in, dir.file("crop.png"), pass,
                                {"gegl:crop", "x=" + std::to_string(c.x), "y=" + std::to_string(c.y),
                                 "width=" + std::to_string(c.width), "height=" + std::to_string(c.height)});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const Image got = Read(dir.file("crop.png"));
            ASSERT_EQ(got.shape.width, c.width);
            ASSERT_EQ(got.shape.height, c.height);
            EXPECT_EQ(RegionDifference(got, whole, c.x, c.y), "");
        }
    }
}

}  // namespace
