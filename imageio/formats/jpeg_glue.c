/* The JPEG adapter's contact with libjpeg (see jpeg_glue.h). */
#include "jpeg_glue.h"
#include "glue_cancel.h"
#include "xmp_ids.h"

#include <errno.h>
#include <limits.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

/* jpeglib.h first, in a block of its own: jerror.h's list of messages
   depends on its settings. */
#include <jpeglib.h>

#include <jerror.h>

enum { kBufferBytes = 65536, kMaxPrefix = 16 };

static const char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
/* The identifier of an XMP segment, with its NUL. */
static const char kXmpHeader[] = {XMP_JPEG_APP1_ID_BYTES};
_Static_assert(sizeof kXmpHeader == 29, "the XMP identifier is 28 bytes and a NUL");
/* The five bytes that open an APP14 colour-transform segment, fixed by the
   JPEG file conventions for every program (data of the format, as the
   decoder itself compares them), and the least such a segment holds. */
static const uint8_t kColourTransformId[5] = {0x41, 0x64, 0x6f, 0x62, 0x65};
enum { kColourTransformBytes = 12 };
_Static_assert(JPEGGLUE_MAX_EXIF == 65533 - sizeof kExifHeader, "the EXIF limit is one marker's payload");
_Static_assert(JPEGGLUE_MAX_XMP == 65533 - sizeof kXmpHeader, "the XMP limit is one marker's payload");

/* Largest payload of one marker segment: 65535 less the 2-byte length. */
enum { kMarkerPayload = 65533 };

typedef struct GlueErrorManager {
    struct jpeg_error_mgr pub;
    jmp_buf jump;
    char *message;
} GlueErrorManager;

/* The library's error hook: keep the message and unwind to the jump point. */
static void GlueErrorExit(j_common_ptr cinfo) {
    GlueErrorManager *err = (GlueErrorManager *)cinfo->err;
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

static void GlueDamaged(j_common_ptr cinfo);

/* Warnings that mean the pixels are damaged stop the read, so that a
   corrupt file is never handed on as a good one; the harmless ones (stray
   bytes between markers, an unknown JFIF revision) are let pass. */
static void GlueEmitMessage(j_common_ptr cinfo, int level) {
    if (level == -1) {
        switch (cinfo->err->msg_code) {
#if JPEG_LIB_VERSION >= 70 || defined(D_ARITH_CODING_SUPPORTED)
        case JWRN_ARITH_BAD_CODE:
#endif
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC: GlueDamaged(cinfo); break;
        default: break;
        }
        cinfo->err->num_warnings++;
    }
}

static void GlueSetUpErrors(GlueErrorManager *err, char *message) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = GlueErrorExit;
    err->pub.emit_message = GlueEmitMessage;
    err->message = message;
}

/* ---- reading ---- */

typedef struct ReadImpl {
    struct jpeg_decompress_struct cinfo;
    GlueErrorManager err;
    struct jpeg_source_mgr src;
    FILE *fp;
    uint8_t prefix[kMaxPrefix];
    size_t prefixLength;
    int prefixGiven;
    int created;
    int started;
    int inData; /* past the header, in the scans */
    int endMissing; /* the file ended where more data or the end marker was due */
    int cmyk; /* four inks decoded, handed out as they are */
    struct jpeg_progress_mgr progress;
    JOCTET buffer[kBufferBytes];
} ReadImpl;

/* Called by the decoder as it works through the file, every row of blocks:
   a scan past JPEGGLUE_MAX_SCANS stops the read before it is decoded.  Each
   scan of a progressive file costs a pass over every block of the image, so
   a file of thousands of tiny scans would cost minutes of processor time.
   A progressive image is decoded whole inside one call, so this is also
   where a cancel is seen. */
static void GlueProgress(j_common_ptr cinfo) {
    const j_decompress_ptr d = (j_decompress_ptr)cinfo;
    GlueErrorManager *err = (GlueErrorManager *)cinfo->err;
    if (cinfo->is_decompressor && d->input_scan_number > JPEGGLUE_MAX_SCANS) {
        snprintf(err->message, JMSG_LENGTH_MAX, "more than %d scans (no encoder writes so many)", JPEGGLUE_MAX_SCANS);
        longjmp(err->jump, 1);
    }
    if (GlueCancelled()) {
        snprintf(err->message, JMSG_LENGTH_MAX, "cancelled");
        longjmp(err->jump, 1);
    }
}

