/*
 * Small image files whose headers claim far more pixels than their bytes
 * hold, each built in memory: what a damaged or hostile file looks like to
 * a reader.  Each is a few hundred bytes; read naively, each would cost
 * hundreds of megabytes to gigabytes.
 */
#ifndef TESTS_SUPPORT_HOSTILE_IMAGES_H
#define TESTS_SUPPORT_HOSTILE_IMAGES_H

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

/* An 8-bit RGB PNG of `width` x `height` whose image data are a few rows
   of zeros, deflated. */
inline std::vector<uint8_t> ClaimingPng(uint32_t width, uint32_t height, bool interlaced) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, uint8_t(interlaced ? 1 : 0)});
    PutPngChunk(out, "IHDR", ihdr);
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

/* A little-endian TIFF, 8-bit grey in one uncompressed strip of 16 bytes,
   that claims `width` x `height`. */
inline std::vector<uint8_t> ClaimingTiff(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    PutLe32(out, 8);
    const uint16_t kEntries = 9;
    const uint32_t stripAt = 8 + 2 + kEntries * 12 + 4;
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    } entries[kEntries] = {{256, 4, width},   {257, 4, height}, {258, 3, 8},      {259, 3, 1}, {262, 3, 1},
                           {273, 4, stripAt}, {277, 3, 1},      {278, 4, height}, {279, 4, 16}};
    PutLe16(out, kEntries);
    for (const Entry &e : entries) {
        PutLe16(out, e.tag);
        PutLe16(out, e.type);
        PutLe32(out, 1);
        if (e.type == 3) {
            PutLe16(out, e.value);
            PutLe16(out, 0);
        } else {
            PutLe32(out, e.value);
        }
    }
    PutLe32(out, 0);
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
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    PutBe32(ihdr, 2);
    PutBe32(ihdr, 2);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PutPngChunk(out, "IHDR", ihdr);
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

}  // namespace hosttest

#endif
