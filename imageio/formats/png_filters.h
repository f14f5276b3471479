/*
 * PNG's five row filters, and the adaptive choice among them: the filter
 * whose output bytes, read as signed, have the smallest sum of magnitudes
 * (the first of equals, None first), as libpng chooses by default.
 *
 * The plain versions say what each filter is, byte by byte; the fast ones
 * give the same bytes sixteen at a time with SSE2, where the processor has
 * it.  Every predictor reads only unfiltered bytes (the pixel to the left,
 * the one above and the one above-left), so no byte of a row waits for
 * another and the filters vectorise fully.
 */
#ifndef IMAGEIO_FORMATS_PNG_FILTERS_H
#define IMAGEIO_FORMATS_PNG_FILTERS_H

#include <stddef.h>
#include <stdint.h>

namespace imageio {
namespace pngfilter {

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };
constexpr int kFilters = 5;

/* `row` (n bytes, bpp bytes a pixel) filtered with `filter` against the row
   above, `prev`, into out[0..n). */
void PlainApply(Filter filter, const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint8_t *out);
void FastApply(Filter filter, const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint8_t *out);

/* The measure of each filter's output, sums[f] for filter f. */
void PlainSums(const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint64_t sums[kFilters]);
void FastSums(const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint64_t sums[kFilters]);

/* out[0] the chosen filter, out[1..n] the row under it. */
void FilterRow(const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint8_t *out);

}  // namespace pngfilter
}  // namespace imageio

#endif
