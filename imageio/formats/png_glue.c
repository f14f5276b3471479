/* The PNG adapter's contact with libpng (see png_glue.h). */
#include "png_glue.h"
#include "glue_cancel.h"
#include "xmp_ids.h"

#include <errno.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>

static const char kXmpKeyword[] = {XMP_PNG_ITXT_KEYWORD_BYTES};

/* The most memory one metadata chunk may take: 16 MB, several times the
   largest ICC profiles and XMP packets in use. */
static const size_t kMaxChunkBytes = (size_t)16 << 20;
_Static_assert(sizeof kXmpKeyword == 18, "the XMP keyword is 17 bytes and a NUL");

/* libpng's error hook: keep the message and unwind to the jump point. */
static void GlueError(png_structp png, png_const_charp text) {
    char *message = (char *)png_get_error_ptr(png);
    if (message) {
        snprintf(message, 256, "%s", text);
    }
    png_longjmp(png, 1);
}

/* Warnings (unknown chunks, odd gamma values, a profile left out) do not
   stop a read or a write. */
static void GlueWarning(png_structp png, png_const_charp text) {
    (void)png;
    (void)text;
}

/* Follows the chunks as their bytes pass.  libpng takes the memory for a
   metadata chunk as soon as it has read the chunk's header, trusting its
   length (up to 2 GB for an eXIf chunk), so a header that claims more than
   any metadata chunk may hold stops the read here, before that. */
static void WatchChunks(png_structp png, PngReadState *state, const png_byte *data, size_t length) {
    static const png_byte kIdat[4] = {'I', 'D', 'A', 'T'};
    size_t i = 0;
    while (i < length) {
        if (state->chunkLeft > 0) {
            size_t n = length - i < state->chunkLeft ? length - i : (size_t)state->chunkLeft;
            state->chunkLeft -= n;
            i += n;
            continue;
        }
        state->chunkHeader[state->chunkHeaderHave++] = data[i++];
        if (state->chunkHeaderHave == 8) {
            const png_byte *h = state->chunkHeader;
            uint32_t size = (uint32_t)h[0] << 24 | (uint32_t)h[1] << 16 | (uint32_t)h[2] << 8 | h[3];
            state->chunkHeaderHave = 0;
            state->chunkLeft = (uint64_t)size + 4;
            if (size > kMaxChunkBytes && memcmp(h + 4, kIdat, 4) != 0) {
                char text[128];
                snprintf(text, sizeof text, "a %u-byte metadata chunk, more than the %u MB a chunk may hold", size,
                         (unsigned)(kMaxChunkBytes >> 20));
                png_error(png, text);
            }
        }
    }
}

/* Reads through stdio so that a short file says so plainly. */
static void GlueRead(png_structp png, png_bytep data, size_t length) {
    PngReadState *state = (PngReadState *)png_get_io_ptr(png);
    if (fread(data, 1, length, state->fp) != length) {
        png_error(png, ferror(state->fp) ? "read error" : "the file is truncated");
    }
    WatchChunks(png, state, data, length);
}

static void GlueWrite(png_structp png, png_bytep data, size_t length) {
    FILE *fp = (FILE *)png_get_io_ptr(png);
    if (fwrite(data, 1, length, fp) != length) {
        png_error(png, strerror(errno));
    }
}

static void GlueFlush(png_structp png) {
    FILE *fp = (FILE *)png_get_io_ptr(png);
    if (fflush(fp) != 0) {
        png_error(png, strerror(errno));
    }
}

/* A malloc'd copy, or NULL with length 0 when out of memory. */
static uint8_t *CopyBytes(const void *data, size_t length, size_t *copiedLength) {
    uint8_t *copy = (uint8_t *)malloc(length ? length : 1);
    *copiedLength = copy ? length : 0;
    if (copy) {
        memcpy(copy, data, length);
    }
    return copy;
}

static void CollectBlocks(png_structp png, png_infop info, PngMetaBlocks *meta) {
    png_charp name = NULL;
    int compression = 0;
    png_bytep profile = NULL;
    png_uint_32 profileLength = 0;
    png_bytep exif = NULL;
    png_uint_32 exifLength = 0;
    png_textp text = NULL;
    int textCount = 0;
    int i;

    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength) && profile && profileLength) {
        meta->icc = CopyBytes(profile, profileLength, &meta->iccLength);
    }
    if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif && exifLength) {
        meta->exif = CopyBytes(exif, exifLength, &meta->exifLength);
    }
    png_get_text(png, info, &text, &textCount);
    for (i = 0; i < textCount; ++i) {
        /* XMP lives in an iTXt chunk (compressed or not) under its keyword. */
        if (text[i].compression >= PNG_ITXT_COMPRESSION_NONE && strcmp(text[i].key, kXmpKeyword) == 0 && text[i].text) {
            meta->xmp = CopyBytes(text[i].text, text[i].itxt_length, &meta->xmpLength);
            break;
        }
    }
}

