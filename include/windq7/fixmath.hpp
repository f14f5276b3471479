// The fixed-point library for C++ programs: the same routines as the
// module's exports (fixmath.h), under their mixed-case names, served by the
// static library fixm386 (link fixm386; the module need not be loaded).
//
// The library has two implementations of most routines, one with 32-bit
// operations and one with 16-bit words only.  The processor flag `mFlag`
// chooses between them: 0 until the first routine that needs the choice
// asks the window system (GetWinFlags) once, then 1 (32-bit path) or -1
// (16-bit path).  SetModel lets a test or benchmark force a path.
#ifndef WINDQ7_FIXMATH_HPP
#define WINDQ7_FIXMATH_HPP

#include <cstdint>

#include "windq7/fixmath.h"

namespace windq7::fixed {

using Fixed = ::Fixed;
using Fract = ::Fract;
using Comp = ::Comp;

// Angle constants in the library's own radian.
constexpr uint16_t FixPi4 = 0xC910;  // pi/4, 16 fraction bits
constexpr Fixed FixPi2 = 0x00019220;  // 2 * FixPi4
constexpr Fixed FixPi = 0x00032440;  // 4 * FixPi4 = 3.1416015625
constexpr Fract TanP8 = 0x1A82799A;  // tan(pi/8)
constexpr Fract FPi_Pi = 0x40000BE5;  // FixPi / pi

// ---- Processor path ----------------------------------------------------

// The sign of mFlag: 0 untested, positive 32-bit path, negative 16-bit path.
int16_t Model();
// Forces the path: +1 the 32-bit path, -1 the 16-bit path.
void SetModel(int16_t flag);
// Back to untested, so that the next routine that chooses runs the test.
void ResetModel();

// ---- Conversions -------------------------------------------------------

Fract Fix2Frac(Fixed x);
Fixed Frac2Fix(Fract x);
int32_t Fix2Long(Fixed x);
Fixed Long2Fix(int32_t x);
double *Long2X(int32_t x, double *result);
double *Fix2X(Fixed x, double *result);
double *Frac2X(Fract x, double *result);
int32_t X2Long(double x);
Fixed X2Fix(double x);
Fract X2Frac(double x);
Comp *Num2Comp(double x, Comp *result);

// By-value forms of the conversions to double.
inline double Long2X(int32_t x) {
    double d;
    Long2X(x, &d);
    return d;
}
inline double Fix2X(Fixed x) {
    double d;
    Fix2X(x, &d);
    return d;
}
inline double Frac2X(Fract x) {
    double d;
    Frac2X(x, &d);
    return d;
}

// ---- Multiplication and rounding ---------------------------------------

int32_t ShortMul(int16_t a, int16_t b);
Fixed FixMul(Fixed a, Fixed b);
Fract FracMul(Fract a, Fract b);
void LongMul(int32_t a, int32_t b, Comp *result);
int16_t FixRound(Fixed x);

// ---- Division ----------------------------------------------------------

Fixed FixRatio(int16_t numer, int16_t denom);
Fixed FixDiv(int32_t x, int32_t y);
Fract FracDiv(int32_t x, int32_t y);

// ---- Square roots and hypotenuses ----------------------------------------

int32_t LongSqrt(int32_t x);
Fixed FixSqrt(Fixed x);
Fract FracSqrt(Fract x);
int32_t LongHypot(int32_t a, int32_t b);
inline Fixed FixHypot(Fixed a, Fixed b) { return LongHypot(a, b); }
inline Fract FracHypot(Fract a, Fract b) { return LongHypot(a, b); }
int32_t ShortHypot(int16_t a, int16_t b);

// ---- Trigonometry ------------------------------------------------------

Fract FracSin(Fixed x);
Fract FracCos(Fixed x);
// The angle of the point with horizontal coordinate y and vertical x.
Fixed FixATan2(int32_t y, int32_t x);

// A Comp as one signed 64-bit integer and back.
inline int64_t CompValue(const Comp &c) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(c.hi)) << 32) | c.lo);
}
inline Comp MakeComp(int64_t v) {
    Comp c;
    c.hi = static_cast<int32_t>(static_cast<uint64_t>(v) >> 32);
    c.lo = static_cast<uint32_t>(v);
    return c;
}

}  // namespace windq7::fixed

#endif
