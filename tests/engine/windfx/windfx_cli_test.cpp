/*
 * The windfx command: its bytes against the engine and (when the host and
 * the module are built) against mvhost apply, and its usage and error
 * behaviour.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/windengine.h"
#include "kernels/wind_kernels.h"
#include "test_files.h"

namespace {

using hosttest::Exists;
using hosttest::ReadText;

/* Runs a shell command; its exit code, -1 if it did not exit normally. */
int Shell(const std::string &command) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class WindfxTest : public ::testing::Test {
protected:
    std::string Path(const std::string &name) const { return dir_.file(name); }

    /* A small PPM with noise, ramps and flat parts, written by hand. */
    std::string WritePpm(const std::string &name, int width, int height) {
        std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int j = 0; j < 3; ++j)
                    data.push_back(static_cast<char>(y % 3 == 0   ? (x * 7 + y * 13 + j * 101) * 2654435761u >> 24
                                                     : y % 3 == 1 ? x * 255 / width
                                                                  : (x % 17 == 0 ? 20 : 240)));
        std::ofstream(Path(name), std::ios::binary) << data;
        return Path(name);
    }

    hosttest::ScratchDir dir_;
};

const char *kMethods[] = {"wind", "blast", "stagger"};
const char *kDirections[] = {"left", "right"};

/* The command's bytes are the engine's, with the state given, for any
   thread count: the PPM written by hand is filtered here with the
   reference kernels row by row. */
TEST_F(WindfxTest, SameBytesAsTheRowByRowReference) {
    const int width = 45, height = 23;
    const std::string in = WritePpm("in.ppm", width, height);
    const std::string original = ReadText(in);
    const size_t header = original.size() - static_cast<size_t>(width) * height * 3;
    for (int m = 0; m < 3; ++m)
        for (int d = 0; d < 2; ++d) {
            std::string expected = original;
            uint32_t state = 12345u;
            const kernels::RowKernel kernel =
                kernels::ReferenceKernel(static_cast<int16_t>(m), static_cast<int16_t>(d));
            for (int y = 0; y < height; ++y)
                kernel(reinterpret_cast<uint8_t *>(&expected[header + static_cast<size_t>(y) * width * 3]), width, 3,
                       state);
            for (const char *threads : {"1", "4", "all"}) {
                const std::string out = Path(std::string("out-") + threads + ".ppm");
                ASSERT_EQ(Shell(std::string(WINDFX_PATH) + " " + in + " " + out + " --method " + kMethods[m] +
                                " --direction=" + kDirections[d] + " --threads " + threads + " --state 0x3039"),
                          0);
                /* The pixels are the file's last bytes, whatever its header. */
                const std::string written = ReadText(out);
                ASSERT_GE(written.size(), expected.size() - header);
                EXPECT_TRUE(written.compare(written.size() - (expected.size() - header), std::string::npos, expected,
                                            header, std::string::npos) == 0)
                    << kMethods[m] << " " << kDirections[d] << " " << threads;
            }
        }
}

/* windfx's own options: the pass must be named (there is no dialog to ask),
   and --threads, --state and --kernel take only what they say.  The
   options it shares with mvhost apply are tested over both programs in
   tests/cmdline. */
