/*
 * Image files that a reader decodes in one long step inside its library,
 * before or while it hands out rows: an interlaced PNG, a WebP picture, and
 * TIFF files with one strip for the whole picture (a progressive JPEG of
 * many scans is hostile_images.h's ScanBombJpeg).  Each is built at a
 * chosen size, so that a test can make the step as long as it needs; the
 * pixels are noisy where noise makes the decoder work.  And what the step
 * costs the project's reader.
 */
#ifndef TESTS_SUPPORT_SLOW_IMAGES_H
#define TESTS_SUPPORT_SLOW_IMAGES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>
#include <webp/encode.h>

#include "hostile_images.h"
#include "imageio/image_io.h"
#include "test_files.h"

namespace hosttest {

/* An 8-bit RGB interlaced PNG of `side` x `side` zeros: every row of every
   pass a filter byte and its pixels, all of it deflated into one IDAT. */
inline std::vector<uint8_t> InterlacedPng(uint32_t side) {
    static const uint32_t kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const uint32_t kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    size_t raw = 0;
    for (int p = 0; p < 7; ++p) {
        const uint32_t w = (side + kStep[p][0] - 1 - kStart[p][0]) / kStep[p][0];
        const uint32_t h = (side + kStep[p][1] - 1 - kStart[p][1]) / kStep[p][1];
        if (w > 0 && h > 0) raw += size_t(h) * (1 + size_t(w) * 3);
    }
    std::vector<uint8_t> out = PngHeader(side, side, 2, true);
    PutPngChunk(out, "IDAT", Deflated(std::vector<uint8_t>(raw, 0)));
    PutPngChunk(out, "IEND", {});
    return out;
}

/* A lossy WebP of `side` x `side` noisy RGB pixels, encoded as fast as
   the encoder goes. */
inline std::vector<uint8_t> NoisyWebp(int side) {
    const std::vector<uint8_t> pixels = TestPixels(uint32_t(side), uint32_t(side), 3, 13);
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return {};
    config.method = 0;
    config.quality = 75;
    picture.width = side;
    picture.height = side;
    WebPMemoryWriter encoded;
    WebPMemoryWriterInit(&encoded);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &encoded;
    std::vector<uint8_t> out;
    if (WebPPictureImportRGB(&picture, pixels.data(), side * 3) && WebPEncode(&config, &picture)) {
        out.assign(encoded.mem, encoded.mem + encoded.size);
    }
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&encoded);
    return out;
}

/* TIFF compression code 8: zlib's Deflate, as the writer stores it. */
constexpr uint16_t kTiffDeflate = 8;

/* How a one-strip TIFF lays out its samples. */
enum class TiffStrip {
    kContiguous, /* RGB, samples side by side: one strip */
    kPlanes,     /* grey and alpha in separate planes: a strip each, the
                    grey noisy, the alpha quick to decode: flat after a
                    first stretch of noise that keeps its strip some tens
                    of kilobytes long */
};

/* Writes a TIFF of `side` x `side` pixels with one strip for the whole
   picture (a strip a plane) in `compression` to `path`; false on failure. */
inline bool WriteOneStripTiff(const std::string &path, uint32_t side, uint16_t compression, TiffStrip layout) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    const bool planes = layout == TiffStrip::kPlanes;
    const uint16_t samples = planes ? 2 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, planes ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
    if (planes) {
        const uint16_t kinds[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds);
    }
    // The quickest encoding of each codec that has a choice.
    if (compression == kTiffDeflate) TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
    if (compression == COMPRESSION_LZMA) TIFFSetField(tif, TIFFTAG_LZMAPRESET, 0);
    const size_t planeBytes = size_t(side) * side * (planes ? 1 : 3);
    std::vector<uint8_t> strip = TestPixels(side, side, planes ? 1 : 3, 17);
    bool ok = TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(planeBytes)) >= 0;
    if (ok && planes) {
        std::fill(strip.begin() + std::ptrdiff_t(std::min<size_t>(planeBytes, 64 << 10)), strip.end(), 0xFF);
        ok = TIFFWriteEncodedStrip(tif, 1, strip.data(), tmsize_t(planeBytes)) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

/* The processor time (this thread's) that the project's reader takes to
   hand out the first row of the image at `path`: the whole of its long
   step.  Negative when the file cannot be read. */
inline double ReaderStepSeconds(const std::string &path) {
    auto now = [] {
        struct timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    const double start = now();
    std::string error;
    std::unique_ptr<imageio::RowReader> reader = imageio::OpenImageReader(path, error);
    if (!reader) return -1;
    std::vector<uint8_t> row(reader->shape().rowBytes());
    if (!reader->readRow(row.data())) return -1;
    return now() - start;
}

}  // namespace hosttest

#endif
