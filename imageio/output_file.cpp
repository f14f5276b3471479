/* Temporary file in the target's folder, then rename over the target. */
#include "imageio/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>

namespace imageio {

namespace {

/* The temporary file's stream buffer: every write to the file is this
   large, save the last. */
constexpr size_t kStreamBufferBytes = 1 << 20;
/* The kernel is asked to start writing the file to disk each time this much
   more was written. */
constexpr size_t kWritebackBytes = 4 << 20;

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

/* Where `path` leads through its symbolic links, the last of which may
   name a file that does not exist yet; false with errno set for a loop
   (ELOOP) or a link that cannot be read. */
bool FollowLinks(const std::string &path, std::string &out) {
    out = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string link(size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = readlink(out.c_str(), &link[0], link.size());
        if (n < 0) return false;
        link.resize(size_t(n));
        // A relative link is read from the folder that holds it.
        out = link[0] == '/' || out.find('/') == std::string::npos ? link : FolderOf(out) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

/* The temporary file's pattern beside `path`: ".NAME.tmp-XXXXXX", with
   NAME cut so that the whole fits the folder's longest name. */
std::string TempPattern(const std::string &path) {
    const std::string folder = FolderOf(path);
    const std::string base = BaseOf(path);
    long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0) longest = 255;
    const size_t frame = std::strlen(".") + std::strlen(".tmp-XXXXXX");
    const size_t keep = size_t(longest) > frame ? std::min(base.size(), size_t(longest) - frame) : 0;
    return folder + "/." + base.substr(0, keep) + ".tmp-XXXXXX";
}

/* The unnamed file `fd` given the name `path`, never replacing a file
   there; errno's code, or 0.  Through /proc, as any user may; where /proc
   is missing, by the descriptor itself, which needs a privilege. */
int LinkDescriptor(int fd, const std::string &path) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int failure = errno;
    if (failure != ENOENT || access("/proc/self/fd", F_OK) == 0) return failure;
    return linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

}  // namespace

bool ReplacingOutput::open(const std::string &target, std::string &error) {
    discard();
    shown_ = "'" + target + "'";
    std::string base = BaseOf(target);
    if (base.empty() || base == "." || base == "..") {
        error = cannotWrite("not a file name");
        return false;
    }
    if (!FollowLinks(target, written_)) {
        error = cannotWrite(std::strerror(errno));
        return false;
    }
    struct stat st;
    if (stat(written_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            error = cannotWrite("it is a folder");
            return false;
        }
        return openDirect(written_, st, error);
    }
    // An unnamed file in the target's folder, where the file system has
    // them: it has no name to leave behind until it is complete.  Elsewhere
    // mkstemp's named one (O_CREAT | O_EXCL, so an existing file is never
    // taken over; the dot keeps it out of plain listings meanwhile).
    int fd = ::open(FolderOf(written_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string pattern = TempPattern(written_);
        fd = mkstemp(&pattern[0]);
        if (fd < 0) {
            error = cannotWrite(std::strerror(errno));
            return false;
        }
        tempPath_ = pattern;
    }
    if (fchmod(fd, TargetMode(written_)) != 0 || !openStream(fd)) {
        error = cannotWrite(std::strerror(errno));
        close(fd);
        if (!tempPath_.empty()) unlink(tempPath_.c_str());
        tempPath_.clear();
        return false;
    }
    return true;
}

/* The stream on `fd`, through the functions below; false with errno set
   when it cannot be made. */
bool ReplacingOutput::openStream(int fd) {
    temporary_ = TemporaryFile{fd, !direct_, 0, 0};
    cookie_io_functions_t functions = {};
    functions.write = writeTemporary;
    functions.seek = seekTemporary;
    functions.close = closeTemporary;
    stream_ = fopencookie(&temporary_, "wb", functions);
    if (!stream_) return false;
    if (!buffer_) buffer_.reset(new (std::nothrow) char[kStreamBufferBytes]);
    // Without the buffer the stream still works, a few kilobytes at a time.
    if (buffer_) setvbuf(stream_, buffer_.get(), _IOFBF, kStreamBufferBytes);
    return true;
}

ssize_t ReplacingOutput::writeTemporary(void *file, const char *bytes, size_t size) {
    TemporaryFile &temporary = *static_cast<TemporaryFile *>(file);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(temporary.fd, bytes + done, size - done);
        if (n <= 0) {
            // Kept, whatever the writer above makes of it; the stream
            // reports it too, with errno as write() left it.  EINTR is no
            // reason to try again: the program is being stopped.
            if (n == 0) errno = EIO;
            if (temporary.error == 0) temporary.error = errno;
            return ssize_t(done);
        }
        done += size_t(n);
    }
    temporary.sinceWriteback += done;
    if (temporary.writeback && temporary.sinceWriteback >= kWritebackBytes) {
        // Only a request to begin: the bytes are on disk once sync() says
        // so, and a file system that cannot do this is simply synced later.
        sync_file_range(temporary.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        temporary.sinceWriteback = 0;
    }
    return ssize_t(done);
}

int ReplacingOutput::seekTemporary(void *file, off64_t *offset, int whence) {
    TemporaryFile &temporary = *static_cast<TemporaryFile *>(file);
    const off64_t at = lseek64(temporary.fd, *offset, whence);
    if (at < 0) {
        // A FIFO or a device cannot seek, which a writer asks to learn; any
        // other failed seek leaves the bytes in the wrong place.
        if (errno != ESPIPE && temporary.error == 0) temporary.error = errno;
        return -1;
    }
    *offset = at;
    return 0;
}

int ReplacingOutput::closeTemporary(void *file) {
    TemporaryFile &temporary = *static_cast<TemporaryFile *>(file);
    const int rc = ::close(temporary.fd);
    temporary.fd = -1;
    return rc;
}

/* A target that is not a regular file is written where it is, or refused;
   it is never replaced by a file. */
bool ReplacingOutput::openDirect(const std::string &path, const struct stat &st, std::string &error) {
    const char *refusal = S_ISBLK(st.st_mode)    ? "it is a block device; an image is not written to a disk"
                          : S_ISSOCK(st.st_mode) ? "it is a socket"
                          : !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode) ? "it is not a regular file"
                                                                          : nullptr;
    if (refusal) {
        error = cannotWrite(refusal);
        return false;
    }
    // Without waiting: a FIFO nobody reads fails at once (ENXIO).
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = cannotWrite(errno == ENXIO && S_ISFIFO(st.st_mode) ? "nothing reads from the FIFO"
                                                                   : std::strerror(errno));
        return false;
    }
    if (isatty(fd)) {
        close(fd);
        error = cannotWrite("it is a terminal");
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    direct_ = true;
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !openStream(fd)) {
        error = cannotWrite(std::strerror(errno));
        close(fd);
        direct_ = false;
        return false;
    }
    return true;
}

bool ReplacingOutput::openStandardOutput(const std::string &name, std::string &error) {
    discard();
    shown_ = name;
    direct_ = true;
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0 || !openStream(fd)) {
        error = cannotWrite(std::strerror(errno));
        if (fd >= 0) close(fd);
        direct_ = false;
        return false;
    }
    return true;
}

