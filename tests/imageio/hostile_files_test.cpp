/* Files whose headers claim more than their bytes hold: each is refused or
   fails at the first missing row while the reader holds little more than
   the file, and every message is one line. */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hostile_images.h"
#include "imageio/image_io.h"
#include "test_files.h"

using hosttest::ScratchDir;

namespace {

struct Outcome {
    long peakKilobytes = -1;  // how far the reader's resident memory grew
    bool opened = false;
    std::string error;
};

/* Reads every row of `path` in a child process, so that its peak memory
   is the reader's own. */
Outcome ReadInChild(const std::string &path, const imageio::ReaderOptions &options) {
    int fds[2];
    if (pipe(fds) != 0) return Outcome();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        rusage before;
        getrusage(RUSAGE_SELF, &before);
        std::string error;
        bool opened = false;
        {
            auto reader = imageio::OpenImageReader(path, options, error);
            if (reader) {
                opened = true;
                std::vector<uint8_t> row(reader->shape().rowBytes());
                bool ok = true;
                for (uint32_t y = 0; ok && y < reader->height(); ++y) ok = reader->readRow(row.data());
                if (ok) ok = reader->finish();
                if (!ok) error = reader->error();
            }
        }
        rusage after;
        getrusage(RUSAGE_SELF, &after);
        std::string report =
            std::to_string(after.ru_maxrss - before.ru_maxrss) + " " + (opened ? "1" : "0") + " " + error;
        if (write(fds[1], report.data(), report.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome out;
    long kb = 0;
    int opened = 0, used = 0;
    if (std::sscanf(report.c_str(), "%ld %d %n", &kb, &opened, &used) >= 2) {
        out.peakKilobytes = kb;
        out.opened = opened != 0;
        out.error = report.substr(size_t(used));
    }
    return out;
}

/* How far a reader's memory may grow on one of these files: a few tens of
   megabytes.  Under AddressSanitizer a large block taken but never touched
   still costs its shadow, an eighth of its size, when it is given back. */
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakKilobytes = 160 * 1024;
#else
constexpr long kPeakKilobytes = 40 * 1024;
#endif

struct HostileCase {
    const char *name;
    std::vector<uint8_t> (*make)();
    const char *error;  // a part of the error line
};

std::ostream &operator<<(std::ostream &os, const HostileCase &c) { return os << c.name; }

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, CostsWhatItsBytesHoldAndSaysWhyInOneLine) {
    const HostileCase &c = GetParam();
    ScratchDir dir;
    const std::string path = dir.file(c.name);
    std::vector<uint8_t> bytes = c.make();
    ASSERT_LT(bytes.size(), 4096u);
    hosttest::WriteBytes(path, bytes);
    Outcome out = ReadInChild(path, imageio::ReaderOptions());
    ASSERT_GE(out.peakKilobytes, 0) << "the reading process did not report";
    EXPECT_LT(out.peakKilobytes, kPeakKilobytes) << c.name << ": " << out.error;
    EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
    EXPECT_EQ(out.error.find('\n'), std::string::npos) << out.error;
}

INSTANTIATE_TEST_SUITE_P(
    Claims, HostileFile,
    ::testing::Values(
        HostileCase{"interlaced.png", [] { return hosttest::ClaimingPng(32767, 32767, true); },
                    "more than the file's remaining"},
        HostileCase{"rows.png", [] { return hosttest::ClaimingPng(32767, 32767, false); }, "bad PNG data at row"},
        HostileCase{"wide.png", [] { return hosttest::ClaimingPng(40000, 2, false); },
                    "is 40000x2 pixels; images wider or taller than 32767 are not supported"},
        HostileCase{"huge.ppm", [] { return hosttest::ClaimingPpm(32767, 32767); }, "is truncated"},
        HostileCase{"wide.tif", [] { return hosttest::ClaimingTiff(268435455, 1); },
                    "is 268435455x1 pixels; images wider or taller than 32767 are not supported"},
        HostileCase{"rows.tif", [] { return hosttest::ClaimingTiff(32767, 32767); }, "bad TIFF data at row 0"},
        HostileCase{"progressive.jpg", [] { return hosttest::ClaimingProgressiveJpeg(32767, 32767); },
                    "raise it with --max-memory"},
        HostileCase{"progressive-less.jpg", [] { return hosttest::ClaimingProgressiveJpeg(12000, 12000); },
                    "bad JPEG data"},
        HostileCase{"lossless.webp", [] { return hosttest::ClaimingWebp(16384, 16384, true); },
                    "raise it with --max-memory"},
        HostileCase{"lossy.webp", [] { return hosttest::ClaimingWebp(16383, 16383, false); }, "bad WebP data"}),
    [](const ::testing::TestParamInfo<HostileCase> &param) {
        std::string name = param.param.name;
        for (char &ch : name) {
            if (ch == '.' || ch == '-') ch = '_';
        }
        return name;
    });

/* libtiff names row 0 as the row it failed on, not as 2^32 - 1. */
TEST(HostileTiff, RowErrorsNameTheRowRead) {
    ScratchDir dir;
    const std::string path = dir.file("rows.tif");
    hosttest::WriteBytes(path, hosttest::ClaimingTiff(32767, 32767));
    Outcome out = ReadInChild(path, imageio::ReaderOptions());
    EXPECT_EQ(out.error.find("4294967295"), std::string::npos) << out.error;
}

/* A stream that never ends is read only up to the memory limit. */
TEST(HostilePipe, EndlessTiffAndWebpStopAtTheMemoryLimit) {
    const std::vector<uint8_t> heads[2] = {{'I', 'I', 42, 0, 8, 0, 0, 0},
                                           {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'W', 'E', 'B', 'P'}};
    for (const std::vector<uint8_t> &head : heads) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The writer feeds zeros until the reader closes its end.
        std::thread feeder([&head, fd = fds[1]] {
            signal(SIGPIPE, SIG_IGN);
            std::vector<uint8_t> zeros(65536, 0);
            bool ok = write(fd, head.data(), head.size()) == ssize_t(head.size());
            while (ok) ok = write(fd, zeros.data(), zeros.size()) > 0;
            close(fd);
        });
        imageio::ReaderOptions options;
        options.maxMemory = 8u << 20;
        std::string error;
        std::FILE *fp = fdopen(fds[0], "rb");
        auto reader = imageio::OpenImageReader(fp, "standard input", imageio::FileType::Unknown, options, error);
        EXPECT_EQ(reader, nullptr);
        EXPECT_NE(error.find("needs more than the memory limit of 8 MB"), std::string::npos) << error;
        EXPECT_NE(error.find("--max-memory"), std::string::npos) << error;
        feeder.join();
    }
}

/* A stream whose reads fail with EIO once `good` bytes were read: a disk
   that goes bad in the middle of a file. */
struct FailingDisk {
    std::vector<uint8_t> bytes;
    size_t good;
    size_t at = 0;
};

ssize_t FailingRead(void *cookie, char *buffer, size_t size) {
    FailingDisk *disk = static_cast<FailingDisk *>(cookie);
    if (disk->at >= disk->good) {
        errno = EIO;
        return -1;
    }
    size_t n = std::min(size, disk->good - disk->at);
    std::memcpy(buffer, disk->bytes.data() + disk->at, n);
    disk->at += n;
    return ssize_t(n);
}

/* A read error in the middle of a file is an error of one line naming the
   file, in every format, never a short image taken for a whole one. */
TEST(ReadError, MidFileIsOneLineInEveryFormat) {
    ScratchDir dir;
    const imageio::ImageShape shape{96, 64, 3};
    const std::vector<uint8_t> pixels = hosttest::TestPixels(shape.width, shape.height, 3, 5);
    for (const char *name : {"in.png", "in.jpg", "in.tif", "in.webp", "in.ppm"}) {
        const std::string path = dir.file(name);
        std::FILE *fp = std::fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        std::string error;
        auto writer = imageio::OpenImageWriter(fp, path, imageio::FileTypeFromName(path), shape, error);
        ASSERT_NE(writer, nullptr) << error;
        for (uint32_t y = 0; y < shape.height; ++y) ASSERT_TRUE(writer->writeRow(pixels.data() + y * shape.rowBytes()));
        ASSERT_TRUE(writer->finish()) << writer->error();
        std::fclose(fp);

        FailingDisk disk{hosttest::ReadBytes(path), 0};
        disk.good = disk.bytes.size() / 2;
        cookie_io_functions_t functions = {FailingRead, nullptr, nullptr, nullptr};
        std::FILE *in = fopencookie(&disk, "rb", functions);
        ASSERT_NE(in, nullptr);
        auto reader = imageio::OpenImageReader(in, name, imageio::FileType::Unknown, imageio::ReaderOptions(), error);
        if (reader) {
            std::vector<uint8_t> row(reader->shape().rowBytes());
            bool ok = true;
            for (uint32_t y = 0; ok && y < reader->height(); ++y) ok = reader->readRow(row.data());
            if (ok) ok = reader->finish();
            EXPECT_FALSE(ok) << name << ": a file cut by a read error was read whole";
            error = reader->error();
        }
        EXPECT_NE(error.find(name), std::string::npos) << name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

}  // namespace