TEST_F(WindfxTest, OwnOptionsAreCheckedAsUsage) {
    const std::string in = WritePpm("in.ppm", 8, 4);
    const std::string out = Path("out.png");
    const std::string windfx = WINDFX_PATH;
    const std::string errors = Path("stderr.txt");
    struct Case {
        std::string arguments;
        const char *message;
    };
    const Case cases[] = {
        {in + " " + out + " --method wind", "windfx: needs --direction left|right\n"},
        {in + " " + out + " --direction left", "windfx: needs --method wind|blast|stagger\n"},
        {in + " " + out + " --method wind --direction left --threads 0",
         "windfx: --threads takes a number from 1 to 1024 or 'all', not '0'\n"},
        {in + " " + out + " --method wind --direction left --threads 1025",
         "windfx: --threads takes a number from 1 to 1024 or 'all', not '1025'\n"},
        {in + " " + out + " --method wind --direction left --state 4294967296",
         "windfx: --state takes a 32-bit unsigned number, not '4294967296'\n"},
        {in + " " + out + " --method wind --direction left --state -1",
         "windfx: --state takes a 32-bit unsigned number, not '-1'\n"},
        {in + " " + out + " --method wind --direction left --kernel quick",
         "windfx: unknown kernel 'quick' (use fast or reference)\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Shell(windfx + " " + c.arguments + " >/dev/null 2>" + errors), 2) << c.arguments;
        EXPECT_EQ(ReadText(errors), c.message) << c.arguments;
        EXPECT_FALSE(Exists(out)) << c.arguments;
    }
    /* Nothing but the input and the message file is left in the folder. */
    EXPECT_EQ(dir_.names().size(), 2u);
}

/* Standard input to standard output gives the bytes of the files. */
TEST_F(WindfxTest, PipesGiveTheSameBytes) {
    const std::string in = WritePpm("in.ppm", 31, 9);
    const std::string flags = " --method stagger --direction right --state 7";
    ASSERT_EQ(Shell(std::string(WINDFX_PATH) + " " + in + " " + Path("file.ppm") + flags), 0);
    ASSERT_EQ(Shell("cat " + in + " | " + WINDFX_PATH + " - - --format ppm" + flags + " > " + Path("pipe.ppm")), 0);
    EXPECT_EQ(ReadText(Path("pipe.ppm")), ReadText(Path("file.ppm")));
    EXPECT_NE(ReadText(Path("file.ppm")), ReadText(in));
}

/* --state starts every image of a batch; with --continue-sequence it
   starts the first, and the batch is the single runs chained, each from
   the state the one before ended on. */
TEST_F(WindfxTest, StateStartsEachImageOrTheChain) {
    const std::string a = WritePpm("a.ppm", 29, 11), b = WritePpm("b.ppm", 17, 13);
    const std::string flags = " --method wind --direction left --quiet";
    for (const bool chained : {false, true}) {
        const std::string out = Path(chained ? "chain" : "each");
        ASSERT_EQ(Shell(std::string(WINDFX_PATH) + " " + a + " " + b + " --out-dir " + out + flags + " --state 99" +
                        (chained ? " --continue-sequence" : "")),
                  0);
        const uint32_t bState = chained ? kernels::SkipRandom(99, 29 * 11) : 99;
        ASSERT_EQ(Shell(std::string(WINDFX_PATH) + " " + a + " " + Path("a1.ppm") + flags + " --state 99"), 0);
        ASSERT_EQ(Shell(std::string(WINDFX_PATH) + " " + b + " " + Path("b1.ppm") + flags + " --state " +
                        std::to_string(bState)),
                  0);
        EXPECT_EQ(ReadText(out + "/a.ppm"), ReadText(Path("a1.ppm"))) << chained;
        EXPECT_EQ(ReadText(out + "/b.ppm"), ReadText(Path("b1.ppm"))) << chained;
    }
}

/* A batch filtered side by side (several threads) gives the files and
   the messages of the images one at a time (one thread), in order: a
   broken image and one whose output cannot be written among good ones. */
TEST_F(WindfxTest, ImagesSideBySideAsOneAtATime) {
    std::string inputs;
    for (int i = 0; i < 12; ++i) {
        std::string name = "in" + std::to_string(i) + ".ppm";
        if (i == 4) {
            std::ofstream(Path(name), std::ios::binary) << "P6\n8 8\n255\nshort";
        } else {
            WritePpm(name, 20 + 7 * i, 9 + 5 * (i % 4));
        }
        inputs += " " + Path(name);
    }
    const std::string flags = " --method stagger --direction right";
    for (const char *threads : {"1", "4"}) {
        const std::string out = Path(threads[0] == '1' ? "one" : "four");
        // A folder in the way of one output.
        ASSERT_EQ(Shell("mkdir -p '" + out + "/in7.ppm'"), 0);
        EXPECT_EQ(Shell(std::string(WINDFX_PATH) + inputs + " --out-dir " + out + flags + " --threads " + threads +
                        " 2> " + out + ".err"),
                  1);
    }
    const std::string one = ReadText(Path("one.err"));
    EXPECT_NE(one.find("in4.ppm"), std::string::npos) << one;
    EXPECT_NE(one.find("12 images: 10 written, 0 skipped, 2 failed"), std::string::npos) << one;
    std::string four = ReadText(Path("four.err"));
    for (size_t at; (at = four.find("/four/")) != std::string::npos;) four.replace(at, 6, "/one/");
    EXPECT_EQ(four, one);
    for (int i = 0; i < 12; ++i) {
        if (i == 4 || i == 7) continue;
        const std::string name = "/in" + std::to_string(i) + ".ppm";
        EXPECT_EQ(ReadText(Path("four") + name), ReadText(Path("one") + name)) << name;
        EXPECT_FALSE(ReadText(Path("one") + name).empty()) << name;
    }
}

#ifdef MVHOST_PATH
/* The bundled photograph through windfx with 1, 2 and 5 threads and through
   mvhost apply (the module loaded once: state 1): the same file for every
   method and direction. */
TEST_F(WindfxTest, SameFileAsMvhostApply) {
    const std::string env = "XDG_CONFIG_HOME='" + dir_.path() + "' ";
    for (const char *method : kMethods)
        for (const char *direction : kDirections) {
            const std::string flags = std::string(" --method ") + method + " --direction " + direction;
            const std::string host = Path("host.png");
            ASSERT_EQ(Shell(env + MVHOST_PATH + " apply " + WINDQ7_SAMPLE_IMAGE + " " + host + flags + " >/dev/null"),
                      0)
                << method << " " << direction;
            const std::string expected = ReadText(host);
            ASSERT_FALSE(expected.empty());
            for (const char *threads : {"1", "2", "5"}) {
                const std::string out = Path(std::string("windfx-") + threads + ".png");
                ASSERT_EQ(Shell(std::string(WINDFX_PATH) + " " + WINDQ7_SAMPLE_IMAGE + " " + out + flags +
                                " --threads " + threads),
                          0);
                EXPECT_TRUE(ReadText(out) == expected) << method << " " << direction << " threads " << threads;
            }
        }
}
#endif

}  // namespace