/* Whether a write or seek failed on the stream, even one that its writer
   let pass; `error` then says which. */
bool ReplacingOutput::failed(std::string &error) const {
    if (temporary_.error == 0 && !std::ferror(stream_)) return false;
    error = cannotWrite(std::strerror(temporary_.error != 0 ? temporary_.error : EIO));
    return true;
}

std::string ReplacingOutput::cannotWrite(const std::string &why) const { return "cannot write " + shown_ + ": " + why; }

bool ReplacingOutput::sync(std::string &error) {
    if (!stream_) {
        error = cannotWrite("no file is open");
        return false;
    }
    // A device or FIFO keeps what it was given; writing it out is all there is.
    const bool flushed = std::fflush(stream_) == 0;
    if (failed(error)) return false;
    if (flushed && (direct_ || fsync(temporary_.fd) == 0)) return true;
    error = cannotWrite(std::strerror(errno));
    return false;
}

bool ReplacingOutput::commit(std::string &error, bool replace) {
    appeared_ = false;
    if (!sync(error)) {
        discard();
        return false;
    }
    // An unnamed file is linked into place through a second descriptor,
    // so that the stream's own can be closed (and its error seen) first.
    const int unnamed = !direct_ && tempPath_.empty() ? fcntl(temporary_.fd, F_DUPFD_CLOEXEC, 3) : -1;
    if (!direct_ && tempPath_.empty() && unnamed < 0) {
        error = cannotWrite(std::strerror(errno));
        discard();
        return false;
    }
    // Closing can still fail, on a file system that reports errors late.
    const bool closed = std::fclose(stream_) == 0;
    int failure = closed ? 0 : errno;
    stream_ = nullptr;
    const bool direct = direct_;
    direct_ = false;
    if (failure == 0 && !direct) failure = unnamed >= 0 ? linkUnnamed(unnamed, replace) : renameNamed(replace);
    if (unnamed >= 0) close(unnamed);
    if (failure != 0) {
        appeared_ = failure == EEXIST && !replace;
        error = appeared_ ? shown_ + " exists now; not replaced" : cannotWrite(std::strerror(failure));
        discard();
        return false;
    }
    tempPath_.clear();
    // Make the new name itself durable.
    int dir = direct ? -1 : ::open(FolderOf(written_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

int ReplacingOutput::linkUnnamed(int fd, bool replace) {
    // A new file is linked under the target's name at once, in one step
    // that never replaces anything.
    const int linked = LinkDescriptor(fd, written_);
    if (linked != EEXIST || !replace) return linked;
    // An existing one is replaced by a rename, which needs a name to move:
    // a temporary one, there only between the two calls below.
    const std::string pattern = TempPattern(written_);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = pattern;
        unsigned long long bits = (unsigned long long)getpid() * 2654435761u ^ (unsigned long long)(uintptr_t)this ^
                                  ((unsigned long long)attempt << 40) ^ (unsigned long long)time(nullptr);
        static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (size_t i = name.size() - 6; i < name.size(); ++i, bits /= 62) name[i] = kLetters[bits % 62];
        const int rc = LinkDescriptor(fd, name);
        if (rc == EEXIST) continue;
        if (rc != 0) return rc;
        if (rename(name.c_str(), written_.c_str()) == 0) return 0;
        const int renameErrno = errno;
        unlink(name.c_str());
        return renameErrno;
    }
    return EEXIST;
}

int ReplacingOutput::renameNamed(bool replace) {
    if (replace) return rename(tempPath_.c_str(), written_.c_str()) == 0 ? 0 : errno;
    // renameat2 never replaces; where the file system lacks it, link() does
    // the same and the temporary name is removed after.
    int rc = renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, written_.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        rc = link(tempPath_.c_str(), written_.c_str());
        if (rc == 0) unlink(tempPath_.c_str());
    }
    return rc == 0 ? 0 : errno;
}

void ReplacingOutput::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    direct_ = false;
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

}  // namespace imageio
