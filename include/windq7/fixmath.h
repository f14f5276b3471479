/*
 * The fixed-point routines exported by the module WINDQ7, as C functions.
 *
 * Numbers are raw two's-complement words; the caller decides how to read
 * them:
 *   short   int16_t   n
 *   long    int32_t   n
 *   Fixed   int32_t   n / 65536   (16 integer and 16 fraction bits)
 *   Fract   int32_t   n / 2^30    (2 integer and 30 fraction bits)
 *   double            IEEE 754 binary64
 *   Comp    8 bytes   a signed 64-bit integer, high 32-bit half first
 *
 * Results that do not fit saturate to 0x7FFFFFFF / 0x80000000 where the
 * routine detects overflow; division by zero answers by the sign of the
 * dividend.  The routines report no errors and keep no state apart from the
 * processor choice made at the first call.  Angles are in the library's own
 * radian, in which pi is FIXMATH_FIXPI (3.1416015625).
 */
#ifndef WINDQ7_FIXMATH_H
#define WINDQ7_FIXMATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t Fixed;
typedef int32_t Fract;

/* A signed 64-bit integer as two 32-bit halves, high half first. */
typedef struct Comp {
    int32_t hi; /* bytes 0 to 3: the high half, signed */
    uint32_t lo; /* bytes 4 to 7: the low half, unsigned */
} Comp;

#ifdef __cplusplus
static_assert(sizeof(Comp) == 8, "Comp is 8 bytes");
#else
_Static_assert(sizeof(Comp) == 8, "Comp is 8 bytes");
#endif

#define FIXMATH_FIXPI4 0xC910 /* pi/4 in 16 fraction bits (low word of a Fixed) */
#define FIXMATH_FIXPI2 ((Fixed)0x00019220) /* the library's pi/2 */
#define FIXMATH_FIXPI ((Fixed)0x00032440) /* the library's pi */

/* Square roots and hypotenuses (arguments of the roots read as unsigned). */
Fract FRACSQRT(Fract x);
int32_t LONGSQRT(int32_t x);
Fixed FIXSQRT(Fixed x);
int32_t LONGHYPOT(int32_t a, int32_t b);
int32_t SHORTHYPOT(int16_t a, int16_t b);

/* Conversions.  The *2X routines write the double to *result and return
   result; NUM2COMP writes the Comp to *result and returns result. */
double *FIX2X(Fixed x, double *result);
double *FRAC2X(Fract x, double *result);
double *LONG2X(int32_t x, double *result);
Fixed FRAC2FIX(Fract x);
Fract FIX2FRAC(Fixed x);
int32_t FIX2LONG(Fixed x);
Fixed LONG2FIX(int32_t x);
Fract X2FRAC(double x);
int32_t X2LONG(double x);
Fixed X2FIX(double x);
Comp *NUM2COMP(double x, Comp *result);

/* Multiplication and rounding. */
int32_t SHORTMUL(int16_t a, int16_t b);
Fixed FIXMUL(Fixed a, Fixed b);
Fract FRACMUL(Fract a, Fract b);
void LONGMUL(int32_t a, int32_t b, Comp *result);
int16_t FIXROUND(Fixed x);

/* Division, truncated toward zero. */
Fixed FIXRATIO(int16_t numer, int16_t denom);
Fixed FIXDIV(int32_t x, int32_t y);
Fract FRACDIV(int32_t x, int32_t y);

/* Trigonometry: sine and cosine of a Fixed angle as a Fract; FIXATAN2
   takes the horizontal coordinate y first and returns the angle of the
   point (y, x) as a Fixed from -pi to pi. */
Fract FRACSIN(Fixed x);
Fract FRACCOS(Fixed x);
Fixed FIXATAN2(int32_t y, int32_t x);

#ifdef __cplusplus
}
#endif

#endif /* WINDQ7_FIXMATH_H */
