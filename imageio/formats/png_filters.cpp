/*
 * Picks and applies the PNG row filter for one row at a time. FilterRow first has FastSums score
 * all five filters in one pass over the row, then runs FastApply with the cheapest, so only the
 * winner's bytes are ever stored. The Fast functions use SSE2 for the middle of a row and the
 * scalar Predict for its edges, so vector and scalar arithmetic must agree to the byte, ties
 * included. No state is kept between calls; `prev` must be n readable bytes even for the top row,
 * where the caller passes zeros.
 */
#include "png_filters.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imageio {
namespace pngfilter {

namespace {

// Picks the neighbour nearest to a + b - c, with ties going to a, then b, then c. For a = 10, b =
// 20, c = 15 the estimate is 15, the distances are 5, 5 and 0, and c is returned.
uint8_t PaethPredictor(int a, int b, int c) {
    int p = a + b - c;
    int pa = p > a ? p - a : a - p;
    int pb = p > b ? p - b : b - p;
    int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

/* The prediction of byte i under `filter`; left and above-left are 0 for
   the first pixel. */
uint8_t Predict(Filter filter, const uint8_t *row, const uint8_t *prev, size_t i, size_t bpp) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prev[i];
    const int c = i >= bpp ? prev[i - bpp] : 0;
    switch (filter) {
    case kNone: return 0;
    case kSub: return uint8_t(a);
    case kUp: return uint8_t(b);
    case kAverage: return uint8_t((a + b) >> 1);
    case kPaeth: return PaethPredictor(a, b, c);
    }
    // Reached only by a value outside the enum, which then acts like kNone.
    return 0;
}

/* A filtered byte read as signed, its magnitude. */
unsigned Magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

#if defined(__SSE2__)
/* The five predictions of sixteen bytes from their left (a), above (b) and
   above-left (c) neighbours. */
struct Predictions {
    // kNone needs no field, as its prediction is zero.
    __m128i sub, up, average, paeth;
};

Predictions PredictSixteen(__m128i a, __m128i b, __m128i c) {
    Predictions p;
    const __m128i zero = _mm_setzero_si128();
    p.sub = a;
    p.up = b;
    // avg_epu8 rounds up; taking off the carried-out low bit rounds down.
    p.average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    // Paeth in 16-bit lanes: pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|,
    // then a where pa is smallest, else b where pb <= pc, else c.
    __m128i halves[2];
    // The low eight bytes, then the high eight, are widened with zeros, because a + b - 2c runs
    // from -510 to 510 and overflows a byte.
    for (int h = 0; h < 2; ++h) {
        const __m128i a16 = h == 0 ? _mm_unpacklo_epi8(a, zero) : _mm_unpackhi_epi8(a, zero);
        const __m128i b16 = h == 0 ? _mm_unpacklo_epi8(b, zero) : _mm_unpackhi_epi8(b, zero);
        const __m128i c16 = h == 0 ? _mm_unpacklo_epi8(c, zero) : _mm_unpackhi_epi8(c, zero);
        const __m128i bc = _mm_sub_epi16(b16, c16);
        const __m128i ac = _mm_sub_epi16(a16, c16);
        const __m128i abc = _mm_add_epi16(bc, ac);
        // The larger of v and -v is the absolute value; SSE2 has no instruction for it.
        const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
        const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
        const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
        // Strictly greater, so that a tie keeps a, as the <= tests in PaethPredictor do.
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b16), _mm_and_si128(notB, c16));
        halves[h] = _mm_or_si128(_mm_andnot_si128(notA, a16), _mm_and_si128(notA, bOrC));
    }
    // Each lane holds one of the original bytes, so the saturating pack changes nothing.
    p.paeth = _mm_packus_epi16(halves[0], halves[1]);
    return p;
}

/* The sum of the magnitudes of x - prediction, added to `acc` as two
   64-bit halves. */
inline __m128i AddMagnitudes(__m128i acc, __m128i x, __m128i prediction) {
    const __m128i d = _mm_sub_epi8(x, prediction);
    // The unsigned minimum of d and -d equals Magnitude: 200 and 56 give 56, while 128 stays 128.
    const __m128i magnitude = _mm_min_epu8(d, _mm_sub_epi8(_mm_setzero_si128(), d));
    // The sum of differences against zero adds up eight bytes into each 64-bit half, at most 1024
    // a step.
    return _mm_add_epi64(acc, _mm_sad_epu8(magnitude, _mm_setzero_si128()));
}

