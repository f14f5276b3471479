/*
 * The PNG adapter's contact with libpng, in plain C.
 *
 * libpng reports errors by longjmp; every routine here that can reach such
 * an error sets its jump point first and holds nothing that needs a
 * destructor, so a failure unwinds into a plain return code and a message.
 */
#ifndef IMAGEIO_FORMATS_PNG_GLUE_H
#define IMAGEIO_FORMATS_PNG_GLUE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PNGGLUE_OK = 0,
    PNGGLUE_ERROR = -1, /* libpng or the file failed; see message */
    PNGGLUE_UNSUPPORTED = -2, /* a valid PNG this reader does not take; see message */
    PNGGLUE_NO_END = -3 /* from PngReadEnd: every row was read but the file ends before IEND */
};

/* The blocks of one file, each NULL when absent.  Those filled by
   PngReadOpen are malloc'd and freed by PngMetaBlocksFree. */
typedef struct PngMetaBlocks {
    uint8_t *icc;
    size_t iccLength;
    uint8_t *exif;
    size_t exifLength;
    uint8_t *xmp;
    size_t xmpLength;
} PngMetaBlocks;

typedef struct PngReadState {
    FILE *fp;
    void *png; /* png_structp */
    void *info; /* png_infop */
    uint32_t width;
    uint32_t height;
    int channels; /* after expansion: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA */
    size_t rowBytes;
    int passes; /* above 1 for an interlaced image */
    int reduced16; /* 16-bit samples are read reduced to 8 bits */
    uint64_t storedBytes; /* what the file's image data inflate to, filter bytes included */
    uint8_t *whole; /* the whole image, only for an interlaced one */
    uint8_t **rowPointers;
    uint32_t nextRow;
    /* The chunk being read, as the bytes pass: what is left of its data
       and CRC, and the header bytes gathered so far. */
    uint64_t chunkLeft;
    uint8_t chunkHeader[8];
    int chunkHeaderHave;
    char message[256];
} PngReadState;

/* Reads the header of the PNG in `fp`, whose first `sigBytes` bytes (the
   signature) were already consumed, and sets up 8-bit rows.  A 16-bit
   image is read rounded to 8 bits when `reduce16` is set and refused
   otherwise.  The ICC profile, EXIF block and XMP packet that come before
   the image data are copied into `meta` (also when the image is refused;
   free them with PngMetaBlocksFree). */
int PngReadOpen(PngReadState *state, FILE *fp, int sigBytes, int reduce16, PngMetaBlocks *meta);
/* The next row, rowBytes bytes. */
int PngReadRow(PngReadState *state, uint8_t *row);
/* Reads the chunks after the image data; PNGGLUE_NO_END when the file
   ends before its IEND chunk. */
int PngReadEnd(PngReadState *state);
/* Releases libpng's structures and the whole-image buffer (not `fp`). */
void PngReadDestroy(PngReadState *state);

typedef struct PngWriteState {
    FILE *fp;
    void *png;
    void *info;
    uint32_t width;
    uint32_t height;
    int channels;
    int iccLeftOut; /* the profile given was unfit and is not in the file */
    char message[256];
} PngWriteState;

/* Writes the chunks before the image data of an 8-bit image of 1 to 4
   channels to `fp`: the header and the blocks of `meta` (may be NULL).  The
   image data and the end chunk follow from png_idat.h.  An ICC profile that
   libpng finds unfit for the image (a grey profile on an RGB image, a
   damaged header) is left out, and iccLeftOut says so. */
int PngWriteOpen(PngWriteState *state, FILE *fp, uint32_t width, uint32_t height, int channels,
                 const PngMetaBlocks *meta);
void PngWriteDestroy(PngWriteState *state);

void PngMetaBlocksFree(PngMetaBlocks *meta);

#ifdef __cplusplus
}
#endif

#endif