/* A warning that the pixels are damaged: when the file ran out first, the
   pixel data is cut short; else it is corrupt. */
static void GlueDamaged(j_common_ptr cinfo) {
    const ReadImpl *impl = (const ReadImpl *)cinfo->client_data;
    GlueErrorManager *err = (GlueErrorManager *)cinfo->err;
    if (impl && impl->endMissing) {
        snprintf(err->message, JMSG_LENGTH_MAX, "the file is truncated");
        longjmp(err->jump, 1);
    }
    GlueErrorExit(cinfo);
}

static void SourceInit(j_decompress_ptr cinfo) { (void)cinfo; }

/* Hands the library the bytes read to tell the format, then the rest of the
   file.  The file's end within the header is an error.  Within the scans it
   is answered with an end marker, as viewers do, and noted: a decoder that
   still wanted data then warns that it hit a marker, which fails the read
   as truncated (libjpeg's own source would report grey rows instead), while
   a file that lacks only its end marker is read whole. */
static boolean SourceFill(j_decompress_ptr cinfo) {
    ReadImpl *impl = (ReadImpl *)cinfo->client_data;
    size_t got;

    if (!impl->prefixGiven && impl->prefixLength > 0) {
        memcpy(impl->buffer, impl->prefix, impl->prefixLength);
        impl->prefixGiven = 1;
        got = impl->prefixLength;
    } else {
        impl->prefixGiven = 1;
        got = fread(impl->buffer, 1, kBufferBytes, impl->fp);
    }
    if (got == 0 && impl->inData && !ferror(impl->fp)) {
        impl->endMissing = 1;
        impl->buffer[0] = 0xFF;
        impl->buffer[1] = JPEG_EOI;
        got = 2;
    }
    if (got == 0) {
        snprintf(impl->err.message, JMSG_LENGTH_MAX, "%s",
                 ferror(impl->fp) ? strerror(errno) : "the file is truncated");
        longjmp(impl->err.jump, 1);
    }
    impl->src.next_input_byte = impl->buffer;
    impl->src.bytes_in_buffer = got;
    return TRUE;
}

static void SourceSkip(j_decompress_ptr cinfo, long count) {
    ReadImpl *impl = (ReadImpl *)cinfo->client_data;
    if (count <= 0) {
        return;
    }
    while ((size_t)count > impl->src.bytes_in_buffer) {
        count -= (long)impl->src.bytes_in_buffer;
        impl->src.bytes_in_buffer = 0;
        SourceFill(cinfo);
    }
    impl->src.next_input_byte += count;
    impl->src.bytes_in_buffer -= (size_t)count;
}

static void SourceTerm(j_decompress_ptr cinfo) { (void)cinfo; }

/* A copy of `length` bytes, or NULL when out of memory. */
static uint8_t *CopyBlock(const uint8_t *data, size_t length) {
    uint8_t *copy = (uint8_t *)malloc(length ? length : 1);
    if (copy) {
        memcpy(copy, data, length);
    }
    return copy;
}

/* The first APP1 EXIF and XMP markers the library kept. */
static void CollectAppMarkers(JpegReadState *state, ReadImpl *impl) {
    jpeg_saved_marker_ptr marker;
    for (marker = impl->cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1) {
            continue;
        }
        if (!state->exif && marker->data_length >= sizeof kExifHeader &&
            memcmp(marker->data, kExifHeader, sizeof kExifHeader) == 0) {
            state->exifLength = marker->data_length - sizeof kExifHeader;
            state->exif = CopyBlock(marker->data + sizeof kExifHeader, state->exifLength);
            if (!state->exif) state->exifLength = 0;
        } else if (!state->xmp && marker->data_length >= sizeof kXmpHeader &&
                   memcmp(marker->data, kXmpHeader, sizeof kXmpHeader) == 0) {
            state->xmpLength = marker->data_length - sizeof kXmpHeader;
            state->xmp = CopyBlock(marker->data + sizeof kXmpHeader, state->xmpLength);
            if (!state->xmp) state->xmpLength = 0;
        }
    }
}

/* Whether the file holds an APP14 colour-transform segment: a CMYK or YCCK
   image with one stores its inks inverted (0 is full ink). */
static int HasColourTransform(const ReadImpl *impl) {
    jpeg_saved_marker_ptr marker;
    for (marker = impl->cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 14 && marker->data_length >= kColourTransformBytes &&
            memcmp(marker->data, kColourTransformId, sizeof kColourTransformId) == 0) {
            return 1;
        }
    }
    return 0;
}

