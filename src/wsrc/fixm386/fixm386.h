/*
 * The fixed-point library's own declarations, for its source files, the
 * module's exports and the programs built beside it: the 27 routines under
 * their mixed-case names on raw words (as fixmath.h's C names take them),
 * the 32-bit and 16-bit paths of every routine that has two, the shared
 * bodies, and the saturation rule.
 *
 * A routine with two paths is three functions: Name32, Name16 and Name,
 * whose one line reads mFlag and calls one of the other two.  Both paths
 * give the same bits for every input (FixMul's one difference excepted).
 */
#ifndef WINDQ7_FIXM386_FIXM386_H
#define WINDQ7_FIXM386_FIXM386_H

#include <cstdint>

#include "processor_model.h"
#include "windq7/fixmath.h"
#include "windq7/fixmath.hpp"

namespace fixm386 {

/* The 27 routines, from the list in fixmath.h. */
#define FIXM386_DECLARE(result, NAME, Name, params, args) result Name params;
WINDQ7_FIXMATH_ROUTINES(FIXM386_DECLARE)
#undef FIXM386_DECLARE

/* The hypotenuse of two Fixed or two Fract values is LongHypot's. */
inline Fixed FixHypot(Fixed a, Fixed b) { return LongHypot(a, b); }
inline Fract FracHypot(Fract a, Fract b) { return LongHypot(a, b); }

/* Angle constants in the library's own radian. */
constexpr uint16_t FixPi4 = FIXMATH_FIXPI4;  // pi/4, 16 fraction bits
constexpr Fixed FixPi2 = FIXMATH_FIXPI2;  // 2 * FixPi4
constexpr Fixed FixPi = FIXMATH_FIXPI;  // 4 * FixPi4 = 3.1416015625
constexpr Fract TanP8 = 0x1A82799A;  // tan(pi/8)
constexpr Fract FPi_Pi = 0x40000BE5;  // FixPi / pi

/* The ends of the 32-bit range, the saturation values. */
constexpr int32_t kMaxLong = 0x7FFFFFFF;
constexpr int32_t kMinLong = static_cast<int32_t>(0x80000000u);

/* The saturation value for a true result of the given sign. */
inline int32_t Saturate(bool negative) { return negative ? kMinLong : kMaxLong; }

/* Unsigned magnitude of a signed 32-bit value (0x80000000 gives 2^31). */
inline uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

/* A Comp as one signed 64-bit integer and back. */
inline int64_t CompValue(const Comp &c) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(c.hi)) << 32) | c.lo);
}
inline Comp MakeComp(int64_t v) {
    Comp c;
    c.hi = static_cast<int32_t>(static_cast<uint64_t>(v) >> 32);
    c.lo = static_cast<uint32_t>(v);
    return c;
}

/* By-value forms of the conversions to double. */
inline double Long2X(int32_t x) {
    double d;
    return *Long2X(x, &d);
}
inline double Fix2X(Fixed x) {
    double d;
    return *Fix2X(x, &d);
}
inline double Frac2X(Fract x) {
    double d;
    return *Frac2X(x, &d);
}

/* ---- Conversions (convert.cpp) ------------------------------------------- */

Fract Fix2Frac32(Fixed x);
Fract Fix2Frac16(Fixed x);
Fixed Frac2Fix32(Fract x);
Fixed Frac2Fix16(Fract x);

/* The shared body of the conversions to double, entered with the scale
   count -s of the routine (0 for Long2X, -16 for Fix2X, -30 for Frac2X). */
double *All2X32(int32_t x, int scaleCount, double *result);
double *All2X16(int32_t x, int scaleCount, double *result);
double *Long2X32(int32_t x, double *result);
double *Long2X16(int32_t x, double *result);
double *Fix2X32(Fixed x, double *result);
double *Fix2X16(Fixed x, double *result);
double *Frac2X32(Fract x, double *result);
double *Frac2X16(Fract x, double *result);

/* The shared body of the conversions from double on the 16-bit path,
   entered with the bits of x and the scaled exponent field of x * 2^s
   (s = 0, 16 or 30). */
int32_t X2All16(uint64_t bits, uint32_t scaledField);
int32_t X2Long32(double x);
int32_t X2Long16(double x);
Fixed X2Fix32(double x);
Fixed X2Fix16(double x);
Fract X2Frac32(double x);
Fract X2Frac16(double x);
Comp *Num2Comp32(double x, Comp *result);
Comp *Num2Comp16(double x, Comp *result);

