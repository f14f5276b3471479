/*
 * Shared pieces of the fast row kernels: the per-thread working arrays that
 * sit beside a row, the start column without a hardware division, and the
 * channel sums of a whole row.
 *
 * The fast kernels keep every channel sum of the row in an int16 array and
 * update it only where a pixel changes, so a step of a walk compares two
 * array entries instead of adding 2 x pc bytes.
 */
#ifndef WINDQ7_FAST_ROW_H
#define WINDQ7_FAST_ROW_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/wind_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace windkernels {
namespace fast {

/* Channel sums are kept in blocks of this many columns for the Stagger
   search: one minimum per block. */
constexpr int32_t kBlockShift = 6;
constexpr int32_t kBlock = 1 << kBlockShift;

/* The working arrays beside one row, for one kernel call: on the stack for
   rows of up to about 2300 pixels, else in one heap block, so the memory
   is O(row width) and lives only as long as the call (nothing is kept per
   thread, so the module holding the kernels can be unloaded and loaded
   again).  The two int16 arrays have kPad spare entries before and after
   the row's, so that the searches may read whole 8-lane vectors across
   either end (what they read there is masked off).  When the heap block
   cannot be had, ok() is false and the caller runs the reference kernel,
   which needs no memory. */
constexpr int32_t kPad = 16;

class RowScratch {
public:
    explicit RowScratch(int32_t mcount);
    ~RowScratch();
    RowScratch(const RowScratch &) = delete;
    RowScratch &operator=(const RowScratch &) = delete;

    bool ok() const { return sums_ != nullptr; }
    int16_t *sums() { return sums_; } /* S(x) for every column */
    int16_t *blockMin() { return blockMin_; } /* minimum of S over each block */
    uint64_t *diff() { return diff_; } /* bit x: pixel x differs from pixel x + 1 */

private:
    static constexpr size_t kLocalWords = 640;
    uint64_t local_[kLocalWords];
    void *heap_ = nullptr;
    int16_t *sums_ = nullptr;
    int16_t *blockMin_ = nullptr;
    uint64_t *diff_ = nullptr;
};

/* r mod d for 0 <= r < 2^15 and 1 <= d < 2^15 without a division.  With
   M = floor((2^32 - 1) / d) + 1, M exceeds 2^32 / d by less than 1, so the
   low word of M r is the fraction of r / d scaled by 2^32 plus an error
   below r < 2^15.  That error is smaller than the 2^32 / d > 2^17 between
   neighbouring fractions, and multiplied by d it stays below 2^30, so the
   high word of (low word of M r) x d is exactly the remainder.  (For d = 1,
   M wraps to 0 and the result is 0.)  The tests check every divisor at the
   edges of its residues, and every numerator for a spread of divisors. */
struct StartColumns {
    uint32_t magic;
    uint32_t divisor;
    explicit StartColumns(int16_t mcount)
        : magic(UINT32_C(0xFFFFFFFF) / static_cast<uint32_t>(mcount) + 1u), divisor(static_cast<uint32_t>(mcount)) {}
    int32_t operator()(uint32_t r) const {
        uint32_t fraction = magic * r;
        return static_cast<int32_t>((static_cast<uint64_t>(fraction) * divisor) >> 32);
    }
};

/* The next start column, drawing one value from the generator. */
inline int32_t NextStart(uint32_t &state, const StartColumns &columns) {
    state = state * kRandomMultiplier + kRandomIncrement;
    return columns((state >> 16) & 0x7FFFu);
}

/* Sum of one pixel's planes; PC > 0 fixes the plane count at compile time,
   PC == 0 uses the run-time count pc.  Up to 128 planes the sum stays below
   32768, so the int16 value is the same as the reference's. */
template <int PC>
inline int16_t PixelSum(const uint8_t *pixel, int32_t pc) {
    const int32_t n = PC > 0 ? PC : pc;
    int32_t sum = 0;
    for (int32_t j = 0; j < n; ++j) sum += pixel[j];
    return static_cast<int16_t>(sum);
}

#if defined(__x86_64__) || defined(__i386__)
/* Whether the processor has SSSE3's byte shuffle, found once when the
   program or module is loaded (false until then, which is also right). */
extern const bool kHasByteShuffle;

/* RowSums for three planes with byte shuffles; only when kHasByteShuffle. */
void RowSumsThreePlanesShuffled(const uint8_t *row, int32_t mcount, int16_t *sums);
#endif

template <int PC>
inline void RowSums(const uint8_t *row, int32_t mcount, int32_t pc, int16_t *sums) {
#if defined(__x86_64__) || defined(__i386__)
    if (PC == 3 && kHasByteShuffle) {
        RowSumsThreePlanesShuffled(row, mcount, sums);
        return;
    }
#endif
    const int32_t n = PC > 0 ? PC : pc;
    int32_t x = 0;
#if defined(__SSE2__)
    /* One, two and four planes: eight pixels a time with SSE2. */
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    for (; (PC == 1 || PC == 2 || PC == 4) && x + 8 <= mcount; x += 8) {
        const uint8_t *p = row + static_cast<int64_t>(x) * PC;
        __m128i sum;
        if (PC == 1) {
            sum = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), zero);
        } else if (PC == 2) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            sum = _mm_add_epi16(_mm_and_si128(v, lowBytes), _mm_srli_epi16(v, 8));
        } else {
            const __m128i ones = _mm_set1_epi16(1);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
            const __m128i pairsA = _mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_srli_epi16(a, 8));
            const __m128i pairsB = _mm_add_epi16(_mm_and_si128(b, lowBytes), _mm_srli_epi16(b, 8));
            sum = _mm_packs_epi32(_mm_madd_epi16(pairsA, ones), _mm_madd_epi16(pairsB, ones));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + x), sum);
    }
