// Internal declarations of the fixed-point library: the processor flag and
// its test, the shared bodies, and the 32-bit forms that the trigonometric
// routines inline.
#ifndef WINDQ7_FIXM386_FIXM386_H
#define WINDQ7_FIXM386_FIXM386_H

#include <atomic>
#include <cstdint>

#include "windq7/fixmath.hpp"

namespace windq7::fixed {

// The processor flag, one for the whole module: 0 untested, 1 the 32-bit
// path, -1 (0xFFFF) the 16-bit path.  It is written once; an atomic keeps a
// second writer racing the first (which stores the same value) well defined.
extern std::atomic<int16_t> mFlag;

// Asks the window system for its flags and stores -1 in mFlag when bit
// 0x0002 (an 80286) is set, else 1.
void FXM_TestModel();

// The choice of path: one comparison per call; the test runs only while
// mFlag is still 0.
bool Use32BitPathAfterTest();
inline bool Use32BitPath() {
    // The common case first: a positive flag, one comparison.
    const int16_t flag = mFlag.load(std::memory_order_relaxed);
    if (__builtin_expect(flag > 0, 1)) return true;
    return flag < 0 ? false : Use32BitPathAfterTest();
}

constexpr int32_t kMaxLong = 0x7FFFFFFF;
constexpr int32_t kMinLong = static_cast<int32_t>(0x80000000u);

// The saturation value for a true result of the given sign.
inline int32_t Saturate(bool negative) { return negative ? kMinLong : kMaxLong; }

// Unsigned magnitude of a signed 32-bit value (0x80000000 gives 2^31).
inline uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// ---- Shared bodies -----------------------------------------------------

// The shared bodies of the conversions, All2X (to double, entered with a
// scale count) and X2All (from double, entered with a scaled exponent
// field), live in convert.cpp, inlined into their three routines each.
// 16-bit long division of (ahi, amid, alo, 0) by y, with the sign word.
int32_t QuadDiv(uint16_t ahi, uint16_t amid, uint16_t alo, int32_t y, uint16_t sgn);
// Integer square root of an unsigned 64-bit radicand.
uint32_t QuadRoot(uint64_t arg);
uint32_t QuadRoot32(uint64_t arg);
uint32_t QuadRoot16(uint64_t arg);

// ---- The two paths of the scaled products ------------------------------

// 32-bit path: one signed 32 by 32 bit product; a negative product gets
// 2^s - 1 added, so that the shift truncates toward zero; bits s to s + 30
// of the sum become bits 0 to 30 and its sign bit becomes bit 31.
template <int s>
inline int32_t ScaledMul32(int32_t a, int32_t b) {
    int64_t p = int64_t{a} * b;
    if (p < 0) p += (int64_t{1} << s) - 1;
    const uint64_t u = static_cast<uint64_t>(p);
    const uint32_t low31 = static_cast<uint32_t>(u >> s) & 0x7FFFFFFFu;
    const uint32_t sign = static_cast<uint32_t>(u >> 63) << 31;
    return static_cast<int32_t>(low31 | sign);
}
inline int32_t FixMul32(int32_t a, int32_t b) { return ScaledMul32<16>(a, b); }
inline int32_t FracMul32(int32_t a, int32_t b) { return ScaledMul32<30>(a, b); }
int32_t FixMul16(int32_t a, int32_t b);
int32_t FracMul16(int32_t a, int32_t b);

// The two paths of FracDiv, for the arc tangent.
int32_t FracDiv32(int32_t x, int32_t y);
int32_t FracDiv16(int32_t x, int32_t y);

}  // namespace windq7::fixed

#endif
