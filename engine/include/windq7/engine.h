/*
 * The whole-image Wind engine as a C library (libwindq7engine).
 *
 * The engine filters an 8-bit image held in memory with the same bytes as
 * the plug-in gives when a host hands it the image one row per call from
 * the top, on as many threads as asked for; the result does not depend on
 * the thread count.
 *
 * The image: row y starts at pixels + y * stride (stride may be negative,
 * for images stored bottom-up) and holds `width` pixels of `planes` bytes
 * each, the planes of a pixel side by side.  Every plane counts alike.
 *
 * The random state: the plug-in's generator state, 1 when the module has
 * just been loaded.  `*state` is read as the state before the first row
 * filtered and, on success, holds the state after the last one, exactly as
 * the one-row-per-call protocol leaves it (each row of `width` pixels draws
 * `width` values).  Passing the result on to the next call continues the
 * sequence, as applying the filter again in the same host session does.
 *
 * Every call returns WINDQ7_OK (0) or one of the negative codes below; on
 * an error neither the pixels nor *state have been changed.  The calls keep
 * no state of their own and may run at the same time on different images.
 */
#ifndef WINDQ7_ENGINE_H
#define WINDQ7_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "windq7/wind.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Methods (WINDQ7_WIND, WINDQ7_BLAST, WINDQ7_STAGGER), directions
   (WINDQ7_LEFT, WINDQ7_RIGHT) and the limits of an image
   (WINDQ7_MAX_SIDE, WINDQ7_MAX_PLANES) are those of windq7/wind.h. */

/* Results. */
enum {
    WINDQ7_OK = 0,
    WINDQ7_ERROR_METHOD = -1, /* method not 0 to 2, or direction not 0 or 1 */
    WINDQ7_ERROR_SIZE = -2, /* width not 0 to WINDQ7_MAX_WIDTH, height negative, or planes not 1 to WINDQ7_MAX_PLANES */
    WINDQ7_ERROR_NULL = -3, /* state is a null pointer, or pixels is one and there are pixels to filter */
    WINDQ7_ERROR_STRIDE = -4, /* rows overlap: |stride| is less than width * planes */
    WINDQ7_ERROR_ROWS = -5, /* the band of rows does not lie inside the image */
    WINDQ7_ERROR_THREADS = -6, /* a negative thread count */
    WINDQ7_ERROR_MEMORY = -7 /* out of memory before any row was filtered */
};

/* The largest width: a row's column count must fit a signed 16-bit value. */
#define WINDQ7_MAX_WIDTH WINDQ7_MAX_SIDE

/* The most threads a call runs; more asked for run as this many (they would
   give no speed on any machine we know of and only cost their stacks). */
#define WINDQ7_MAX_THREADS 1024

/* Filters all `height` rows of the image in place with the given method
   and direction.  `threads` is the number of threads to use, 0 for one per
   processor (at most WINDQ7_MAX_THREADS). */
int windq7_filter_image(uint8_t *pixels, ptrdiff_t stride, int width, int height, int planes, int method, int direction,
                        uint32_t *state, int threads);

/* Filters the rows first_row to first_row + row_count - 1 of the image in
   place.  `*state` is the state before row first_row (for the first band
   of an image, the state before its first row) and becomes the state after
   the band's last row, so filtering the bands of an image one after the
   other from the top gives the bytes and the state of windq7_filter_image. */
int windq7_filter_rows(uint8_t *pixels, ptrdiff_t stride, int width, int height, int planes, int first_row,
                       int row_count, int method, int direction, uint32_t *state, int threads);

/* The generator state `rows` rows of `width` pixels after `state`: the
   state before row first_row of an image is
   windq7_advance_state(state, width, first_row), so that bands can also be
   filtered out of order or from threads of the caller's own.  Negative
   widths and row counts count as 0. */
uint32_t windq7_advance_state(uint32_t state, int width, int64_t rows);

/* A short English text for a result code ("done" for WINDQ7_OK); never a
   null pointer. */
const char *windq7_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif /* WINDQ7_ENGINE_H */
