/*
 * The JPEG adapter's contact with libjpeg, in plain C.
 *
 * libjpeg reports errors through a callback that must not return; here it
 * keeps the message and jumps back to the routine that called the library.
 * Nothing on the way holds a destructor, so a failure unwinds into a plain
 * return code and a message.
 */
#ifndef IMAGEIO_FORMATS_JPEG_GLUE_H
#define IMAGEIO_FORMATS_JPEG_GLUE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    JPEGGLUE_OK = 0,
    JPEGGLUE_ERROR = -1, /* libjpeg or the file failed; see message */
    JPEGGLUE_UNSUPPORTED = -2, /* a valid JPEG this reader does not take, or a block too large; see message */
    JPEGGLUE_TOO_LARGE = -3 /* wider or taller than asked, or needing more memory; see width, height, needBytes */
};

typedef struct JpegReadState {
    void *impl; /* the decompressor, its managers and buffer */
    uint32_t width;
    uint32_t height;
    int channels; /* 1 grey, 3 RGB (also for CMYK, which the caller turns to RGB) */
    /* The file holds CMYK (or YCCK) inks: rows are then handed out as four
       inks a pixel, stored 255 - ink when `inverted` (the file's APP14 marker). */
    int cmyk;
    int inverted;
    uint64_t needBytes; /* what a progressive image holds at once, its coefficients; 0 for one read by rows */
    uint32_t nextRow;
    /* The luma samples per chroma sample of a colour image, across and
       down (1 or 2 each), when both chroma components share one sampling;
       0 otherwise. */
    int samplingAcross;
    int samplingDown;
    /* Metadata found before the image data, each NULL when absent; owned by
       the state and freed by JpegReadDestroy. */
    uint8_t *icc;
    size_t iccLength;
    uint8_t *exif; /* without the "Exif\0\0" header */
    size_t exifLength;
    uint8_t *xmp;
    size_t xmpLength;
    /* Set by JpegReadEnd when the image was whole but the file ended
       without its end marker. */
    int endMissing;
    char message[256];
} JpegReadState;

/* Reads the header of the JPEG in `fp`, whose first `prefixLength` bytes
   (at most 16) were already consumed and are given in `prefix`.  An image
   wider or taller than `maxSide`, or a progressive one whose coefficients
   need more than `maxMemory` bytes, gives JPEGGLUE_TOO_LARGE before the
   decoder allocates for it. */
int JpegReadOpen(JpegReadState *state, FILE *fp, const uint8_t *prefix, size_t prefixLength, uint32_t maxSide,
                 uint64_t maxMemory);
/* The most scans a file may have (imageio::kMaxJpegScans); the read stops
   with an error as the next one begins. */
enum { JPEGGLUE_MAX_SCANS = 300 };
/* The next row, width * channels bytes (width * 4 for CMYK). */
int JpegReadRow(JpegReadState *state, uint8_t *row);
/* Reads to the end of the image when every row was read. */
int JpegReadEnd(JpegReadState *state);
void JpegReadDestroy(JpegReadState *state);

typedef struct JpegWriteState {
    void *impl;
    char message[256];
} JpegWriteState;

/* Writes the header of a grey (1) or RGB (3) image at `quality` (1 to 100)
   with the given blocks (each may be NULL).  A colour image's luma samples
   per chroma sample are `samplingAcross` x `samplingDown` (1 or 2 each; 0
   for libjpeg's 2x2).  The Huffman tables are made for the image while its
   coefficients fit in JPEGGLUE_OPTIMIZE_LIMIT bytes; a larger image is
   coded in one pass with the standard tables, in memory that does not grow
   with its height. */
enum { JPEGGLUE_OPTIMIZE_LIMIT = 64 << 20 };
/* The largest EXIF block and XMP packet one marker segment holds: 65533
   bytes less the "Exif\0\0" (6 bytes) or XMP namespace (29) in front. */
enum { JPEGGLUE_MAX_EXIF = 65527, JPEGGLUE_MAX_XMP = 65504 };
int JpegWriteOpen(JpegWriteState *state, FILE *fp, uint32_t width, uint32_t height, int channels, int quality,
                  int samplingAcross, int samplingDown, const uint8_t *icc, size_t iccLength, const uint8_t *exif,
                  size_t exifLength, const uint8_t *xmp, size_t xmpLength);
int JpegWriteRow(JpegWriteState *state, const uint8_t *row);
/* Writes the end of the image and flushes the stream. */
int JpegWriteEnd(JpegWriteState *state);
void JpegWriteDestroy(JpegWriteState *state);

#ifdef __cplusplus
}
#endif

#endif
