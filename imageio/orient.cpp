/* Orientation from EXIF and TIFF, and the reader that turns images upright. */
#include "imageio/orient.h"

#include "imageio/cancel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace imageio {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

/* A 16- or 32-bit number at `at` in the block's byte order; the caller has
   checked that its bytes lie inside the block. */
uint32_t ReadNumber(const std::vector<uint8_t> &b, size_t at, size_t bytes, bool little) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const uint32_t byte = b[at + (little ? i : bytes - 1 - i)];
        v |= byte << (8 * i);
    }
    return v;
}

/* Where the orientation entry's value lies in a block.  The block comes
   from the file: every offset and count it holds is compared with the bytes
   left after the place it names (subtractions of what is known to be
   smaller), never added to another and then compared, so that nothing
   wraps. */
struct OrientationEntry {
    const char *damage = nullptr;  // what is wrong with the block, when it is
    bool found = false;
    bool little = true;
    size_t valueAt = 0;
};

OrientationEntry FindOrientation(const std::vector<uint8_t> &exif) {
    OrientationEntry result;
    const size_t size = exif.size();
    if (size == 0) return result;
    if (size < 8) {
        result.damage = "it is shorter than the 8-byte header it must begin with";
        return result;
    }
    if (exif[0] == 'I' && exif[1] == 'I') {
        result.little = true;
    } else if (exif[0] == 'M' && exif[1] == 'M') {
        result.little = false;
    } else {
        result.damage = "it does not begin with a TIFF header (II or MM)";
        return result;
    }
    const bool little = result.little;
    if (ReadNumber(exif, 2, 2, little) != 42) {
        result.damage = "it does not begin with a TIFF header (no 42 after the byte order)";
        return result;
    }
    // The first directory: a 2-byte entry count, then 12 bytes an entry
    // (tag, type, count, and the value itself when it fits in four bytes).
    const size_t directory = ReadNumber(exif, 4, 4, little);
    if (directory < 8 || directory > size || size - directory < 2) {
        result.damage = "its first directory lies outside it";
        return result;
    }
    const size_t entries = ReadNumber(exif, directory, 2, little);
    if (entries > (size - directory - 2) / 12) {
        result.damage = "its first directory runs past its end";
        return result;
    }
    for (size_t i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + 12 * i;
        if (ReadNumber(exif, entry, 2, little) != kOrientationTag) continue;
        if (ReadNumber(exif, entry + 2, 2, little) == kShortType && ReadNumber(exif, entry + 4, 4, little) == 1) {
            result.found = true;
            result.valueAt = entry + 8;
        }
        break;
    }
    return result;
}

/* The image of `inner` turned upright, for orientations 2 to 8. */
class UprightReader : public RowReader {
public:
    UprightReader(std::unique_ptr<RowReader> inner, const std::string &name, int orientation, uint64_t maxMemory)
        : RowReader(name), inner_(std::move(inner)), orientation_(orientation), stored_(inner_->shape()) {
        limits_.maxMemory = maxMemory;
        shape_ = stored_;
        if (orientation_ >= 5) std::swap(shape_.width, shape_.height);
        // The rows handed out are upright, and the metadata says so.
        metadata_ = inner_->metadata();
        if (metadata_.orientation != 0) metadata_.orientation = 1;
        SetExifOrientation(metadata_.exif, 1);
        takeWarnings(*inner_);
    }

private:
    bool getRow(uint8_t *row) override {
        const size_t channels = size_t(shape_.channels);
        if (orientation_ == 2) {
            // A mirror keeps the rows in their order: one at a time.
            if (!inner_->readRow(row)) return failAs(inner_->error());
            for (size_t l = 0, r = shape_.width; l + 1 < r; ++l) {
                --r;
                std::swap_ranges(row + l * channels, row + (l + 1) * channels, row + r * channels);
            }
            return true;
        }
        if (!loaded_ && !load()) return false;
        const uint32_t y = rowsRead();
        if (orientation_ == 4) {
            std::memcpy(row, storedRow(stored_.height - 1 - y), stored_.rowBytes());
            return true;
        }
        for (uint32_t x = 0; x < shape_.width; ++x) {
            uint32_t sx = 0, sy = 0;
            StoredPixel(orientation_, stored_.width, stored_.height, x, y, sx, sy);
            std::memcpy(row + size_t(x) * channels, storedRow(sy) + size_t(sx) * channels, channels);
        }
        return true;
    }