uint64_t Total(__m128i acc) {
    return uint64_t(_mm_cvtsi128_si64(acc)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
}

inline __m128i Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
#endif

}  // namespace

void PlainApply(Filter filter, const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint8_t *out) {
    // The subtraction wraps modulo 256. `out` must not overlap `row`, whose unfiltered bytes are
    // still read as left neighbours.
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - Predict(filter, row, prev, i, bpp));
}

void PlainSums(const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint64_t sums[kFilters]) {
    for (int f = 0; f < kFilters; ++f) {
        sums[f] = 0;
        for (size_t i = 0; i < n; ++i) sums[f] += Magnitude(uint8_t(row[i] - Predict(Filter(f), row, prev, i, bpp)));
    }
}

#if defined(__SSE2__)
void FastApply(Filter filter, const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint8_t *out) {
    // The first pixel has no left neighbour: byte by byte, as are the last
    // bytes short of sixteen.
    size_t i = 0;
    for (; i < bpp && i < n; ++i) out[i] = uint8_t(row[i] - Predict(filter, row, prev, i, bpp));
    // With n = 50 and bpp = 3, bytes 0 to 2 go singly, vectors start at 3 and 19, and bytes 35 to
    // 49 are left for the last loop.
    for (; i + 16 <= n; i += 16) {
        const __m128i x = Load(row + i);
        Predictions p = PredictSixteen(Load(row + i - bpp), Load(prev + i), Load(prev + i - bpp));
        __m128i prediction = _mm_setzero_si128();
        switch (filter) {
        case kNone: break;
        case kSub: prediction = p.sub; break;
        case kUp: prediction = p.up; break;
        case kAverage: prediction = p.average; break;
        case kPaeth: prediction = p.paeth; break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_sub_epi8(x, prediction));
    }
    for (; i < n; ++i) out[i] = uint8_t(row[i] - Predict(filter, row, prev, i, bpp));
}

void FastSums(const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint64_t sums[kFilters]) {
    // Totals of the bytes handled singly at both ends of the row, added to the vector totals at
    // the end.
    uint64_t edge[kFilters] = {0, 0, 0, 0, 0};
    size_t i = 0;
    auto addByte = [&](size_t at) {
        for (int f = 0; f < kFilters; ++f)
            edge[f] += Magnitude(uint8_t(row[at] - Predict(Filter(f), row, prev, at, bpp)));
    };
    for (; i < bpp && i < n; ++i) addByte(i);
    __m128i none = _mm_setzero_si128(), sub = none, up = none, average = none, paeth = none;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i x = Load(row + i);
        Predictions p = PredictSixteen(Load(row + i - bpp), Load(prev + i), Load(prev + i - bpp));
        none = AddMagnitudes(none, x, zero);
        sub = AddMagnitudes(sub, x, p.sub);
        up = AddMagnitudes(up, x, p.up);
        average = AddMagnitudes(average, x, p.average);
        paeth = AddMagnitudes(paeth, x, p.paeth);
    }
    for (; i < n; ++i) addByte(i);
    sums[kNone] = edge[kNone] + Total(none);
    sums[kSub] = edge[kSub] + Total(sub);
    sums[kUp] = edge[kUp] + Total(up);
    sums[kAverage] = edge[kAverage] + Total(average);
    sums[kPaeth] = edge[kPaeth] + Total(paeth);
}
#else
void FastApply(Filter filter, const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint8_t *out) {
    PlainApply(filter, row, prev, n, bpp, out);
}

void FastSums(const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint64_t sums[kFilters]) {
    PlainSums(row, prev, n, bpp, sums);
}
#endif

void FilterRow(const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint8_t *out) {
    uint64_t sums[kFilters];
    FastSums(row, prev, n, bpp, sums);
    int best = kNone;
    for (int f = 1; f < kFilters; ++f) {
        // Strictly less keeps the lowest-numbered filter on a tie: sums of 900, 400, 400, 500, 450
        // choose kSub.
        if (sums[f] < sums[best]) best = f;
    }
    out[0] = uint8_t(best);
    // The filter byte comes first, so `out` needs n + 1 bytes.
    FastApply(Filter(best), row, prev, n, bpp, out + 1);
}

}  // namespace pngfilter
}  // namespace imageio
