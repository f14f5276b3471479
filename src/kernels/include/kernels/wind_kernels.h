/*
 * Row kernels of the Wind effect.
 *
 * A kernel filters one row in place: the row holds `mcount` pixels of `pc`
 * bytes each (planes side by side), and the kernel makes `mcount` randomly
 * placed starts, drawing one value from the random source per start, and
 * runs its method's walk from each.  The result depends only on the row, the
 * method, the direction and the generator state, which the kernel advances
 * by exactly `mcount` draws (none when `mcount` <= 0).
 *
 * Two implementations stand side by side: the plain reference kernels, which
 * follow the walks step by step, and the fast kernels, which must produce the
 * same bytes for every row, plane count (1 to 128) and generator state.
 */
#ifndef WINDQ7_WIND_KERNELS_H
#define WINDQ7_WIND_KERNELS_H

#include <cstdint>

#include "windq7/wind.h"

namespace kernels {

enum Method : int16_t { kWind = WINDQ7_WIND, kBlast = WINDQ7_BLAST, kStagger = WINDQ7_STAGGER };
enum Direction : int16_t { kLeft = WINDQ7_LEFT, kRight = WINDQ7_RIGHT };

/* Largest plane count whose channel sums fit a signed 16-bit value. */
constexpr int16_t kMaxPlanes = WINDQ7_MAX_PLANES;

/* The plug-in's pseudo-random source, a linear congruential generator:
   state' = state * 214013 + 2531011 (mod 2^32); the draw is bits 16 to 30 of
   the new state, 0 to 32767.  From state 1 it gives 41, 18467, 6334, ... */
constexpr uint32_t kRandomMultiplier = 214013u;
constexpr uint32_t kRandomIncrement = 2531011u;

inline int16_t NextRandom(uint32_t &state) {
    state = state * kRandomMultiplier + kRandomIncrement;
    return static_cast<int16_t>((state >> 16) & 0x7FFF);
}

/* The state after `n` more draws, in O(log n) steps: the generator's affine
   map composed with itself by repeated squaring. */
uint32_t SkipRandom(uint32_t state, uint64_t n);

using RowKernel = void (*)(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);

/* The plain reference kernels, one per pass. */
void ReferenceLWind(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);
void ReferenceRWind(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);
void ReferenceLBlast(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);
void ReferenceRBlast(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);
void ReferenceLSmear(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);
void ReferenceRSmear(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);

/* The reference kernel for a method and direction; nullptr for values
   outside the ones the parameters dialog offers. */
RowKernel ReferenceKernel(int16_t method, int16_t direction);

/* The kernel the plug-in runs: the fastest implementation that matches the
   reference byte for byte. */
RowKernel FastKernel(int16_t method, int16_t direction);

}  // namespace kernels

#endif
