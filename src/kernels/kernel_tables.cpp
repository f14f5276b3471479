/*
 * The kernel of each pass, plain and fast: one table each, indexed by
 * direction and method as the parameters dialog numbers them.
 */
#include "fast_row.h"
#include "kernels/wind_kernels.h"

namespace kernels {
namespace {

/* Whether the method and direction are ones the parameters dialog offers. */
bool OfferedPass(int16_t method, int16_t direction) {
    return direction >= kLeft && direction <= kRight && method >= kWind && method <= kStagger;
}

}  // namespace

RowKernel ReferenceKernel(int16_t method, int16_t direction) {
    static const RowKernel kTable[2][3] = {
        {ReferenceLWind, ReferenceLBlast, ReferenceLSmear},
        {ReferenceRWind, ReferenceRBlast, ReferenceRSmear},
    };
    return OfferedPass(method, direction) ? kTable[direction][method] : nullptr;
}

RowKernel FastKernel(int16_t method, int16_t direction) {
    static const RowKernel kTable[2][3] = {
        {fast::FastLWind, fast::FastLBlast, fast::FastLSmear},
        {fast::FastRWind, fast::FastRBlast, fast::FastRSmear},
    };
    return OfferedPass(method, direction) ? kTable[direction][method] : nullptr;
}

}  // namespace kernels
