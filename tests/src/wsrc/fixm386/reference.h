/*
 * Independent arithmetic for the fixed-point tests: every result rule
 * restated on 128-bit integers, long double and the standard library, with
 * none of the library's own code.
 */
#ifndef WINDQ7_TESTS_FIXM386_REFERENCE_H
#define WINDQ7_TESTS_FIXM386_REFERENCE_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ref {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr int32_t kMax = 0x7FFFFFFF;
constexpr int32_t kMin = INT32_MIN;

inline int32_t Sat(bool negative) { return negative ? kMin : kMax; }

// Comparing doubles as bit patterns tells -0.0 from 0.0, which == would accept as equal.
inline uint64_t Bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    return b;
}
inline double FromBits(uint64_t b) {
    double x;
    std::memcpy(&x, &b, 8);
    return x;
}

/* Truncating scaled product: sign of P and the low 31 bits of q. */
inline int32_t ScaledMul(int32_t a, int32_t b, int s) {
    const i128 p = i128{a} * b;
    // The magnitude is shifted and the sign put back, which truncates toward zero; shifting a
    // negative p directly would round down, turning -1 into -1 instead of 0.
    const i128 q = p >= 0 ? p >> s : -((-p) >> s);
    // Overflow is not saturated. In FixMul, 0x01000000 squared is 2^48, so q is 2^32 and its low
    // 31 bits give 0; with one factor negated the sign bit is added and the result is 0x80000000.
    const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(q) & 0x7FFFFFFFu);
    return static_cast<int32_t>(low | (q < 0 ? 0x80000000u : 0u));
}
inline int32_t FixMul(int32_t a, int32_t b) { return ScaledMul(a, b, 16); }
inline int32_t FracMul(int32_t a, int32_t b) { return ScaledMul(a, b, 30); }
/* The 16-bit path's one difference: a negative product whose truncated
   magnitude is a nonzero multiple of 2^32 gives 0. */
inline int32_t FixMul16(int32_t a, int32_t b) {
    const i128 p = i128{a} * b;
    const i128 m = (p >= 0 ? p : -p) >> 16;
    if (p < 0 && m != 0 && (m & 0xFFFFFFFF) == 0) return 0;
    return FixMul(a, b);
}

/* x * 2^c / y truncated toward zero, saturated. */
inline int32_t ScaledDiv(int32_t x, int32_t y, int c) {
    if (y == 0) return Sat(x < 0);
    const bool negative = (x < 0) != (y < 0);
    // The operands are widened before they are negated, because the magnitude of INT32_MIN, 2^31,
    // does not fit in 32 bits.
    const i128 ax = x < 0 ? -i128{x} : i128{x};
    const i128 ay = y < 0 ? -i128{y} : i128{y};
    const i128 q = (ax << c) / ay;
    // A quotient of exactly -2^31 also leaves here, and kMin is its true value.
    if (q >= (i128{1} << 31)) return Sat(negative);
    return static_cast<int32_t>(negative ? -q : q);
}
inline int32_t FixDiv(int32_t x, int32_t y) { return ScaledDiv(x, y, 16); }
inline int32_t FracDiv(int32_t x, int32_t y) { return ScaledDiv(x, y, 30); }
inline int32_t FixRatio(int16_t n, int16_t d) {
    if (d == 0) return Sat(n < 0);
    const long double q = std::trunc(static_cast<long double>(n) * 65536.0L / d);
    // The one pair that reaches 2^31 is -32768 / -1; -32768 / 1 gives -2^31, which fits.
    return q >= 2147483648.0L ? kMax : static_cast<int32_t>(q);
}

