/*
 * Fuzz target: one writer (WRITER_FORMAT: png, jpeg, tiff or webp, a target
 * for each) given any metadata to keep, as a program hands on what it read:
 * an ICC profile, an EXIF block, an XMP packet, a TIFF orientation and a
 * JPEG subsampling, with the writer's options, over a small image.  The
 * file written must read back, at the size written, and what the writer
 * kept without a warning must come back as it was given: the EXIF block
 * (when well formed; TIFF keeps none), the XMP packet (when it holds no
 * NUL, which no XML text does), the profile, and in TIFF the orientation.
 *
 * The input: byte 0 the channels (bits 0-1, less one), --flatten (bit 2),
 * the TIFF compression (bits 3-4), a quality given (bit 5), the
 * subsampling (bits 6-7); byte 1 the width and height (less one, 4 bits
 * each); byte 2 the TIFF orientation tag (0 none; above 8 out of range);
 * bytes 3-6 the profile's and the EXIF block's lengths (16 bits each, big-
 * endian, cut to what is there); then the profile, the block, and the
 * packet in the rest.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/orient.h"

#define WINDQ7_STRING(x) #x
#define WINDQ7_NAME(x) WINDQ7_STRING(x)

namespace {

const imageio::FileType kType = imageio::FileTypeFromFormatName(WINDQ7_NAME(WRITER_FORMAT));

std::vector<uint8_t> Take(const uint8_t *&data, size_t &size, size_t want) {
    const size_t n = std::min(want, size);
    std::vector<uint8_t> block(data, data + n);
    data += n;
    size -= n;
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 7 || kType == imageio::FileType::Unknown) return 0;
    const imageio::ImageShape shape{1u + (data[1] & 15), 1u + (data[1] >> 4), 1 + (data[0] & 3)};
    imageio::WriterOptions options;
    options.flatten = (data[0] & 4) != 0;
    const imageio::TiffCompression compressions[4] = {imageio::TiffCompression::Deflate, imageio::TiffCompression::Lzw,
                                                      imageio::TiffCompression::None, imageio::TiffCompression::Jpeg};
    options.tiffCompression = compressions[(data[0] >> 3) & 3];
    if ((data[0] & 32) != 0) {
        options.jpegQuality = options.webpQuality = 50;
        options.webpLossless = false;
    }
    imageio::ImageMetadata metadata;
    const int sampling[4][2] = {{0, 0}, {1, 1}, {2, 1}, {2, 2}};
    metadata.jpegSubsampling.across = sampling[data[0] >> 6][0];
    metadata.jpegSubsampling.down = sampling[data[0] >> 6][1];
    metadata.orientation = data[2];
    const size_t iccLength = size_t(data[3]) << 8 | data[4], exifLength = size_t(data[5]) << 8 | data[6];
    data += 7;
    size -= 7;
    metadata.icc = Take(data, size, iccLength);
    metadata.exif = Take(data, size, exifLength);
    metadata.xmp = Take(data, size, size);

    const int fd = memfd_create("written", MFD_CLOEXEC);
    std::FILE *fp = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!fp) {
        if (fd >= 0) close(fd);
        return 0;
    }
    std::string error;
    std::unique_ptr<imageio::RowWriter> writer =
        imageio::OpenImageWriter(fp, "written", kType, shape, metadata, options, error);
    if (!writer) {
        if (error.empty()) __builtin_trap();
        std::fclose(fp);
        return 0;
    }
    std::vector<uint8_t> row(shape.rowBytes());
    bool ok = true;
    for (uint32_t y = 0; ok && y < shape.height; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 29 + y * 71);
        ok = writer->writeRow(row.data());
    }
    ok = ok && writer->finish();
    if (!ok && writer->error().empty()) __builtin_trap();
    const bool warned = !writer->warnings().empty();
    writer.reset();
    if (!ok || std::fflush(fp) != 0 || std::fseek(fp, 0, SEEK_SET) != 0) {
        std::fclose(fp);
        return 0;
    }

    // The reader owns the stream from here.
    auto reader = imageio::OpenImageReader(fp, "written", kType, imageio::ReaderOptions(), error);
    if (!reader || reader->width() != shape.width || reader->height() != shape.height) __builtin_trap();
    std::vector<uint8_t> back(reader->shape().rowBytes());
    for (uint32_t y = 0; y < shape.height; ++y) {
        if (!reader->readRow(back.data())) __builtin_trap();
    }
    if (!reader->finish()) __builtin_trap();
    if (warned) return 0;
    const imageio::ImageMetadata &kept = reader->metadata();
    if (kType == imageio::FileType::Tiff) {
        if (kept.orientation != imageio::StoredOrientation(metadata)) __builtin_trap();
    } else if (imageio::ExifDamage(metadata.exif).empty() && kept.exif != metadata.exif) {
        __builtin_trap();
    }
    if (std::find(metadata.xmp.begin(), metadata.xmp.end(), 0) == metadata.xmp.end() && kept.xmp != metadata.xmp) {
        __builtin_trap();
    }
    if (kept.icc != metadata.icc) __builtin_trap();
    return 0;
}