/* ---- Multiplication (multiply.cpp) --------------------------------------- */

/*
 * The 32-bit scaled product, shared by FixMul32 (s = 16), FracMul32
 * (s = 30) and the trigonometric series: one signed 32 by 32 bit product; a
 * negative product gets 2^s - 1 added, so that the shift truncates toward
 * zero; bits s to s + 30 of the sum become bits 0 to 30 and its sign bit
 * becomes bit 31.  Inline, since the series call it in their loops.
 */
template <int s>
inline int32_t ScaledMul32(int32_t a, int32_t b) {
    int64_t p = int64_t{a} * b;
    if (p < 0) p += (int64_t{1} << s) - 1;
    const uint64_t u = static_cast<uint64_t>(p);
    const uint32_t low31 = static_cast<uint32_t>(u >> s) & 0x7FFFFFFFu;
    const uint32_t sign = static_cast<uint32_t>(u >> 63) << 31;
    return static_cast<int32_t>(low31 | sign);
}

Fixed FixMul32(Fixed a, Fixed b);
Fixed FixMul16(Fixed a, Fixed b);
Fract FracMul32(Fract a, Fract b);
Fract FracMul16(Fract a, Fract b);
void LongMul32(int32_t a, int32_t b, Comp *result);
void LongMul16(int32_t a, int32_t b, Comp *result);

/* ---- Division (divide.cpp) ----------------------------------------------- */

/* The 64-by-32-bit division of the 32-bit path.  The caller has checked
   that the high half of the dividend is below the divisor, so the quotient
   fits 32 bits and the processor's DIV never faults. */
inline uint32_t Divide64By32(uint64_t dividend, uint32_t divisor) {
#if defined(__x86_64__) || defined(__i386__)
    uint32_t quotient, remainder;
    __asm__("divl %4"
            : "=a"(quotient), "=d"(remainder)
            : "a"(static_cast<uint32_t>(dividend)), "d"(static_cast<uint32_t>(dividend >> 32)), "rm"(divisor)
            : "cc");
    return quotient;
#else
    return static_cast<uint32_t>(dividend / divisor);
#endif
}

/*
 * The 32-bit path of FixDiv (c = 16) and FracDiv (c = 30): |x| * 2^c / |y|
 * in one division, saturated by the sign of the quotient when it does not
 * fit, and by the sign of x alone when y is 0.  Inline, since the arc
 * tangent divides with it.
 */
template <int c>
inline int32_t ScaledDiv32(int32_t x, int32_t y) {
    if (y == 0) return Saturate(x < 0);  // by the dividend's sign alone
    const bool negative = (x < 0) != (y < 0);
    const uint32_t ux = Magnitude(x), uy = Magnitude(y);
    const uint64_t dividend = uint64_t{ux} << c;
    // A high half at least the divisor means a quotient of 2^32 or more.
    if (static_cast<uint32_t>(dividend >> 32) >= uy) return Saturate(negative);
    const uint32_t q = Divide64By32(dividend, uy);
    if (q & 0x80000000u) return Saturate(negative);
    return static_cast<int32_t>(negative ? 0u - q : q);
}

Fixed FixRatio32(int16_t numer, int16_t denom);
Fixed FixRatio16(int16_t numer, int16_t denom);
Fixed FixDiv32(int32_t x, int32_t y);
Fixed FixDiv16(int32_t x, int32_t y);
Fract FracDiv32(int32_t x, int32_t y);
Fract FracDiv16(int32_t x, int32_t y);

/* The 16-bit long division shared by FixDiv16 and FracDiv16: the
   three-word magnitude (ahi, amid, alo) times 2^16 divided by y, the sign
   of the quotient from the top bit of sgn. */
int32_t QuadDiv(uint16_t ahi, uint16_t amid, uint16_t alo, int32_t y, uint16_t sgn);

/* ---- Roots (roots.cpp) --------------------------------------------------- */

/* The integer square root of an unsigned 64-bit radicand, through which
   every root and hypotenuse goes. */
uint32_t QuadRoot32(uint64_t arg);
uint32_t QuadRoot16(uint64_t arg);
uint32_t QuadRoot(uint64_t arg);
int32_t LongHypot32(int32_t a, int32_t b);
int32_t LongHypot16(int32_t a, int32_t b);

}  // namespace fixm386

#endif
