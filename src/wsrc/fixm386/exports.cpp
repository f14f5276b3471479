// The module's exports of the fixed-point library: C entry points under
// the upper-case names, each a call into the library.
#include "windq7/fixmath.h"
#include "windq7/fixmath.hpp"

#define FIXM386_EXPORT extern "C" __attribute__((visibility("default")))

namespace fx = windq7::fixed;

FIXM386_EXPORT Fract FRACSQRT(Fract x) { return fx::FracSqrt(x); }
FIXM386_EXPORT double *FIX2X(Fixed x, double *result) { return fx::Fix2X(x, result); }
FIXM386_EXPORT Fixed FRAC2FIX(Fract x) { return fx::Frac2Fix(x); }
FIXM386_EXPORT Fixed FIXATAN2(int32_t y, int32_t x) { return fx::FixATan2(y, x); }
FIXM386_EXPORT int32_t SHORTMUL(int16_t a, int16_t b) { return fx::ShortMul(a, b); }
FIXM386_EXPORT Fixed FIXMUL(Fixed a, Fixed b) { return fx::FixMul(a, b); }
FIXM386_EXPORT int32_t LONGHYPOT(int32_t a, int32_t b) { return fx::LongHypot(a, b); }
FIXM386_EXPORT Fract FRACMUL(Fract a, Fract b) { return fx::FracMul(a, b); }
FIXM386_EXPORT int32_t SHORTHYPOT(int16_t a, int16_t b) { return fx::ShortHypot(a, b); }
FIXM386_EXPORT int32_t LONGSQRT(int32_t x) { return fx::LongSqrt(x); }
FIXM386_EXPORT Fixed FIXRATIO(int16_t numer, int16_t denom) { return fx::FixRatio(numer, denom); }
FIXM386_EXPORT Fixed FIXSQRT(Fixed x) { return fx::FixSqrt(x); }
FIXM386_EXPORT Fixed LONG2FIX(int32_t x) { return fx::Long2Fix(x); }
FIXM386_EXPORT Fract FIX2FRAC(Fixed x) { return fx::Fix2Frac(x); }
FIXM386_EXPORT Fract FRACSIN(Fixed x) { return fx::FracSin(x); }
FIXM386_EXPORT Fract FRACCOS(Fixed x) { return fx::FracCos(x); }
FIXM386_EXPORT Fract X2FRAC(double x) { return fx::X2Frac(x); }
FIXM386_EXPORT int32_t FIX2LONG(Fixed x) { return fx::Fix2Long(x); }
FIXM386_EXPORT int16_t FIXROUND(Fixed x) { return fx::FixRound(x); }
FIXM386_EXPORT Fixed FIXDIV(int32_t x, int32_t y) { return fx::FixDiv(x, y); }
FIXM386_EXPORT Fract FRACDIV(int32_t x, int32_t y) { return fx::FracDiv(x, y); }
FIXM386_EXPORT Comp *NUM2COMP(double x, Comp *result) { return fx::Num2Comp(x, result); }
FIXM386_EXPORT void LONGMUL(int32_t a, int32_t b, Comp *result) { fx::LongMul(a, b, result); }
FIXM386_EXPORT double *FRAC2X(Fract x, double *result) { return fx::Frac2X(x, result); }
FIXM386_EXPORT int32_t X2LONG(double x) { return fx::X2Long(x); }
FIXM386_EXPORT double *LONG2X(int32_t x, double *result) { return fx::Long2X(x, result); }
FIXM386_EXPORT Fixed X2FIX(double x) { return fx::X2Fix(x); }