/* Integer square root, exact: a long double estimate corrected on 128 bits. */
inline uint64_t ISqrt(u128 n) {
    u128 r = static_cast<u128>(std::sqrt(static_cast<long double>(n)));
    while (r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return static_cast<uint64_t>(r);
}
// The roots read their argument as unsigned, so -1 means 4294967295 and gives 65535.
inline int32_t LongSqrt(int32_t x) { return static_cast<int32_t>(ISqrt(static_cast<uint32_t>(x))); }
// The root halves the scale, so 16 more fraction bits go in first: 4.0 is 0x00040000, shifted it
// is 2^34, and the root 2^17 is 2.0.
inline int32_t FixSqrt(int32_t x) { return static_cast<int32_t>(ISqrt(u128{static_cast<uint32_t>(x)} << 16)); }
inline int32_t FracSqrt(int32_t x) { return static_cast<int32_t>(ISqrt(u128{static_cast<uint32_t>(x)} << 30)); }
inline int32_t LongHypot(int32_t a, int32_t b) {
    const i128 sum = i128{a} * a + i128{b} * b;
    // A sum of 2^62 has the root 2^31, one above kMax; any smaller sum has a root that fits.
    if (sum >= (i128{1} << 62)) return kMax;
    return static_cast<int32_t>(ISqrt(static_cast<u128>(sum)));
}
inline int32_t ShortHypot(int16_t a, int16_t b) {
    return static_cast<int32_t>(ISqrt(static_cast<u128>(int64_t{a} * a + int64_t{b} * b)));
}

inline int64_t LongMul(int32_t a, int32_t b) { return int64_t{a} * b; }

inline int16_t FixRound(int32_t x) {
    const int64_t v = x;
    if (v >= 0) {
        // Halves round away from zero, and the cap is needed on this side alone: 0x7FFF8000 rounds
        // to 32768, while the lowest input rounds to -32768, which fits.
        const int64_t r = (v + 32768) / 65536;
        return static_cast<int16_t>(r > 32767 ? 32767 : r);
    }
    return static_cast<int16_t>(-((-v + 32768) / 65536));
}

/* Shift conversions, from their value rules. */
inline int32_t Fix2Frac(int32_t x) {
    const uint64_t shifted = static_cast<uint64_t>(static_cast<int64_t>(x) * 16384);
    return static_cast<int32_t>((shifted & 0x7FFFFFFFu) | (x < 0 ? 0x80000000u : 0u));
}
inline int32_t Frac2Fix(int32_t x) { return static_cast<int32_t>(std::floor(x / 16384.0L)); }
inline int32_t Fix2Long(int32_t x) { return static_cast<int32_t>(std::floor(x / 65536.0L)); }
inline int32_t Long2Fix(int32_t x) {
    // The remainder of a negative x is negative in C++, so 65536 is added and the remainder taken
    // again: -1 becomes 65535 and the result is 0xFFFF0000.
    const int64_t low = ((int64_t{x} % 65536) + 65536) % 65536;
    return static_cast<int32_t>(static_cast<uint32_t>(low * 65536));
}

/* Exact double values. */
inline double Long2X(int32_t x) { return static_cast<double>(x); }
inline double Fix2X(int32_t x) { return std::ldexp(static_cast<double>(x), -16); }
inline double Frac2X(int32_t x) { return std::ldexp(static_cast<double>(x), -30); }

/* From double: x * 2^s truncated toward zero, saturated by the sign bit
   for |x * 2^s| >= 2^31, infinities and NaNs. */
inline int32_t X2Scaled(double x, int s) {
    const bool negative = std::signbit(x);
    if (std::isnan(x)) return Sat(negative);
    const long double v = std::ldexp(static_cast<long double>(x), s);
    if (std::fabs(v) >= 2147483648.0L) return Sat(negative);
    return static_cast<int32_t>(std::trunc(v));
}
inline int64_t Num2Comp(double x) {
    const bool negative = std::signbit(x);
    if (std::isnan(x) || std::fabs(static_cast<long double>(x)) >= 9223372036854775808.0L)
        return negative ? INT64_MIN : INT64_MAX;
    return static_cast<int64_t>(std::trunc(static_cast<long double>(x)));
}

/* ---- Trigonometry, restated on the reference operations above ------------ */

constexpr uint32_t kFixPi4 = 51472;
constexpr int32_t kFixPi2 = 0x00019220;
constexpr int32_t kFixPi = 0x00032440;

inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

inline int32_t SinCos(int32_t x, int offset) {
    static const int32_t sinTerms[5] = {0x00171DBD, Wrap(0xFE5FE81C), 0x11110135, Wrap(0xAAAADA3E), 0x7FFFE836};
    static const int32_t cosTerms[6] = {Wrap(0xFFFB6075), 0x006805E6,       Wrap(0xFA4FAB52),
                                        0x2AAA8AF3,       Wrap(0x80002F94), 0x40000000};
    const int64_t a = x < 0 ? -int64_t{x} : x;
    const int64_t q = a / kFixPi4;
    int64_t r = a % kFixPi4;
    // The offset turns one sine calculation into both functions: two octants ahead is the cosine,
    // and four octants ahead flips the sign, which gives the sine of a negative x from its
    // magnitude.
    const int octant = static_cast<int>((q + offset) % 8);
    if (octant % 2 == 1) r = kFixPi4 - r;
    // The scale goes from 2^16 to 2^29, so read as a Fract, alpha is half the angle; the largest
    // r, 51472, still fits in 31 bits.
    const int32_t alpha = Wrap(r * 8192);
    const int32_t asq = FracMul(alpha, alpha);
    int32_t p;
    // For the sine of 1.0, a is 65536, so q is 1 and r is 14064. Octant 1 mirrors r to 37408, and
    // the cosine of that angle, 0.5708, is the sine of 1.0.
    if (octant == 1 || octant == 2 || octant == 5 || octant == 6) {
        p = cosTerms[0];
        for (int i = 1; i <= 5; ++i) p = Wrap(int64_t{FracMul(p, asq)} + cosTerms[i]);
    } else {
        p = sinTerms[0];
        for (int i = 1; i <= 4; ++i) p = Wrap(int64_t{FracMul(p, asq)} + sinTerms[i]);
        p = FracMul(p, alpha);
    }
    if (octant >= 4) p = Wrap(-int64_t{p});
    return p;
}
inline int32_t FracSin(int32_t x) { return SinCos(x, x < 0 ? 4 : 0); }
inline int32_t FracCos(int32_t x) { return SinCos(x, 2); }

/* FixATan2 with the magnitudes halved when one of them is 2^31. */
inline int32_t FixATan2(int32_t y, int32_t x) {
    static const int32_t coeff[5] = {0x071C71C7, Wrap(0xF6DB6DB7), 0x0CCCCCCD, Wrap(0xEAAAAAAB), 0x40000000};
    const bool xNeg = x < 0, yNeg = y < 0;
    int64_t ax = xNeg ? -int64_t{x} : x, ay = yNeg ? -int64_t{y} : y;
    // Halving both magnitudes keeps their ratio while making 2^31 fit the 32-bit arguments of
    // FracDiv.
    if (ax == 2147483648LL || ay == 2147483648LL) {
        ax /= 2;
        ay /= 2;
    }
    const bool ratioYoverX = ax > ay;
    int32_t alpha = ratioYoverX ? FracDiv(static_cast<int32_t>(ay), static_cast<int32_t>(ax))
                                : FracDiv(static_cast<int32_t>(ax), static_cast<int32_t>(ay));
    const bool halved = static_cast<uint32_t>(alpha) > 0x1A82799Au;
    if (halved) {
        // The half-angle step (sqrt(1 + t^2) - 1) / t brings a ratio above tan(pi/8) below it. For
        // t = 1.0 the sum wraps to 0x80000000, which FracSqrt reads as unsigned 2.0.
        const int32_t s = Wrap(int64_t{FracSqrt(Wrap(int64_t{FracMul(alpha, alpha)} + 0x40000000))} - 0x40000000);
        alpha = FracDiv(s, alpha);
    }
    const int32_t asq = FracMul(alpha, alpha);
    int32_t p = coeff[0];
    for (int i = 1; i <= 4; ++i) p = Wrap(int64_t{FracMul(p, asq)} + coeff[i]);
    p = FracMul(FracMul(p, alpha), 0x40000BE5);
    if (halved) p = Wrap(int64_t{p} * 2);
    int32_t angle = static_cast<int32_t>((static_cast<uint32_t>(p) >> 14) & 0xFFFFu);
    if (ratioYoverX) angle = kFixPi2 - angle;
    // The sign of y mirrors the angle about pi/2 and the sign of x then negates it, so this order
    // matters: y = -1.0 with x = 0 gives angle 0, then pi.
    if (yNeg) angle = kFixPi - angle;
    if (xNeg) angle = -angle;
    return angle;
}

}  // namespace ref

#endif