/* The subsampling of a three-component image whose chroma components are
   sampled alike and whose luma has one or two samples to each of theirs. */
static void ReadSampling(JpegReadState *state, const struct jpeg_decompress_struct *cinfo) {
    const jpeg_component_info *c = cinfo->comp_info;
    if (cinfo->num_components != 3 || c[1].h_samp_factor != c[2].h_samp_factor ||
        c[1].v_samp_factor != c[2].v_samp_factor || c[0].h_samp_factor % c[1].h_samp_factor != 0 ||
        c[0].v_samp_factor % c[1].v_samp_factor != 0) {
        return;
    }
    int across = c[0].h_samp_factor / c[1].h_samp_factor;
    int down = c[0].v_samp_factor / c[1].v_samp_factor;
    if (across >= 1 && across <= 2 && down >= 1 && down <= 2) {
        state->samplingAcross = across;
        state->samplingDown = down;
    }
}

/* Whether a progressive image's scans delivered every bit of every
   coefficient; a file cut between scans leaves some unsent. */
static int AllScansRead(const struct jpeg_decompress_struct *cinfo) {
    int c, k;
    if (!cinfo->coef_bits) {
        return 1;
    }
    for (c = 0; c < cinfo->num_components; ++c) {
        for (k = 0; k < DCTSIZE2; ++k) {
            if (cinfo->coef_bits[c][k] != 0) {
                return 0;
            }
        }
    }
    return 1;
}

int JpegReadOpen(JpegReadState *state, FILE *fp, const uint8_t *prefix, size_t prefixLength, uint32_t maxSide,
                 uint64_t maxMemory) {
    ReadImpl *impl;
    JOCTET *icc = NULL;
    unsigned int iccLength = 0;

    memset(state, 0, sizeof *state);
    if (prefixLength > kMaxPrefix) {
        snprintf(state->message, sizeof state->message, "internal error: too many signature bytes");
        return JPEGGLUE_ERROR;
    }
    impl = (ReadImpl *)calloc(1, sizeof *impl);
    if (!impl) {
        snprintf(state->message, sizeof state->message, "out of memory");
        return JPEGGLUE_ERROR;
    }
    state->impl = impl;
    impl->fp = fp;
    memcpy(impl->prefix, prefix, prefixLength);
    impl->prefixLength = prefixLength;

    impl->cinfo.err = &impl->err.pub;
    GlueSetUpErrors(&impl->err, state->message);
    if (setjmp(impl->err.jump)) {
        return JPEGGLUE_ERROR;
    }
    jpeg_create_decompress(&impl->cinfo);
    impl->created = 1;
    impl->cinfo.client_data = impl;
    impl->src.init_source = SourceInit;
    impl->src.fill_input_buffer = SourceFill;
    impl->src.skip_input_data = SourceSkip;
    impl->src.resync_to_restart = jpeg_resync_to_restart;
    impl->src.term_source = SourceTerm;
    impl->cinfo.src = &impl->src;
    impl->progress.progress_monitor = GlueProgress;
    impl->cinfo.progress = &impl->progress;

    jpeg_save_markers(&impl->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&impl->cinfo, JPEG_APP0 + 2, 0xFFFF);
    /* The decoder still reads the colour transform from a kept APP14. */
    jpeg_save_markers(&impl->cinfo, JPEG_APP0 + 14, kColourTransformBytes);
    jpeg_read_header(&impl->cinfo, TRUE);
    state->width = impl->cinfo.image_width;
    state->height = impl->cinfo.image_height;
    if (state->width > maxSide || state->height > maxSide) {
        return JPEGGLUE_TOO_LARGE;
    }
    /* A file of several scans is decoded whole before its first row: 64
       two-byte coefficients for every block of every component. */
    if (jpeg_has_multiple_scans(&impl->cinfo)) {
        uint64_t blocks = 0;
        int c;
        for (c = 0; c < impl->cinfo.num_components; ++c) {
            const jpeg_component_info *comp = &impl->cinfo.comp_info[c];
            blocks += (uint64_t)comp->width_in_blocks * (uint64_t)comp->height_in_blocks;
        }
        state->needBytes = blocks * 128;
        if (state->needBytes > maxMemory) {
            return JPEGGLUE_TOO_LARGE;
        }
    }
    /* The decoder's own accounting, for whatever else it takes. */
    impl->cinfo.mem->max_memory_to_use = (long)(maxMemory < (uint64_t)LONG_MAX ? maxMemory : (uint64_t)LONG_MAX);

    switch (impl->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: impl->cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_RGB:
    case JCS_YCbCr: impl->cinfo.out_color_space = JCS_RGB; break;
    case JCS_CMYK:
    case JCS_YCCK:
        /* An APP14 colour-transform marker says the inks are stored
           inverted (0 is full ink); without it 0 is no ink. */
        impl->cinfo.out_color_space = JCS_CMYK;
        impl->cmyk = 1;
        state->inverted = HasColourTransform(impl);
        break;
    default:
        snprintf(state->message, sizeof state->message,
                 "JPEG images with %d colour components of an unknown kind are not supported",
                 impl->cinfo.num_components);
        return JPEGGLUE_UNSUPPORTED;
    }

    if (jpeg_read_icc_profile(&impl->cinfo, &icc, &iccLength)) {
        state->icc = icc;
        state->iccLength = iccLength;
    }
    CollectAppMarkers(state, impl);
    ReadSampling(state, &impl->cinfo);

    impl->inData = 1;
    jpeg_start_decompress(&impl->cinfo);
    impl->started = 1;
    if (impl->endMissing && impl->cinfo.progressive_mode && !AllScansRead(&impl->cinfo)) {
        snprintf(state->message, sizeof state->message, "the file is truncated (scans are missing)");
        return JPEGGLUE_ERROR;
    }
    state->width = impl->cinfo.output_width;
    state->height = impl->cinfo.output_height;
    state->channels = impl->cinfo.output_components;
    if (impl->cmyk && state->channels == 4) {
        state->channels = 3;
        state->cmyk = 1;
    }
    if (state->channels != 1 && state->channels != 3) {
        snprintf(state->message, sizeof state->message, "unexpected JPEG pixel layout (%d components)",
                 state->channels);
        return JPEGGLUE_UNSUPPORTED;
    }
    return JPEGGLUE_OK;
}

