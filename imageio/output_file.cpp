/* Temporary file in the target's folder, then rename over the target. */
#include "imageio/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace imageio {

namespace {

std::string FolderOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* The permissions a new file would get: what the target has when it exists,
   else 0666 less the umask. */
mode_t TargetMode(const std::string &target) {
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return st.st_mode & 07777;
    }
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool ReplacingOutput::open(const std::string &target, std::string &error) {
    discard();
    target_ = target;
    std::string base = BaseOf(target);
    if (base.empty() || base == "." || base == "..") {
        error = "cannot write '" + target + "': not a file name";
        return false;
    }
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot write '" + target + "': it is a folder";
        return false;
    }
    // mkstemp opens with O_CREAT | O_EXCL, so an existing file is never
    // taken over; the dot keeps the file out of plain listings meanwhile.
    std::string pattern = FolderOf(target) + "/." + base + ".tmp-XXXXXX";
    int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        error = "cannot write '" + target + "': " + std::strerror(errno);
        return false;
    }
    tempPath_ = pattern;
    if (fchmod(fd, TargetMode(target)) != 0) {
        error = "cannot write '" + target + "': " + std::strerror(errno);
        close(fd);
        unlink(tempPath_.c_str());
        tempPath_.clear();
        return false;
    }
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        error = "cannot write '" + target + "': " + std::strerror(errno);
        close(fd);
        unlink(tempPath_.c_str());
        tempPath_.clear();
        return false;
    }
    return true;
}

bool ReplacingOutput::commit(std::string &error) {
    if (!stream_) {
        error = "cannot write '" + target_ + "': no file is open";
        return false;
    }
    bool ok = std::fflush(stream_) == 0 && fsync(fileno(stream_)) == 0;
    int savedErrno = errno;
    if (std::fclose(stream_) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    stream_ = nullptr;
    if (ok && rename(tempPath_.c_str(), target_.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        error = "cannot write '" + target_ + "': " + std::strerror(savedErrno);
        unlink(tempPath_.c_str());
        tempPath_.clear();
        return false;
    }
    tempPath_.clear();
    // Make the rename itself durable.
    int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void ReplacingOutput::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

}  // namespace imageio
