/*
 * Disk and system faults, through both programs: a full device as OUT, a
 * file system too small for the output, and the output folder removed while
 * a run writes into it.  Each ends with exit 1 and one line, leaves nothing
 * behind, keeps the input, and in a batch keeps the images finished before
 * the fault.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "both_programs.h"
#include "output_in_progress.h"
#include "program_run.h"
#include "small_file_system.h"
#include "test_files.h"

namespace {

using hosttest::Child;
using hosttest::kPrograms;
using hosttest::Outcome;
using hosttest::Program;
using hosttest::ScratchDir;
using hosttest::SmallFileSystem;

std::vector<uint8_t> PpmBytes(int width, int height, uint32_t seed) {
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    std::vector<uint8_t> pixels = hosttest::TestPixels(uint32_t(width), uint32_t(height), 3, seed);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

size_t Lines(const std::string &text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

class Faults : public ::testing::TestWithParam<Program> {
protected:
    Outcome Run(std::vector<std::string> args) {
        std::vector<std::string> all = GetParam().lead;
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--method", "blast", "--direction", "right", "--quiet"});
        return hosttest::RunProgram(GetParam().exe, all);
    }
    std::string Prefix() const { return std::string(GetParam().name) + ": "; }

    ScratchDir dir_;
};

TEST_P(Faults, AFullDeviceAsOutIsOneLineAndStaysADevice) {
    hosttest::WriteBytes(dir_.file("in.ppm"), PpmBytes(64, 48, 3));
    // As root a node of the full device is made for the test, so that the
    // system's own is never at risk; others use /dev/full, which they
    // could not replace anyway.
    std::string full = "/dev/full";
    if (geteuid() == 0) {
        full = dir_.file("full.ppm");
        ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    }
    Outcome r = Run({dir_.file("in.ppm"), full});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind(Prefix() + "cannot write '" + full + "'", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(hosttest::ReadBytes(dir_.file("in.ppm")), PpmBytes(64, 48, 3));
}

TEST_P(Faults, AFullFileSystemKeepsTheImagesFinishedBeforeIt) {
    const std::string out = dir_.file("small");
    SmallFileSystem fs(out, 64 * 1024);
    if (!fs.mounted()) GTEST_SKIP() << "no small file system could be mounted here";
    // The first image fits; the second (120 KB) cannot; the third would.
    hosttest::WriteBytes(dir_.file("a.ppm"), PpmBytes(16, 16, 1));
    hosttest::WriteBytes(dir_.file("b.ppm"), PpmBytes(200, 200, 2));
    hosttest::WriteBytes(dir_.file("c.ppm"), PpmBytes(16, 16, 3));
    Outcome r = Run({dir_.file("a.ppm"), dir_.file("b.ppm"), dir_.file("c.ppm"), "--out-dir", out});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("b.ppm"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(ScratchDir::ListNames(out), (std::set<std::string>{"a.ppm", "c.ppm"}));
    EXPECT_EQ(hosttest::ReadBytes(dir_.file("b.ppm")), PpmBytes(200, 200, 2));
}

TEST_P(Faults, TheOutputFolderRemovedMidRunIsOneLineAndLeavesNothing) {
    // The input comes through a FIFO: half of it, then the output folder
    // goes while the run holds its temporary file there, then the rest.
    const std::vector<uint8_t> bytes = PpmBytes(64, 64, 9);
    const std::string fifo = dir_.file("in.ppm"), out = dir_.file("out");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    mkdir(out.c_str(), 0700);
    std::vector<std::string> args = GetParam().lead;
    args.insert(args.end(), {fifo, out + "/image.ppm", "--method", "wind", "--direction", "left", "--quiet"});
    // Opened for reading and writing before the program starts: the
    // program, which opens its input without waiting, always finds a
    // writer, however the two are scheduled.
    int fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Child child = hosttest::StartProgram(GetParam().exe, args);
    const size_t half = bytes.size() / 2;
    ASSERT_EQ(write(fd, bytes.data(), half), ssize_t(half));
    // Waits for the temporary file, then takes the folder away with it.
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {
        seen = hosttest::WritesInto(child.pid, out);
        if (!seen) usleep(10000);
    }
    EXPECT_TRUE(seen) << "no temporary file appeared";
    for (const std::string &name : ScratchDir::ListNames(out)) unlink((out + "/" + name).c_str());
    ASSERT_EQ(rmdir(out.c_str()), 0);
    ASSERT_EQ(write(fd, bytes.data() + half, bytes.size() - half), ssize_t(bytes.size() - half));
    close(fd);
    Outcome r = hosttest::WaitProgram(child);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind(Prefix() + "cannot write '" + out + "/image.ppm'", 0), 0u) << r.err;
    EXPECT_FALSE(hosttest::Exists(out));
    EXPECT_EQ(ScratchDir::ListNames(dir_.path()), (std::set<std::string>{"in.ppm"}));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Faults, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program> &p) { return std::string(p.param.name); });

}  // namespace
