/*
 * A cancel signal that comes while a reader is inside one long step of its
 * image library (an interlaced PNG decoded whole, a progressive JPEG of
 * many scans, a WebP picture, a TIFF plane stored in one strip) ends the
 * run soon, in both programs: exit 130 with "cancelled", an existing output
 * as it was, nothing new in its folder.
 *
 * "Soon" is told in processor time, which a loaded machine does not
 * stretch as it stretches the clock: what the program spends after the
 * signal must be a small part of what the step costs whole, measured here
 * with the same reader.  A program that saw the signal only once the step
 * was over would spend most of the step after it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "both_programs.h"
#include "hostile_images.h"
#include "program_run.h"
#include "slow_images.h"
#include "test_files.h"

namespace {

using hosttest::kPrograms;
using hosttest::Program;
using hosttest::ScratchDir;

/* A kind of file and where in it the program is inside the long step: the
   step runs while the input's file position is from `from` to before `to`,
   both worked out from the file. */
struct LongStep {
    const char *name;                         // the input's file name
    std::function<bool(const std::string &)> write;  // the file to a path
    std::function<void(const std::string &, off_t &from, off_t &to)> span;
};

std::ostream &operator<<(std::ostream &os, const LongStep &s) { return os << s.name; }

off_t SizeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

/* Read whole, then decoded: the step runs once the position is at the end. */
void AtTheEnd(const std::string &path, off_t &from, off_t &to) {
    from = SizeOf(path);
    to = from + 1;
}

/* Read as it is decoded: a quarter of the file read is a quarter of the
   step done. */
void PastAQuarter(const std::string &path, off_t &from, off_t &to) {
    from = SizeOf(path) / 4;
    to = SizeOf(path) + 1;
}

/* A TIFF's first strip is read from the file whole, then decoded: the step
   runs from its end until the next strip is read.  The directory, read at
   the open, lies beyond both. */
void AfterTheFirstStrip(const std::string &path, off_t &from, off_t &to) {
    from = to = 0;
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return;
    uint64_t *offsets = nullptr, *counts = nullptr;
    if (TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) &&
        TIFFNumberOfStrips(tif) >= 2) {
        from = off_t(offsets[0] + counts[0]);
        to = off_t(offsets[1] + counts[1]);
    }
    TIFFClose(tif);
}

/* Writes what `make` builds to the path. */
std::function<bool(const std::string &)> Bytes(std::vector<uint8_t> (*make)()) {
    return [make](const std::string &path) {
        const std::vector<uint8_t> bytes = make();
        hosttest::WriteBytes(path, bytes);
        return !bytes.empty();
    };
}

