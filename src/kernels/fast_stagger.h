/*
 * The fast Stagger kernels (see fast_stagger.cpp).  PC is the plane count
 * fixed at compile time (1 to 4), or 0 for the run-time count pc, which
 * must lie in 1 to 128; mcount must be positive and the working arrays
 * those of a RowScratch for mcount (fast_row.h).
 */
#ifndef WINDQ7_FAST_STAGGER_H
#define WINDQ7_FAST_STAGGER_H

#include <cstdint>

namespace windkernels {
namespace fast {

class RowScratch;

template <int PC>
void LSmear(uint8_t *row, int16_t mcount, int32_t pc, uint32_t &state, RowScratch &scratch);
template <int PC>
void RSmear(uint8_t *row, int16_t mcount, int32_t pc, uint32_t &state, RowScratch &scratch);

}  // namespace fast
}  // namespace windkernels

#endif
