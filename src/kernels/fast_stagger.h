/*
 * Stagger's difference bits sixteen at a time (fast_stagger.cpp), in a
 * header of their own so that the tests can hold them against comparing
 * the pixels one pair at a time: a bit set where two pixels are the same
 * would only cost time, so the differential tests of the kernels cannot
 * see it.
 */
#ifndef WINDQ7_FAST_STAGGER_H
#define WINDQ7_FAST_STAGGER_H

#include "fast_row.h"

namespace kernels {
namespace fast {

#if defined(__SSE2__)
/* Bit k of the result is bit PC k of the argument, for k = 0 to 15.  The
   first mask keeps every PC-th bit (0x5555: every second, 0x2492: every
   third, 0x1111: every fourth); each later round shifts the upper of every
   two neighbouring groups down beside the lower one and masks the doubled
   groups, so 1-bit groups become 2-bit, then 4-bit, 8-bit and 16-bit ones. */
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
   for one to four planes; reads the 17 pixels from p.  Byte i is compared
   with byte i + PC in PC vectors of 16 bytes, and a pixel is the same as
   the next when all its PC bytes are (the AND of PC neighbouring equality
   bits, kept at the pixel's first byte). */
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
}  // namespace kernels

#endif
