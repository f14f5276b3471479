/* Where an output goes: through symbolic links to the file they name, into
   a device or FIFO directly, never replacing what is not a regular file,
   and under names as long as the file system allows. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "imageio/output_file.h"
#include "test_files.h"

using hosttest::ScratchDir;

namespace {

/* Writes `text` to `target` through a ReplacingOutput; the error, or "". */
std::string Put(const std::string &target, const std::string &text) {
    imageio::ReplacingOutput out;
    std::string error;
    if (!out.open(target, error)) return error;
    if (std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size()) return "short write";
    if (!out.commit(error)) return error;
    return std::string();
}

std::string ReadText(const std::string &path) {
    std::vector<uint8_t> bytes = hosttest::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool IsLink(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(OutputTargets, ASymbolicLinkIsWrittenThroughAndStays) {
    ScratchDir dir;
    mkdir(dir.file("real").c_str(), 0700);
    hosttest::WriteText(dir.file("real/image.png"), "old");
    // Relative, absolute, and a chain of two links.
    ASSERT_EQ(symlink("real/image.png", dir.file("relative.png").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("real/image.png").c_str(), dir.file("absolute.png").c_str()), 0);
    ASSERT_EQ(symlink("relative.png", dir.file("chain.png").c_str()), 0);
    for (const char *link : {"relative.png", "absolute.png", "chain.png"}) {
        ASSERT_EQ(Put(dir.file(link), link), "") << link;
        EXPECT_TRUE(IsLink(dir.file(link))) << link;
        EXPECT_EQ(ReadText(dir.file("real/image.png")), link);
    }
    // The temporary files lay beside the file written, and are gone.
    EXPECT_EQ(ScratchDir::ListNames(dir.file("real")), (std::set<std::string>{"image.png"}));
    // A link to a file not there yet makes that file.
    ASSERT_EQ(symlink("real/new.png", dir.file("dangling.png").c_str()), 0);
    ASSERT_EQ(Put(dir.file("dangling.png"), "new"), "");
    EXPECT_TRUE(IsLink(dir.file("dangling.png")));
    EXPECT_EQ(ReadText(dir.file("real/new.png")), "new");
    // A loop is an error, and nothing is made.
    ASSERT_EQ(symlink("loop-b.png", dir.file("loop-a.png").c_str()), 0);
    ASSERT_EQ(symlink("loop-a.png", dir.file("loop-b.png").c_str()), 0);
    EXPECT_NE(Put(dir.file("loop-a.png"), "x").find("cannot write"), std::string::npos);
    EXPECT_TRUE(IsLink(dir.file("loop-a.png")));
}

TEST(OutputTargets, AFifoIsWrittenDirectlyWhenSomeoneReadsIt) {
    ScratchDir dir;
    const std::string fifo = dir.file("out.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody reads: refused at once, not waited for.
    EXPECT_EQ(Put(fifo, "x"), "cannot write '" + fifo + "': nothing reads from the FIFO");
    std::string got;
    std::thread reader([&] {
        int fd = open(fifo.c_str(), O_RDONLY);
        char buffer[64];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
        if (fd >= 0) close(fd);
    });
    // The reader's open may come a moment later; try until it is there.
    std::string error;
    for (int i = 0; i < 500; ++i) {
        error = Put(fifo, "through the fifo");
        if (error.empty()) break;
        usleep(2000);
    }
    reader.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(got, "through the fifo");
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ScratchDir::ListNames(dir.path()), (std::set<std::string>{"out.png"}));
}

TEST(OutputTargets, DevicesAreWrittenOrRefusedNeverReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
    ScratchDir dir;
    // A node of the null device and one of a disk, made for the test (the
    // system's own are never put at risk).
    const std::string null = dir.file("null.png"), disk = dir.file("disk.png");
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(disk.c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
    EXPECT_EQ(Put(null, "gone"), "");
    EXPECT_EQ(Put(disk, "x"), "cannot write '" + disk + "': it is a block device; an image is not written to a disk");
    struct stat st;
    ASSERT_EQ(lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(lstat(disk.c_str(), &st), 0);
    EXPECT_TRUE(S_ISBLK(st.st_mode));
    EXPECT_EQ(ScratchDir::ListNames(dir.path()), (std::set<std::string>{"null.png", "disk.png"}));
}

TEST(OutputTargets, NamesUpToTheFileSystemsLimitWork) {
    ScratchDir dir;
    const long longest = pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 20);
    for (long length : {longest - 12, longest - 1, longest}) {
        const std::string name = std::string(size_t(length) - 4, 'n') + ".png";
        ASSERT_EQ(Put(dir.file(name), "long"), "") << length;
        EXPECT_EQ(ReadText(dir.file(name)), "long");
        EXPECT_EQ(ScratchDir::ListNames(dir.path()).count(name), 1u);
        unlink(dir.file(name).c_str());
    }
    EXPECT_TRUE(ScratchDir::ListNames(dir.path()).empty());
}

}  // namespace
