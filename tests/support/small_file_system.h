/* A file system of a given size made for a test: tmpfs, mounted as root
   only; where it cannot be mounted, mounted() says so and the test skips. */
#ifndef TESTS_SUPPORT_SMALL_FILE_SYSTEM_H
#define TESTS_SUPPORT_SMALL_FILE_SYSTEM_H

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace hosttest {

class SmallFileSystem {
public:
    SmallFileSystem(const std::string &at, long long bytes) : at_(at) {
        mkdir(at.c_str(), 0700);
        const std::string size = "size=" + std::to_string(bytes);
        mounted_ = geteuid() == 0 && mount("windq7-test", at.c_str(), "tmpfs", 0, size.c_str()) == 0;
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    ~SmallFileSystem() {
        if (mounted_) umount(at_.c_str());
        rmdir(at_.c_str());
    }
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

}  // namespace hosttest

#endif
