/*
 * The fixed-point routines exported by the module WINDQ7 and by the shared
 * library windq7fixmath (link with -lwindq7fixmath), as C functions.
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
#define FIXMATH_FIXPI2 ((int32_t)0x00019220) /* the library's pi/2 as a Fixed */
#define FIXMATH_FIXPI ((int32_t)0x00032440) /* the library's pi as a Fixed, 3.1416015625 */

/*
 * The 27 routines, each named once here: X(result type, exported name,
 * the library's own mixed-case name, parameters, arguments).  This list
 * declares the C functions below, defines the exports that forward to the
 * library, and declares the library's routines; the export names and
 * ordinals themselves come from the module definition (windq7.def).
 */
/* clang-format off */
#define WINDQ7_FIXMATH_ROUTINES(X)                                                                        \
    /* Square roots and hypotenuses (the arguments of the roots read as unsigned). */                     \
    X(Fract,    FRACSQRT,   FracSqrt,   (Fract x),                          (x))                          \
    X(int32_t,  LONGSQRT,   LongSqrt,   (int32_t x),                        (x))                          \
    X(Fixed,    FIXSQRT,    FixSqrt,    (Fixed x),                          (x))                          \
    X(int32_t,  LONGHYPOT,  LongHypot,  (int32_t a, int32_t b),             (a, b))                       \
    X(int32_t,  SHORTHYPOT, ShortHypot, (int16_t a, int16_t b),             (a, b))                       \
    /* Conversions.  The *2X routines write the double to *result and return result. */                   \
    X(double *, FIX2X,      Fix2X,      (Fixed x, double *result),          (x, result))                  \
    X(double *, FRAC2X,     Frac2X,     (Fract x, double *result),          (x, result))                  \
    X(double *, LONG2X,     Long2X,     (int32_t x, double *result),        (x, result))                  \
    X(Fixed,    FRAC2FIX,   Frac2Fix,   (Fract x),                          (x))                          \
    X(Fract,    FIX2FRAC,   Fix2Frac,   (Fixed x),                          (x))                          \
    X(int32_t,  FIX2LONG,   Fix2Long,   (Fixed x),                          (x))                          \
    X(Fixed,    LONG2FIX,   Long2Fix,   (int32_t x),                        (x))                          \
    X(Fract,    X2FRAC,     X2Frac,     (double x),                         (x))                          \
    X(int32_t,  X2LONG,     X2Long,     (double x),                         (x))                          \
    X(Fixed,    X2FIX,      X2Fix,      (double x),                         (x))                          \
    /* NUM2COMP writes the Comp to *result and returns result. */                                         \
    X(Comp *,   NUM2COMP,   Num2Comp,   (double x, Comp *result),           (x, result))                  \
    /* Multiplication and rounding; LONGMUL writes the 64-bit product to *result. */                      \
    X(int32_t,  SHORTMUL,   ShortMul,   (int16_t a, int16_t b),             (a, b))                       \
    X(Fixed,    FIXMUL,     FixMul,     (Fixed a, Fixed b),                 (a, b))                       \
    X(Fract,    FRACMUL,    FracMul,    (Fract a, Fract b),                 (a, b))                       \
    X(void,     LONGMUL,    LongMul,    (int32_t a, int32_t b, Comp *result), (a, b, result))             \
    X(int16_t,  FIXROUND,   FixRound,   (Fixed x),                          (x))                          \
    /* Division, truncated toward zero. */                                                                \
    X(Fixed,    FIXRATIO,   FixRatio,   (int16_t numer, int16_t denom),     (numer, denom))               \
    X(Fixed,    FIXDIV,     FixDiv,     (int32_t x, int32_t y),             (x, y))                       \
    X(Fract,    FRACDIV,    FracDiv,    (int32_t x, int32_t y),             (x, y))                       \
    /* Sine and cosine of a Fixed angle as a Fract; FIXATAN2 takes the horizontal  */                     \
    /* coordinate y first and returns the angle of the point as a Fixed, -pi to pi. */                    \
    X(Fract,    FRACSIN,    FracSin,    (Fixed x),                          (x))                          \
    X(Fract,    FRACCOS,    FracCos,    (Fixed x),                          (x))                          \
    X(Fixed,    FIXATAN2,   FixATan2,   (int32_t y, int32_t x),             (y, x))
/* clang-format on */

/* The C declarations: one function per line of the list. */
#define WINDQ7_FIXMATH_DECLARE_C(result, NAME, Name, params, args) result NAME params;
WINDQ7_FIXMATH_ROUTINES(WINDQ7_FIXMATH_DECLARE_C)
#undef WINDQ7_FIXMATH_DECLARE_C

#ifdef __cplusplus
}
#endif

#endif /* WINDQ7_FIXMATH_H */
