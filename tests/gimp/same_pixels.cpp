/*
 * same_pixels A B: exit 0 when the two image files hold the same pixels
 * (same width, height and channels, every byte equal), else 1 with one line
 * that says where they first differ; 2 when a file cannot be read.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imageio/image_io.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: same_pixels A B\n");
        return 2;
    }
    std::string error;
    std::unique_ptr<imageio::RowReader> a = imageio::OpenImageReader(argv[1], error);
    std::unique_ptr<imageio::RowReader> b = a ? imageio::OpenImageReader(argv[2], error) : nullptr;
    if (!a || !b) {
        std::fprintf(stderr, "same_pixels: %s\n", error.c_str());
        return 2;
    }
    const imageio::ImageShape &sa = a->shape(), &sb = b->shape();
    if (sa.width != sb.width || sa.height != sb.height || sa.channels != sb.channels) {
        std::fprintf(stderr, "same_pixels: %s is %ux%u with %d channels, %s is %ux%u with %d\n", argv[1], sa.width,
                     sa.height, sa.channels, argv[2], sb.width, sb.height, sb.channels);
        return 1;
    }
    std::vector<uint8_t> ra(sa.rowBytes()), rb(sb.rowBytes());
    uint64_t differing = 0;
    long firstRow = -1, firstColumn = -1;
    for (uint32_t y = 0; y < sa.height; ++y) {
        if (!a->readRow(ra.data()) || !b->readRow(rb.data())) {
            std::fprintf(stderr, "same_pixels: %s\n", (a->error().empty() ? b->error() : a->error()).c_str());
            return 2;
        }
        for (size_t i = 0; i < ra.size(); ++i) {
            if (ra[i] == rb[i]) continue;
            if (differing++ == 0) {
                firstRow = long(y);
                firstColumn = long(i / size_t(sa.channels));
            }
        }
    }
    if (differing) {
        std::fprintf(stderr, "same_pixels: %s and %s differ in %llu bytes, first at row %ld, column %ld\n", argv[1],
                     argv[2], static_cast<unsigned long long>(differing), firstRow, firstColumn);
        return 1;
    }
    return 0;
}
