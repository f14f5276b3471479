/*
 * The fast Wind kernels.
 *
 * A Wind walk carries a fading trail: while the source pixel's channel sum
 * is above the target's, the target becomes the floor of the mean of the
 * two, plane by plane, and becomes the next step's source.  To the right
 * the start column is the first source and the trail moves up to the last
 * column.  To the left the walk position names the target, so the first
 * source is the column after the start and the trail moves down to column
 * 1, never into column 0: one column off the mirror image of the right
 * walk, so each direction has its walk written out, as the reference has.
 * (One walk for both, named by its source column, measured 8 to 13 %
 * slower to the left: its target addresses cost the compiler a register.)
 *
 * For one to four planes the trail is kept packed in a register (below);
 * other plane counts average byte by byte.
 */
#include "fast_row.h"

namespace kernels {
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
        const int32_t last = mcount - 1;
        if constexpr (kLeft) {
            /* Pairs (x + 1, x) for x = s, s - 1, ..., 1. */
            StartLoop(mcount, state, [&](int32_t x) {
                if (x >= last) return; /* the source would lie outside the row */
                int16_t trail = sums[x + 1];
                // About half the starts on a photograph stop here.  Told that
                // a little over half do, the compiler puts the start loop's
                // count test just before the next draw, so that a start that
                // stops, and a walk that ends, jump once to it and run on
                // into the next start; left to its own guess it ends every
                // start with a second jump back to the top of the loop, which
                // measured 5 to 8 % slower.  The hint changes no result.
                if (x == 0 || __builtin_expect_with_probability(trail <= sums[x], 1, 0.6)) return;
                if constexpr (Shape<PC>::kWord) {
                    uint32_t source = LoadPixel<PC>(row + static_cast<int64_t>(x + 1) * n);
                    do {
                        uint8_t *target = row + static_cast<int64_t>(x) * n;
                        source = MeanPacked(source, LoadPixel<PC>(target));
                        StorePixel<PC>(target, source);
                        trail = SumPacked(source);
                        sums[x--] = trail;
                    } while (x != 0 && trail > sums[x]);
                } else {
                    do {
                        uint8_t *target = row + static_cast<int64_t>(x) * n;
                        trail = AverageInto<PC>(target, target + n, n);
                        sums[x--] = trail;
                    } while (x != 0 && trail > sums[x]);
                }
            });
        } else {
            /* Pairs (x, x + 1) for x = s, s + 1, ..., mcount - 2. */
            StartLoop(mcount, state, [&](int32_t x) {
                int16_t trail = sums[x];
                if (x >= last || trail <= sums[x + 1]) return;
                if constexpr (Shape<PC>::kWord) {
                    uint32_t source = LoadPixel<PC>(row + static_cast<int64_t>(x) * n);
                    do {
                        uint8_t *target = row + static_cast<int64_t>(x + 1) * n;
                        source = MeanPacked(source, LoadPixel<PC>(target));
                        StorePixel<PC>(target, source);
                        trail = SumPacked(source);
                        sums[++x] = trail;
                    } while (x < last && trail > sums[x + 1]);
                } else {
                    do {
                        uint8_t *target = row + static_cast<int64_t>(x + 1) * n;
                        trail = AverageInto<PC>(target, target - n, n);
                        sums[++x] = trail;
                    } while (x < last && trail > sums[x + 1]);
                }
            });
        }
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
}  // namespace kernels
