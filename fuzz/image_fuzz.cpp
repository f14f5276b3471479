/*
 * Fuzz target: an image file read as the programs read one, through the
 * command layer's OpenInput: the format told by the first bytes, the
 * reader, its metadata, the photograph turned upright (unless the rows are
 * kept as stored), the decoding thread ahead of the filter for a regular
 * file, and the check of whether each output format can hold the image.
 * Every row is read and the file finished.  The input's size chooses the
 * way in: an odd size is read through a pipe, so that the readers' whole-
 * file paths run too; the next bit keeps the rows as stored; one size in
 * eight asks for page 2.  The memory limit is kept low, so that a header
 * claiming more than the bytes hold must be refused, not allocated.
 */
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cmdline/options.h"
#include "cmdline/output.h"
#include "imageio/image_io.h"
#include "imageio/orient.h"

namespace {

/* Writes all of `data` to `fd` and closes it; stops when the reader has
   gone (a broken pipe). */
void Feed(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        size -= size_t(n);
    }
    close(fd);
}

void ReadThrough(const std::string &path, const cmdline::FilterOptions &options) {
    std::string error;
    std::unique_ptr<imageio::RowReader> reader = cmdline::OpenInput(path, options, error);
    if (!reader) {
        if (error.empty()) __builtin_trap();
        return;
    }
    const imageio::ImageShape shape = reader->shape();
    if (shape.width == 0 || shape.height == 0 || shape.channels < 1 || shape.channels > 4) __builtin_trap();
    // An image turned upright says so in the metadata it hands on.
    if (!options.noAutoOrient && imageio::StoredOrientation(reader->metadata()) != 1) __builtin_trap();
    for (imageio::FileType type : {imageio::FileType::Png, imageio::FileType::Ppm, imageio::FileType::Pgm,
                                   imageio::FileType::Pnm, imageio::FileType::Jpeg, imageio::FileType::Tiff,
                                   imageio::FileType::Webp}) {
        cmdline::Job job;
        job.in = path;
        job.out = "out";
        job.outType = type;
        cmdline::CheckImage(job, shape, options);
    }
    std::vector<uint8_t> row(shape.rowBytes());
    for (uint32_t y = 0; y < shape.height; ++y) {
        if (!reader->readRow(row.data())) return;
    }
    reader->finish();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // A reader that stops early leaves the feeding thread a broken pipe.
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    cmdline::FilterOptions options;
    options.depth = 8;
    options.maxMemory = 64u << 20;
    options.noAutoOrient = (size & 2) != 0;
    options.page = size % 16 >= 14 ? 2 : 1;
    if (size % 2 == 1) {
        int fds[2];
        if (pipe(fds) != 0) return 0;
        std::thread feeder(Feed, fds[1], data, size);
        ReadThrough("/proc/self/fd/" + std::to_string(fds[0]), options);
        // The feeder sees a broken pipe once no read end is left.
        close(fds[0]);
        feeder.join();
        return 0;
    }
    const int fd = memfd_create("image", MFD_CLOEXEC);
    if (fd < 0) return 0;
    const uint8_t *at = data;
    size_t left = size;
    while (left > 0) {
        const ssize_t n = write(fd, at, left);
        if (n <= 0) break;
        at += n;
        left -= size_t(n);
    }
    if (left == 0) ReadThrough("/proc/self/fd/" + std::to_string(fd), options);
    close(fd);
    return 0;
}