#endif
    for (; x < mcount; ++x) sums[x] = PixelSum<PC>(row + static_cast<int64_t>(x) * n, n);
}

/* Pixel copies and comparisons; for a run-time plane count an inline loop,
   since most pixels are a few bytes and a call to memcpy or memcmp would
   cost more than the work. */
template <int PC>
inline void CopyPixel(uint8_t *target, const uint8_t *source, int32_t pc) {
    if (PC > 0) {
        std::memcpy(target, source, static_cast<size_t>(PC));
        return;
    }
    for (int32_t j = 0; j < pc; ++j) target[j] = source[j];
}

template <int PC>
inline bool SamePixel(const uint8_t *a, const uint8_t *b, int32_t pc) {
    if (PC > 0) return std::memcmp(a, b, static_cast<size_t>(PC)) == 0;
    for (int32_t j = 0; j < pc; ++j)
        if (a[j] != b[j]) return false;
    return true;
}

/* A pixel of one to four planes in a 32-bit word, the planes in
   its bytes from the lowest; three planes are assembled from a two-byte and
   a one-byte access, since a three-byte copy through memory stalls on its
   way into a register. */
template <int PC>
inline uint32_t LoadPixel(const uint8_t *p) {
    if (PC == 1) return p[0];
    if (PC == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    if (PC == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    uint16_t low;
    std::memcpy(&low, p, 2);
    return low | (static_cast<uint32_t>(p[2]) << 16);
}

template <int PC>
inline void StorePixel(uint8_t *p, uint32_t v) {
    if (PC == 1) {
        p[0] = static_cast<uint8_t>(v);
    } else if (PC == 2) {
        const uint16_t low = static_cast<uint16_t>(v);
        std::memcpy(p, &low, 2);
    } else if (PC == 4) {
        std::memcpy(p, &v, 4);
    } else {
        const uint16_t low = static_cast<uint16_t>(v);
        std::memcpy(p, &low, 2);
        p[2] = static_cast<uint8_t>(v >> 16);
    }
}

#if defined(__SSE2__)
/* Bit k of the result is bit PC k of the argument, for k = 0 to 15. */
template <int PC>
inline uint32_t GatherStride(uint64_t x) {
    if (PC == 1) return static_cast<uint32_t>(x & 0xFFFFu);
    if (PC == 2) {
        x &= UINT64_C(0x55555555);
        x = (x | x >> 1) & UINT64_C(0x33333333);
        x = (x | x >> 2) & UINT64_C(0x0F0F0F0F);
        x = (x | x >> 4) & UINT64_C(0x00FF00FF);
        return static_cast<uint32_t>((x | x >> 8) & 0xFFFFu);
    }
    if (PC == 3) {
        x &= UINT64_C(0x249249249249);
        x = (x | x >> 2) & UINT64_C(0x0C30C30C30C3);
        x = (x | x >> 4) & UINT64_C(0x00F00F00F00F);
        x = (x | x >> 8) & UINT64_C(0x0000FF0000FF);
        return static_cast<uint32_t>((x | x >> 16) & 0xFFFFu);
    }
    x &= UINT64_C(0x1111111111111111);
    x = (x | x >> 3) & UINT64_C(0x0303030303030303);
    x = (x | x >> 6) & UINT64_C(0x000F000F000F000F);
    x = (x | x >> 12) & UINT64_C(0x000000FF000000FF);
    return static_cast<uint32_t>((x | x >> 24) & 0xFFFFu);
}

/* Bit k set when pixel k at p differs from pixel k + 1, for k = 0 to 15,
   for one to four planes; reads the 17 pixels from p.  Byte i is compared with byte i + PC, and a
   pixel is the same as the next when all its PC bytes are. */
template <int PC>
inline uint32_t SixteenDifferences(const uint8_t *p) {
    uint64_t equal = 0;
    for (int k = 0; k < PC; ++k) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k + PC));
        equal |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << (16 * k);
    }
    uint64_t same = equal;
    for (int j = 1; j < PC; ++j) same &= equal >> j;
    return ~GatherStride<PC>(same) & 0xFFFFu;
}
#endif

}  // namespace fast
}  // namespace windkernels

#endif
