/*
 * Small image files whose headers claim far more pixels than their bytes
 * hold, each built in memory: what a damaged or hostile file looks like to
 * a reader.  Each is a few hundred bytes; read naively, each would cost
 * hundreds of megabytes to gigabytes.
 */
#ifndef TESTS_SUPPORT_HOSTILE_IMAGES_H
#define TESTS_SUPPORT_HOSTILE_IMAGES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <webp/encode.h>
#include <zlib.h>

namespace hosttest {

inline void PutBe32(std::vector<uint8_t> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

inline void PutLe16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void PutLe32(std::vector<uint8_t> &out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

/* A PNG chunk with its length and CRC. */
inline void PutPngChunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
    PutBe32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBe32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

/* `raw` in a zlib stream, at the best compression. */
inline std::vector<uint8_t> Deflated(const std::vector<uint8_t> &raw) {
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9);
    packed.resize(packedSize);
    return packed;
}

/* A PNG's signature and header chunk: 8-bit samples of colour type
   `colour` (0 grey, 2 RGB), `width` x `height`, interlaced or not. */
inline std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height, uint8_t colour, bool interlaced = false) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, colour, 0, 0, uint8_t(interlaced ? 1 : 0)});
    PutPngChunk(out, "IHDR", ihdr);
    return out;
}

/* An 8-bit RGB PNG of `width` x `height` whose image data are a few rows
   of zeros, deflated. */
inline std::vector<uint8_t> ClaimingPng(uint32_t width, uint32_t height, bool interlaced) {
    std::vector<uint8_t> out = PngHeader(width, height, 2, interlaced);
    PutPngChunk(out, "IDAT", Deflated(std::vector<uint8_t>(4096, 0)));
    PutPngChunk(out, "IEND", {});
    return out;
}

/* A binary PPM header claiming `width` x `height` and 100 bytes of pixels. */
inline std::vector<uint8_t> ClaimingPpm(uint32_t width, uint32_t height) {
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    out.resize(out.size() + 100, 0x80);
    return out;
}

/* A TIFF directory entry whose value (count 1, or an offset) fits its four
   bytes; and a little-endian file's directory of them, with a next-
   directory offset of 0. */
struct TiffEntry {
    uint16_t tag, type;
    uint32_t count, value;
};

inline void PutTiffDirectory(std::vector<uint8_t> &out, const std::vector<TiffEntry> &entries) {
    PutLe16(out, uint32_t(entries.size()));
    for (const TiffEntry &e : entries) {
        PutLe16(out, e.tag);
        PutLe16(out, e.type);
        PutLe32(out, e.count);
        if (e.type == 3 && e.count == 1) {
            PutLe16(out, e.value);
            PutLe16(out, 0);
        } else {
            PutLe32(out, e.value);
        }
    }
    PutLe32(out, 0);
}

/* A little-endian TIFF, 8-bit grey in one uncompressed strip of 16 bytes,
   that claims `width` x `height`. */
inline std::vector<uint8_t> ClaimingTiff(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    PutLe32(out, 8);
    const uint32_t stripAt = 8 + 2 + 9 * 12 + 4;
    PutTiffDirectory(out, {{256, 4, 1, width},
                           {257, 4, 1, height},
                           {258, 3, 1, 8},
                           {259, 3, 1, 1},
                           {262, 3, 1, 1},
                           {273, 4, 1, stripAt},
                           {277, 3, 1, 1},
                           {278, 4, 1, height},
                           {279, 4, 1, 16}});
    out.resize(out.size() + 16, 0x40);
    return out;
}

/* A JPEG of flat grey-blue `side` x `side` pixels (RGB), progressive or
   not, with `app1` (when not empty) as its one APP1 segment. */
inline std::vector<uint8_t> FlatJpeg(int side, bool progressive, const std::vector<uint8_t> &app1 = {}) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(side);
    c.image_height = JDIMENSION(side);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    if (!app1.empty()) jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
    std::vector<uint8_t> row(size_t(side) * 3, 0x55);
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

/* A progressive 16 x 16 JPEG whose frame header is made to claim
   `width` x `height`. */
inline std::vector<uint8_t> ClaimingProgressiveJpeg(uint16_t width, uint16_t height) {
    std::vector<uint8_t> out = FlatJpeg(16, true);
    // SOF2: marker, length, precision, then height and width.
    for (size_t i = 0; i + 9 < out.size(); ++i) {
        if (out[i] == 0xFF && out[i + 1] == 0xC2) {
            out[i + 5] = uint8_t(height >> 8);
            out[i + 6] = uint8_t(height);
            out[i + 7] = uint8_t(width >> 8);
            out[i + 8] = uint8_t(width);
            break;
        }
    }
    return out;
}

