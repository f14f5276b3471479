/*
 * Writes the image fuzz target's seed files: a few pixels in each format
 * and in each layout the readers handle (interlaced and 16-bit PNG with
 * metadata chunks, baseline, grey and progressive JPEG, TIFF in strips and
 * tiles with each compression, lossy and lossless WebP with alpha, binary
 * and plain PNM).  Usage: make_image_seeds FOLDER.  Build it with
 *   cc -I ../../imageio/formats make_image_seeds.c -o make_image_seeds $(pkg-config --cflags --libs libpng libjpeg libtiff-4 libwebp)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include "xmp_ids.h"

/* TIFF's code for Deflate compression. */
enum { kTiffDeflate = 8 };

enum { kWidth = 6, kHeight = 5 };

/* 6 * 5 * 4 * 2 = 240 bytes, enough for four channels of 16 bits. The writers all take their
   samples from here, so main must fill it before calling them. */
static unsigned char gPixels[kWidth * kHeight * 4 * 2];

/* Exits the program when the file cannot be opened, so callers use the stream unchecked; each
   caller closes it. The folder must already exist. */
static FILE *Create(const char *folder, const char *name) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE *fp = fopen(path, "wb");
    if (!fp) {
        perror(path);
        exit(1);
    }
    return fp;
}

