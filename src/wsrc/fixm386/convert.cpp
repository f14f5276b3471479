/*
 * Conversions between long, Fixed, Fract, double and Comp.
 *
 * The conversions to double share All2X (entered with a scale count), the
 * conversions from double share X2All (entered with a scaled exponent
 * field).  A double is read as its bits: the top 16-bit word carries the
 * sign and the exponent field (masked with 0x7FF0), which alone decides
 * the magnitude class with two unsigned comparisons.
 */
#include <cstring>

#include "fixm386.h"
#include "word16.h"

namespace fixm386 {

namespace {

using namespace w16;

uint64_t BitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

void StoreDouble(double *result, uint64_t bits) { std::memcpy(result, &bits, sizeof bits); }

/* Exponent field of |x| >= 1 (0x3FF0) and of 2^31 (0x41E0), 2^63 (0x43E0). */
constexpr uint32_t kFieldOne = 0x3FF0;
constexpr uint32_t kFieldLong = 0x41E0;
constexpr uint32_t kFieldComp = 0x43E0;

/* All2X, 32-bit path: m shifted left until its highest set bit has left
   the top of the word (lead + 1 shifts), the exponent counted down by the
   shifts.  With 64-bit arithmetic the same shift puts the bits below the
   highest one straight into the fraction field (the top 20 into the high
   half, the low 12 at the top of the low half): m is moved up so that its
   highest bit lands on bit 52, and that implied 1 is absorbed by adding
   the exponent less one above it. */
inline uint64_t All2XBits32(uint32_t m, bool negative, int scaleCount) {
    const int lead = __builtin_clz(m);
    const uint64_t placed = uint64_t{m} << (lead + 21);
    const uint64_t exponent = static_cast<uint64_t>(0x41F + scaleCount - (lead + 1));
    return (uint64_t{negative} << 63) | (((exponent - 1) << 52) + placed);
}

/* All2X, 16-bit path: the magnitude in two words, moved up by a word when
   the high word is 0 and by a byte when the top byte is 0, then shifted one
   place at a time until its top bit has left; the 32 fraction bits are then
   moved right 12 places across three words. */
uint64_t All2XBits16(const word m[2], bool negative, int scaleCount) {
    word v[2] = {m[0], m[1]};
    int shifts = 0;
    if (v[1] == 0) {
        WordUpN(v, 2);
        shifts += 16;
    }
    if ((v[1] & 0xFF00u) == 0) {
        ByteUpN(v, 2);
        shifts += 8;
    }
    bool out = false;
    while (!out) {
        out = Shl1N(v, 2);
        ++shifts;
    }
    // Three words (fraction high, fraction low, 0), shifted right by one byte
    // move and four single places.
    word f[3] = {0, v[0], v[1]};
    ByteDownN(f, 3);
    for (int i = 0; i < 4; ++i) Shr1N(f, 3);
    const word exponent = static_cast<word>(0x41F + scaleCount - shifts);
    const word top = static_cast<word>((negative ? 0x8000u : 0u) | (exponent << 4) | f[2]);
    return (uint64_t{top} << 48) | (uint64_t{f[1]} << 32) | (uint64_t{f[0]} << 16);
}

/* X2All, 16-bit path: the double's top three words shifted right 4 places
   give the fraction's top 32 bits; a word holding 1 goes above them and the
   group is shifted left by k, so that its two upper words hold the integer
   part. */
__attribute__((noinline)) uint32_t X2AllMagnitude16(uint64_t bits, int k) {
    word d[3] = {static_cast<word>(bits >> 16), static_cast<word>(bits >> 32), static_cast<word>(bits >> 48)};
    for (int i = 0; i < 4; ++i) Shr1N(d, 3);
    word g[4] = {d[0], d[1], 1, 0};
    ShlN(g, 4, k);
    return MakeLong(g[3], g[2]);
}

}  // namespace

/* ---- Shift conversions --------------------------------------------------- */

/* Fix2Frac: shifted left 14 places; the bits that leave the top are
   dropped and the sign bit of x is put back.  The 32-bit path is the
   constexpr shift that the C++ types use too. */
Fract Fix2Frac32(Fixed x) { return windq7::fixed::words::Fix2Frac(x); }
Fract Fix2Frac16(Fixed x) {
    const uint32_t u = static_cast<uint32_t>(x);
    word v[2] = {LoWord(u), HiWord(u)};
    ShlN(v, 2, 14);
    v[1] = static_cast<word>((v[1] & 0x7FFFu) | (HiWord(u) & 0x8000u));
    return static_cast<Fract>(MakeLong(v[1], v[0]));
}
Fract Fix2Frac(Fixed x) { return Use32BitPath() ? Fix2Frac32(x) : Fix2Frac16(x); }

/* Frac2Fix: an arithmetic shift right by 14, which rounds toward minus
   infinity. */
Fixed Frac2Fix32(Fract x) { return windq7::fixed::words::Frac2Fix(x); }
Fixed Frac2Fix16(Fract x) {
    // Two words shifted right 14 places: a byte move, then six single
    // places, the sign word filling from the left.
    const word hi = HiWord(static_cast<uint32_t>(x));
    const word lo = LoWord(static_cast<uint32_t>(x));
    const word fill = TopBit(hi) ? 0xFFFF : 0;
    word v[3] = {lo, hi, fill};
    ByteDownN(v, 3);
    v[2] = fill;
    for (int i = 0; i < 6; ++i) {
        Shr1N(v, 3);
        v[2] = fill;
    }
    return static_cast<Fixed>(MakeLong(v[1], v[0]));
}
Fixed Frac2Fix(Fract x) { return Use32BitPath() ? Frac2Fix32(x) : Frac2Fix16(x); }

/* The single-path shifts: the high word sign-extended, the low word moved up. */
int32_t Fix2Long(Fixed x) { return windq7::fixed::words::Fix2Long(x); }
Fixed Long2Fix(int32_t x) { return windq7::fixed::words::Long2Fix(x); }

/* ---- To double: All2X ---------------------------------------------------- */

/* The scale counts of the three routines: -s for x / 2^s. */
namespace {
constexpr int kLongScale = 0, kFixScale = -16, kFracScale = -30;

/* Scale counts for which x * 2^scaleCount is a normal double for every
   nonzero long x (|x| from 1 to 2^31), so that the product is exact. */
constexpr int kMinFloatScale = -1000, kMaxFloatScale = 990;

/* 2^e as a double, built from its exponent field (e in the normal range). */
inline double PowerOfTwo(int e) {
    const uint64_t bits = static_cast<uint64_t>(1023 + e) << 52;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
}  // namespace

double *All2X32(int32_t x, int scaleCount, double *result) {
    // For the scale counts of the routines the processor's own conversion
    // gives exactly these bits: every long is a double exactly, and the
    // product with a power of two only moves the exponent, which stays far
    // inside the normal range.  Zero converts to +0.0, as the bits say.
    if (scaleCount >= kMinFloatScale && scaleCount <= kMaxFloatScale) {
        *result = static_cast<double>(x) * PowerOfTwo(scaleCount);
        return result;
    }
    uint64_t bits = 0;
    if (x != 0) {
        // The magnitude and the sign without a branch: the signs of random
        // arguments cannot be predicted.
        const uint32_t s = static_cast<uint32_t>(x >> 31);
        const uint32_t m = (static_cast<uint32_t>(x) ^ s) - s;
        bits = All2XBits32(m, s != 0, scaleCount);
    }
    StoreDouble(result, bits);
    return result;
}
/* Kept out of line, so that the 32-bit path inlined into each routine stays
   short. */
__attribute__((noinline)) double *All2X16(int32_t x, int scaleCount, double *result) {
    uint64_t bits = 0;
    if (x != 0) {
        word m[2];
        w16::Magnitude(static_cast<uint32_t>(x), m);
        bits = All2XBits16(m, x < 0, scaleCount);
    }
    StoreDouble(result, bits);
    return result;
}
/* The 32-bit path inline into each routine, the 16-bit path a call. */
__attribute__((always_inline)) inline double *All2X(int32_t x, int scaleCount, double *result) {
    return Use32BitPath() ? All2X32(x, scaleCount, result) : All2X16(x, scaleCount, result);
}

double *Long2X32(int32_t x, double *result) { return All2X32(x, kLongScale, result); }
double *Long2X16(int32_t x, double *result) { return All2X16(x, kLongScale, result); }
double *Long2X(int32_t x, double *result) { return All2X(x, kLongScale, result); }
double *Fix2X32(Fixed x, double *result) { return All2X32(x, kFixScale, result); }
double *Fix2X16(Fixed x, double *result) { return All2X16(x, kFixScale, result); }
double *Fix2X(Fixed x, double *result) { return All2X(x, kFixScale, result); }
double *Frac2X32(Fract x, double *result) { return All2X32(x, kFracScale, result); }
double *Frac2X16(Fract x, double *result) { return All2X16(x, kFracScale, result); }
double *Frac2X(Fract x, double *result) { return All2X(x, kFracScale, result); }

/* ---- From double: X2All -------------------------------------------------- */

namespace {
/* The answers settled before the path is chosen: 0 below 1 (with ±0 and
   subnormal numbers), the saturation value from 2^31 on (with infinities and
   NaNs).  The scaled field is held in a 32-bit register (its values are below
   0x10000), which spares the processor partial-register merges. */
inline bool X2AllSettled(uint64_t bits, uint32_t scaledField, int32_t &answer) {
    if (scaledField < kFieldOne) {
        answer = 0;  // |x * 2^s| < 1
        return true;
    }
    if (scaledField >= kFieldLong) {
        answer = Saturate((bits >> 63) != 0);  // >= 2^31, inf, NaN
        return true;
    }
    return false;
}
/* The magnitude m given the sign of x. */
inline int32_t WithSign(uint64_t bits, uint32_t m) {
    const uint32_t s = 0u - static_cast<uint32_t>(bits >> 63);  // all ones for a negative x
    return static_cast<int32_t>((m ^ s) - s);
}
}  // namespace

/* The 16-bit path once the answer is not settled: k (the power of two of
   the units bit of x * 2^s) is 0 to 30.  The 32-bit path is the processor's
   own conversion (X2Truncated32 below). */
int32_t X2All16(uint64_t bits, uint32_t scaledField) {
    int32_t answer;
    if (X2AllSettled(bits, scaledField, answer)) return answer;
    return WithSign(bits, X2AllMagnitude16(bits, static_cast<int>(scaledField / 16) - 1023));
}

namespace {
/* Each routine's entry: the top word of x masked with 0x7FF0 plus s * 16. */
constexpr uint32_t kLongField = 0, kFixField = 16 * 16, kFracField = 30 * 16;
inline uint32_t ScaledField(uint64_t bits, uint32_t shiftField) {
    return (static_cast<uint32_t>(bits >> 48) & 0x7FF0u) + shiftField;
}

/* The 32-bit path of X2Long, X2Fix and X2Frac once the answer is not
   settled, on the floating-point unit.  Then 1 <= |x * 2^s| < 2^31: x is a
   normal, finite double (its exponent field is at least 0x3FF0 - 0x1E0),
   so the product with 2^s is exact, and the processor's truncating
   conversion gives x * 2^s truncated toward zero with its sign, which is
   the magnitude of X2All with the sign put back. */
template <int s>
inline int32_t X2Truncated32(double x) {
    return static_cast<int32_t>(x * static_cast<double>(int64_t{1} << s));
}
template <int s>
inline int32_t X2Scaled32(double x) {
    int32_t answer;
    if (X2AllSettled(BitsOf(x), ScaledField(BitsOf(x), s * 16), answer)) return answer;
    return X2Truncated32<s>(x);
}

/* The dispatch of the three: the answers settled before the path is
   chosen first, so that they leave an untested mFlag untested. */
template <int s>
inline int32_t X2Scaled(double x) {
    const uint64_t bits = BitsOf(x);
    const uint32_t field = ScaledField(bits, s * 16);
    int32_t answer;
    if (X2AllSettled(bits, field, answer)) return answer;
    return Use32BitPath() ? X2Truncated32<s>(x) : X2All16(bits, field);
}
}  // namespace

int32_t X2Long32(double x) { return X2Scaled32<0>(x); }
int32_t X2Long16(double x) { return X2All16(BitsOf(x), ScaledField(BitsOf(x), kLongField)); }
int32_t X2Long(double x) { return X2Scaled<0>(x); }
Fixed X2Fix32(double x) { return X2Scaled32<16>(x); }
Fixed X2Fix16(double x) { return X2All16(BitsOf(x), ScaledField(BitsOf(x), kFixField)); }
Fixed X2Fix(double x) { return X2Scaled<16>(x); }
Fract X2Frac32(double x) { return X2Scaled32<30>(x); }
Fract X2Frac16(double x) { return X2All16(BitsOf(x), ScaledField(BitsOf(x), kFracField)); }
Fract X2Frac(double x) { return X2Scaled<30>(x); }

/* ---- To Comp ------------------------------------------------------------- */

namespace {
/* The answers settled before the path is chosen: 0 below 1, the saturation
   value from 2^63 on (with infinities and NaNs). */
inline bool Num2CompSettled(uint64_t bits, Comp *result) {
    const uint16_t field = static_cast<uint16_t>(bits >> 48) & 0x7FF0u;
    if (field < kFieldOne) {
        *result = MakeComp(0);
        return true;
    }
    if (field >= kFieldComp) {
        *result = MakeComp((bits >> 63) != 0 ? INT64_MIN : INT64_MAX);
        return true;
    }
    return false;
}
/* The power of two of the units bit, 0 to 62, for a double not settled. */
inline int Num2CompExponent(uint64_t bits) { return static_cast<int>((bits >> 52) & 0x7FF) - 1023; }
}  // namespace

Comp *Num2Comp32(double x, Comp *result) {
    if (Num2CompSettled(BitsOf(x), result)) return result;
    // Now 1 <= |x| < 2^63: the processor's truncating conversion to 64 bits
    // drops exactly the fraction bits below the units bit (or shifts the
    // significand up, for k > 52), with the sign of x.
    *result = MakeComp(static_cast<int64_t>(x));
    return result;
}
Comp *Num2Comp16(double x, Comp *result) {
    const uint64_t bits = BitsOf(x);
    if (Num2CompSettled(bits, result)) return result;
    const int k = Num2CompExponent(bits);
    // Four words, the top one (top word AND 0x000F) OR 0x0010.
    const word top = static_cast<word>(bits >> 48);
    word v[4] = {static_cast<word>(bits), static_cast<word>(bits >> 16), static_cast<word>(bits >> 32),
                 static_cast<word>((top & 0x000Fu) | 0x0010u)};
    if (k > 52)
        ShlN(v, 4, k - 52);
    else if (k < 52)
        ShrN(v, 4, 52 - k);
    if (TopBit(top)) NegN(v, 4);
    result->hi = static_cast<int32_t>(MakeLong(v[3], v[2]));
    result->lo = MakeLong(v[1], v[0]);
    return result;
}
/* Settles first, as X2All does. */
Comp *Num2Comp(double x, Comp *result) {
    if (Num2CompSettled(BitsOf(x), result)) return result;
    return Use32BitPath() ? Num2Comp32(x, result) : Num2Comp16(x, result);
}

}  // namespace fixm386
