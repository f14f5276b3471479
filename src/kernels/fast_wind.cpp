/*
 * The fast Wind kernels.
 *
 * A Wind walk carries a fading trail: while the source pixel's channel sum
 * is above the target's, the target becomes the floor of the mean of the
 * two, plane by plane, and becomes the next step's source.  Both directions
 * are one walk, named by its source column: to the right the source is the
 * start column s and the trail moves up to the last column; to the left
 * the reference's walk position names the target, so the first source is
 * s + 1 (none when that lies past the row's end) and the trail moves down
 * to column 1, never into column 0.
 */
#include "fast_row.h"

namespace windkernels {
namespace fast {
namespace {

/* The averaging of one pixel into the target, returning the target's new
   channel sum. */
template <int PC>
inline int16_t AverageInto(uint8_t *target, const uint8_t *source, int32_t pc) {
    const int32_t n = Shape<PC>::Planes(pc);
    int32_t sum = 0;
    for (int32_t j = 0; j < n; ++j) {
        const uint8_t v = static_cast<uint8_t>((target[j] + source[j]) >> 1);
        target[j] = v;
        sum += v;
    }
    return static_cast<int16_t>(sum);
}

/* With pixels of up to four planes packed into a 32-bit word (LoadPixel) a
   walk keeps the trail in a register.  The floor of the mean of two words,
   byte by byte, is (a AND b) + ((a XOR b) AND 0xFEFEFEFE) / 2: the bits the
   bytes share, plus half of the bits they do not, each byte's lowest bit
   cleared before the shift so that none moves into the byte below. */
inline uint32_t MeanPacked(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1); }

/* The channel sum of a packed pixel: bytes 0 and 2 and bytes 1 and 3 added
   in two 16-bit halves (each at most 510, so no carry crosses), then the
   halves added.  Unused bytes of a pixel word are zero. */
inline int16_t SumPacked(uint32_t v) {
    const uint32_t pairs = (v & 0x00FF00FFu) + ((v >> 8) & 0x00FF00FFu);
    return static_cast<int16_t>((pairs & 0xFFFFu) + (pairs >> 16));
}

template <int PC, bool kLeft>
struct Wind {
    static void Run(uint8_t *row, int16_t mcount, int32_t pc, uint32_t &state, RowScratch &scratch) {
        const int32_t n = Shape<PC>::Planes(pc);
        int16_t *sums = scratch.sums();
        RowSums<PC>(row, mcount, n, sums);
        /* Each step the target lies one column on, and the walk ends when
           the source reaches `stop`: the last column, or column 1 to the
           left, whose target would be column 0. */
        constexpr int32_t step = kLeft ? -1 : 1;
        const int32_t last = mcount - 1;
        const int32_t stop = kLeft ? 1 : last;
        StartLoop(mcount, state, [&](int32_t s) {
            int32_t x = kLeft ? s + 1 : s;
            if (kLeft && x > last) return;
            if (x == stop || sums[x] <= sums[x + step]) return;
            int16_t trail;
            if constexpr (Shape<PC>::kWord) {
                uint32_t source = LoadPixel<PC>(row + static_cast<int64_t>(x) * n);
                do {
                    x += step;
                    uint8_t *target = row + static_cast<int64_t>(x) * n;
                    source = MeanPacked(source, LoadPixel<PC>(target));
                    StorePixel<PC>(target, source);
                    trail = SumPacked(source);
                    sums[x] = trail;
                } while (x != stop && trail > sums[x + step]);
            } else {
                do {
                    x += step;
                    uint8_t *target = row + static_cast<int64_t>(x) * n;
                    trail = AverageInto<PC>(target, target - step * n, n);
                    sums[x] = trail;
                } while (x != stop && trail > sums[x + step]);
            }
        });
    }
};

}  // namespace

void FastLWind(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    RunPass<Wind, true>(row, mcount, pc, state, ReferenceLWind);
}

void FastRWind(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    RunPass<Wind, false>(row, mcount, pc, state, ReferenceRWind);
}

}  // namespace fast
}  // namespace windkernels
