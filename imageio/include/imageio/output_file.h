/*
 * Writing a file so that it is never seen half-written.
 *
 * The data go to a new temporary file in the target's own folder (created
 * with O_EXCL, so nothing else is overwritten); commit() flushes it to disk
 * and renames it over the target in one step.  Until then the target, which
 * may be the very file being read, is untouched; a failure at any point, or
 * destroying the object without commit(), removes the temporary file.
 */
#ifndef HOST_OUTPUT_FILE_H
#define HOST_OUTPUT_FILE_H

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
    /* The stream on the temporary file; nullptr when none is open. */
    std::FILE *stream() const { return stream_; }
    const std::string &tempPath() const { return tempPath_; }
    /* Flushes, syncs and closes the temporary file and renames it over the
       target; on failure the temporary file is removed. */
    bool commit(std::string &error);
    /* Closes and removes the temporary file, if any. */
    void discard();

private:
    std::string target_;
    std::string tempPath_;
    std::FILE *stream_ = nullptr;
};

}  // namespace imageio

#endif
