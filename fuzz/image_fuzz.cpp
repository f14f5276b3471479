/*
 * Fuzz target: every image reader through the row reader, on a file held in
 * memory.  The format is told by the first bytes, as for a file on disk;
 * inputs of odd length are read through a stream that cannot seek, as a
 * pipe is, so that the readers' whole-file paths run too.  Every row is read
 * and the file finished; the reader's memory limit is kept low, so that a
 * header claiming more than the bytes hold must be refused, not allocated.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/image_io.h"

namespace {

/* A read-only stream over the input with no seek function. */
struct PipeCookie {
    const uint8_t *data;
    size_t size;
    size_t position;
};

ssize_t PipeRead(void *cookie, char *buffer, size_t size) {
    PipeCookie *pipe = static_cast<PipeCookie *>(cookie);
    size_t n = std::min(size, pipe->size - pipe->position);
    std::memcpy(buffer, pipe->data + pipe->position, n);
    pipe->position += n;
    return ssize_t(n);
}

int PipeClose(void *) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    PipeCookie cookie = {data, size, 0};
    std::FILE *fp;
    if (size % 2 == 1) {
        cookie_io_functions_t functions = {PipeRead, nullptr, nullptr, PipeClose};
        fp = fopencookie(&cookie, "rb", functions);
    } else {
        fp = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    }
    if (!fp) return 0;
    imageio::ReaderOptions options;
    options.depth8 = true;
    options.maxMemory = 64u << 20;
    std::string error;
    std::unique_ptr<imageio::RowReader> reader =
        imageio::OpenImageReader(fp, "fuzz", imageio::FileType::Unknown, options, error);
    if (!reader) return 0;
    const imageio::ImageShape &shape = reader->shape();
    if (shape.width == 0 || shape.height == 0 || shape.channels < 1 || shape.channels > 4) __builtin_trap();
    std::vector<uint8_t> row(shape.rowBytes());
    for (uint32_t y = 0; y < shape.height; ++y) {
        if (!reader->readRow(row.data())) return 0;
    }
    reader->finish();
    return 0;
}