int JpegReadRow(JpegReadState *state, uint8_t *row) {
    ReadImpl *impl = (ReadImpl *)state->impl;
    JSAMPROW rows[1];
    if (!impl || !impl->started || state->nextRow >= state->height) {
        snprintf(state->message, sizeof state->message, "no rows left");
        return JPEGGLUE_ERROR;
    }
    if (setjmp(impl->err.jump)) {
        return JPEGGLUE_ERROR;
    }
    rows[0] = row;
    /* The source never suspends, so each call yields its row. */
    while (jpeg_read_scanlines(&impl->cinfo, rows, 1) != 1) {}
    state->nextRow++;
    return JPEGGLUE_OK;
}

int JpegReadEnd(JpegReadState *state) {
    ReadImpl *impl = (ReadImpl *)state->impl;
    if (!impl || !impl->started) {
        return JPEGGLUE_OK;
    }
    if (setjmp(impl->err.jump)) {
        return JPEGGLUE_ERROR;
    }
    if (state->nextRow == state->height) {
        jpeg_finish_decompress(&impl->cinfo);
        state->endMissing = impl->endMissing;
    } else {
        jpeg_abort_decompress(&impl->cinfo);
    }
    impl->started = 0;
    return JPEGGLUE_OK;
}

void JpegReadDestroy(JpegReadState *state) {
    ReadImpl *impl = (ReadImpl *)state->impl;
    if (impl) {
        if (impl->created) {
            jpeg_destroy_decompress(&impl->cinfo);
        }
        free(impl);
    }
    free(state->icc);
    free(state->exif);
    free(state->xmp);
    state->impl = NULL;
    state->icc = state->exif = state->xmp = NULL;
    state->iccLength = state->exifLength = state->xmpLength = 0;
}

/* ---- writing ---- */

typedef struct WriteImpl {
    struct jpeg_compress_struct cinfo;
    GlueErrorManager err;
    struct jpeg_destination_mgr dest;
    FILE *fp;
    int created;
    int started;
    JOCTET buffer[kBufferBytes];
} WriteImpl;

static void DestInit(j_compress_ptr cinfo) {
    WriteImpl *impl = (WriteImpl *)cinfo->client_data;
    impl->dest.next_output_byte = impl->buffer;
    impl->dest.free_in_buffer = kBufferBytes;
}

