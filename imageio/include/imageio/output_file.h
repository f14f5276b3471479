/*
 * Writing a file so that it is never seen half-written.
 *
 * The data go to a new file in the target's own folder that has no name
 * (O_TMPFILE), so that a program killed meanwhile leaves nothing behind;
 * commit() puts it on disk and then gives it the target's name: a link
 * straight to it when no file is there, else a link to a temporary name
 * and a rename over the target (a kill between those two calls would leave
 * the temporary name; nothing else would).  Where the file system has no
 * unnamed files, the data go to a named temporary file (created with
 * O_EXCL, so nothing else is overwritten), renamed over the target in one
 * step.  Until then the target, which may be the very file being read, is
 * untouched; a failure at any point, or destroying the object without
 * commit(), removes the temporary file.
 *
 * The output goes where the target points: a symbolic link is followed, and
 * the file it names is replaced (the temporary file lies in that file's
 * folder), so the link stays.  A target that is not a regular file is never
 * replaced: a character device or a FIFO with a reader is written directly
 * (there is nothing to take back if the run fails), a block device, a
 * folder, a socket or a terminal is refused.  A target name up to the file
 * system's limit works: the temporary name is cut to fit.
 *
 * The temporary file is written in large pieces, and the kernel is asked to
 * start putting them on disk while the rest is still being made, so that
 * the sync before the rename waits for the last few megabytes rather than
 * for the whole file.
 *
 * The stream keeps the first write or seek that failed, whatever the
 * writer above it made of it (a library may see a failed flush only as a
 * failed seek, and go on): sync() and commit() then fail with that error,
 * so a file that lost bytes is never put in place.
 */
#ifndef IMAGEIO_OUTPUT_FILE_H
#define IMAGEIO_OUTPUT_FILE_H

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

namespace imageio {

class ReplacingOutput {
public:
    ReplacingOutput() = default;
    ReplacingOutput(const ReplacingOutput &) = delete;
    ReplacingOutput &operator=(const ReplacingOutput &) = delete;
    ~ReplacingOutput() { discard(); }

    /* Creates the temporary file for `target`. */
    bool open(const std::string &target, std::string &error);
    /* The stream on the temporary file (or on the target itself, when it is
       written directly); nullptr when none is open. */
    std::FILE *stream() const { return stream_; }
    /* The named temporary file; empty when there is none (an unnamed one,
       or the target written directly). */
    const std::string &tempPath() const { return tempPath_; }
    /* Whether the target, a device or a FIFO, is written directly. */
    bool direct() const { return direct_; }
    /* Writes to the standard output instead of a file (through a copy of
       its descriptor, so that the stream's failures are kept as a file's);
       `name` is how messages call it ("the standard output"). */
    bool openStandardOutput(const std::string &name, std::string &error);
    /* Writes out what the stream holds and waits until the temporary file
       is on disk (for a direct target: writes out the stream). */
    bool sync(std::string &error);
    /* Syncs and closes the temporary file and puts it in place under the
       target's name; on failure the temporary file is removed.  Without
       `replace`, a target that exists by now is kept, and the error says
       "'target' exists now; not replaced". */
    bool commit(std::string &error, bool replace = true);
    /* Whether the last commit() without `replace` found the target there. */
    bool appeared() const { return appeared_; }
    /* Closes and removes the temporary file, if any. */
    void discard();

private:
    bool openDirect(const std::string &path, const struct stat &st, std::string &error);
    bool openStream(int fd);
    /* commit()'s naming of the unnamed file `fd` and of the named one:
       errno's code, or 0. */
    int linkUnnamed(int fd, bool replace);
    int renameNamed(bool replace);
    bool failed(std::string &error) const;
    /* "cannot write 'target': why", the form of every error here. */
    std::string cannotWrite(const std::string &why) const;

    /* The file under the stream: where its writes go, how much was written
       since the kernel was last asked to start writing the file to disk
       (never asked for a device or a FIFO), and the first error. */
    struct TemporaryFile {
        int fd = -1;
        bool writeback = true;
        size_t sinceWriteback = 0;
        int error = 0;
    };
    static ssize_t writeTemporary(void *file, const char *bytes, size_t size);
    static int seekTemporary(void *file, off64_t *offset, int whence);
    static int closeTemporary(void *file);

    std::string shown_;  // how messages name the target: 'as given', or the standard output
    std::string written_;  // the file replaced: the target, or where its links lead
    std::string tempPath_;
    std::FILE *stream_ = nullptr;
    bool direct_ = false;
    bool appeared_ = false;
    TemporaryFile temporary_;
    std::unique_ptr<char[]> buffer_;  // the temporary file's stream buffer
};

}  // namespace imageio

#endif