int PngReadOpen(PngReadState *state, FILE *fp, int sigBytes, int reduce16, PngMetaBlocks *meta) {
    png_structp png;
    png_infop info;
    int depth;
    int color;

    memset(state, 0, sizeof *state);
    memset(meta, 0, sizeof *meta);
    state->fp = fp;
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state->message, GlueError, GlueWarning);
    if (!png) {
        snprintf(state->message, sizeof state->message, "out of memory");
        return PNGGLUE_ERROR;
    }
    state->png = png;
    info = png_create_info_struct(png);
    if (!info) {
        snprintf(state->message, sizeof state->message, "out of memory");
        return PNGGLUE_ERROR;
    }
    state->info = info;
    if (setjmp(png_jmpbuf(png))) {
        return PNGGLUE_ERROR;
    }
    png_set_read_fn(png, state, GlueRead);
    png_set_sig_bytes(png, sigBytes);
    /* A chunk's length is only a claim: no chunk other than the image data
       may take more than this, compressed text and profiles inflated
       included; a larger one is skipped. */
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);
    CollectBlocks(png, info, meta);

    depth = png_get_bit_depth(png, info);
    color = png_get_color_type(png, info);
    if (depth > 8) {
        if (!reduce16) {
            snprintf(state->message, sizeof state->message,
                     "a 16-bit PNG image is read only when reduced to 8 bits per channel (--depth 8)");
            return PNGGLUE_UNSUPPORTED;
        }
        /* Rounded to nearest, v * 255 / 65535, not just the high byte. */
        png_set_scale_16(png);
        state->reduced16 = 1;
    }
    /* Everything becomes 8-bit grey, grey+alpha, RGB or RGBA. */
    if (color == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    }
    /* What the image data inflate to, as the file stores them: a filter
       byte and the packed samples of every row. */
    state->storedBytes = (uint64_t)png_get_image_height(png, info) *
                         (1 + ((uint64_t)png_get_image_width(png, info) * png_get_channels(png, info) * depth + 7) / 8);
    state->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    state->width = png_get_image_width(png, info);
    state->height = png_get_image_height(png, info);
    state->channels = png_get_channels(png, info);
    state->rowBytes = png_get_rowbytes(png, info);
    if (state->channels < 1 || state->channels > 4 ||
        state->rowBytes != (size_t)state->width * (size_t)state->channels) {
        snprintf(state->message, sizeof state->message, "unexpected PNG pixel layout");
        return PNGGLUE_UNSUPPORTED;
    }
    return PNGGLUE_OK;
}

/* An interlaced image arrives in seven passes over the whole image, so it is
   read whole on the first request for a row.  That takes long for a large
   image, so a cancel is seen before each row of each pass. */
static int ReadWholeImage(PngReadState *state) {
    png_structp png = (png_structp)state->png;
    uint32_t y;
    int pass;
    if (state->height == 0 || state->rowBytes > SIZE_MAX / state->height) {
        snprintf(state->message, sizeof state->message, "the image is too large to read");
        return PNGGLUE_ERROR;
    }
    state->whole = (uint8_t *)malloc(state->rowBytes * state->height);
    state->rowPointers = (uint8_t **)malloc(sizeof(uint8_t *) * state->height);
    if (!state->whole || !state->rowPointers) {
        snprintf(state->message, sizeof state->message, "out of memory for an interlaced image");
        return PNGGLUE_ERROR;
    }
    for (y = 0; y < state->height; ++y) {
        state->rowPointers[y] = state->whole + (size_t)y * state->rowBytes;
    }
    for (pass = 0; pass < state->passes; ++pass) {
        for (y = 0; y < state->height; ++y) {
            if (GlueCancelled()) png_error(png, "cancelled");
            png_read_row(png, state->rowPointers[y], NULL);
        }
    }
    return PNGGLUE_OK;
}

int PngReadRow(PngReadState *state, uint8_t *row) {
    png_structp png = (png_structp)state->png;
    if (state->nextRow >= state->height) {
        snprintf(state->message, sizeof state->message, "no rows left");
        return PNGGLUE_ERROR;
    }
    if (setjmp(png_jmpbuf(png))) {
        return PNGGLUE_ERROR;
    }
    if (state->passes > 1) {
        if (!state->whole && ReadWholeImage(state) != PNGGLUE_OK) {
            return PNGGLUE_ERROR;
        }
        memcpy(row, state->whole + (size_t)state->nextRow * state->rowBytes, state->rowBytes);
    } else {
        png_read_row(png, row, NULL);
    }
    state->nextRow++;
    return PNGGLUE_OK;
}

