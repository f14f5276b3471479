/*
 * The fixed-point library from C: all 27 routines under their C names,
 * each called on a value whose exact answer plain arithmetic gives, and
 * the trigonometric ones against the C library within their stated
 * accuracy.  Prints one line per routine and exits 1 if any answer differs.
 *
 *   cc fixed_point.c $(pkg-config --cflags --libs windq7) -o fixed_point
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "windq7/fixmath.h"

#define FIXED(x) ((Fixed)((x)*65536.0))
#define FRACT(x) ((Fract)((x)*1073741824.0))

static int failures = 0;

/* One routine's answer against the expected one, within `slack` units of
   its last bit (0 for the exact routines). */
static void Check(const char *call, long long got, long long want, long long slack) {
    const int ok = llabs(got - want) <= slack;
    printf("%-34s = %-12lld %s\n", call, got, ok ? "ok" : "WRONG");
    if (!ok) {
        printf("%-34s   expected %lld\n", "", want);
        ++failures;
    }
}

static void CheckDouble(const char *call, const double *got, const double *result, double want) {
    const int ok = got == result && *result == want;
    printf("%-34s = %-12.9g %s\n", call, *result, ok ? "ok" : "WRONG");
    if (!ok) ++failures;
}

static long long CompValue(const Comp *c) { return (long long)(((unsigned long long)(uint32_t)c->hi << 32) | c->lo); }

int main(void) {
    double d;
    Comp c;

    /* Conversions between the formats, and to and from double. */
    Check("FIX2FRAC(0.75 Fixed)", FIX2FRAC(FIXED(0.75)), FRACT(0.75), 0);
    Check("FRAC2FIX(-1.5 Fract)", FRAC2FIX(FRACT(-1.5)), FIXED(-1.5), 0);
    Check("FIX2LONG(-2.25 Fixed)", FIX2LONG(FIXED(-2.25)), -3, 0);
    Check("LONG2FIX(1234)", LONG2FIX(1234), FIXED(1234), 0);
    CheckDouble("LONG2X(-5)", LONG2X(-5, &d), &d, -5.0);
    CheckDouble("FIX2X(2.5 Fixed)", FIX2X(FIXED(2.5), &d), &d, 2.5);
    CheckDouble("FRAC2X(-0.25 Fract)", FRAC2X(FRACT(-0.25), &d), &d, -0.25);
    Check("X2LONG(-7.9)", X2LONG(-7.9), -7, 0);
    Check("X2FIX(1e9) (saturated)", X2FIX(1e9), 0x7FFFFFFF, 0);
    Check("X2FRAC(0.5)", X2FRAC(0.5), FRACT(0.5), 0);
    Check("NUM2COMP(2^40 + 7)", NUM2COMP(1099511627783.0, &c) == &c ? CompValue(&c) : 0, 1099511627783LL, 0);

    /* Multiplication and rounding. */
    Check("SHORTMUL(-300, 200)", SHORTMUL(-300, 200), -60000, 0);
    Check("FIXMUL(3.0, 0.5)", FIXMUL(FIXED(3.0), FIXED(0.5)), FIXED(1.5), 0);
    Check("FRACMUL(0.5, -0.5)", FRACMUL(FRACT(0.5), FRACT(-0.5)), FRACT(-0.25), 0);
    LONGMUL(0x7FFFFFFF, -4, &c);
    Check("LONGMUL(2^31 - 1, -4)", CompValue(&c), -4LL * 0x7FFFFFFF, 0);
    Check("FIXROUND(2.75 Fixed)", FIXROUND(FIXED(2.75)), 3, 0);

    /* Division. */
    Check("FIXRATIO(1, 4)", FIXRATIO(1, 4), FIXED(0.25), 0);
    Check("FIXDIV(-9.0, 2.0)", FIXDIV(FIXED(-9.0), FIXED(2.0)), FIXED(-4.5), 0);
    Check("FRACDIV(1, 3)", FRACDIV(1, 3), 1073741824 / 3, 0);

    /* Square roots and hypotenuses. */
    Check("FRACSQRT(0.25 Fract)", FRACSQRT(FRACT(0.25)), FRACT(0.5), 0);
    Check("LONGSQRT(1000000)", LONGSQRT(1000000), 1000, 0);
    Check("FIXSQRT(2.25 Fixed)", FIXSQRT(FIXED(2.25)), FIXED(1.5), 0);
    Check("LONGHYPOT(30000, 40000)", LONGHYPOT(30000, 40000), 50000, 0);
    Check("SHORTHYPOT(-5, 12)", SHORTHYPOT(-5, 12), 13, 0);

    /* Trigonometry in the library's radian (pi = FIXMATH_FIXPI): the sine
       and cosine within 3 units of 2^-30, the angle within 1 of 2^-16. */
    const double radian = 3.14159265358979323846 / (FIXMATH_FIXPI / 65536.0);
    Check("FRACSIN(1.0 Fixed)", FRACSIN(FIXED(1.0)), llround(sin(radian) * 1073741824.0), 3);
    Check("FRACCOS(1.0 Fixed)", FRACCOS(FIXED(1.0)), llround(cos(radian) * 1073741824.0), 3);
    Check("FIXATAN2(1, 1)", FIXATAN2(1, 1), FIXMATH_FIXPI4, 1);

    if (failures != 0) {
        printf("%d of the 27 routines answered wrongly\n", failures);
        return 1;
    }
    printf("all 27 routines answered as expected\n");
    return 0;
}
