/*
 * same_pixels [--where MASK VALUE] A B: exit 0 when the two image files hold
 * the same pixels (same width, height and channels, every byte equal), else
 * 1 with one line that says where they first differ; 2 when a file cannot
 * be read or no pixel was compared.
 *
 * With --where only the pixels whose byte in the one-channel image MASK (of
 * the same size) is VALUE are compared: the parts of a soft selection that
 * are fully selected, or not at all.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageio/image_io.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: same_pixels [--where MASK VALUE] A B\n");
    return 2;
}

std::unique_ptr<imageio::RowReader> Open(const char *path) {
    std::string error;
    std::unique_ptr<imageio::RowReader> reader = imageio::OpenImageReader(path, error);
    if (!reader) std::fprintf(stderr, "same_pixels: %s\n", error.c_str());
    return reader;
}

bool ReadRow(imageio::RowReader &reader, std::vector<uint8_t> &row) {
    if (reader.readRow(row.data())) return true;
    std::fprintf(stderr, "same_pixels: %s\n", reader.error().c_str());
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    const char *maskPath = nullptr;
    int wanted = -1;
    int first = 1;
    if (argc == 6 && std::strcmp(argv[1], "--where") == 0) {
        maskPath = argv[2];
        wanted = std::atoi(argv[3]);
        first = 4;
    } else if (argc != 3) {
        return Usage();
    }
    const char *pathA = argv[first], *pathB = argv[first + 1];
    std::unique_ptr<imageio::RowReader> a = Open(pathA), b = a ? Open(pathB) : nullptr;
    std::unique_ptr<imageio::RowReader> mask = b && maskPath ? Open(maskPath) : nullptr;
    if (!a || !b || (maskPath && !mask)) return 2;
    const imageio::ImageShape &sa = a->shape(), &sb = b->shape();
    if (sa.width != sb.width || sa.height != sb.height || sa.channels != sb.channels) {
        std::fprintf(stderr, "same_pixels: %s is %ux%u with %d channels, %s is %ux%u with %d\n", pathA, sa.width,
                     sa.height, sa.channels, pathB, sb.width, sb.height, sb.channels);
        return 1;
    }
    if (mask && (mask->width() != sa.width || mask->height() != sa.height || mask->channels() != 1)) {
        std::fprintf(stderr, "same_pixels: the mask %s is not a %ux%u one-channel image\n", maskPath, sa.width,
                     sa.height);
        return 2;
    }
    std::vector<uint8_t> ra(sa.rowBytes()), rb(sb.rowBytes()), rm(sa.width, uint8_t(0));
    const size_t planes = size_t(sa.channels);
    uint64_t compared = 0, differing = 0;
    long firstRow = -1, firstColumn = -1;
    for (uint32_t y = 0; y < sa.height; ++y) {
        if (!ReadRow(*a, ra) || !ReadRow(*b, rb) || (mask && !ReadRow(*mask, rm))) return 2;
        for (size_t x = 0; x < sa.width; ++x) {
            if (mask && rm[x] != wanted) continue;
            ++compared;
            if (std::memcmp(&ra[x * planes], &rb[x * planes], planes) == 0) continue;
            if (differing++ == 0) {
                firstRow = long(y);
                firstColumn = long(x);
            }
        }
    }
    if (compared == 0) {
        std::fprintf(stderr, "same_pixels: no pixel of %s has the mask value %d\n", maskPath, wanted);
        return 2;
    }
    if (differing) {
        std::fprintf(stderr, "same_pixels: %s and %s differ in %llu of %llu pixels, first at row %ld, column %ld\n",
                     pathA, pathB, static_cast<unsigned long long>(differing),
                     static_cast<unsigned long long>(compared), firstRow, firstColumn);
        return 1;
    }
    return 0;
}
