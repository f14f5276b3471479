/*
 * The shared table of nasty 32-bit inputs, used by every routine's tests.
 */
#ifndef WINDQ7_TESTS_FIXM386_NASTY_H
#define WINDQ7_TESTS_FIXM386_NASTY_H

#include <cstdint>
#include <vector>

namespace nasty {

/* Raw 32-bit values: zero, units of every format, word and sign
   boundaries, the halves and the tiniest steps. */
inline const std::vector<int32_t> &Values() {
    static const std::vector<int32_t> v = [] {
        const uint32_t base[] = {
            0x00000000, 0x00000001, 0xFFFFFFFF, 0x00000002, 0xFFFFFFFE,  // 0, tiny values
            0x00007FFF, 0x00008000, 0xFFFF8000, 0xFFFF7FFF,  // +-0.5 as Fixed
            0x0000FFFF, 0xFFFF0001, 0x00010000, 0xFFFF0000, 0x00010001,  // around 1.0 Fixed
            0x0001FFFF, 0xFFFE0001, 0x00020000, 0x00018000,  // 0x1FFFF, 2.0, 1.5
            0x20000000, 0xE0000000, 0x40000000, 0xC0000000, 0x3FFFFFFF,  // +-0.5, +-1.0 Fract
            0x60000000, 0xA0000000, 0x7FFF0000, 0x7FFF8000, 0x80008000,  // 1.5 Fract, Fixed ends
            0x7FFFFFFF, 0x80000000, 0x80000001, 0x7FFFFFFE,  // the ends of the range
            0x0000C910, 0x00019220, 0x00032440, 0x00064880,  // the library's angles
            0x1A82799A, 0x5A827999, 0x00B504F3, 0x0000B504,  // thresholds and roots
            0x01000000, 0xFF000000, 0x00C00000, 0xFF400000, 0x12345678,  // products at the edges
        };
        std::vector<int32_t> out;
        for (uint32_t b : base) out.push_back(static_cast<int32_t>(b));
        return out;
    }();
    return v;
}

/* The 16-bit values: the words of the table above. */
inline const std::vector<int16_t> &Shorts() {
    static const std::vector<int16_t> v = {0,      1,       -1,      2,      -2,      3,      -3,  255,  256,    -256,
                                           0x7FFF, -0x7FFF, -0x8000, 0x4000, -0x4000, 0x5A82, 181, -181, 0x0100, 12345};
    return v;
}

}  // namespace nasty

#endif