/* The file position of `pid`'s descriptor open on `path`, or -1. */
off_t InputPosition(pid_t pid, const std::string &path) {
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int fd = 0; fd < 64; ++fd) {
        char link[PATH_MAX];
        const ssize_t n = readlink((proc + "/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
        if (n <= 0 || std::string(link, size_t(n)) != path) continue;
        std::ifstream info(proc + "/fdinfo/" + std::to_string(fd));
        std::string key;
        long long pos = -1;
        if (info >> key >> pos && key == "pos:") return off_t(pos);
    }
    return -1;
}

/* The user and system time `pid` has taken so far, from its entry under
   /proc (an ended child not yet waited for still has it). */
double CpuSecondsSoFar(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // After the name in parentheses: state, then fields 4 to 13, then the
    // user and system time in clock ticks.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 3; i <= 13; ++i) fields >> skip;
    long long user = 0, system = 0;
    fields >> user >> system;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

/* The environment for the programs: under AddressSanitizer, no leak check
   at exit.  That check is the sanitizer's own work, growing with the memory
   the decode took, and would count as time after the signal; the other
   signal tests run the same paths with it. */
std::vector<std::string> WithoutLeakCheck() {
    const char *options = std::getenv("ASAN_OPTIONS");
    return {"ASAN_OPTIONS=" + (options && *options ? std::string(options) + ":" : std::string()) + "detect_leaks=0"};
}

class LongDecode : public ::testing::TestWithParam<LongStep> {};

TEST_P(LongDecode, ASignalInsideItEndsTheRunSoonInBothPrograms) {
    const LongStep &step = GetParam();
    ScratchDir dir;
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    const std::string in = std::string(real) + "/" + step.name;
    ASSERT_TRUE(step.write(in));
    off_t from = 0, to = 0;
    step.span(in, from, to);
    ASSERT_LT(from, to);
    const double whole = hosttest::ReaderStepSeconds(in);
    ASSERT_GT(whole, 0) << "the file does not read";

    for (const Program &program : kPrograms) {
        for (bool existing : {true, false}) {
            SCOPED_TRACE(std::string(program.name) + (existing ? ", replacing an output" : ", a new output"));
            ScratchDir outDir;
            const std::string out = outDir.file("out.png");
            if (existing) hosttest::WriteBytes(out, {'o', 'l', 'd', '\n'});
            const std::set<std::string> before = outDir.names();
            std::vector<std::string> args = program.lead;
            args.insert(args.end(), {in, out, "--method", "wind", "--direction", "left"});
            hosttest::Child child = hosttest::StartProgram(program.exe, args, WithoutLeakCheck());

            // Wait until the program is inside the step and has spent a
            // quarter of what the step costs, then signal once.  (A file
            // read whole at the start tells by its position only that the
            // step may have begun.)
            bool inside = false;
            for (int tries = 0; tries < 60000 && !inside; ++tries) {
                const off_t at = InputPosition(child.pid, in);
                inside = at >= from && at < to && CpuSecondsSoFar(child.pid) >= whole / 4;
                if (!inside && waitpid(child.pid, nullptr, WNOHANG) == child.pid) break;
                if (!inside) usleep(500);
            }
            ASSERT_TRUE(inside) << "the program never came to the step: " << child.errSoFar();
            kill(child.pid, SIGTERM);
            const double atSignal = CpuSecondsSoFar(child.pid);

            hosttest::Outcome r;
            int signalled = -1;
            struct rusage usage = {};
            const bool ended = hosttest::WaitProgramFor(child, 60000, r, &signalled, &usage);
            if (!ended) {
                kill(child.pid, SIGKILL);
                r = hosttest::WaitProgram(child);
            }
            ASSERT_TRUE(ended) << "still running a minute after the signal";
            EXPECT_EQ(signalled, 0);
            EXPECT_EQ(r.exitCode, 130) << r.err;
            EXPECT_EQ(r.err, std::string(program.name) + ": cancelled\n");
            EXPECT_EQ(outDir.names(), before);
            if (existing) {
                EXPECT_EQ(hosttest::ReadBytes(out), std::vector<uint8_t>({'o', 'l', 'd', '\n'}));
            }
            const double after = hosttest::CpuSeconds(usage) - atSignal;
            EXPECT_LT(after, whole / 3) << after << " s of processor time after the signal; the step costs " << whole
                                        << " s whole";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, LongDecode,
    ::testing::Values(
        LongStep{"interlaced.png", Bytes([] { return hosttest::InterlacedPng(6000); }), PastAQuarter},
        LongStep{"many-scans.jpg", Bytes([] { return hosttest::ScanBombJpeg(1536, 300); }), PastAQuarter},
        LongStep{"noisy.webp", Bytes([] { return hosttest::NoisyWebp(3000); }), AtTheEnd},
        LongStep{"planes.tif",
                 [](const std::string &path) {
                     // LZMA: a long decode for the memory it takes.
                     return hosttest::WriteOneStripTiff(path, 2500, COMPRESSION_LZMA, hosttest::TiffStrip::kPlanes);
                 },
                 AfterTheFirstStrip}),
    [](const ::testing::TestParamInfo<LongStep> &param) {
        std::string name = param.param.name;
        for (char &ch : name) {
            if (ch == '.' || ch == '-') ch = '_';
        }
        return name;
    });

}  // namespace
