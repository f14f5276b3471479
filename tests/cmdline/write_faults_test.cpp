/*
 * Writes failed on purpose, for every output format and option, through
 * both programs.  Each output is first written whole, to learn its size;
 * then the run is repeated with its writes made to fail at the first byte,
 * at the second, half-way and at the last byte (the process's file size
 * limit makes the write that crosses it short and the next one fail with
 * EFBIG, as a disk that fills does), and, as root, on a file system too
 * small for the file (ENOSPC).  Every run must end with exit 1 and one line
 * naming the output, keep the existing output as it was, and leave nothing
 * else in the folder.  A preloaded library (write_fault_shim.c) then fails
 * each other call a write goes through, one at a time: a write with EIO,
 * the sync, the close, the link into place, the rename over the old output,
 * and the same on the named temporary file used where a file system has no
 * unnamed files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "both_programs.h"
#include "program_run.h"
#include "small_file_system.h"
#include "test_files.h"

namespace {

using hosttest::Outcome;
using hosttest::Program;
using hosttest::ScratchDir;
using hosttest::SmallFileSystem;

/* What the existing output holds before each run. */
const std::vector<uint8_t> kOldOutput = {'o', 'l', 'd', '\n'};

/* A noisy image of a little over a megabyte, so that most outputs take
   more than one write of the output's stream buffer. */
constexpr uint32_t kWidth = 700, kHeight = 540;