    bool complete() override {
        std::vector<std::vector<uint8_t>>().swap(bands_);
        // The stored image was finished as soon as it was read whole.
        const bool ok = loaded_ || inner_->finish() || failAs(inner_->error());
        takeWarnings(*inner_);
        return ok;
    }

    const uint8_t *storedRow(uint32_t y) const {
        return bands_[y / rowsPerBand_].data() + size_t(y % rowsPerBand_) * stored_.rowBytes();
    }

    /* Reads the whole stored image and finishes its reader (which closes
       the file and lets its decoder go).  The rows go into bands of a few
       MiB, each allocated as its rows arrive: memory follows what the file
       delivers, not what its header claims, and never holds the picture
       twice as one growing buffer would while it moves. */
    bool load() {
        loaded_ = true;
        const size_t rowBytes = stored_.rowBytes();
        const size_t bytes = rowBytes * stored_.height;
        if (bytes > limits_.maxMemory) {
            return failMemory(bytes, limits_, "a photograph stored turned is held whole to be turned upright");
        }
        rowsPerBand_ = uint32_t(std::max<size_t>(1, kBandBytes / std::max<size_t>(rowBytes, 1)));
        for (uint32_t y = 0; y < stored_.height; ++y) {
            // The whole picture is read before the first row goes out.
            if (Cancelled()) return fail("cancelled");
            if (y % rowsPerBand_ == 0) {
                const uint32_t rows = std::min(rowsPerBand_, stored_.height - y);
                try {
                    bands_.emplace_back(size_t(rows) * rowBytes);
                } catch (const std::bad_alloc &) {
                    return fail("not enough memory to turn the image upright (" +
                                std::to_string((rowBytes * stored_.height) >> 20) + " MiB)");
                }
            }
            uint8_t *to = bands_.back().data() + size_t(y % rowsPerBand_) * rowBytes;
            if (!inner_->readRow(to)) return failAs(inner_->error());
        }
        return inner_->finish() || failAs(inner_->error());
    }

    static constexpr size_t kBandBytes = size_t(4) << 20;

    std::unique_ptr<RowReader> inner_;
    const int orientation_;
    const ImageShape stored_;
    std::vector<std::vector<uint8_t>> bands_;
    uint32_t rowsPerBand_ = 1;
    bool loaded_ = false;
    ReaderOptions limits_;
};

}  // namespace

int ExifOrientation(const std::vector<uint8_t> &exif) {
    const OrientationEntry entry = FindOrientation(exif);
    if (!entry.found) return 0;
    const uint32_t value = ReadNumber(exif, entry.valueAt, 2, entry.little);
    return value >= 1 && value <= 8 ? int(value) : 0;
}

bool SetExifOrientation(std::vector<uint8_t> &exif, int orientation) {
    const OrientationEntry entry = FindOrientation(exif);
    if (!entry.found) return false;
    exif[entry.valueAt + (entry.little ? 0 : 1)] = uint8_t(orientation);
    exif[entry.valueAt + (entry.little ? 1 : 0)] = 0;
    return true;
}

std::string ExifDamage(const std::vector<uint8_t> &exif) {
    const char *damage = FindOrientation(exif).damage;
    return damage ? damage : "";
}

int StoredOrientation(const ImageMetadata &metadata) {
    if (metadata.orientation >= 1 && metadata.orientation <= 8) return metadata.orientation;
    const int exif = ExifOrientation(metadata.exif);
    return exif != 0 ? exif : 1;
}

void StoredPixel(int orientation, uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t &storedX,
                 uint32_t &storedY) {
    switch (orientation) {
    case 2: storedX = width - 1 - x, storedY = y; return;
    case 3: storedX = width - 1 - x, storedY = height - 1 - y; return;
    case 4: storedX = x, storedY = height - 1 - y; return;
    // The upright image's rows are the stored columns.
    case 5: storedX = y, storedY = x; return;
    case 6: storedX = y, storedY = height - 1 - x; return;
    case 7: storedX = width - 1 - y, storedY = height - 1 - x; return;
    case 8: storedX = width - 1 - y, storedY = x; return;
    default: storedX = x, storedY = y; return;
    }
}

std::unique_ptr<RowReader> TurnUpright(std::unique_ptr<RowReader> reader, const std::string &name, uint64_t maxMemory) {
    const int orientation = StoredOrientation(reader->metadata());
    if (orientation == 1) return reader;
    return std::unique_ptr<RowReader>(new UprightReader(std::move(reader), name, orientation, maxMemory));
}

}  // namespace imageio