static void Png(const char *folder, const char *name, int colour, int depth, int interlace, int exif) {
    FILE *fp = Create(folder, name);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, kWidth, kHeight, depth, colour, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    /* The metadata has to be set before png_write_info, which writes it ahead of the pixels. */
    if (exif) {
        static png_byte block[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
        png_set_eXIf_1(png, info, sizeof block, block);
        static char keyword[] = {XMP_PNG_ITXT_KEYWORD_BYTES};
        /* 12 is the length of the text without its terminating zero. */
        png_text text = {PNG_TEXT_COMPRESSION_NONE, keyword, "<x:xmpmeta/>", 12, 0, NULL, NULL};
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    /* Seven passes for Adam7, otherwise one. libpng wants all the full-width rows again in every
       pass and picks out that pass's pixels itself. */
    int passes = png_set_interlace_handling(png);
    size_t rowBytes = png_get_rowbytes(png, info);
    for (int pass = 0; pass < passes; ++pass) {
        /* The modulo keeps offset plus row inside gPixels. An 8-bit RGBA row has 24 bytes, so row
           4 starts at 96 % 216 = 96; with 48-byte rows, row 4 would wrap from 192 to 0. */
        for (int y = 0; y < kHeight; ++y) png_write_row(png, gPixels + (y * rowBytes) % (sizeof gPixels - rowBytes));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(fp);
}

static void Jpeg(const char *folder, const char *name, int components, int progressive) {
    FILE *fp = Create(folder, name);
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr err;
    /* The error handler must be in place before jpeg_create_compress, which may already report
       through it. */
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, fp);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    /* The defaults depend on in_color_space, so that is set first. They also reset the scan
       script, so the progressive one is chosen afterwards. */
    jpeg_set_defaults(&c);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    static const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    /* libjpeg accepts extra markers only between jpeg_start_compress and the first scanline. */
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    while (c.next_scanline < c.image_height) {
        /* jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the
           row. */
        JSAMPROW row = gPixels + c.next_scanline * kWidth * components;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(fp);
}

/* TIFFOpen takes a path rather than a stream, so Create is not used here. */
static void Tiff(const char *folder, const char *name, int samples, int bits, int compression, int tiled) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    TIFF *tif = TIFFOpen(path, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    /* Two or four samples are grey or RGB plus one more, which TIFF needs declared as an extra
       sample; here it is alpha not multiplied into the colours. */
    if (samples == 2 || samples == 4) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    size_t pixelBytes = (size_t)samples * bits / 8;
    if (tiled) {
        /* TIFF tile sides must be multiples of 16, so a single tile covers the whole 6 by 5 image. */
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        /* The length is capped at the array's size: two 8-bit samples would need 16 * 16 * 2 = 512
           bytes, but only 240 exist. At 32 bytes a tile row, those still cover the five image
           rows. */
        TIFFWriteEncodedTile(tif, 0, gPixels,
                             16 * 16 * pixelBytes > sizeof gPixels ? sizeof gPixels : 16 * 16 * pixelBytes);
    } else {
        /* Five rows make strips of 2, 2 and 1, so the last strip is a short one. */
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
        for (int y = 0; y < kHeight; ++y) TIFFWriteScanline(tif, gPixels + y * kWidth * pixelBytes, y, 0);
    }
    TIFFClose(tif);
}

static void Webp(const char *folder, const char *name, int alpha, int lossless) {
    /* The encoder allocates this buffer, and WebPFree must release it. */
    uint8_t *out = NULL;
    size_t size;
    if (lossless) {
        size = alpha ? WebPEncodeLosslessRGBA(gPixels, kWidth, kHeight, kWidth * 4, &out)
                     : WebPEncodeLosslessRGB(gPixels, kWidth, kHeight, kWidth * 3, &out);
    } else {
        size = alpha ? WebPEncodeRGBA(gPixels, kWidth, kHeight, kWidth * 4, 50, &out)
                     : WebPEncodeRGB(gPixels, kWidth, kHeight, kWidth * 3, 50, &out);
    }
    FILE *fp = Create(folder, name);
    fwrite(out, 1, size, fp);
    fclose(fp);
    WebPFree(out);
}

static void Pnm(const char *folder, const char *name, const char *kind, int channels) {
    FILE *fp = Create(folder, name);
    /* The comment line makes a reader skip it before the dimensions. The newline after 255 is the
       single white-space byte that precedes binary pixels. */
    fprintf(fp, "%s\n# seed\n%d %d\n255\n", kind, kWidth, kHeight);
    int plain = kind[1] == '2' || kind[1] == '3';
    for (int i = 0; i < kWidth * kHeight * channels; ++i) {
        if (plain) {
            /* Breaking after every twelfth value keeps lines within 48 characters, below plain
               PNM's limit of 70. The breaks need not fall at row ends: a P3 row has 18 values. */
            fprintf(fp, "%d%c", gPixels[i], i % 12 == 11 ? '\n' : ' ');
        } else {
            fputc(gPixels[i], fp);
        }
    }
    fclose(fp);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_image_seeds FOLDER\n");
        return 2;
    }
    const char *dir = argv[1];
    /* A fixed pattern, so each run starts from the same samples. The cast keeps the low eight
       bits: i = 7 gives 259 + 11 = 270, stored as 14. */
    for (size_t i = 0; i < sizeof gPixels; ++i) gPixels[i] = (unsigned char)(i * 37 + (i / 7) * 11);
    Png(dir, "rgb.png", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, 1);
    Png(dir, "interlaced.png", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7, 0);
    Png(dir, "grey16.png", PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE, 0);
    Png(dir, "palette.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_ADAM7, 1);
    Jpeg(dir, "rgb.jpg", 3, 0);
    Jpeg(dir, "grey.jpg", 1, 0);
    Jpeg(dir, "progressive.jpg", 3, 1);
    Tiff(dir, "deflate.tif", 3, 8, kTiffDeflate, 0);
    Tiff(dir, "lzw-alpha.tif", 4, 8, COMPRESSION_LZW, 0);
    Tiff(dir, "grey16.tif", 1, 16, COMPRESSION_NONE, 0);
    Tiff(dir, "tiled.tif", 2, 8, COMPRESSION_PACKBITS, 1);
    Webp(dir, "lossless-alpha.webp", 1, 1);
    Webp(dir, "lossy.webp", 0, 0);
    Webp(dir, "lossy-alpha.webp", 1, 0);
    Pnm(dir, "binary.ppm", "P6", 3);
    Pnm(dir, "binary.pgm", "P5", 1);
    Pnm(dir, "plain.ppm", "P3", 3);
    Pnm(dir, "plain.pgm", "P2", 1);
    return 0;
}
