/*
 * Fuzz target: the metadata code on its own, on blocks as a file hands them
 * over.  The input after its first byte is taken as an EXIF block and as an
 * ICC profile at once:
 *   - the EXIF walk: what it finds agrees with itself (a damaged block
 *     records no orientation and takes no rewrite; a rewrite changes the
 *     value's two bytes only, and the block then records what was set);
 *   - a small picture carrying the block (and the first byte's TIFF
 *     orientation) turned upright: the rows come out in the upright shape,
 *     each stored pixel once, and the metadata handed on records 1;
 *   - the profile as the CMYK readers use it, turning a row of inks to RGB.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/orient.h"
#include "inks.h"

namespace {

/* A stored picture of `width` x `height` grey pixels, each its own index
   (two bytes, so that every pixel differs), with the metadata given. */
class NumberedPicture : public imageio::RowReader {
public:
    NumberedPicture(uint32_t width, uint32_t height, const imageio::ImageMetadata &metadata)
        : imageio::RowReader("picture") {
        shape_ = imageio::ImageShape{width, height, 2};
        metadata_ = metadata;
    }

private:
    bool getRow(uint8_t *row) override {
        for (uint32_t x = 0; x < shape_.width; ++x) {
            const uint32_t index = rowsRead() * shape_.width + x;
            row[2 * x] = uint8_t(index);
            row[2 * x + 1] = uint8_t(index >> 8);
        }
        return true;
    }
};

void CheckExifWalk(const std::vector<uint8_t> &exif) {
    const bool damaged = !imageio::ExifDamage(exif).empty();
    const int orientation = imageio::ExifOrientation(exif);
    if (orientation < 0 || orientation > 8 || (damaged && orientation != 0)) __builtin_trap();
    for (int v = 1; v <= 8; ++v) {
        std::vector<uint8_t> copy = exif;
        const bool set = imageio::SetExifOrientation(copy, v);
        if (copy.size() != exif.size() || (damaged && set)) __builtin_trap();
        size_t changed = 0;
        for (size_t i = 0; i < exif.size(); ++i) changed += copy[i] != exif[i];
        if (!set && changed != 0) __builtin_trap();
        if (set && (changed > 2 || imageio::ExifOrientation(copy) != v)) __builtin_trap();
    }
}

void CheckTurnedUpright(const std::vector<uint8_t> &exif, int tiffOrientation, uint32_t width, uint32_t height) {
    imageio::ImageMetadata metadata;
    metadata.exif = exif;
    metadata.orientation = tiffOrientation;
    const int stored = imageio::StoredOrientation(metadata);
    if (stored < 1 || stored > 8) __builtin_trap();
    std::unique_ptr<imageio::RowReader> reader(new NumberedPicture(width, height, metadata));
    reader = imageio::TurnUpright(std::move(reader), "picture");
    const bool swapped = stored >= 5;
    if (reader->width() != (swapped ? height : width) || reader->height() != (swapped ? width : height)) {
        __builtin_trap();
    }
    if (imageio::StoredOrientation(reader->metadata()) != 1) __builtin_trap();
    std::vector<uint8_t> row(reader->shape().rowBytes());
    std::set<uint32_t> seen;
    for (uint32_t y = 0; y < reader->height(); ++y) {
        if (!reader->readRow(row.data())) __builtin_trap();
        for (uint32_t x = 0; x < reader->width(); ++x) {
            const uint32_t index = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
            uint32_t sx = 0, sy = 0;
            imageio::StoredPixel(stored, width, height, x, y, sx, sy);
            if (index != sy * width + sx || !seen.insert(index).second) __builtin_trap();
        }
    }
    if (!reader->finish()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // The first byte: the TIFF orientation tag (0 none, 9 to 15 out of
    // range), whether the inks are stored inverted, the picture's sides.
    const int tiffOrientation = data[0] & 15;
    const bool inverted = (data[0] & 16) != 0;
    const uint32_t width = 1 + (data[0] >> 5), height = 1 + (data[0] >> 6) * 3;
    const std::vector<uint8_t> block(data + 1, data + size);

    CheckExifWalk(block);
    CheckTurnedUpright(block, tiffOrientation, width, height);

    imageio::InkConverter inks;
    inks.open(block, inverted);
    uint8_t cmyk[16 * 4], rgb[16 * 3];
    for (size_t i = 0; i < sizeof cmyk; ++i) cmyk[i] = uint8_t(i * 37 + (size > i ? data[i] : 0));
    inks.toRgb(cmyk, rgb, 16);
    return 0;
}
