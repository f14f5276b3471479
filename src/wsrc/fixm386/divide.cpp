/*
 * Division: FixRatio, FixDiv, FracDiv.  All three truncate toward zero and
 * answer overflow and division by zero with the saturation values; FixDiv
 * and FracDiv share the 16-bit long division QuadDiv.
 */
#include "fixm386.h"
#include "word16.h"

namespace fixm386 {

namespace {

using namespace w16;

/* The saturation value chosen by the top bit of the sign word. */
inline int32_t SaturateBy(uint16_t sgn) { return Saturate(TopBit(sgn)); }

/* One quotient digit of the long division by a normalised two-word divisor
   v (top bit of v[1] set): u[0..2] is the partial remainder, below v * 2^16,
   and the digit is floor(u / v).  The trial digit comes from the two
   leading words divided by v[1], capped at 0xFFFF when that division would
   not fit a word; it is multiplied back by both words of v and subtracted,
   and added back while the subtraction went below zero.  Normalisation
   keeps the trial digit at most 2 above the true one. */
word LongDivDigit(word u[3], const word v[2]) {
    word q, r;
    if (u[2] >= v[1])
        q = 0xFFFF;
    else
        Div(u[2], u[1], v[1], q, r);
    // q * v as three words.
    const uint32_t lowProduct = Mul(q, v[0]);
    const uint32_t highProduct = Mul(q, v[1]);
    word qv[3] = {LoWord(lowProduct), HiWord(lowProduct), 0};
    AddLongAt(qv, 3, 1, highProduct);
    bool negative = SubN(u, qv, 3);
    while (negative) {
        --q;
        const word v3[3] = {v[0], v[1], 0};
        negative = !AddN(u, v3, 3);  // the add-back carries out once u is >= 0 again
    }
    return q;
}

}  // namespace

int32_t QuadDiv(uint16_t ahi, uint16_t amid, uint16_t alo, int32_t y, uint16_t sgn) {
    if (y == 0) return SaturateBy(sgn);
    if (y < 0) sgn = static_cast<uint16_t>(~sgn);
    word yv[2];
    w16::Magnitude(static_cast<uint32_t>(y), yv);
    word qh, ql;
    if (yv[1] == 0) {
        // One-word divisor: two 32 by 16 bit divisions.
        const word d = yv[0];
        if (ahi != 0 || amid >= d) return SaturateBy(sgn);
        word r;
        Div(amid, alo, d, qh, r);
        if (qh >= 0x8000u) return SaturateBy(sgn);
        Div(r, 0, d, ql, r);
    } else {
        // Two-word divisor: the high words (ahi, amid) at least |y| mean a
        // quotient of 2^32 or more.
        const word hi2[2] = {amid, ahi};
        if (CmpN(hi2, yv, 2) >= 0) return SaturateBy(sgn);
        // Normalise: divisor and dividend shifted left until the divisor's
        // top bit is set; the dividend gains a fifth word for its top bits.
        int shift = 0;
        word v[2] = {yv[0], yv[1]};
        while (!TopBit(v[1])) {
            Shl1N(v, 2);
            ++shift;
        }
        word u[5] = {0, alo, amid, ahi, 0};
        for (int i = 0; i < shift; ++i) Shl1N(u, 5);
        // (u[4], u[3], u[2]) is below v, so u[4] is 0: the high digit comes
        // from the window (u[3], u[2], u[1]), the low digit from the
        // remainder left there and u[0].
        qh = LongDivDigit(u + 1, v);
        if (qh >= 0x8000u) return SaturateBy(sgn);
        ql = LongDivDigit(u, v);
    }
    word q[2] = {ql, qh};
    if (TopBit(sgn)) NegN(q, 2);
    return static_cast<int32_t>(MakeLong(q[1], q[0]));
}

/* FixDiv: x * 2^16 / y; the 16-bit path divides the magnitude of x, moved
   up a word, by y. */
Fixed FixDiv32(int32_t x, int32_t y) { return ScaledDiv32<16>(x, y); }
Fixed FixDiv16(int32_t x, int32_t y) {
    word m[2];
    w16::Magnitude(static_cast<uint32_t>(x), m);
    return QuadDiv(0, m[1], m[0], y, HiWord(static_cast<uint32_t>(x)));
}
Fixed FixDiv(int32_t x, int32_t y) { return Use32BitPath() ? FixDiv32(x, y) : FixDiv16(x, y); }

/* FracDiv: x * 2^30 / y; the 16-bit path divides |x| * 2^14 in three
   words (|x| moved up a word and shifted right two places) by y. */
Fract FracDiv32(int32_t x, int32_t y) { return ScaledDiv32<30>(x, y); }
Fract FracDiv16(int32_t x, int32_t y) {
    word m[2];
    w16::Magnitude(static_cast<uint32_t>(x), m);
    word a[3] = {0, m[0], m[1]};
    Shr1N(a, 3);
    Shr1N(a, 3);
    return QuadDiv(a[2], a[1], a[0], y, HiWord(static_cast<uint32_t>(x)));
}
Fract FracDiv(int32_t x, int32_t y) { return Use32BitPath() ? FracDiv32(x, y) : FracDiv16(x, y); }

/* FixRatio: numer * 2^16 / denom, a zero denominator answered by the sign
   of numer on both paths. */
Fixed FixRatio32(int16_t numer, int16_t denom) {
    if (denom == 0) return Saturate(numer < 0);
    // One signed division of the sign-extended numer * 2^16; only
    // -32768 / -1 (32768.0) leaves the range, answered like the other
    // quotients' positive overflow.
    const int64_t q = (int64_t{numer} * 65536) / denom;
    return q > kMaxLong ? kMaxLong : static_cast<Fixed>(q);
}
Fixed FixRatio16(int16_t numer, int16_t denom) {
    if (denom == 0) return Saturate(numer < 0);
    // The magnitudes divided: the integer word, then the fraction word from
    // the remainder.
    const word un = static_cast<word>(numer < 0 ? -int32_t{numer} : numer);
    const word ud = static_cast<word>(denom < 0 ? -int32_t{denom} : denom);
    word iw, fw, r;
    Div(0, un, ud, iw, r);
    Div(r, 0, ud, fw, r);
    word q[2] = {fw, iw};
    if ((numer < 0) != (denom < 0)) {
        NegN(q, 2);
    } else if (TopBit(iw)) {
        return kMaxLong;  // 32768.0 does not fit
    }
    return static_cast<Fixed>(MakeLong(q[1], q[0]));
}
/* The path is chosen before the zero test, as the routine always has. */
Fixed FixRatio(int16_t numer, int16_t denom) {
    return Use32BitPath() ? FixRatio32(numer, denom) : FixRatio16(numer, denom);
}

}  // namespace fixm386