/* A lossless (VP8L) or lossy (VP8) WebP of 8 x 8 pixels whose header is
   made to claim `width` x `height` (at most 16384). */
inline std::vector<uint8_t> ClaimingWebp(uint32_t width, uint32_t height, bool lossless) {
    std::vector<uint8_t> pixels(8 * 8 * 4, 0x33);
    uint8_t *encoded = nullptr;
    size_t size = lossless ? WebPEncodeLosslessRGBA(pixels.data(), 8, 8, 32, &encoded)
                           : WebPEncodeRGB(pixels.data(), 8, 8, 24, 50, &encoded);
    std::vector<uint8_t> out(encoded, encoded + size);
    WebPFree(encoded);
    // The simple file format: "RIFF" size "WEBP", then the one image chunk.
    if (lossless) {
        // After the signature byte 0x2F: 14 bits width - 1, 14 bits height - 1,
        // the alpha bit and a 3-bit version.
        uint32_t bits = uint32_t(out[21]) | uint32_t(out[22]) << 8 | uint32_t(out[23]) << 16 | uint32_t(out[24]) << 24;
        bits = (bits & ~0x0FFFFFFFu) | ((width - 1) & 0x3FFF) | ((height - 1) & 0x3FFF) << 14;
        for (int i = 0; i < 4; ++i) out[21 + i] = uint8_t(bits >> (8 * i));
    } else {
        // After the 3-byte frame tag and the start code: 14-bit sides.
        out[26] = uint8_t(width);
        out[27] = uint8_t((width >> 8) & 0x3F);
        out[28] = uint8_t(height);
        out[29] = uint8_t((height >> 8) & 0x3F);
    }
    return out;
}

/* ---- Damaged EXIF blocks in each container ---------------------------- */

/* The first bytes of a TIFF-structured EXIF block that ends right after
   its directory's entry count: the count says 65535 entries of 12 bytes,
   none of which is there ("II*\0", directory at 8, then the count). */
inline std::vector<uint8_t> ExifEndingAtItsCount() { return {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF}; }

/* A 2 x 2 RGB PNG holding `exif` in an eXIf chunk before its image data. */
inline std::vector<uint8_t> PngWithExif(const std::vector<uint8_t> &exif) {
    std::vector<uint8_t> out = PngHeader(2, 2, 2);
    PutPngChunk(out, "eXIf", exif);
    // Two rows, each a filter byte and two pixels.
    PutPngChunk(out, "IDAT", Deflated({0, 10, 20, 30, 40, 50, 60, 0, 70, 80, 90, 100, 110, 120}));
    PutPngChunk(out, "IEND", {});
    return out;
}

/* An 8 x 8 RGB JPEG holding `exif` in an APP1 segment after "Exif\0\0". */
inline std::vector<uint8_t> JpegWithExif(const std::vector<uint8_t> &exif) {
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), exif.begin(), exif.end());
    return FlatJpeg(8, false, app1);
}

/* An extended WebP file: a VP8X header that announces EXIF, the 8 x 8
   lossless image, then `exif` in an EXIF chunk. */
inline std::vector<uint8_t> WebpWithExif(const std::vector<uint8_t> &exif) {
    std::vector<uint8_t> pixels(8 * 8 * 3, 0x33);
    uint8_t *encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGB(pixels.data(), 8, 8, 24, &encoded);
    // The simple file is "RIFF" size "WEBP" and then the VP8L chunk.
    const std::vector<uint8_t> image(encoded + 12, encoded + size);
    WebPFree(encoded);
    std::vector<uint8_t> body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
    PutLe32(body, 10);
    body.insert(body.end(), {0x08, 0, 0, 0, 7, 0, 0, 7, 0, 0});  // EXIF flag; canvas 8 x 8 (less one)
    body.insert(body.end(), image.begin(), image.end());
    body.insert(body.end(), {'E', 'X', 'I', 'F'});
    PutLe32(body, uint32_t(exif.size()));
    body.insert(body.end(), exif.begin(), exif.end());
    if (exif.size() % 2 == 1) body.push_back(0);
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    PutLe32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

/* ---- Files that cost processor time, not memory ----------------------- */

/* The offset just past the JPEG segment or entropy-coded data starting at
   marker `at` (FF xx): its length field, then for a scan the data up to
   the next marker (stuffed FF 00 and restart markers are part of it). */
inline size_t JpegSegmentEnd(const std::vector<uint8_t> &jpeg, size_t at) {
    size_t end = at + 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    if (jpeg[at + 1] != 0xDA) return end;
    while (end + 1 < jpeg.size() &&
           !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7))) {
        ++end;
    }
    return end;
}

