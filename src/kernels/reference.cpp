/*
 * The plain reference kernels: the start loop around the walks of
 * reference_walks.h.  They are slow on purpose; the fast kernels are
 * checked against them byte for byte.
 */
#include "kernels/wind_kernels.h"

#include <cstdlib>

#include "reference_walks.h"

namespace kernels {
namespace {

using namespace reference;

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

void ReferenceRWind(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    StartLoop(row, mcount, pc, state, [&](int16_t s) { WalkRWind(row, mcount, pc, s); });
}

void ReferenceLWind(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    StartLoop(row, mcount, pc, state, [&](int16_t s) { WalkLWind(row, mcount, pc, s); });
}

void ReferenceRBlast(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    StartLoop(row, mcount, pc, state, [&](int16_t s) { WalkRBlast(row, mcount, pc, s); });
}

void ReferenceLBlast(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    StartLoop(row, mcount, pc, state, [&](int16_t s) { WalkLBlast(row, mcount, pc, s); });
}

void ReferenceLSmear(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    StartLoop(row, mcount, pc, state, [&](int16_t s) { WalkLSmear(row, mcount, pc, s); });
}

void ReferenceRSmear(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    StartLoop(row, mcount, pc, state, [&](int16_t s) { WalkRSmear(row, mcount, pc, s); });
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