std::vector<uint8_t> Netpbm(int channels) {
    std::string header =
        std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    std::vector<uint8_t> pixels = hosttest::TestPixels(kWidth, kHeight, channels, 5);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

struct OutputCase {
    const char *name;
    const char *out;  // the output's file name, or "-" for the standard output
    std::vector<std::string> options;
    int channels = 3;  // of the input
    /* What the message names, when not the output: the file that fails
       first. */
    const char *failing = nullptr;
};

const OutputCase kOutputs[] = {
    {"png", "out.png", {}},
    {"png_stored", "out.png", {"--png-level", "0"}},
    {"jpeg", "out.jpg", {"--quality", "97"}},
    {"jpeg_444", "out.jpg", {"--subsampling", "444"}},
    {"tiff_deflate", "out.tif", {"--tiff-compression", "deflate"}},
    {"tiff_lzw", "out.tif", {"--tiff-compression", "lzw"}},
    {"tiff_none", "out.tif", {"--tiff-compression", "none"}},
    {"tiff_jpeg", "out.tif", {"--tiff-compression", "jpeg"}},
    {"webp_lossless", "out.webp", {}},
    {"webp_lossy", "out.webp", {"--quality", "80"}},
    {"ppm", "out.ppm", {}},
    {"pgm", "out.pgm", {}, 1},
    {"pnm", "out.pnm", {}},
    {"repeated", "out.png", {"--repeat", "2"}, 3, "scratch file"},
    {"stdout_png", "-", {"--format", "png"}},
    {"stdout_tiff", "-", {"--format", "tiff", "--tiff-compression", "none"}},
};

/* One way of making the output's writes fail: a file size limit in bytes,
   or (limit < 0) a file system of `tmpfsBytes`. */
struct Fault {
    std::string what;
    long long limit = -1;
    long long tmpfsBytes = 0;
};

class WriteFaults : public ::testing::TestWithParam<std::tuple<Program, OutputCase>> {
protected:
    const Program &program() const { return std::get<0>(GetParam()); }
    const OutputCase &output() const { return std::get<1>(GetParam()); }

    /* The program on `in` into `folder`, its writes limited to `limit`
       bytes a file (none when negative). */
    Outcome Run(const std::string &in, const std::string &folder, long long limit,
                const std::vector<std::string> &env = {}) {
        std::vector<std::string> args = program().lead;
        const bool toStdout = std::string(output().out) == "-";
        args.insert(args.end(), {in, toStdout ? "-" : folder + "/" + output().out});
        args.insert(args.end(), output().options.begin(), output().options.end());
        args.insert(args.end(), {"--method", "wind", "--direction", "left", "--quiet"});
        const std::string outPath = toStdout ? folder + "/stdout" : "/dev/null";
        const std::string config = settings_.path();
        // The messages come through a pipe, which the size limit does not
        // touch.
        int messages[2];
        if (pipe(messages) != 0) return Outcome();
        const pid_t pid = fork();
        if (pid == 0) {
            int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int i = open("/dev/null", O_RDONLY);
            dup2(i, 0);
            dup2(o, 1);
            dup2(messages[1], 2);
            close(messages[0]);
            if (limit >= 0) {
                struct rlimit fsize = {rlim_t(limit), rlim_t(limit)};
                setrlimit(RLIMIT_FSIZE, &fsize);
            }
            std::vector<std::string> all = {"XDG_CONFIG_HOME=" + config, "TMPDIR=" + folder};
            all.insert(all.end(), env.begin(), env.end());
            hosttest::ExecProgram(program().exe, args, all);
        }
        close(messages[1]);
        Outcome r;
        char buffer[4096];
        ssize_t n;
        while ((n = read(messages[0], buffer, sizeof buffer)) > 0) r.err.append(buffer, size_t(n));
        close(messages[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return r;
    }

    void Expect(const Fault &fault, const Outcome &r, const std::string &folder) {
        SCOPED_TRACE(fault.what);
        const bool toStdout = std::string(output().out) == "-";
        const std::string named = output().failing ? output().failing
                                  : toStdout       ? "standard output"
                                                   : "'" + folder + "/" + output().out + "'";
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind(std::string(program().name) + ": cannot write ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        if (toStdout) {
            EXPECT_EQ(ScratchDir::ListNames(folder), (std::set<std::string>{"in.pnm", "stdout"}));
        } else {
            EXPECT_EQ(hosttest::ReadBytes(folder + "/" + output().out), kOldOutput);
            std::set<std::string> kept = {output().out};
            if (hosttest::Exists(folder + "/in.pnm")) kept.insert("in.pnm");
            EXPECT_EQ(ScratchDir::ListNames(folder), kept);
        }
    }

    void Prepare(const std::string &folder) {
        hosttest::WriteBytes(folder + "/in.pnm", Netpbm(output().channels));
        if (std::string(output().out) != "-") hosttest::WriteBytes(folder + "/" + output().out, kOldOutput);
    }

    ScratchDir dir_;
    ScratchDir settings_;  // the programs' settings folder
};

TEST_P(WriteFaults, EveryFailedWriteIsOneLineAndKeepsTheOutput) {
    const std::string folder = dir_.path();
    const std::string in = folder + "/in.pnm";
    Prepare(folder);
    Outcome whole = Run(in, folder, -1);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::string written = std::string(output().out) == "-" ? "stdout" : output().out;
    const long long size = (long long)hosttest::ReadBytes(folder + "/" + written).size();
    ASSERT_GT(size, 2);

    std::vector<Fault> faults = {
        {"no byte may be written", 0},
        {"one byte may be written", 1},
        {"half the file may be written", size / 2},
        {"all but the last byte may be written", size - 1},
    };
    for (const Fault &fault : faults) {
        Prepare(folder);
        Expect(fault, Run(in, folder, fault.limit), folder);
    }

    // Room for the input, the old output and half of the new one (tmpfs
    // counts whole pages).
    const std::string small = dir_.file("small");
    SmallFileSystem fs(small, (long long)hosttest::ReadBytes(in).size() + 2 * 4096 + size / 2);
    if (!fs.mounted()) GTEST_SKIP() << "no small file system could be mounted here";
    Prepare(small);
    Expect({"the file system fills"}, Run(small + "/in.pnm", small, -1), small);
}

/* The program's settings for a preloaded library: a sanitizer runtime
   that is not first in the list is told not to mind. */
std::vector<std::string> Preloaded(const std::string &folder, const std::string &faults) {
    const char *asan = std::getenv("ASAN_OPTIONS");
    std::string options = std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    return {"LD_PRELOAD=" WRITE_FAULT_SHIM, "WRITE_FAULT_DIR=" + folder, "WRITE_FAULT=" + faults,
            "ASAN_OPTIONS=" + options};
}

/* The calls that put a file in place are the same for every format: a few
   formats stand for all. */
class CommitFaults : public WriteFaults {};

const OutputCase kCommitOutputs[] = {
    {"png", "out.png", {}},
    {"tiff_none", "out.tif", {"--tiff-compression", "none"}},
    {"webp_lossy", "out.webp", {"--quality", "80"}},
    {"ppm", "out.ppm", {}},
};

TEST_P(CommitFaults, EveryFailedCallIsOneLineAndKeepsTheOutput) {
    // The input lies outside the folder whose calls fail.
    const std::string in = dir_.file("in.pnm"), folder = dir_.file("out");
    mkdir(folder.c_str(), 0700);
    hosttest::WriteBytes(in, Netpbm(output().channels));
    const struct {
        const char *what;
        const char *faults;
        bool fails;
    } cases[] = {
        {"the first write fails", "write:1:EIO", true},
        {"the sync fails", "fsync:1:EIO", true},
        {"the close fails", "close:1:EIO", true},
        {"the link into place fails", "linkat:1:EIO", true},
        {"the rename over the old output fails", "rename:1:EXDEV", true},
        {"no unnamed files: a named temporary file", "tmpfile:1:EOPNOTSUPP", false},
        {"a named temporary file, a write fails", "tmpfile:1:EOPNOTSUPP,write:1:ENOSPC", true},
        {"a named temporary file, the sync fails", "tmpfile:1:EOPNOTSUPP,fsync:1:EIO", true},
        {"a named temporary file, the close fails", "tmpfile:1:EOPNOTSUPP,close:1:EIO", true},
        {"a named temporary file, the rename fails", "tmpfile:1:EOPNOTSUPP,rename:1:EIO", true},
    };
    hosttest::WriteBytes(folder + "/" + output().out, kOldOutput);
    ASSERT_EQ(Run(in, folder, -1).exitCode, 0);
    const std::vector<uint8_t> good = hosttest::ReadBytes(folder + "/" + output().out);
    for (const auto &c : cases) {
        hosttest::WriteBytes(folder + "/" + output().out, kOldOutput);
        Outcome r = Run(in, folder, -1, Preloaded(folder, c.faults));
        if (c.fails) {
            Expect({c.what}, r, folder);
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        EXPECT_EQ(hosttest::ReadBytes(folder + "/" + output().out), good) << c.what;
        EXPECT_EQ(ScratchDir::ListNames(folder), (std::set<std::string>{output().out})) << c.what;
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Program, OutputCase>> &p) {
    return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
}

INSTANTIATE_TEST_SUITE_P(EveryOutput, WriteFaults,
                         ::testing::Combine(::testing::ValuesIn(hosttest::kPrograms), ::testing::ValuesIn(kOutputs)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(SomeOutputs, CommitFaults,
                         ::testing::Combine(::testing::ValuesIn(hosttest::kPrograms),
                                            ::testing::ValuesIn(kCommitOutputs)),
                         CaseName);

}  // namespace