static void DestPut(WriteImpl *impl, size_t length) {
    if (length > 0 && fwrite(impl->buffer, 1, length, impl->fp) != length) {
        snprintf(impl->err.message, JMSG_LENGTH_MAX, "%s", strerror(errno));
        longjmp(impl->err.jump, 1);
    }
}

static boolean DestEmpty(j_compress_ptr cinfo) {
    WriteImpl *impl = (WriteImpl *)cinfo->client_data;
    DestPut(impl, kBufferBytes);
    impl->dest.next_output_byte = impl->buffer;
    impl->dest.free_in_buffer = kBufferBytes;
    return TRUE;
}

static void DestTerm(j_compress_ptr cinfo) {
    WriteImpl *impl = (WriteImpl *)cinfo->client_data;
    DestPut(impl, kBufferBytes - impl->dest.free_in_buffer);
    impl->dest.next_output_byte = impl->buffer;
    impl->dest.free_in_buffer = kBufferBytes;
}

/* One APP1 marker: a header naming its kind, then the block. */
static void WriteApp1(WriteImpl *impl, const char *header, size_t headerLength, const uint8_t *data, size_t length) {
    size_t i;
    jpeg_write_m_header(&impl->cinfo, JPEG_APP0 + 1, (unsigned int)(headerLength + length));
    for (i = 0; i < headerLength; ++i) {
        jpeg_write_m_byte(&impl->cinfo, (unsigned char)header[i]);
    }
    for (i = 0; i < length; ++i) {
        jpeg_write_m_byte(&impl->cinfo, data[i]);
    }
}

/* The bytes libjpeg holds for the whole image's coefficients when it makes
   Huffman tables for the image: two bytes a coefficient, 64 to a block, in
   every component at its sampling. */
static uint64_t CoefficientBytes(const struct jpeg_compress_struct *cinfo) {
    uint64_t bytes = 0;
    int maxAcross = 1, maxDown = 1, i;
    for (i = 0; i < cinfo->num_components; ++i) {
        if (cinfo->comp_info[i].h_samp_factor > maxAcross) maxAcross = cinfo->comp_info[i].h_samp_factor;
        if (cinfo->comp_info[i].v_samp_factor > maxDown) maxDown = cinfo->comp_info[i].v_samp_factor;
    }
    for (i = 0; i < cinfo->num_components; ++i) {
        const jpeg_component_info *c = &cinfo->comp_info[i];
        /* The component's blocks across and down, rounded up. */
        uint64_t across = ((uint64_t)cinfo->image_width * (uint64_t)c->h_samp_factor + 8u * (uint64_t)maxAcross - 1) /
                          (8u * (uint64_t)maxAcross);
        uint64_t down = ((uint64_t)cinfo->image_height * (uint64_t)c->v_samp_factor + 8u * (uint64_t)maxDown - 1) /
                        (8u * (uint64_t)maxDown);
        bytes += across * down * 64u * 2u;
    }
    return bytes;
}

