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
#include <iterator>
#include <string>
#include <vector>

#include "engine/windengine.h"

namespace {

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

/* Runs a shell command; its exit code, -1 if it did not exit normally. */
int Shell(const std::string &command) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class WindfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/windfx-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { Shell("rm -rf '" + dir_ + "'"); }

    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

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

    std::string dir_;
};

const char *kMethods[] = {"wind", "blast", "stagger"};
const char *kDirections[] = {"left", "right"};

/* The command's bytes are the engine's, with the state given, for any
   thread count: the PPM written by hand is filtered here with the
   reference kernels row by row. */
TEST_F(WindfxTest, SameBytesAsTheRowByRowReference) {
    const int width = 45, height = 23;
    const std::string in = WritePpm("in.ppm", width, height);
    const std::string original = ReadFile(in);
    const size_t header = original.size() - static_cast<size_t>(width) * height * 3;
    for (int m = 0; m < 3; ++m)
        for (int d = 0; d < 2; ++d) {
            std::string expected = original;
            uint32_t state = 12345u;
            const windkernels::RowKernel kernel =
                windkernels::ReferenceKernel(static_cast<int16_t>(m), static_cast<int16_t>(d));
            for (int y = 0; y < height; ++y)
                kernel(reinterpret_cast<uint8_t *>(&expected[header + static_cast<size_t>(y) * width * 3]), width, 3,
                       state);
            for (const char *threads : {"1", "4", "all"}) {
                const std::string out = Path(std::string("out-") + threads + ".ppm");
                ASSERT_EQ(Shell(std::string(WINDFX_PATH) + " " + in + " " + out + " --method " + kMethods[m] +
                                " --direction=" + kDirections[d] + " --threads " + threads + " --state 0x3039"),
                          0);
                /* The pixels are the file's last bytes, whatever its header. */
                const std::string written = ReadFile(out);
                ASSERT_GE(written.size(), expected.size() - header);
                EXPECT_TRUE(written.compare(written.size() - (expected.size() - header), std::string::npos, expected,
                                            header, std::string::npos) == 0)
                    << kMethods[m] << " " << kDirections[d] << " " << threads;
            }
        }
}

/* Usage errors exit 2, other failures 1 with one line naming the problem
   and no output file left behind; --help exits 0. */
TEST_F(WindfxTest, ExitCodesAndNoOutputOnFailure) {
    const std::string in = WritePpm("in.ppm", 8, 4);
    const std::string out = Path("out.png");
    const std::string windfx = WINDFX_PATH;
    const std::string errors = Path("stderr.txt");
    struct Case {
        std::string arguments;
        int code;
        const char *message;
    };
    const Case cases[] = {
        {"--help", 0, ""},
        {in + " " + out + " --method wind", 2, "windfx: needs --direction"},
        {in + " " + out + " --direction left", 2, "windfx: needs --method"},
        {in + " " + out + " --method gale --direction left", 2, "windfx: unknown method 'gale'"},
        {in + " " + out + " --method wind --direction up", 2, "windfx: unknown direction 'up'"},
        {in + " " + out + " --method wind --direction left --threads 0", 2, "windfx: --threads"},
        {in + " " + out + " --method wind --direction left --state 4294967296", 2, "windfx: --state"},
        {in + " " + out + " --method wind --direction left --kernel quick", 2, "windfx: unknown kernel"},
        {in + " " + out + " --method wind --direction left --bogus", 2, "windfx: unknown option '--bogus'"},
        {in + " --method wind --direction left", 2, "windfx: needs an input and an output file"},
        {in + " " + Path("out.xyz") + " --method wind --direction left", 2, "windfx: cannot tell the format"},
        {in + " - --method wind --direction left", 2, "windfx: writing to the standard output ('-') needs --format"},
        {in + " " + out + " --method wind --direction left --format gif", 2, "windfx: unknown format 'gif'"},
        {in + " " + out + " --method wind --direction left --depth 16", 2, "windfx: --depth takes 8"},
        {Path("missing.png") + " " + out + " --method wind --direction left", 1, "windfx: cannot open"},
        {in + " " + Path("out.pgm") + " --method wind --direction left", 1, "windfx: cannot write"},
        {in + " " + Path("no-such-folder/out.png") + " --method wind --direction left", 1, "windfx: cannot write"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Shell(windfx + " " + c.arguments + " >/dev/null 2>" + errors), c.code) << c.arguments;
        const std::string text = ReadFile(errors);
        EXPECT_EQ(text.rfind(c.message, 0), 0u) << c.arguments << ": " << text;
        if (c.code != 0) {
            EXPECT_FALSE(Exists(out)) << c.arguments;
            EXPECT_FALSE(Exists(Path("out.pgm")));
        }
    }
    /* Nothing but the input and the message file is left in the folder. */
    EXPECT_EQ(Shell("test $(ls -A '" + dir_ + "' | wc -l) -eq 2"), 0);
}

/* Standard input to standard output gives the bytes of the files. */
TEST_F(WindfxTest, PipesGiveTheSameBytes) {
    const std::string in = WritePpm("in.ppm", 31, 9);
    const std::string flags = " --method stagger --direction right --state 7";
    ASSERT_EQ(Shell(std::string(WINDFX_PATH) + " " + in + " " + Path("file.ppm") + flags), 0);
    ASSERT_EQ(Shell("cat " + in + " | " + WINDFX_PATH + " - - --format ppm" + flags + " > " + Path("pipe.ppm")), 0);
    EXPECT_EQ(ReadFile(Path("pipe.ppm")), ReadFile(Path("file.ppm")));
    EXPECT_NE(ReadFile(Path("file.ppm")), ReadFile(in));
}

#ifdef MVHOST_PATH
/* The bundled photograph through windfx with 1, 2 and 5 threads and through
   mvhost apply (the module loaded once: state 1): the same file for every
   method and direction. */
TEST_F(WindfxTest, SameFileAsMvhostApply) {
    const std::string env = "XDG_CONFIG_HOME='" + dir_ + "' ";
    for (const char *method : kMethods)
        for (const char *direction : kDirections) {
            const std::string flags = std::string(" --method ") + method + " --direction " + direction;
            const std::string host = Path("host.png");
            ASSERT_EQ(Shell(env + MVHOST_PATH + " apply " + WINDQ7_SAMPLE_IMAGE + " " + host + flags + " >/dev/null"),
                      0)
                << method << " " << direction;
            const std::string expected = ReadFile(host);
            ASSERT_FALSE(expected.empty());
            for (const char *threads : {"1", "2", "5"}) {
                const std::string out = Path(std::string("windfx-") + threads + ".png");
                ASSERT_EQ(Shell(std::string(WINDFX_PATH) + " " + WINDQ7_SAMPLE_IMAGE + " " + out + flags +
                                " --threads " + threads),
                          0);
                EXPECT_TRUE(ReadFile(out) == expected) << method << " " << direction << " threads " << threads;
            }
        }
}
#endif

}  // namespace