int PngReadEnd(PngReadState *state) {
    png_structp png = (png_structp)state->png;
    if (setjmp(png_jmpbuf(png))) {
        // Every row was decoded: a file that ends here lacks only what
        // follows the pixels (the end of the image data's stream, IEND).
        return feof(state->fp) && !ferror(state->fp) ? PNGGLUE_NO_END : PNGGLUE_ERROR;
    }
    png_read_end(png, NULL);
    return PNGGLUE_OK;
}

void PngReadDestroy(PngReadState *state) {
    png_structp png = (png_structp)state->png;
    png_infop info = (png_infop)state->info;
    if (png) {
        png_destroy_read_struct(&png, info ? &info : NULL, NULL);
    }
    free(state->whole);
    free(state->rowPointers);
    state->png = NULL;
    state->info = NULL;
    state->whole = NULL;
    state->rowPointers = NULL;
}

int PngWriteOpen(PngWriteState *state, FILE *fp, uint32_t width, uint32_t height, int channels,
                 const PngMetaBlocks *meta) {
    static const int kColorTypes[4] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                       PNG_COLOR_TYPE_RGB_ALPHA};
    png_structp png;
    png_infop info;
    /* libpng takes the XMP packet as a C string: a terminated copy, freed
       on every way out. */
    char *volatile xmpText = NULL;

    memset(state, 0, sizeof *state);
    state->fp = fp;
    state->width = width;
    state->height = height;
    state->channels = channels;
    if (channels < 1 || channels > 4) {
        snprintf(state->message, sizeof state->message, "PNG holds 1 to 4 channels, not %d", channels);
        return PNGGLUE_UNSUPPORTED;
    }
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state->message, GlueError, GlueWarning);
    if (!png) {
        snprintf(state->message, sizeof state->message, "out of memory");
        return PNGGLUE_ERROR;
    }
    state->png = png;
    info = png_create_info_struct(png);
    if (!info) {
        snprintf(state->message, sizeof state->message, "out of memory");
        return PNGGLUE_ERROR;
    }
    state->info = info;
    if (setjmp(png_jmpbuf(png))) {
        free(xmpText);
        return PNGGLUE_ERROR;
    }
    png_set_write_fn(png, fp, GlueWrite, GlueFlush);
    png_set_IHDR(png, info, width, height, 8, kColorTypes[channels - 1], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (meta && meta->icc && meta->iccLength > 0) {
        /* A profile libpng rejects becomes a warning and is left out,
           rather than failing the whole image. */
        png_set_benign_errors(png, 1);
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, meta->icc, (png_uint_32)meta->iccLength);
        state->iccLeftOut = !png_get_valid(png, info, PNG_INFO_iCCP);
        /* libpng's reader drops an iCCP chunk shorter than 92 bytes ("too
           short"), which a small, regular profile can deflate to; a profile
           of a few kilobytes is therefore stored without compression, which
           costs little and keeps the chunk readable.  The XMP packet is
           written uncompressed in any case. */
        if (meta->iccLength < 4096) {
            png_set_text_compression_level(png, 0);
        }
    }
    if (meta && meta->exif && meta->exifLength > 0) {
        png_set_eXIf_1(png, info, (png_uint_32)meta->exifLength, meta->exif);
    }
    if (meta && meta->xmp && meta->xmpLength > 0) {
        png_text text;
        xmpText = (char *)malloc(meta->xmpLength + 1);
        if (!xmpText) {
            snprintf(state->message, sizeof state->message, "out of memory");
            return PNGGLUE_ERROR;
        }
        memcpy(xmpText, meta->xmp, meta->xmpLength);
        xmpText[meta->xmpLength] = '\0';
        memset(&text, 0, sizeof text);
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = (png_charp)kXmpKeyword;
        text.text = xmpText;
        text.lang = (png_charp) "";
        text.lang_key = (png_charp) "";
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    free(xmpText);
    xmpText = NULL;
    return PNGGLUE_OK;
}

void PngWriteDestroy(PngWriteState *state) {
    png_structp png = (png_structp)state->png;
    png_infop info = (png_infop)state->info;
    if (png) {
        png_destroy_write_struct(&png, info ? &info : NULL);
    }
    state->png = NULL;
    state->info = NULL;
}

void PngMetaBlocksFree(PngMetaBlocks *meta) {
    free(meta->icc);
    free(meta->exif);
    free(meta->xmp);
    memset(meta, 0, sizeof *meta);
}
