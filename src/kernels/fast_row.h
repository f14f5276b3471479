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

#include <cstdint>
#include <cstring>
#include <vector>

namespace windfx {
namespace fast {

/* Channel sums are kept in blocks of this many columns for the Stagger
   search: one minimum per block. */
constexpr int32_t kBlockShift = 6;
constexpr int32_t kBlock = 1 << kBlockShift;

/* Working arrays of one thread, grown to the widest row seen; the memory is
   O(row width) per thread and is reused from row to row.  The two int16
   arrays have kPad spare entries before and after the row's, so that the
   searches may read whole 8-lane vectors across either end (what they read
   there is masked off). */
constexpr int32_t kPad = 16;

struct RowScratch {
    std::vector<int16_t> sumStore;      /* S(x) for every column */
    std::vector<int16_t> blockMinStore; /* minimum of S over each block */
    std::vector<uint64_t> diff;         /* bit x: pixel x differs from pixel x + 1 */

    int16_t *sums() { return sumStore.data() + kPad; }
    int16_t *blockMin() { return blockMinStore.data() + kPad; }
};

RowScratch &ThreadScratch(int32_t mcount);

/* r mod d for 0 <= r, d < 2^15 without a division: with M = floor((2^32 - 1)
   / d) + 1, the low 32 bits of M r are the fraction r / d scaled by 2^32 and
   rounded up, and multiplying that fraction by d and keeping the high word
   gives the remainder.  The rounding error of M is below 2^32 / 2^16 and r
   stays below 2^16, so the result is exact for all 16-bit r and d (this is
   the 32-bit instance of the classic "fastmod" bound; the tests sweep it). */
struct StartColumns {
    uint32_t magic;
    uint32_t divisor;
    explicit StartColumns(int16_t mcount)
        : magic(UINT32_C(0xFFFFFFFF) / static_cast<uint32_t>(mcount) + 1u),
          divisor(static_cast<uint32_t>(mcount)) {}
    int32_t operator()(uint32_t r) const {
        uint32_t fraction = magic * r;
        return static_cast<int32_t>((static_cast<uint64_t>(fraction) * divisor) >> 32);
    }
};

/* The next start column, drawing one value from the generator. */
inline int32_t NextStart(uint32_t &state, const StartColumns &columns) {
    state = state * 214013u + 2531011u;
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

template <int PC>
inline void RowSums(const uint8_t *row, int32_t mcount, int32_t pc, int16_t *sums) {
    const int32_t n = PC > 0 ? PC : pc;
    for (int32_t x = 0; x < mcount; ++x) sums[x] = PixelSum<PC>(row + static_cast<int64_t>(x) * n, n);
}

template <int PC>
inline void CopyPixel(uint8_t *target, const uint8_t *source, int32_t pc) {
    std::memcpy(target, source, static_cast<size_t>(PC > 0 ? PC : pc));
}

template <int PC>
inline bool SamePixel(const uint8_t *a, const uint8_t *b, int32_t pc) {
    return std::memcmp(a, b, static_cast<size_t>(PC > 0 ? PC : pc)) == 0;
}

}  // namespace fast
}  // namespace windfx

#endif
