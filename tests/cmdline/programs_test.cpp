/*
 * mvhost apply and windfx behave alike: one table of command lines run
 * through both programs, for usage errors, --help and --version, failures,
 * batches, --no-clobber, --quiet and the progress bar, the standard streams
 * and the cancel signals.  Both filter a hand-made PPM; the pixels are
 * checked against the plain kernels run row by row from state 1.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "both_programs.h"
#include "imageio/image_io.h"
#include "imageio/orient.h"
#include "kernels/wind_kernels.h"
#include "output_in_progress.h"
#include "program_run.h"
#include "test_files.h"

namespace {

using hosttest::Child;
using hosttest::kPrograms;
using hosttest::Outcome;
using hosttest::Program;
using hosttest::ScratchDir;

void Sleep(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

/* A binary PPM: its header, then rows of noise, ramps and flat stretches. */
struct Ppm {
    int width, height;
    std::string header;
    std::vector<uint8_t> pixels;

    Ppm(int w, int h, uint32_t seed) : width(w), height(h) {
        header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        pixels = hosttest::TestPixels(uint32_t(w), uint32_t(h), 3, seed);
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> all(header.begin(), header.end());
        all.insert(all.end(), pixels.begin(), pixels.end());
        return all;
    }
    size_t rowBytes() const { return size_t(width) * 3; }

    /* The plain kernel on every row from `state`, which is left where the
       run ends. */
    std::vector<uint8_t> Filtered(int16_t method, int16_t direction, uint32_t &state) const {
        std::vector<uint8_t> out = pixels;
        const kernels::RowKernel kernel = kernels::ReferenceKernel(method, direction);
        for (int y = 0; y < height; ++y) kernel(out.data() + size_t(y) * rowBytes(), int16_t(width), 3, state);
        return out;
    }
};

/* The pixels of a PPM file: its last width x height x 3 bytes. */
std::vector<uint8_t> PixelsOf(const std::string &path, const Ppm &like) {
    std::vector<uint8_t> bytes = hosttest::ReadBytes(path);
    const size_t n = like.pixels.size();
    if (bytes.size() < n) return bytes;
    return std::vector<uint8_t>(bytes.end() - std::ptrdiff_t(n), bytes.end());
}