/* A progressive JPEG of flat `side` x `side` pixels of `scans` scans in
   all: its last scan (a refinement of AC bits, a few bytes for a flat
   image) comes again as often as it takes.  Each costs the decoder a pass
   over every block, and the decoder takes a repeated scan with only a
   warning. */
inline std::vector<uint8_t> ScanBombJpeg(int side, int scans) {
    const std::vector<uint8_t> jpeg = FlatJpeg(side, true);
    size_t lastScan = 0, at = 2;
    int own = 0;
    while (at + 3 < jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xD9) {
        if (jpeg[at + 1] == 0xDA) {
            lastScan = at;
            ++own;
        }
        at = JpegSegmentEnd(jpeg, at);
    }
    const size_t scanEnd = JpegSegmentEnd(jpeg, lastScan);
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(scanEnd));
    for (int i = own; i < scans; ++i) {
        out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(lastScan), jpeg.begin() + std::ptrdiff_t(scanEnd));
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

/* A 64 x 64 grey PNG whose image data come one byte an IDAT chunk, after
   `empty` IDAT chunks with nothing in them. */
inline std::vector<uint8_t> TinyIdatsPng(int empty) {
    std::vector<uint8_t> out = PngHeader(64, 64, 0);
    for (int i = 0; i < empty; ++i) PutPngChunk(out, "IDAT", {});
    std::vector<uint8_t> raw;
    for (int y = 0; y < 64; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 64; ++x) raw.push_back(uint8_t(x * 4 + y));
    }
    for (uint8_t byte : Deflated(raw)) PutPngChunk(out, "IDAT", {byte});
    PutPngChunk(out, "IEND", {});
    return out;
}

/* A 16 x 16 grey PNG with `count` tEXt chunks (and as many zTXt chunks,
   each a little deflate stream) before its image data. */
inline std::vector<uint8_t> ManyTextPng(int count) {
    std::vector<uint8_t> out = PngHeader(16, 16, 0);
    std::vector<uint8_t> ztxt = {'N', 'o', 't', 'e', 0, 0};
    const std::vector<uint8_t> packed = Deflated(std::vector<uint8_t>(200, 'x'));
    ztxt.insert(ztxt.end(), packed.begin(), packed.end());
    for (int i = 0; i < count; ++i) {
        PutPngChunk(out, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'w', 'i', 'n', 'd'});
        PutPngChunk(out, "zTXt", ztxt);
    }
    PutPngChunk(out, "IDAT", Deflated(std::vector<uint8_t>(16 * 17, 0)));
    PutPngChunk(out, "IEND", {});
    return out;
}

/* A little-endian 8-bit grey TIFF of `width` x `height` whose strips, one
   row each, all point at the same `width` bytes: a file of eight bytes a
   row that reads as the whole picture. */
inline std::vector<uint8_t> StripReusingTiff(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    PutLe32(out, 8);
    const uint32_t offsetsAt = 8 + 2 + 9 * 12 + 4, countsAt = offsetsAt + 4 * height, stripAt = countsAt + 4 * height;
    PutTiffDirectory(out, {{256, 4, 1, width},
                           {257, 4, 1, height},
                           {258, 3, 1, 8},
                           {259, 3, 1, 1},
                           {262, 3, 1, 1},
                           {273, 4, height, offsetsAt},
                           {277, 3, 1, 1},
                           {278, 4, 1, 1},
                           {279, 4, height, countsAt}});
    for (uint32_t i = 0; i < height; ++i) PutLe32(out, stripAt);
    for (uint32_t i = 0; i < height; ++i) PutLe32(out, width);
    for (uint32_t x = 0; x < width; ++x) out.push_back(uint8_t(x * 7));
    return out;
}

/* A binary PGM of 16 x 16 pixels with `bytes` of comment lines in its
   header. */
inline std::vector<uint8_t> LongCommentPgm(size_t bytes) {
    std::string header = "P5\n";
    while (header.size() < bytes) header += "# a comment line that goes on for a while, as a hostile header does\n";
    header += "16 16\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    out.resize(out.size() + 256, 0x80);
    return out;
}

}  // namespace hosttest

#endif
