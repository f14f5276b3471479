/*
 * The plain reference kernels: each walk exactly as the effect defines it,
 * one pair of pixels per step, channel sums recomputed at every step, in
 * signed 16-bit working values.  They are slow on purpose; the fast kernels
 * are checked against them byte for byte.
 */
#include "kernels/wind_kernels.h"

#include <cstdlib>

namespace kernels {
namespace {

/* Channel sum of pixel x: its plane bytes added in a signed 16-bit value,
   which holds the sum of up to 128 planes. */
int16_t ChannelSum(const uint8_t *row, int16_t x, int16_t pc) {
    const uint8_t *pixel = row + static_cast<int32_t>(x) * pc;
    int16_t sum = 0;
    for (int16_t j = 0; j < pc; ++j) sum = static_cast<int16_t>(sum + pixel[j]);
    return sum;
}

uint8_t *Pixel(uint8_t *row, int16_t x, int16_t pc) { return row + static_cast<int32_t>(x) * pc; }

/* Wind: the target becomes the floor of the mean of itself and the source,
   plane by plane. */
void AverageInto(uint8_t *target, const uint8_t *source, int16_t pc) {
    for (int16_t j = 0; j < pc; ++j) target[j] = static_cast<uint8_t>((target[j] + source[j]) >> 1);
}

/* Blast: the target becomes a copy of the source. */
void CopyInto(uint8_t *target, const uint8_t *source, int16_t pc) {
    for (int16_t j = 0; j < pc; ++j) target[j] = source[j];
}

/* Stagger: the two pixels change places, one plane at a time through a
   one-byte store. */
void SwapPixels(uint8_t *a, uint8_t *b, int16_t pc) {
    for (int16_t j = 0; j < pc; ++j) {
        uint8_t p1 = a[j];
        a[j] = b[j];
        b[j] = p1;
    }
}

/* The start loop shared by all six passes: `mcount` starts, each at a
   column drawn from the random source. */
template <typename Walk>
void StartLoop(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state, Walk walk) {
    if (mcount <= 0) return;
    for (int16_t count = mcount; count >= 1; --count) {
        int16_t r = NextRandom(state);
        int16_t s = static_cast<int16_t>(std::abs(r) % mcount);
        walk(s);
    }
}

}  // namespace

/* Wind to the right: pair (x, x + 1), the source on the left. */
static void WalkRWind(uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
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

void ReferenceRWind(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    StartLoop(row, mcount, pc, state, [&](int16_t s) { WalkRWind(row, mcount, pc, s); });
}

/* Wind to the left: pair (x + 1, x), the walk position naming the target.
   This walk lies one column to the right of the mirrored Wind walk, so it
   is kept apart from it: column 0 is never a target. */
static void WalkLWind(uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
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

void ReferenceLWind(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    StartLoop(row, mcount, pc, state, [&](int16_t s) { WalkLWind(row, mcount, pc, s); });
}

/* Blast to the right: pair (x, x + 1), at most ten copies per start. */
static void WalkRBlast(uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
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

void ReferenceRBlast(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    StartLoop(row, mcount, pc, state, [&](int16_t s) { WalkRBlast(row, mcount, pc, s); });
}

/* Blast to the left: pair (x, x - 1), at most ten copies per start. */
static void WalkLBlast(uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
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

void ReferenceLBlast(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    StartLoop(row, mcount, pc, state, [&](int16_t s) { WalkLBlast(row, mcount, pc, s); });
}

/* Stagger, left: the pixel at the start travels right through every
   neighbour at least as bright as itself. */
static void WalkLSmear(uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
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

void ReferenceLSmear(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    StartLoop(row, mcount, pc, state, [&](int16_t s) { WalkLSmear(row, mcount, pc, s); });
}

/* Stagger, right: the pixel at the start travels left through every
   neighbour at least as bright as itself. */
static void WalkRSmear(uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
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

void ReferenceRSmear(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    StartLoop(row, mcount, pc, state, [&](int16_t s) { WalkRSmear(row, mcount, pc, s); });
}

void ReferenceWalk(int16_t method, int16_t direction, uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
    using Walk = void (*)(uint8_t *, int16_t, int16_t, int16_t);
    static const Walk kTable[2][3] = {
        {WalkLWind, WalkLBlast, WalkLSmear},
        {WalkRWind, WalkRBlast, WalkRSmear},
    };
    if (direction < 0 || direction > 1 || method < 0 || method > 2) return;
    kTable[direction][method](row, mcount, pc, s);
}

uint32_t SkipRandom(uint32_t state, uint64_t n) {
    /* x -> a x + c; composing the map with itself squares a and turns c
       into c (a + 1). */
    uint32_t mul = kRandomMultiplier, add = kRandomIncrement;
    uint32_t accMul = 1, accAdd = 0;
    while (n != 0) {
        if (n & 1) {
            accMul *= mul;
            accAdd = accAdd * mul + add;
        }
        add = add * (mul + 1);
        mul *= mul;
        n >>= 1;
    }
    return state * accMul + accAdd;
}

}  // namespace kernels