class Programs : public ::testing::TestWithParam<Program> {
protected:
    std::vector<std::string> Line(const std::vector<std::string> &args) const {
        std::vector<std::string> all = GetParam().lead;
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    Outcome Run(const std::vector<std::string> &args, const std::string &stdinPath = std::string()) {
        return hosttest::RunProgram(GetParam().exe, Line(args), {}, stdinPath);
    }
    Child Start(const std::vector<std::string> &args) { return hosttest::StartProgram(GetParam().exe, Line(args)); }
    std::string Prefix() const { return std::string(GetParam().name) + ": "; }

    /* One line, prefixed with the program's name, that says `expect`. */
    void ExpectOneLine(const Outcome &r, const std::string &expect, const std::string &what) {
        EXPECT_EQ(r.err.rfind(Prefix(), 0), 0u) << what << ": " << r.err;
        EXPECT_NE(r.err.find(expect), std::string::npos) << what << ": " << r.err;
        ASSERT_FALSE(r.err.empty()) << what;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": " << r.err;
    }

    std::string In() {
        if (in_.empty()) {
            in_ = dir_.file("in.ppm");
            hosttest::WriteBytes(in_, image_.bytes());
        }
        return in_;
    }

    ScratchDir dir_;
    Ppm image_{37, 21, 5};
    std::string in_;
};

const std::vector<std::string> kChoice = {"--method", "blast", "--direction", "right"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string> &more = kChoice) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

/* ---- Usage --------------------------------------------------------------- */

TEST_P(Programs, UsageErrorsAreOneLineAndExitTwo) {
    const std::string in = In(), out = dir_.file("out.ppm");
    const std::set<std::string> before = dir_.names();
    struct Case {
        std::vector<std::string> args;
        std::string expect;
    } cases[] = {
        {With({in}), "needs IN and OUT (or IN... --out-dir DIR)"},
        {With({in, out, out}), "takes one IN and one OUT (several inputs need --out-dir DIR)"},
        {{in, out, "--method", "gust", "--direction", "left"}, "unknown method 'gust' (use wind, blast or stagger)"},
        {{in, out, "--method", "wind", "--direction", "up"}, "unknown direction 'up' (use left or right)"},
        {With({in, out, "--bogus"}), "unknown option '--bogus'"},
        {With({in, out, "-x"}), "unknown option '-x'"},
        {With({in, out, "--quiet=yes"}), "option '--quiet' takes no value"},
        {{in, out, "--direction", "left", "--method"}, "option '--method' needs a value"},
        {With({in, out, "--format", "gif"}), "GIF is not written; use --format png"},
        {With({in, out, "--format", "bmp"}), "unknown format 'bmp'"},
        {With({in, dir_.file("out.GIF")}), "'" + dir_.file("out.GIF") + "': GIF is not written; use PNG (.png)"},
        {With({in, out, "--depth", "16"}), "--depth takes 8"},
        {With({in, dir_.file("out.xyz")}), "cannot tell the format of '" + dir_.file("out.xyz") + "'"},
        {With({in, "-"}), "writing to the standard output ('-') needs --format"},
        {With({"-", "--out-dir", dir_.path()}), "--out-dir cannot name an output after stdin ('-')"},
        {With({"x/a.ppm", "y/a.ppm", "--out-dir", dir_.path()}), "would both be written to"},
        {With({in, out, "--repeat", "0"}), "--repeat needs a whole number from 1 to 1000000, not '0'"},
        {With({in, out, "--page", "0"}), "--page needs a page number from 1 to 65535, not '0'"},
        {With({in, out, "--rect", "5,0,5,10"}), "--rect 5,0,5,10 is empty"},
        {With({in, out, "--rect", "1,2,3"}), "--rect needs TOP,LEFT,BOTTOM,RIGHT"},
    };
    for (const Case &c : cases) {
        Outcome r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.expect << ": " << r.err;
        ExpectOneLine(r, c.expect, c.expect);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(dir_.names(), before);
}

TEST_P(Programs, HelpAndVersion) {
    for (const char *help : {"--help", "-h"}) {
        Outcome r = Run({help});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: " + std::string(GetParam().name), 0), 0u) << r.out;
        for (const char *topic : {"--method M", "--direction D", "--out-dir DIR", "--no-clobber", "--quiet",
                                  "--format F", "32767x32767", "Exit status:\n  0    done\n  1    an error"}) {
            EXPECT_NE(r.out.find(topic), std::string::npos) << topic;
        }
    }
    for (const char *version : {"--version", "-V"}) {
        Outcome v = Run({version});
        EXPECT_EQ(v.exitCode, 0);
        EXPECT_EQ(v.out.rfind(std::string(GetParam().name) + " ", 0), 0u) << v.out;
        EXPECT_EQ(v.out.find('\n'), v.out.size() - 1) << v.out;
    }
}

TEST_P(Programs, ShortOptionsAndNamesInAnyCase) {
    const std::string in = In();
    uint32_t state = 1;
    const std::vector<uint8_t> want = image_.Filtered(kernels::kBlast, kernels::kRight, state);
    const std::vector<std::vector<std::string>> lines = {
        {"-m", "blast", "-d", "right", "-q"},
        {"-mblast", "-dright", "-qn"},
        {"--method", "BLAST", "--direction=Right"},
        {"-m", "Blast", "-d", "RIGHT"},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string out = dir_.file("out" + std::to_string(i) + ".ppm");
        std::vector<std::string> args = {in, out};
        args.insert(args.end(), lines[i].begin(), lines[i].end());
        Outcome r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << lines[i][0] << ": " << r.err;
        EXPECT_EQ(r.err, "") << lines[i][0];
        EXPECT_TRUE(PixelsOf(out, image_) == want) << lines[i][0];
    }
    // -n is --no-clobber: the file written above stays as it is.
    hosttest::WriteText(dir_.file("old.ppm"), "old\n");
    Outcome r = Run({in, dir_.file("old.ppm"), "-n", "-m", "wind", "-d", "left"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(hosttest::ReadBytes(dir_.file("old.ppm")).size(), 4u);
}

/* ---- Failures -------------------------------------------------------------- */

TEST_P(Programs, FailuresExitOneAndLeaveNothingBehind) {
    const std::string in = In();
    hosttest::WriteText(dir_.file("old.ppm"), "old\n");
    std::vector<uint8_t> cut = image_.bytes();
    cut.resize(cut.size() / 2);
    hosttest::WriteBytes(dir_.file("cut.ppm"), cut);
    hosttest::WriteText(dir_.file("junk.ppm"), "not an image\n");
    mkdir(dir_.file("sub").c_str(), 0755);
    const std::set<std::string> before = dir_.names();
    struct Case {
        std::vector<std::string> args;
        std::string expect;
    } cases[] = {
        {With({dir_.file("missing.ppm"), dir_.file("out.ppm")}), "cannot open '" + dir_.file("missing.ppm") + "'"},
        {With({dir_.file("cut.ppm"), dir_.file("out.ppm")}), "is truncated"},
        {With({dir_.file("junk.ppm"), dir_.file("out.ppm")}), "junk.ppm"},
        {With({in, dir_.file("out.pgm")}), "cannot write '" + dir_.file("out.pgm") + "'"},
        {With({in, dir_.file("no-such-folder/out.ppm")}), "cannot write '" + dir_.file("no-such-folder/out.ppm")},
        {With({in, dir_.file("sub")}), "'" + dir_.file("sub") + "' is a folder; give --out-dir"},
        {With({in, "--out-dir", dir_.file("old.ppm")}), "--out-dir '" + dir_.file("old.ppm") + "' is not a folder"},
        {With({in, "--out-dir", dir_.file("old.ppm/deeper")}),
         "cannot make the folder '" + dir_.file("old.ppm/deeper")},
        {With({in, dir_.file("out.ppm"), "--rect", "0,0,22,10"}), "--rect 0,0,22,10 lies outside the 37x21 image"},
        {With({in, dir_.file("out.ppm"), "--page", "2"}), "'" + in + "' is a PNM image, which has one page (--page 2)"},
    };
    for (const Case &c : cases) {
        Outcome r = Run(c.args);
        // A format that cannot be told is bad usage; everything else an error.
        const int want = c.expect == "cannot tell the format" ? 2 : 1;
        EXPECT_EQ(r.exitCode, want) << c.expect << ": " << r.err;
        ExpectOneLine(r, c.expect, c.expect);
        EXPECT_EQ(dir_.names(), before) << c.expect;
    }
    std::vector<uint8_t> old = hosttest::ReadBytes(dir_.file("old.ppm"));
    EXPECT_EQ(std::string(old.begin(), old.end()), "old\n");
}

/* ---- Filtering ----------------------------------------------------------- */

TEST_P(Programs, FiltersLikeTheReferenceAndSaysNothing) {
    const std::string out = dir_.file("out.ppm");
    Outcome r = Run(With({In(), out}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    uint32_t state = 1;
    EXPECT_TRUE(PixelsOf(out, image_) == image_.Filtered(kernels::kBlast, kernels::kRight, state));
    EXPECT_EQ(dir_.names(), (std::set<std::string>{"in.ppm", "out.ppm"}));
}

/* An output that is one of the run's inputs, by name, by a symbolic or a
   hard link, is refused before anything is written, naming the output
   and --in-place; with --in-place the input is replaced by its filtered
   image (the temporary file renamed over it at the end). */
TEST_P(Programs, ReplacingAnInputNeedsInPlace) {
    const struct {
        const char *what;
        std::vector<std::string> args; /* names in the folder */
        const char *replaced; /* the output that is an input */
    } cases[] = {
        {"the same name", {"in.ppm", "in.ppm"}, "in.ppm"},
        {"a link to the input", {"in.ppm", "link.ppm"}, "link.ppm"},
        {"a hard link", {"in.ppm", "hard.ppm"}, "hard.ppm"},
        {"a batch into its own folder", {"in.ppm", "two.ppm", "--out-dir", "."}, "./in.ppm"},
        {"another input's file", {"in.ppm", "two.ppm", "--out-dir", "out"}, "out/in.ppm"},
    };
    for (const auto &c : cases) {
        for (const bool inPlace : {false, true}) {
            ScratchDir dir;
            hosttest::WriteBytes(dir.file("in.ppm"), image_.bytes());
            hosttest::WriteBytes(dir.file("two.ppm"), image_.bytes());
            ASSERT_EQ(symlink("in.ppm", dir.file("link.ppm").c_str()), 0);
            ASSERT_EQ(link(dir.file("in.ppm").c_str(), dir.file("hard.ppm").c_str()), 0);
            ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
            ASSERT_EQ(link(dir.file("two.ppm").c_str(), dir.file("out/in.ppm").c_str()), 0);
            std::vector<std::string> args;
            for (const std::string &a : c.args) args.push_back(a[0] == '-' ? a : dir.file(a));
            args.push_back("--quiet");
            if (inPlace) args.push_back("--in-place");
            Outcome r = Run(With(args));
            const std::string replaced = dir.file(c.replaced);
            if (!inPlace) {
                ExpectOneLine(r, "'" + replaced + "' would replace the input", c.what);
                EXPECT_NE(r.err.find("--in-place"), std::string::npos) << c.what;
                EXPECT_EQ(r.exitCode, 1) << c.what;
                EXPECT_TRUE(hosttest::ReadBytes(replaced) == image_.bytes()) << c.what;
                EXPECT_EQ(dir.names(),
                          (std::set<std::string>{"in.ppm", "two.ppm", "link.ppm", "hard.ppm", "out"}));
                continue;
            }
            ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
            uint32_t state = 1;
            EXPECT_TRUE(PixelsOf(replaced, image_) == image_.Filtered(kernels::kBlast, kernels::kRight, state))
                << c.what;
        }
    }
}

TEST_P(Programs, RepeatAndRectLikeTheReference) {
    const std::string out = dir_.file("out.ppm");
    Outcome r = Run(With({In(), out, "--repeat", "3", "--rect", "2,5,19,30"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Three runs over rows 2 to 18 and columns 5 to 29, the sequence going on.
    Ppm want = image_;
    uint32_t state = 1;
    const kernels::RowKernel kernel = kernels::ReferenceKernel(kernels::kBlast, kernels::kRight);
    for (int k = 0; k < 3; ++k) {
        for (int y = 2; y < 19; ++y) kernel(want.pixels.data() + size_t(y) * want.rowBytes() + 5 * 3, 25, 3, state);
    }
    EXPECT_TRUE(PixelsOf(out, image_) == want.pixels);
}

/* What is odd about a file but does not stop the run is told in one
   warning line each on stderr; the image is still filtered and written. */
/* A PNG of `image` whose IEND chunk (its last 12 bytes) is gone. */
void WritePngWithoutEnd(const std::string &png, const Ppm &image) {
    imageio::ImageShape shape{uint32_t(image.width), uint32_t(image.height), 3};
    std::FILE *fp = std::fopen(png.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::string error;
    auto writer = imageio::OpenImageWriter(fp, png, imageio::FileType::Png, shape, error);
    ASSERT_NE(writer, nullptr) << error;
    for (int y = 0; y < image.height; ++y) ASSERT_TRUE(writer->writeRow(image.pixels.data() + y * image.rowBytes()));
    ASSERT_TRUE(writer->finish());
    std::fclose(fp);
    std::vector<uint8_t> bytes = hosttest::ReadBytes(png);
    bytes.resize(bytes.size() - 12);
    hosttest::WriteBytes(png, bytes);
}

TEST_P(Programs, WarningsAboutTheFilesGoToStderrAndTheRunGoesOn) {
    const std::string png = dir_.file("in.png");
    WritePngWithoutEnd(png, image_);
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string out;
        std::string warning;
    } cases[] = {
        {"no end chunk",
         {png, dir_.file("a.ppm")},
         dir_.file("a.ppm"),
         "warning: '" + png + "': the file ends without its end chunk (IEND); read as it is"},
        {"--format against the extension",
         {In(), dir_.file("b.jpg"), "--format", "ppm"},
         dir_.file("b.jpg"),
         "warning: '" + dir_.file("b.jpg") + "' is written as ppm (--format), not as its extension says"},
    };
    for (const auto &c : cases) {
        Outcome r = Run(With(c.args));
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, Prefix() + c.warning + "\n") << c.what;
        uint32_t state = 1;
        EXPECT_TRUE(PixelsOf(c.out, image_) == image_.Filtered(kernels::kBlast, kernels::kRight, state))
            << c.what;
    }
    // A format name that agrees with the extension is not warned about.
    Outcome r = Run(With({In(), dir_.file("c.pnm"), "--format", "ppm"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_P(Programs, StandardStreamsGiveTheFilesBytes) {
    const std::string file = dir_.file("file.ppm");
    ASSERT_EQ(Run(With({In(), file})).exitCode, 0);
    Outcome r = Run(With({"-", "-", "--format", "ppm"}), In());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> bytes = hosttest::ReadBytes(file);
    EXPECT_TRUE(std::vector<uint8_t>(r.out.begin(), r.out.end()) == bytes);
}

TEST_P(Programs, ProgressBarOnATerminalUnlessQuiet) {
    std::vector<std::string> args = Line(With({In(), dir_.file("out.ppm")}));
    int exitCode = -1;
    std::string shown = hosttest::StderrOnTerminal(GetParam().exe, args, exitCode);
    EXPECT_EQ(exitCode, 0) << shown;
    EXPECT_NE(shown.find("in.ppm   0% ["), std::string::npos) << shown;
    // The last thing on the line is the erase that clears the bar.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
    args.push_back("--quiet");
    EXPECT_EQ(hosttest::StderrOnTerminal(GetParam().exe, args, exitCode), "");
    EXPECT_EQ(exitCode, 0);
}

/* Runs `exe` with its stderr on a pseudo-terminal and its stdout into a
   pipe that is closed, unread, once the progress bar shows; returns what
   the terminal got and how the child ended (its wait status). */
std::string ClosedPipeOnTerminal(const std::string &exe, const std::vector<std::string> &args, int &status) {
    int master = -1, slave = -1, out[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(out) != 0) return "openpty failed";
    ScratchDir config;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(out[1], 1);
        dup2(slave, 2);
        close(master);
        close(out[0]);
        hosttest::ExecProgram(exe, args, {"XDG_CONFIG_HOME=" + config.path()});
    }
    close(slave);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        text.append(buffer, size_t(n));
        if (out[0] >= 0 && text.find('%') != std::string::npos) {
            close(out[0]);
            out[0] = -1;
        }
    }
    if (out[0] >= 0) close(out[0]);
    close(master);
    waitpid(pid, &status, 0);
    return text;
}

TEST_P(Programs, ClosedOutputPipeEndsQuietly) {
    // Big enough that the output outgrows the pipe long before the end.
    Ppm big(1500, 1500, 71);
    hosttest::WriteBytes(dir_.file("big.ppm"), big.bytes());
    int status = 0;
    const std::string shown =
        ClosedPipeOnTerminal(GetParam().exe, Line(With({dir_.file("big.ppm"), "-", "--format", "ppm"})), status);
    // Ended by SIGPIPE, as GNU tools end, with nothing said ...
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status << ": " << shown;
    EXPECT_NE(shown.find("big.ppm "), std::string::npos) << shown;
    EXPECT_EQ(shown.find(Prefix()), std::string::npos) << shown;
    // ... and no bar left on the line.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
}

/* ---- Several images --------------------------------------------------------- */

/* An image file's pixels, shape and metadata as imageio reads them. */
struct ReadBack {
    imageio::ImageShape shape;
    imageio::ImageMetadata metadata;
    std::vector<uint8_t> pixels;
};

ReadBack ReadImageFile(const std::string &path) {
    ReadBack r;
    std::string error;
    auto reader = imageio::OpenImageReader(path, error);
    if (!reader) return r;
    r.shape = reader->shape();
    r.metadata = reader->metadata();
    r.pixels.resize(r.shape.rowBytes() * r.shape.height);
    for (uint32_t y = 0; y < r.shape.height; ++y) reader->readRow(r.pixels.data() + y * r.shape.rowBytes());
    return r;
}

/* The lines of stderr, without their newlines. */
std::vector<std::string> ErrLines(const Outcome &r) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = r.err.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(r.err.substr(start, nl - start));
    }
    if (start < r.err.size()) lines.push_back(r.err.substr(start) + "(no newline)");
    return lines;
}

TEST_P(Programs, BatchGoesOnAfterBadImages) {
    Ppm a(37, 21, 41), c(23, 17, 43);
    hosttest::WriteBytes(dir_.file("A.ppm"), a.bytes());
    hosttest::WriteText(dir_.file("B.ppm"), "P6\n4 4\n255\nshort");
    hosttest::WriteBytes(dir_.file("C.ppm"), c.bytes());
    // A BMP is a format neither read nor written: reported, and the rest go on.
    hosttest::WriteText(dir_.file("D.bmp"), "BM\x3a\x00\x00\x00\x00\x00\x00\x00");
    // The output folder and its parent do not exist yet.
    const std::string out = dir_.file("new/out");
    Outcome r = Run(With(
        {dir_.file("A.ppm"), dir_.file("B.ppm"), dir_.file("D.bmp"), dir_.file("C.ppm"), "--out-dir", out, "--quiet"}));
    EXPECT_EQ(r.exitCode, 1);
    std::vector<std::string> lines = ErrLines(r);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    // Each failed image is named once, by the reader's own message.
    EXPECT_EQ(lines[0].rfind(Prefix() + "'" + dir_.file("B.ppm") + "' ", 0), 0u) << r.err;
    EXPECT_EQ(lines[1].rfind(Prefix() + "'" + dir_.file("D.bmp") + "' ", 0), 0u) << r.err;
    EXPECT_EQ(hosttest::ScratchDir::ListNames(out), (std::set<std::string>{"A.ppm", "C.ppm"}));
    uint32_t state = 1;
    EXPECT_TRUE(PixelsOf(out + "/A.ppm", a) == a.Filtered(kernels::kBlast, kernels::kRight, state));
    EXPECT_TRUE(PixelsOf(out + "/C.ppm", c) == c.Filtered(kernels::kBlast, kernels::kRight, state = 1));

    // Without --quiet one summary line ends the batch.
    r = Run(With({dir_.file("A.ppm"), dir_.file("D.bmp"), dir_.file("C.ppm"), "--out-dir", out}));
    EXPECT_EQ(r.exitCode, 1);
    lines = ErrLines(r);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[1], Prefix() + "3 images: 2 written, 0 skipped, 1 failed");
}

/* Each image of a batch comes out as it would alone; with
   --continue-sequence one sequence runs through the batch in its order, as
   chained single runs would give, and an image that fails (here after
   some of its rows were filtered) uses none of it. */
TEST_P(Programs, EachImageOfABatchAsAloneUnlessTheSequenceContinues) {
    Ppm a(37, 21, 71), c(23, 17, 72);
    hosttest::WriteBytes(dir_.file("A.ppm"), a.bytes());
    hosttest::WriteBytes(dir_.file("C.ppm"), c.bytes());
    std::vector<uint8_t> cut = Ppm(41, 30, 73).bytes();
    cut.resize(cut.size() - 41 * 3 * 9);
    hosttest::WriteBytes(dir_.file("B.ppm"), cut);
    const std::string out = dir_.file("out");
    struct Case {
        std::vector<std::string> inputs;
        std::vector<std::string> options;
        bool continues;
        int repeat;
    } cases[] = {
        {{"A.ppm", "C.ppm"}, {}, false, 1},
        {{"C.ppm", "A.ppm"}, {}, false, 1},
        {{"A.ppm", "B.ppm", "C.ppm"}, {}, false, 1},
        {{"A.ppm", "B.ppm", "C.ppm"}, {"--repeat", "2"}, false, 2},
        {{"A.ppm", "C.ppm"}, {"--continue-sequence"}, true, 1},
        {{"A.ppm", "B.ppm", "C.ppm"}, {"--continue-sequence"}, true, 1},
        {{"B.ppm", "C.ppm", "A.ppm"}, {"--continue-sequence", "--repeat", "2"}, true, 2},
    };
    for (const Case &k : cases) {
        std::string what;
        std::vector<std::string> args;
        for (const std::string &in : k.inputs) {
            args.push_back(dir_.file(in));
            what += in + " ";
        }
        for (const std::string &o : k.options) what += o + " ";
        args.insert(args.end(), {"--out-dir", out, "--quiet"});
        args.insert(args.end(), k.options.begin(), k.options.end());
        Outcome r = Run(With(args));
        EXPECT_EQ(r.exitCode, k.inputs.size() == 3 ? 1 : 0) << what << r.err;
        uint32_t state = 1;
        for (const std::string &in : k.inputs) {
            if (in == "B.ppm") {
                EXPECT_FALSE(hosttest::Exists(out + "/B.ppm")) << what;
                continue;
            }
            const Ppm &image = in == "A.ppm" ? a : c;
            if (!k.continues) state = 1;
            Ppm want = image;
            for (int pass = 0; pass < k.repeat; ++pass) {
                want.pixels = want.Filtered(kernels::kBlast, kernels::kRight, state);
            }
            EXPECT_TRUE(PixelsOf(out + "/" + in, image) == want.pixels) << what << in;
            if (k.continues) continue;
            // The same bytes as the image alone.
            std::vector<std::string> alone = {dir_.file(in), dir_.file("alone.ppm")};
            alone.insert(alone.end(), k.options.begin(), k.options.end());
            ASSERT_EQ(Run(With(alone)).exitCode, 0);
            EXPECT_TRUE(hosttest::ReadBytes(dir_.file("alone.ppm")) == hosttest::ReadBytes(out + "/" + in))
                << what << in;
        }
        ASSERT_EQ(system(("rm -rf '" + out + "'").c_str()), 0);
    }
}

TEST_P(Programs, NoClobberSkipIsNoError) {
    Ppm a(20, 9, 53), b(20, 9, 54);
    hosttest::WriteBytes(dir_.file("A.ppm"), a.bytes());
    hosttest::WriteBytes(dir_.file("B.ppm"), b.bytes());
    mkdir(dir_.file("out").c_str(), 0755);
    const std::string kept = dir_.file("out/A.ppm");
    const std::string note = "'" + kept + "' exists; not replaced (--no-clobber)";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> err;
        bool bWritten;
    } cases[] = {
        // One image: the note alone, no dialog and no filter.
        {{dir_.file("A.ppm"), kept, "--no-clobber"}, {note}, false},
        // A batch: the note names its input; B is written, from state 1.
        {{dir_.file("A.ppm"), dir_.file("B.ppm"), "--out-dir", dir_.file("out"), "--no-clobber", "--quiet"},
         {dir_.file("A.ppm") + ": " + note},
         true},
        {{dir_.file("A.ppm"), dir_.file("B.ppm"), "--out-dir", dir_.file("out"), "--no-clobber"},
         {dir_.file("A.ppm") + ": " + note, "2 images: 1 written, 1 skipped, 0 failed"},
         true},
    };
    for (Case &c : cases) {
        hosttest::WriteText(kept, "keep me\n");
        unlink(dir_.file("out/B.ppm").c_str());
        Outcome r = Run(With(c.args));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> want;
        for (const std::string &line : c.err) want.push_back(Prefix() + line);
        EXPECT_EQ(ErrLines(r), want);
        EXPECT_EQ(hosttest::ReadBytes(kept).size(), 8u);
        EXPECT_EQ(hosttest::Exists(dir_.file("out/B.ppm")), c.bWritten);
        if (c.bWritten) {
            uint32_t state = 1;
            EXPECT_TRUE(PixelsOf(dir_.file("out/B.ppm"), b) ==
                        b.Filtered(kernels::kBlast, kernels::kRight, state));
        }
    }
    // Every image skipped is no error either.
    hosttest::WriteBytes(dir_.file("out/B.ppm"), b.bytes());
    Outcome all =
        Run(With({dir_.file("A.ppm"), dir_.file("B.ppm"), "--out-dir", dir_.file("out"), "--no-clobber", "--quiet"}));
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(ErrLines(all).size(), 2u) << all.err;
    EXPECT_EQ(PixelsOf(dir_.file("out/B.ppm"), b), b.pixels);
}

TEST_P(Programs, FormatWithOutDirNamesTheOutputs) {
    Ppm a(20, 9, 61), c(13, 7, 62);
    hosttest::WriteBytes(dir_.file("A.ppm"), a.bytes());
    hosttest::WriteBytes(dir_.file("noext"), c.bytes());
    Outcome r = Run(
        With({dir_.file("A.ppm"), dir_.file("noext"), "--out-dir", dir_.file("out"), "--format", "PNG", "--quiet"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(hosttest::ScratchDir::ListNames(dir_.file("out")), (std::set<std::string>{"A.png", "noext.png"}));
    uint32_t state = 1;
    EXPECT_TRUE(ReadImageFile(dir_.file("out/A.png")).pixels ==
                a.Filtered(kernels::kBlast, kernels::kRight, state));
    EXPECT_TRUE(ReadImageFile(dir_.file("out/noext.png")).pixels ==
                c.Filtered(kernels::kBlast, kernels::kRight, state = 1));
    // Two inputs that the format would write to one file are bad usage.
    hosttest::WriteBytes(dir_.file("A.pgm"), a.bytes());
    r = Run(With({dir_.file("A.ppm"), dir_.file("A.pgm"), "--out-dir", dir_.file("out"), "--format", "png"}));
    EXPECT_EQ(r.exitCode, 2);
    ExpectOneLine(r, "would both be written to '" + dir_.file("out") + "/A.png'", "format collision");
}

/* ---- Signals ------------------------------------------------------------------ */

/* IN is a FIFO that the test writes the header and a few rows into and then
   keeps open: the program has created its temporary file and waits in a
   read for the next row. */
class Blocked {
public:
    Blocked(const ScratchDir &dir, const Ppm &image) : dir_(dir) {
        fifo_ = dir.file("fifo.ppm");
        mkfifo(fifo_.c_str(), 0600);
        hosttest::WriteText(dir.file("out.ppm"), "old\n");
        before_ = dir.names();
        // Read and write: the open does not wait for a reader.
        fd_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
        std::vector<uint8_t> start(image.header.begin(), image.header.end());
        start.insert(start.end(), image.pixels.begin(), image.pixels.begin() + std::ptrdiff_t(2 * image.rowBytes()));
        if (write(fd_, start.data(), start.size()) != ssize_t(start.size())) fd_ = -1;
    }
    ~Blocked() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    const std::string &fifo() const { return fifo_; }

    /* Waits until `pid` writes its temporary file; false after 20 s. */
    bool WaitForTemporaryFile(pid_t pid) const {
        for (int i = 0; i < 4000; ++i) {
            if (hosttest::WritesInto(pid, dir_.path())) {
                Sleep(100);  // time to reach the read
                return true;
            }
            Sleep(5);
        }
        return false;
    }
    void ExpectNothingLeft() const {
        EXPECT_EQ(dir_.names(), before_);
        std::vector<uint8_t> old = hosttest::ReadBytes(dir_.file("out.ppm"));
        EXPECT_EQ(std::string(old.begin(), old.end()), "old\n");
    }

private:
    const ScratchDir &dir_;
    std::string fifo_;
    std::set<std::string> before_;
    int fd_ = -1;
};

TEST_P(Programs, SignalInterruptsABlockedReadAndCancels) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchDir dir;
        Blocked blocked(dir, image_);
        ASSERT_TRUE(blocked.ok());
        Child child = Start(With({blocked.fifo(), dir.file("out.ppm")}));
        ASSERT_TRUE(blocked.WaitForTemporaryFile(child.pid)) << child.errSoFar();
        kill(child.pid, sig);
        int signalled = -1;
        Outcome r = hosttest::WaitProgram(child, &signalled);
        EXPECT_EQ(signalled, 0) << "signal " << sig;
        EXPECT_EQ(r.exitCode, 130) << "signal " << sig << ": " << r.err;
        EXPECT_EQ(r.err, Prefix() + "cancelled\n") << "signal " << sig;
        blocked.ExpectNothingLeft();
    }
}

TEST_P(Programs, AFifoNobodyWritesToEndsTheRunAtOnce) {
    // Nobody opens the FIFO for writing: the input is opened without
    // waiting, so the run does not hang there; with no writer it is empty.
    const std::string fifo = dir_.file("fifo.ppm");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::set<std::string> before = dir_.names();
    Child child = Start(With({fifo, dir_.file("out.ppm")}));
    Outcome r = hosttest::WaitProgram(child);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, Prefix() + "'" + fifo + "' is empty\n");
    EXPECT_EQ(dir_.names(), before);
}

TEST_P(Programs, SignalInterruptsABlockedWriteAndCancels) {
    // OUT is the standard output, a pipe nobody reads: once it is full the
    // program waits in a write, on whichever thread writes.
    Ppm big(300, 200, 7);
    hosttest::WriteBytes(dir_.file("big.ppm"), big.bytes());
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    Child child;
    const std::vector<std::string> args = Line(With({dir_.file("big.ppm"), "-", "--format", "ppm"}));
    const std::string errPath = child.errPath();
    child.pid = fork();
    if (child.pid == 0) {
        setsid();
        dup2(pipeFds[1], 1);
        int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(e, 2);
        hosttest::ExecProgram(GetParam().exe, args, {"XDG_CONFIG_HOME=" + dir_.path()});
    }
    close(pipeFds[1]);
    Sleep(500);
    kill(child.pid, SIGINT);
    Outcome r;
    int signalled = -1;
    const bool ended = hosttest::WaitProgramFor(child, 10000, r, &signalled);
    close(pipeFds[0]);  // a program still waiting now gets EPIPE
    if (!ended) r = hosttest::WaitProgram(child, &signalled);
    EXPECT_TRUE(ended) << "the write went on waiting after the signal";
    EXPECT_EQ(signalled, 0);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(r.err, Prefix() + "cancelled\n");
}

TEST_P(Programs, SecondSignalEndsAtOnceAndRemovesTheTemporaryFile) {
    Blocked blocked(dir_, image_);
    ASSERT_TRUE(blocked.ok());
    Child child = Start(With({blocked.fifo(), dir_.file("out.ppm")}));
    ASSERT_TRUE(blocked.WaitForTemporaryFile(child.pid)) << child.errSoFar();
    // Both signals arrive together: the program is stopped while they are
    // sent, and the second comes as soon as the first one's handler returns.
    kill(child.pid, SIGSTOP);
    kill(child.pid, SIGINT);
    kill(child.pid, SIGTERM);
    kill(child.pid, SIGCONT);
    int signalled = -1;
    Outcome r = hosttest::WaitProgram(child, &signalled);
    // Threads may take the two at the same moment: either one is second.
    EXPECT_TRUE(signalled == SIGTERM || signalled == SIGINT) << signalled << ": " << r.err;
    EXPECT_EQ(r.err, "");
    blocked.ExpectNothingLeft();
}

TEST_P(Programs, AKilledRunLeavesNothing) {
    // SIGKILL gives the program no chance to clean up: what it was writing
    // must have had no name, in a new output's folder or beside an old one.
    for (bool existing : {true, false}) {
        ScratchDir dir;
        Blocked blocked(dir, image_);
        ASSERT_TRUE(blocked.ok());
        if (!existing) unlink(dir.file("out.ppm").c_str());
        const std::set<std::string> before = dir.names();
        Child child = Start(With({blocked.fifo(), dir.file("out.ppm")}));
        ASSERT_TRUE(blocked.WaitForTemporaryFile(child.pid)) << child.errSoFar();
        kill(child.pid, SIGKILL);
        int signalled = -1;
        hosttest::WaitProgram(child, &signalled);
        EXPECT_EQ(signalled, SIGKILL);
        EXPECT_EQ(dir.names(), before) << (existing ? "an existing output" : "a new output");
        if (existing) blocked.ExpectNothingLeft();
    }
}

/* ---- Orientation and encoder settings ----------------------------------- */

/* A PNG of `pixels` (width x height, RGB) whose EXIF block records
   `orientation`. */
void WriteOrientedPng(const std::string &path, const Ppm &image, int orientation) {
    imageio::ImageMetadata metadata;
    // Little-endian TIFF header, one directory with the orientation alone.
    metadata.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation),
                     0,   0,   0,  0, 0, 0, 0};
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::string error;
    const imageio::ImageShape shape{uint32_t(image.width), uint32_t(image.height), 3};
    auto writer =
        imageio::OpenImageWriter(fp, path, imageio::FileType::Png, shape, metadata, imageio::WriterOptions(), error);
    ASSERT_NE(writer, nullptr) << error;
    for (int y = 0; y < image.height; ++y) ASSERT_TRUE(writer->writeRow(image.pixels.data() + y * image.rowBytes()));
    ASSERT_TRUE(writer->finish());
    std::fclose(fp);
}

/* Turned a quarter clockwise, as a viewer shows orientation 6. */
Ppm QuarterTurned(const Ppm &in) {
    Ppm out(in.height, in.width, 0);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                out.pixels[(size_t(y) * out.width + x) * 3 + c] =
                    in.pixels[(size_t(in.height - 1 - x) * in.width + y) * 3 + c];
            }
        }
    }
    return out;
}

TEST_P(Programs, TurnsAPhotographUprightUnlessToldToKeepIt) {
    const std::string in = dir_.file("phone.png");
    WriteOrientedPng(in, image_, 6);
    const std::string out = dir_.file("out.png");
    ASSERT_EQ(Run(With({in, out})).exitCode, 0);
    ReadBack upright = ReadImageFile(out);
    const Ppm turned = QuarterTurned(image_);
    EXPECT_EQ(upright.shape.width, uint32_t(image_.height));
    EXPECT_EQ(upright.shape.height, uint32_t(image_.width));
    EXPECT_EQ(imageio::ExifOrientation(upright.metadata.exif), 1);
    uint32_t state = 1;
    EXPECT_TRUE(upright.pixels == turned.Filtered(kernels::kBlast, kernels::kRight, state));

    ASSERT_EQ(Run(With({in, out, "--no-auto-orient"})).exitCode, 0);
    ReadBack stored = ReadImageFile(out);
    EXPECT_EQ(stored.shape.width, uint32_t(image_.width));
    EXPECT_EQ(imageio::ExifOrientation(stored.metadata.exif), 6);
    EXPECT_TRUE(stored.pixels == image_.Filtered(kernels::kBlast, kernels::kRight, state = 1));
}

/* An encoder's setting that no output can use is told in one warning
   line, once, and the image is written all the same; one that some output
   of a batch uses is not. */
TEST_P(Programs, EncoderSettingsNoOutputUsesAreWarnedOf) {
    const struct {
        std::vector<std::string> args;
        std::string warning; /* empty: none */
    } cases[] = {
        {{"out.jpg", "--png-level", "3"}, "--png-level has no effect: no output is PNG"},
        {{"out.jpg", "--png-level", "3", "--png-level", "4"}, "--png-level has no effect: no output is PNG"},
        {{"out.png", "--quality", "50"}, "--quality has no effect: no output is JPEG, WebP or JPEG-compressed TIFF"},
        {{"out.webp", "--subsampling", "444"}, "--subsampling has no effect: no output is JPEG"},
        {{"out.ppm", "--tiff-compression", "lzw"}, "--tiff-compression has no effect: no output is TIFF"},
        {{"out.tif", "--quality", "50", "--tiff-compression", "jpeg"}, ""},
        {{"out.webp", "--quality", "50"}, ""},
        {{"out.png", "--png-level", "1"}, ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {In(), dir_.file(c.args[0])};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        Outcome r = Run(With(args));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, c.warning.empty() ? "" : Prefix() + "warning: " + c.warning + "\n") << c.args[0];
        EXPECT_TRUE(hosttest::Exists(dir_.file(c.args[0]))) << c.args[0];
    }
}

/* A lossy WebP comes out lossy (its bitstream a "VP8 " chunk), a lossless
   one lossless ("VP8L"). */
TEST_P(Programs, WebpKeepsItsKindOfCoding) {
    for (const bool lossless : {false, true}) {
        const std::string in = dir_.file(lossless ? "lossless.webp" : "lossy.webp");
        std::FILE *fp = std::fopen(in.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        imageio::WriterOptions options;
        options.webpLossless = lossless;
        std::string error;
        const imageio::ImageShape shape{uint32_t(image_.width), uint32_t(image_.height), 3};
        auto writer = imageio::OpenImageWriter(fp, in, imageio::FileType::Webp, shape, imageio::ImageMetadata(),
                                               options, error);
        ASSERT_NE(writer, nullptr) << error;
        for (int y = 0; y < image_.height; ++y) ASSERT_TRUE(writer->writeRow(image_.pixels.data() + y * image_.rowBytes()));
        ASSERT_TRUE(writer->finish()) << writer->error();
        std::fclose(fp);
        const std::string out = dir_.file("out.webp");
        Outcome r = Run(With({in, out}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<uint8_t> bytes = hosttest::ReadBytes(out);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(text.find(lossless ? "VP8L" : "VP8 "), std::string::npos) << lossless;
        EXPECT_EQ(text.find(lossless ? "VP8 " : "VP8L"), std::string::npos) << lossless;
    }
}

TEST_P(Programs, EncoderSettingsReachTheWriter) {
    const std::string out = dir_.file("out.jpg");
    ASSERT_EQ(Run(With({In(), out, "--quality", "40", "--subsampling", "422"})).exitCode, 0);
    EXPECT_EQ(ReadImageFile(out).metadata.jpegSubsampling.across, 2);
    EXPECT_EQ(ReadImageFile(out).metadata.jpegSubsampling.down, 1);
    // A JPEG input keeps its subsampling, and a quality makes a smaller file.
    const std::string again = dir_.file("again.jpg");
    ASSERT_EQ(Run(With({out, again, "--quality", "10"})).exitCode, 0);
    EXPECT_EQ(ReadImageFile(again).metadata.jpegSubsampling.across, 2);
    EXPECT_EQ(ReadImageFile(again).metadata.jpegSubsampling.down, 1);
    EXPECT_LT(hosttest::ReadBytes(again).size(), hosttest::ReadBytes(out).size());
    Outcome r = Run(With({In(), out, "--png-level", "12"}));
    EXPECT_EQ(r.exitCode, 2);
    ExpectOneLine(r, "--png-level takes a number from 0 to 9, not '12'", "png-level");
}

/* ---- The next image opened while one is filtered ------------------------ */

/* Whether the process `pid` holds `path` open: an entry of /proc/PID/fd
   leads to it. */
bool HoldsOpen(pid_t pid, const std::string &path) {
    char want[PATH_MAX];
    if (!realpath(path.c_str(), want)) return false;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string &fd : ScratchDir::ListNames(fds)) {
        char link[PATH_MAX];
        const ssize_t n = readlink((fds + "/" + fd).c_str(), link, sizeof link);
        if (n > 0 && std::string(link, size_t(n)) == want) return true;
    }
    return false;
}

/* Polls `ready` every 5 ms; false after `ms` milliseconds. */
template <class Ready>
bool WaitUntil(long ms, Ready ready) {
    for (long waited = 0; waited <= ms; waited += 5) {
        if (ready()) return true;
        Sleep(5);
    }
    return false;
}

/* A FIFO that the test holds open for writing, so that a read of it waits:
   `start` is in it, and nothing comes after. */
class HeldFifo {
public:
    HeldFifo(const std::string &path, const std::vector<uint8_t> &start) {
        mkfifo(path.c_str(), 0600);
        // Read and write: the open does not wait for a reader.
        fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0 && !start.empty() && write(fd_, start.data(), start.size()) != ssize_t(start.size())) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~HeldFifo() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

TEST_P(Programs, NextImageIsOpenedWhileTheFirstIsFilteredAndCtrlCLetsItGo) {
    const bool mvhost = std::string(GetParam().name) == "mvhost";
    // The later inputs are larger than a reader decodes ahead (a few bands
    // of 1 MiB), so that the file of one opened ahead stays open.
    Ppm a(37, 21, 71), b(2000, 1000, 72);
    enum class First { BlockedRead, PausedInPlugin };
    enum class Second { File, Fifo, Skipped, NoOutputFormat };
    const struct {
        const char *what;
        First first;
        Second second;
        const char *openAhead; /* the one input held open ahead, or "" */
    } cases[] = {
        // Only one image ahead: C waits for B's turn.
        {"read of the first image waiting, second a file", First::BlockedRead, Second::File, "B"},
        {"plug-in paused on the first image, second a file", First::PausedInPlugin, Second::File, "B"},
        // A FIFO is not opened ahead: its open could wait past the cancel.
        {"second a FIFO", First::BlockedRead, Second::Fifo, ""},
        // The next image to be tried is the one after a skipped one.
        {"second skipped by --no-clobber", First::BlockedRead, Second::Skipped, "C"},
        // An image that fails whatever it holds is opened at its turn alone.
        {"second with an output of no known format", First::BlockedRead, Second::NoOutputFormat, ""},
    };
    for (const auto &c : cases) {
        if (c.first == First::PausedInPlugin && !mvhost) continue;
        ScratchDir dir, pause;
        const std::string out = dir.file("out");
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        // A's FIFO holds the header and two rows: the read of the third waits.
        std::unique_ptr<HeldFifo> firstFifo, secondFifo;
        if (c.first == First::BlockedRead) {
            std::vector<uint8_t> start(a.header.begin(), a.header.end());
            start.insert(start.end(), a.pixels.begin(), a.pixels.begin() + std::ptrdiff_t(2 * a.rowBytes()));
            firstFifo.reset(new HeldFifo(dir.file("A.ppm"), start));
            ASSERT_TRUE(firstFifo->ok()) << c.what;
        } else {
            hosttest::WriteBytes(dir.file("A.ppm"), a.bytes());
        }
        const std::string second = dir.file(c.second == Second::NoOutputFormat ? "B.raw" : "B.ppm");
        if (c.second == Second::Fifo) {
            secondFifo.reset(new HeldFifo(second, {}));
            ASSERT_TRUE(secondFifo->ok()) << c.what;
        } else {
            hosttest::WriteBytes(second, b.bytes());
        }
        hosttest::WriteBytes(dir.file("C.ppm"), b.bytes());
        std::set<std::string> kept;
        std::string told;
        if (c.second == Second::Skipped) {
            hosttest::WriteText(out + "/B.ppm", "keep me\n");
            kept = {"B.ppm"};
            told = Prefix() + second + ": '" + out + "/B.ppm' exists; not replaced (--no-clobber)\n";
        }
        told += Prefix() + dir.file("A.ppm") + ": cancelled\n";
        std::vector<std::string> args = {dir.file("A.ppm"), second, dir.file("C.ppm"), "--out-dir", out};
        if (c.second == Second::Skipped) args.push_back("--no-clobber");
        std::vector<std::string> env;
        if (c.first == First::PausedInPlugin) {
            args.insert(args.end(), {"--plugin", PAUSE_PLUGIN});
            env = {"PAUSE_DIR=" + pause.path()};
        } else {
            args = With(args);
        }
        Child child = hosttest::StartProgram(GetParam().exe, Line(args), env);
        // The first image is under way: its temporary file is there, and
        // the plug-in has paused or the read waits for the third row.
        ASSERT_TRUE(WaitUntil(20000,
                              [&] {
                                  return hosttest::WritesInto(child.pid, out) &&
                                         (c.first == First::BlockedRead || hosttest::Exists(pause.file("paused")));
                              }))
            << c.what << ": " << child.errSoFar();
        const std::string ahead = *c.openAhead ? dir.file(std::string(c.openAhead) + ".ppm") : std::string();
        if (ahead.empty()) {
            Sleep(200);
        } else {
            EXPECT_TRUE(WaitUntil(10000, [&] { return HoldsOpen(child.pid, ahead); })) << c.what;
        }
        for (const std::string &later : {second, dir.file("C.ppm")}) {
            EXPECT_TRUE(later == ahead || !HoldsOpen(child.pid, later)) << c.what << ": " << later << " is open";
        }
        kill(child.pid, SIGINT);
        int signalled = -1;
        Outcome r;
        const bool ended = hosttest::WaitProgramFor(child, 10000, r, &signalled);
        // A program still waiting on a FIFO gets its end now.
        firstFifo.reset();
        secondFifo.reset();
        if (!ended) r = hosttest::WaitProgram(child, &signalled);
        EXPECT_TRUE(ended) << c.what << ": the cancel waited for the next image";
        EXPECT_EQ(signalled, 0) << c.what;
        EXPECT_EQ(r.exitCode, 130) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, told) << c.what;
        EXPECT_EQ(ScratchDir::ListNames(out), kept) << c.what;
    }
}

TEST_P(Programs, AnInputThatTheImageBeforeWritesIsReadAsItWasWritten) {
    // B.ppm is a link to A's output, so B's turn must read what A's wrote,
    // whether an older file of that name was there (which --in-place lets
    // A replace) or none.
    Ppm a(37, 21, 81), older(37, 21, 82);
    const struct {
        const char *what;
        bool olderOutput;
    } cases[] = {
        {"an older output replaced", true},
        {"no output before", false},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        const std::string out = dir.file("out");
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        hosttest::WriteBytes(dir.file("A.ppm"), a.bytes());
        if (c.olderOutput) hosttest::WriteBytes(out + "/A.ppm", older.bytes());
        ASSERT_EQ(symlink((out + "/A.ppm").c_str(), dir.file("B.ppm").c_str()), 0);
        Outcome r = Run(With({dir.file("A.ppm"), dir.file("B.ppm"), "--out-dir", out, "--quiet", "--in-place"}));
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.what;
        uint32_t state = 1;
        Ppm once = a;
        once.pixels = a.Filtered(kernels::kBlast, kernels::kRight, state);
        EXPECT_TRUE(PixelsOf(out + "/A.ppm", a) == once.pixels) << c.what;
        EXPECT_TRUE(PixelsOf(out + "/B.ppm", a) ==
                    once.Filtered(kernels::kBlast, kernels::kRight, state = 1))
            << c.what;
    }
}

/* A baseline TIFF of two pages, `image` on each. */
void WriteTwoPageTiff(const std::string &path, const Ppm &image) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    for (int page = 0; page < 2; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(image.height));
        std::vector<uint8_t> row(image.rowBytes());
        for (int y = 0; y < image.height; ++y) {
            std::copy_n(image.pixels.begin() + std::ptrdiff_t(y * image.rowBytes()), row.size(), row.begin());
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 1);
        }
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
}

TEST_P(Programs, ABatchTellsEachImageAtItsOwnTurn) {
    // Each kind of message an image can give, one image each: a warning
    // found at the end of the file, one told once the page was read (a
    // multi-page TIFF), a file that does not open, one whose rows are cut
    // short, and a good one.
    Ppm image(31, 19, 91);
    const std::string noEnd = dir_.file("A.png"), pages = dir_.file("B.tif"), gif = dir_.file("C.gif"),
                      cut = dir_.file("E.ppm"), good = dir_.file("D.ppm");
    WritePngWithoutEnd(noEnd, image);
    WriteTwoPageTiff(pages, image);
    hosttest::WriteText(gif, "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
    std::vector<uint8_t> cutBytes = image.bytes();
    cutBytes.resize(cutBytes.size() - image.rowBytes() * 5);
    hosttest::WriteBytes(cut, cutBytes);
    hosttest::WriteBytes(good, image.bytes());
    const std::vector<std::string> inputs = {noEnd, pages, gif, cut, good};

    // What each image says alone, with the name of its input before an
    // error that does not name it already, is what the batch says, in the
    // order of the images.
    std::vector<std::string> want;
    for (const std::string &in : inputs) {
        Outcome alone = Run(With({in, dir_.file("alone.ppm")}));
        for (const std::string &line : ErrLines(alone)) {
            ASSERT_EQ(line.rfind(Prefix(), 0), 0u) << line;
            const std::string said = line.substr(Prefix().size());
            const bool named = said.find("'" + in + "'") != std::string::npos;
            want.push_back(Prefix() + (alone.exitCode == 0 || named ? said : in + ": " + said));
        }
    }
    want.push_back(Prefix() + "5 images: 3 written, 0 skipped, 2 failed");
    ASSERT_EQ(want.size(), 5u);
    std::vector<std::string> batch = inputs;
    batch.insert(batch.end(), {"--out-dir", dir_.file("out"), "--format", "ppm"});
    Outcome r = Run(With(batch));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(ErrLines(r), want);

    // On a terminal each image's lines come after the image before it has
    // cleared its progress bar, and a warning at the end of a file after
    // its own bar.
    int exitCode = -1;
    const std::string shown = hosttest::StderrOnTerminal(GetParam().exe, Line(With(batch)), exitCode);
    EXPECT_EQ(exitCode, 1) << shown;
    const std::vector<std::string> order = {"A.png   0% [", want[0], "B.tif   0% [", want[1],
                                            want[2],        want[3], "D.ppm   0% [", want[4]};
    size_t at = 0;
    for (const std::string &part : order) {
        const size_t found = shown.find(part, at);
        ASSERT_NE(found, std::string::npos) << "'" << part << "' after offset " << at << " in: " << shown;
        at = found + part.size();
    }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Programs, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program> &p) { return std::string(p.param.name); });

/* The two programs write the same file for the same command line, --rect
   and --repeat included. */
TEST(BothPrograms, WriteTheSameFile) {
    ScratchDir dir;
    Ppm image(45, 23, 3);
    hosttest::WriteBytes(dir.file("in.ppm"), image.bytes());
    for (const char *method : {"wind", "blast", "stagger"}) {
        for (const char *direction : {"left", "right"}) {
            std::vector<std::string> args = {dir.file("in.ppm"), "",       "--method",  method,     "--direction",
                                             direction,          "--rect", "3,4,20,41", "--repeat", "2"};
            args[1] = dir.file("host.png");
            ASSERT_EQ(hosttest::RunProgram(MVHOST_PATH, With({"apply"}, args)).exitCode, 0);
            args[1] = dir.file("engine.png");
            ASSERT_EQ(hosttest::RunProgram(WINDFX_PATH, args).exitCode, 0);
            EXPECT_TRUE(hosttest::ReadBytes(dir.file("host.png")) == hosttest::ReadBytes(dir.file("engine.png")))
                << method << " " << direction;
        }
    }
}

}  // namespace