int JpegWriteOpen(JpegWriteState *state, FILE *fp, uint32_t width, uint32_t height, int channels, int quality,
                  int samplingAcross, int samplingDown, const uint8_t *icc, size_t iccLength, const uint8_t *exif,
                  size_t exifLength, const uint8_t *xmp, size_t xmpLength) {
    WriteImpl *impl;

    memset(state, 0, sizeof *state);
    if (channels != 1 && channels != 3) {
        snprintf(state->message, sizeof state->message,
                 "JPEG holds grey or RGB images (1 or 3 channels), not %d channels", channels);
        return JPEGGLUE_UNSUPPORTED;
    }
    /* EXIF and XMP each go into one marker; a longer block cannot be
       written and is not silently dropped. */
    if (exif && exifLength > kMarkerPayload - sizeof kExifHeader) {
        snprintf(state->message, sizeof state->message,
                 "the EXIF block (%zu bytes) is too large for a JPEG file (at most %zu bytes)", exifLength,
                 (size_t)(kMarkerPayload - sizeof kExifHeader));
        return JPEGGLUE_UNSUPPORTED;
    }
    if (xmp && xmpLength > kMarkerPayload - sizeof kXmpHeader) {
        snprintf(state->message, sizeof state->message,
                 "the XMP block (%zu bytes) is too large for a JPEG file (at most %zu bytes)", xmpLength,
                 (size_t)(kMarkerPayload - sizeof kXmpHeader));
        return JPEGGLUE_UNSUPPORTED;
    }
    if (quality < 1 || quality > 100) {
        snprintf(state->message, sizeof state->message, "JPEG quality %d is not from 1 to 100", quality);
        return JPEGGLUE_UNSUPPORTED;
    }
    if (samplingAcross < 0 || samplingAcross > 2 || samplingDown < 0 || samplingDown > 2 ||
        (samplingAcross == 0) != (samplingDown == 0)) {
        snprintf(state->message, sizeof state->message, "JPEG subsampling %dx%d is not 1 or 2 each way", samplingAcross,
                 samplingDown);
        return JPEGGLUE_UNSUPPORTED;
    }
    impl = (WriteImpl *)calloc(1, sizeof *impl);
    if (!impl) {
        snprintf(state->message, sizeof state->message, "out of memory");
        return JPEGGLUE_ERROR;
    }
    state->impl = impl;
    impl->fp = fp;
    impl->cinfo.err = &impl->err.pub;
    GlueSetUpErrors(&impl->err, state->message);
    if (setjmp(impl->err.jump)) {
        return JPEGGLUE_ERROR;
    }
    jpeg_create_compress(&impl->cinfo);
    impl->created = 1;
    impl->cinfo.client_data = impl;
    impl->dest.init_destination = DestInit;
    impl->dest.empty_output_buffer = DestEmpty;
    impl->dest.term_destination = DestTerm;
    impl->cinfo.dest = &impl->dest;

    impl->cinfo.image_width = width;
    impl->cinfo.image_height = height;
    impl->cinfo.input_components = channels;
    impl->cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&impl->cinfo);
    jpeg_set_quality(&impl->cinfo, quality, TRUE);
    /* Luma sampled samplingAcross x samplingDown times each chroma sample;
       the chroma components stay at 1x1. */
    if (channels == 3 && samplingAcross > 0) {
        impl->cinfo.comp_info[0].h_samp_factor = samplingAcross;
        impl->cinfo.comp_info[0].v_samp_factor = samplingDown;
    }
    /* Huffman tables made for the image are smaller and still baseline, but
       libjpeg keeps every coefficient of the image until the end to count
       them; above the limit the standard tables keep memory to a few rows. */
    impl->cinfo.optimize_coding = CoefficientBytes(&impl->cinfo) <= JPEGGLUE_OPTIMIZE_LIMIT ? TRUE : FALSE;
    jpeg_start_compress(&impl->cinfo, TRUE);
    impl->started = 1;

    if (exif && exifLength > 0) {
        WriteApp1(impl, kExifHeader, sizeof kExifHeader, exif, exifLength);
    }
    if (xmp && xmpLength > 0) {
        WriteApp1(impl, kXmpHeader, sizeof kXmpHeader, xmp, xmpLength);
    }
    if (icc && iccLength > 0) {
        jpeg_write_icc_profile(&impl->cinfo, icc, (unsigned int)iccLength);
    }
    return JPEGGLUE_OK;
}

int JpegWriteRow(JpegWriteState *state, const uint8_t *row) {
    WriteImpl *impl = (WriteImpl *)state->impl;
    JSAMPROW rows[1];
    if (!impl || !impl->started) {
        snprintf(state->message, sizeof state->message, "the writer is not open");
        return JPEGGLUE_ERROR;
    }
    if (setjmp(impl->err.jump)) {
        return JPEGGLUE_ERROR;
    }
    rows[0] = (JSAMPROW)row; /* libjpeg only reads the row */
    jpeg_write_scanlines(&impl->cinfo, rows, 1);
    return JPEGGLUE_OK;
}

int JpegWriteEnd(JpegWriteState *state) {
    WriteImpl *impl = (WriteImpl *)state->impl;
    if (!impl || !impl->started) {
        snprintf(state->message, sizeof state->message, "the writer is not open");
        return JPEGGLUE_ERROR;
    }
    if (setjmp(impl->err.jump)) {
        return JPEGGLUE_ERROR;
    }
    jpeg_finish_compress(&impl->cinfo);
    impl->started = 0;
    if (fflush(impl->fp) != 0) {
        snprintf(state->message, sizeof state->message, "%s", strerror(errno));
        return JPEGGLUE_ERROR;
    }
    return JPEGGLUE_OK;
}

void JpegWriteDestroy(JpegWriteState *state) {
    WriteImpl *impl = (WriteImpl *)state->impl;
    if (impl) {
        if (impl->created) {
            jpeg_destroy_compress(&impl->cinfo);
        }
        free(impl);
    }
    state->impl = NULL;
}
