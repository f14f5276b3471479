/*
 * Multiplication and rounding: ShortMul, FixMul, FracMul, LongMul, FixRound.
 */
#include "fixm386.h"
#include "word16.h"

namespace fixm386 {

namespace {

using namespace w16;

/* The sign word and magnitudes shared by the 16-bit products: `sgn` starts
   as the high word of a and is inverted when b is negative, so its top bit
   is the sign of the product. */
struct Operands16 {
    word sgn;
    word a[2];  // |a|: a[0] low word, a[1] high word
    word b[2];  // |b|
};

Operands16 Split(int32_t a, int32_t b) {
    Operands16 o;
    o.sgn = HiWord(static_cast<uint32_t>(a));
    w16::Magnitude(static_cast<uint32_t>(a), o.a);
    if (b < 0) o.sgn = static_cast<word>(~o.sgn);
    w16::Magnitude(static_cast<uint32_t>(b), o.b);
    return o;
}

/* The last steps of both 16-bit scaled products: 0 stays 0; otherwise bit 31
   of m is cleared and, for a negative product, m is negated with bit 31 set. */
int32_t Signed16(word sgn, word mhi, word mlo) {
    if (mhi == 0 && mlo == 0) return 0;
    word m[2] = {mlo, static_cast<word>(mhi & 0x7FFFu)};
    if (TopBit(sgn)) {
        NegN(m, 2);
        m[1] |= 0x8000u;
    }
    return static_cast<int32_t>(MakeLong(m[1], m[0]));
}

}  // namespace

int32_t ShortMul(int16_t a, int16_t b) { return IMul(a, b); }

/* FixMul: bits 16 to 47 of the product, truncated toward zero. */
Fixed FixMul32(Fixed a, Fixed b) { return ScaledMul32<16>(a, b); }
/* 16-bit path: bits 16 to 47 of |a| * |b| from four partial products; only
   the high word of al * bl and only the low word of ah * bh can reach those
   bits.  Carries out of the top word are dropped, so a negative product
   whose truncated magnitude is a nonzero multiple of 2^32 gives 0 here and
   0x80000000 on the 32-bit path: the one difference between the paths. */
Fixed FixMul16(Fixed a, Fixed b) {
    const Operands16 o = Split(a, b);
    const word al = o.a[0], ah = o.a[1], bl = o.b[0], bh = o.b[1];
    word acc[2];  // acc[1] = ahi, acc[0] = alo
    const uint32_t p1 = Mul(bh, al);
    acc[0] = LoWord(p1);
    acc[1] = HiWord(p1);
    AddLongAt(acc, 2, 0, Mul(bl, ah));
    AddLongAt(acc, 2, 0, HiWord(Mul(bl, al)));
    AddLongAt(acc, 2, 1, LoWord(Mul(bh, ah)));
    return Signed16(o.sgn, acc[1], acc[0]);
}
Fixed FixMul(Fixed a, Fixed b) { return Use32BitPath() ? FixMul32(a, b) : FixMul16(a, b); }

/* FracMul: bits 30 to 61 of the product, truncated toward zero. */
Fract FracMul32(Fract a, Fract b) { return ScaledMul32<30>(a, b); }
/* 16-bit path: |a| * |b| / 2^16 exactly in 48 bits, shifted left two
   places; its upper two words are |a| * |b| / 2^30 modulo 2^32. */
Fract FracMul16(Fract a, Fract b) {
    const Operands16 o = Split(a, b);
    const word al = o.a[0], ah = o.a[1], bl = o.b[0], bh = o.b[1];
    word acc[3];  // acc[2] = ahi, acc[1] = amid, acc[0] = alo
    const uint32_t p1 = Mul(bh, al);
    acc[0] = LoWord(p1);
    acc[1] = HiWord(p1);
    acc[2] = 0;
    AddLongAt(acc, 3, 0, Mul(bl, ah));
    AddLongAt(acc, 3, 0, HiWord(Mul(bl, al)));
    AddLongAt(acc, 3, 1, Mul(bh, ah));
    Shl1N(acc, 3);
    Shl1N(acc, 3);
    return Signed16(o.sgn, acc[2], acc[1]);
}
Fract FracMul(Fract a, Fract b) { return Use32BitPath() ? FracMul32(a, b) : FracMul16(a, b); }

/* LongMul: the whole 64-bit product. */
void LongMul32(int32_t a, int32_t b, Comp *result) { *result = MakeComp(int64_t{a} * b); }
void LongMul16(int32_t a, int32_t b, Comp *result) {
    // The 64-bit magnitude product from its four partial products, each
    // added at its place with the carries rippling up, then negated when
    // the sign word says so.
    const Operands16 o = Split(a, b);
    const word al = o.a[0], ah = o.a[1], bl = o.b[0], bh = o.b[1];
    word acc[4] = {0, 0, 0, 0};  // alo, amid2, amid1, ahi
    AddLongAt(acc, 4, 0, Mul(bl, al));
    AddLongAt(acc, 4, 1, Mul(bl, ah));
    AddLongAt(acc, 4, 1, Mul(bh, al));
    AddLongAt(acc, 4, 2, Mul(bh, ah));
    if (TopBit(o.sgn)) NegN(acc, 4);
    result->hi = static_cast<int32_t>(MakeLong(acc[3], acc[2]));
    result->lo = MakeLong(acc[1], acc[0]);
}
void LongMul(int32_t a, int32_t b, Comp *result) { Use32BitPath() ? LongMul32(a, b, result) : LongMul16(a, b, result); }

int16_t FixRound(Fixed x) {
    // Halves round away from zero: one half is added to a positive value
    // and just under one half to a negative one, and the high word is the
    // result.  A positive sum that carries into the sign bit (x at least
    // 32767.5) keeps the integer part 32767.
    const word hi = HiWord(static_cast<uint32_t>(x));
    const word lo = LoWord(static_cast<uint32_t>(x));
    bool carry = false;
    if (!TopBit(hi)) {
        Adc(lo, 0x8000u, carry);
        if (carry && hi == 0x7FFFu) return 0x7FFF;
        return static_cast<int16_t>(Adc(hi, 0, carry));
    }
    Adc(lo, 0x7FFFu, carry);
    return static_cast<int16_t>(Adc(hi, 0, carry));
}

}  // namespace fixm386
