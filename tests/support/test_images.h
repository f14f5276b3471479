/* Image files for tests: an image in memory, written and read back with
   the project's own readers and writers, and made from test pixels. */
#ifndef TESTS_SUPPORT_TEST_IMAGES_H
#define TESTS_SUPPORT_TEST_IMAGES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "test_files.h"

namespace hosttest {

using imageio::ImageShape;

// Carries test pixels through the project's codecs: MakeImage fills an image, WriteImage encodes
// it to a file and ReadImage decodes one back. Rows lie top to bottom with no gap, so row y starts
// at y * rowBytes(), and pixels must hold height such rows before writing.
struct Image {
    ImageShape shape;
    std::vector<uint8_t> pixels;
};

inline bool WriteImage(const std::string &path, const Image &image) {
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    std::string error;
    auto writer = imageio::OpenImageWriter(fp, path, imageio::FileTypeFromName(path), image.shape, error);
    bool ok = writer != nullptr;
    for (uint32_t y = 0; ok && y < image.shape.height; ++y) {
        ok = writer->writeRow(image.pixels.data() + y * image.shape.rowBytes());
    }
    // Runs only once every row is accepted, and before the close, since the writer was opened on
    // fp.
    ok = ok && writer->finish();
    std::fclose(fp);
    return ok;
}

inline bool ReadImage(const std::string &path, Image &image, std::string &error) {
    auto reader = imageio::OpenImageReader(path, error);
    if (!reader) return false;
    image.shape = reader->shape();
    // Sized from the file's own shape; rows not reached before a failure stay zero.
    image.pixels.assign(image.shape.rowBytes() * image.shape.height, 0);
    for (uint32_t y = 0; y < image.shape.height; ++y) {
        if (!reader->readRow(image.pixels.data() + y * image.shape.rowBytes())) {
            error = reader->error();
            return false;
        }
    }
    return reader->finish();
}

// One byte a sample: 4 x 2 with 3 channels gives 24 bytes, and the same seed repeats them.
inline Image MakeImage(uint32_t width, uint32_t height, int channels, uint32_t seed) {
    Image image;
    image.shape.width = width;
    image.shape.height = height;
    image.shape.channels = channels;
    image.pixels = hosttest::TestPixels(width, height, channels, seed);
    return image;
}

}  // namespace hosttest

#endif
