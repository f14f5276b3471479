/*
 * Writing a file so that it is never seen half-written.
 *
 * The data go to a new temporary file in the target's own folder (created
 * with O_EXCL, so nothing else is overwritten); commit() flushes it to disk
 * and renames it over the target in one step.  Until then the target, which
 * may be the very file being read, is untouched; a failure at any point, or
 * destroying the object without commit(), removes the temporary file.
 *
 * The output goes where the target points: a symbolic link is followed, and
 * the file it names is replaced (the temporary file lies in that file's
 * folder), so the link stays.  A target that is not a regular file is never
 * replaced: a character device or a FIFO with a reader is written directly
 * (there is nothing to take back if the run fails), a block device, a
 * folder, a socket or a terminal is refused.  A target name up to the file
 * system's limit works: the temporary name is cut to fit.
 */
#ifndef HOST_OUTPUT_FILE_H
#define HOST_OUTPUT_FILE_H

#include <sys/stat.h>

#include <cstdio>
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
    /* The temporary file; empty when the target is written directly. */
    const std::string &tempPath() const { return tempPath_; }
    /* Whether the target, a device or a FIFO, is written directly. */
    bool direct() const { return direct_; }
    /* Flushes, syncs and closes the temporary file and renames it over the
       target; on failure the temporary file is removed. */
    bool commit(std::string &error);
    /* Closes and removes the temporary file, if any. */
    void discard();

private:
    bool openDirect(const std::string &path, const struct stat &st, std::string &error);

    std::string target_;  // as given, for messages
    std::string written_;  // the file replaced: the target, or where its links lead
    std::string tempPath_;
    std::FILE *stream_ = nullptr;
    bool direct_ = false;
};

}  // namespace imageio

#endif
