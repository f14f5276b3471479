/*
 * The benchmarks' photograph-like image: the RGB sample photograph tiled to
 * any size, every other tile mirrored so that no seam is flat.
 */
#ifndef WINDQ7_BENCH_TILED_PHOTO_H
#define WINDQ7_BENCH_TILED_PHOTO_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageio/image_io.h"

namespace windbench {

/* Fills `photo` with width x height RGB pixels tiled from the sample at
   `path`; false with `error` set when the sample cannot be read or is not
   RGB. */
inline bool TiledPhoto(const std::string &path, int width, int height, std::vector<uint8_t> &photo,
                       std::string &error) {
    std::unique_ptr<imageio::RowReader> reader = imageio::OpenImageReader(path, error);
    if (!reader) return false;
    if (reader->channels() != 3) {
        error = "the sample is not RGB";
        return false;
    }
    const int sw = static_cast<int>(reader->width()), sh = static_cast<int>(reader->height());
    std::vector<uint8_t> sample(static_cast<size_t>(sw) * sh * 3);
    for (int y = 0; y < sh; ++y)
        if (!reader->readRow(sample.data() + static_cast<size_t>(y) * sw * 3)) {
            error = reader->error();
            return false;
        }
    photo.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = ((x / sw) % 2) ? sw - 1 - x % sw : x % sw;
            const int sy = ((y / sh) % 2) ? sh - 1 - y % sh : y % sh;
            std::memcpy(&photo[(static_cast<size_t>(y) * width + x) * 3],
                        &sample[(static_cast<size_t>(sy) * sw + sx) * 3], 3);
        }
    return true;
}

}  // namespace windbench

#endif
