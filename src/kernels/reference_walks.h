/*
 * The walks of the plain reference kernels, one per pass, each exactly as
 * the effect defines it: one pair of pixels per step, channel sums
 * recomputed at every step, in signed 16-bit working values.  A walk runs
 * from one start column; the reference kernels (reference.cpp) run it from
 * each start they draw, and the tests run it from starts of their own.
 */
#ifndef KERNELS_REFERENCE_WALKS_H
#define KERNELS_REFERENCE_WALKS_H

#include <cstdint>

namespace kernels {
namespace reference {

/* Channel sum of pixel x: its plane bytes added in a signed 16-bit value,
   which holds the sum of up to 128 planes. */
inline int16_t ChannelSum(const uint8_t *row, int16_t x, int16_t pc) {
    const uint8_t *pixel = row + static_cast<int32_t>(x) * pc;
    int16_t sum = 0;
    for (int16_t j = 0; j < pc; ++j) sum = static_cast<int16_t>(sum + pixel[j]);
    return sum;
}

inline uint8_t *Pixel(uint8_t *row, int16_t x, int16_t pc) { return row + static_cast<int32_t>(x) * pc; }

/* Wind: the target becomes the floor of the mean of itself and the source,
   plane by plane. */
inline void AverageInto(uint8_t *target, const uint8_t *source, int16_t pc) {
    for (int16_t j = 0; j < pc; ++j) target[j] = static_cast<uint8_t>((target[j] + source[j]) >> 1);
}

/* Blast: the target becomes a copy of the source. */
inline void CopyInto(uint8_t *target, const uint8_t *source, int16_t pc) {
    for (int16_t j = 0; j < pc; ++j) target[j] = source[j];
}

/* Stagger: the two pixels change places, one plane at a time through a
   one-byte store. */
inline void SwapPixels(uint8_t *a, uint8_t *b, int16_t pc) {
    for (int16_t j = 0; j < pc; ++j) {
        uint8_t p1 = a[j];
        a[j] = b[j];
        b[j] = p1;
    }
}

/* Wind to the right: pair (x, x + 1), the source on the left. */
inline void WalkRWind(uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
    int16_t x = s;
    int16_t swap_flag = 1;
    while (swap_flag == 1 && x < mcount - 1) {
        int16_t accum1 = ChannelSum(row, x, pc);
        int16_t accum2 = ChannelSum(row, static_cast<int16_t>(x + 1), pc);
        if (accum1 > accum2)
            AverageInto(Pixel(row, static_cast<int16_t>(x + 1), pc), Pixel(row, x, pc), pc);
        else
            swap_flag = 0;
        ++x;
    }
}

/* Wind to the left: pair (x + 1, x), the walk position naming the target.
   This walk lies one column to the right of the mirrored Wind walk, so it
   is kept apart from it: column 0 is never a target. */
inline void WalkLWind(uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
    int16_t x = s;
    int16_t swap_flag = 1;
    while (swap_flag == 1 && x != 0 && x + 1 < mcount) {
        int16_t accum1 = ChannelSum(row, x, pc);
        int16_t accum2 = ChannelSum(row, static_cast<int16_t>(x + 1), pc);
        if (accum2 > accum1)
            AverageInto(Pixel(row, x, pc), Pixel(row, static_cast<int16_t>(x + 1), pc), pc);
        else
            swap_flag = 0;
        --x;
    }
}

/* Blast to the right: pair (x, x + 1), at most ten copies per start. */
inline void WalkRBlast(uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
    int16_t x = s;
    int16_t swap_flag = 1;
    int16_t swaps = 0;
    while (swap_flag == 1 && x < mcount - 1) {
        int16_t accum1 = ChannelSum(row, x, pc);
        int16_t accum2 = ChannelSum(row, static_cast<int16_t>(x + 1), pc);
        if (accum1 > accum2) {
            CopyInto(Pixel(row, static_cast<int16_t>(x + 1), pc), Pixel(row, x, pc), pc);
            ++swaps;
        } else {
            swap_flag = 0;
        }
        ++x;
        if (swaps == 10) swap_flag = 0;
    }
}

/* Blast to the left: pair (x, x - 1), at most ten copies per start. */
inline void WalkLBlast(uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
    int16_t x = s;
    int16_t swap_flag = 1;
    int16_t swaps = 0;
    while (swap_flag == 1 && x > 0) {
        int16_t accum1 = ChannelSum(row, x, pc);
        int16_t accum2 = ChannelSum(row, static_cast<int16_t>(x - 1), pc);
        if (accum1 > accum2) {
            CopyInto(Pixel(row, static_cast<int16_t>(x - 1), pc), Pixel(row, x, pc), pc);
            ++swaps;
        } else {
            swap_flag = 0;
        }
        --x;
        if (swaps == 10) swap_flag = 0;
    }
}

/* Stagger, left: the pixel at the start travels right through every
   neighbour at least as bright as itself. */
inline void WalkLSmear(uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
    int16_t x = s;
    int16_t swap_flag = 1;
    while (swap_flag == 1 && x < mcount - 1) {
        int16_t accum1 = ChannelSum(row, x, pc);
        int16_t accum2 = ChannelSum(row, static_cast<int16_t>(x + 1), pc);
        if (accum2 >= accum1)
            SwapPixels(Pixel(row, x, pc), Pixel(row, static_cast<int16_t>(x + 1), pc), pc);
        else
            swap_flag = 0;
        ++x;
    }
}

/* Stagger, right: the pixel at the start travels left through every
   neighbour at least as bright as itself. */
inline void WalkRSmear(uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
    int16_t x = static_cast<int16_t>(s - 1);
    int16_t swap_flag = 1;
    while (swap_flag == 1 && x > -1) {
        int16_t accum1 = ChannelSum(row, x, pc);
        int16_t accum2 = ChannelSum(row, static_cast<int16_t>(x + 1), pc);
        if (accum2 <= accum1)
            SwapPixels(Pixel(row, x, pc), Pixel(row, static_cast<int16_t>(x + 1), pc), pc);
        else
            swap_flag = 0;
        --x;
    }
}

}  // namespace reference
}  // namespace kernels

#endif
