/*
 * A C program linked against libwindq7fixmath, calling every routine by
 * its C name: the header compiles as C, the library resolves all 27 names,
 * and a defining result of each routine comes back through the C ABI.
 * Exits 0 when every result is right, else prints each wrong one.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "windq7/fixmath.h"

/* Runs in one pass through main, where Expect compares each result as a 64-bit integer, prints a
   mismatch and adds to the shared failures count that decides the exit status. A wrong result does
   not stop the run. The variables d and c are reused as output locations, so a check that reads
   them must directly follow the call that filled them. */
static int failures = 0;

static void Expect(const char *what, int64_t got, int64_t expected) {
    if (got == expected) return;
    printf("%s gave %lld (0x%llx), expected %lld (0x%llx)\n", what, (long long)got, (unsigned long long)got,
           (long long)expected, (unsigned long long)expected);
    ++failures;
}

int main(void) {
    double d = 0;
    Comp c;
    /* The high 32 bits come first and the low 32 bits second, each little-endian: -7 is 0xFFFFFFFF
       then 0xFFFFFFF9, whose lowest byte F9 lands at index 4. */
    const uint8_t minusSeven[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xF9, 0xFF, 0xFF, 0xFF};
    Expect("FRACSQRT(2.0)", FRACSQRT((Fract)0x80000000u), 0x5A827999);
    Expect("LONGSQRT(0x7FFFFFFF)", LONGSQRT(0x7FFFFFFF), 46340);
    Expect("FIXSQRT(2.0)", FIXSQRT(0x00020000), 0x00016A09);
    Expect("LONGHYPOT(3, 4)", LONGHYPOT(3, 4), 5);
    Expect("SHORTHYPOT(-32768, -32768)", SHORTHYPOT(-32768, -32768), 46340);
    Expect("FIX2X returns its result", FIX2X((Fixed)0xFFFFFFFFu, &d) == &d, 1);
    /* Reads the d that the call above wrote: -2^-16 times 65536 is exactly -1, so the cast loses
       nothing. */
    Expect("FIX2X(-2^-16) * 2^16", (int64_t)(d * 65536.0), -1);
    Expect("FRAC2X(-2.0)", (int64_t)*FRAC2X((Fract)0x80000000u, &d), -2);
    Expect("LONG2X(0x7FFFFFFF)", (int64_t)*LONG2X(0x7FFFFFFF, &d), 0x7FFFFFFF);
    Expect("FRAC2FIX(0x7FFFFFFF)", FRAC2FIX(0x7FFFFFFF), 0x0001FFFF);
    Expect("FIX2FRAC(3.0)", FIX2FRAC(0x00030000), 0x40000000);
    Expect("FIX2LONG(-0.5)", FIX2LONG((Fixed)0xFFFF8000u), -1);
    /* 40000 is 0x9C40, and shifted up 16 bits it sets the sign bit. Without the unsigned cast it
       would widen to a negative int64_t and never equal the positive constant. */
    Expect("LONG2FIX(40000)", (uint32_t)LONG2FIX(40000), 0x9C400000u);
    Expect("X2FRAC(-1.0)", (uint32_t)X2FRAC(-1.0), 0xC0000000u);
    Expect("X2LONG(-1.5)", X2LONG(-1.5), -1);
    Expect("X2FIX(32768.0)", X2FIX(32768.0), 0x7FFFFFFF);
    Expect("NUM2COMP returns its result", NUM2COMP(4294967301.0, &c) == &c, 1);
    Expect("NUM2COMP(2^32 + 5)", ((int64_t)c.hi << 32) | c.lo, 4294967301LL);
    Expect("SHORTMUL(-32768, -32768)", SHORTMUL(-32768, -32768), 0x40000000);
    Expect("FIXMUL(1.5, 1.5)", FIXMUL(0x00018000, 0x00018000), 0x00024000);
    Expect("FRACMUL(0.5, 0.5)", FRACMUL(0x20000000, 0x20000000), 0x10000000);
    LONGMUL(-1, 7, &c);
    Expect("LONGMUL(-1, 7) bytes", memcmp(&c, minusSeven, 8), 0);
    Expect("FIXROUND(-1.5)", FIXROUND((Fixed)0xFFFE8000u), -2);
    Expect("FIXRATIO(-1, 3)", (uint32_t)FIXRATIO(-1, 3), 0xFFFFAAABu);
    Expect("FIXDIV(1.0, 3.0)", FIXDIV(0x00010000, 0x00030000), 0x00005555);
    Expect("FRACDIV(1, 3)", FRACDIV(1, 3), 0x15555555);
    Expect("FRACSIN(1.0)", FRACSIN(0x00010000), 0x35DAA2B1);
    Expect("FRACCOS(1.0)", FRACCOS(0x00010000), 0x22945A21);
    Expect("FIXATAN2(-1.0, 0)", FIXATAN2((int32_t)0xFFFF0000u, 0), FIXMATH_FIXPI);
    return failures == 0 ? 0 : 1;
}
