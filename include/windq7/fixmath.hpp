/*
 * The fixed-point library for C++ programs: the types Fixed (16.16), Fract
 * (2.30) and Comp (a 64-bit integer stored high half first), each its own
 * type, so that a value of one format cannot slip into a routine or an
 * operator meant for another.  Every computation goes to the C routines of
 * fixmath.h (link windq7fixmath, or CMake's WINDQ7::fixmath); nothing here
 * computes a result of its own except the plain shifts, additions and
 * comparisons below, which are constexpr.
 *
 *   namespace fx = windq7::fixed;
 *   const fx::Fixed r{3};                                  // 3.0
 *   const fx::Fixed y = r * fx::FracSin(fx::FixPi / fx::Fixed{6});  // a Fixed times a Fract
 *   const double d = double(y);                            // exactly y
 *
 * The C header keeps its raw typedefs Fixed, Fract and Comp at global scope,
 * so name these types qualified (fx::Fixed) or by using-declarations inside
 * a namespace of your own.
 *
 * Conversions between the types are explicit.  From double (Fixed{1.5})
 * they truncate toward zero and saturate; to double (double(f)) they are
 * exact.  From an integer (Fixed{3}) the low 16 bits become the integer part
 * (Long2Fix: 40000 wraps to -25536.0); from a Fixed to a Fract the bits above
 * the Fract range are dropped (Fix2Frac: 3.0 gives 1.0).  Products and
 * quotients truncate toward zero and saturate where the routines detect
 * overflow; + and - wrap around as the processor's 32-bit additions do.
 * Angles are in the library's radian, in which pi is FixPi = 3.1416015625.
 */
#ifndef WINDQ7_FIXMATH_HPP
#define WINDQ7_FIXMATH_HPP

#include <cstdint>
#include <type_traits>

#include "windq7/fixmath.h"

namespace windq7::fixed {

/*
 * The shift conversions on raw words, the library's one implementation of
 * them: the library's Long2Fix and Fix2Long and the 32-bit paths of
 * Fix2Frac and Frac2Fix are these functions (the 16-bit paths give the same
 * bits), so the constexpr conversions of the types below are the routines'.
 */
namespace words {
/* Wrapping arithmetic on the unsigned words; the casts back are two's complement. */
constexpr int32_t FromBits(uint32_t u) { return static_cast<int32_t>(u); }
constexpr uint32_t Bits(int32_t v) { return static_cast<uint32_t>(v); }
/* The low 16 bits of x become the integer part. */
constexpr int32_t Long2Fix(int32_t x) { return FromBits(Bits(x) << 16); }
/* The high 16 bits sign-extended: rounds toward minus infinity. */
constexpr int32_t Fix2Long(int32_t x) { return x >> 16; }
/* Shifted left 14 places, the bits leaving the top dropped, the sign put back. */
constexpr int32_t Fix2Frac(int32_t x) { return FromBits(((Bits(x) << 14) & 0x7FFFFFFFu) | (Bits(x) & 0x80000000u)); }
/* An arithmetic shift right by 14: rounds toward minus infinity. */
constexpr int32_t Frac2Fix(int32_t x) { return x >> 14; }
constexpr int32_t Add(int32_t a, int32_t b) { return FromBits(Bits(a) + Bits(b)); }
constexpr int32_t Sub(int32_t a, int32_t b) { return FromBits(Bits(a) - Bits(b)); }
}  // namespace words

class Fract;

/* A 16.16 number: 16 integer bits (signed) and 16 fraction bits. */
class Fixed {
public:
    constexpr Fixed() = default;
    /* The number whose stored word is raw (0x00010000 is 1.0). */
    static constexpr Fixed FromRaw(int32_t raw) {
        Fixed f;
        f.raw_ = raw;
        return f;
    }
    /* A whole number: its low 16 bits become the integer part (Long2Fix). */
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    constexpr explicit Fixed(I whole) : raw_(words::Long2Fix(static_cast<int32_t>(whole))) {}
    /* x * 2^16 truncated toward zero, saturated (X2Fix). */
    explicit Fixed(double x) : raw_(X2FIX(x)) {}
    /* A Fract shifted down 14 places, rounding toward minus infinity (Frac2Fix). */
    constexpr explicit Fixed(Fract f);

    constexpr int32_t raw() const { return raw_; }
    /* Exactly the number (Fix2X). */
    explicit operator double() const {
        double d;
        return *FIX2X(raw_, &d);
    }

    constexpr Fixed operator-() const { return FromRaw(words::Sub(0, raw_)); }
    constexpr Fixed &operator+=(Fixed b) { return *this = FromRaw(words::Add(raw_, b.raw_)); }
    constexpr Fixed &operator-=(Fixed b) { return *this = FromRaw(words::Sub(raw_, b.raw_)); }
    Fixed &operator*=(Fixed b) { return *this = FromRaw(FIXMUL(raw_, b.raw_)); }
    Fixed &operator/=(Fixed b) { return *this = FromRaw(FIXDIV(raw_, b.raw_)); }

private:
    int32_t raw_ = 0;
};

/* A 2.30 number: 2 integer bits (signed) and 30 fraction bits, -2.0 to 2.0. */
class Fract {
public:
    constexpr Fract() = default;
    /* The number whose stored word is raw (0x40000000 is 1.0). */
    static constexpr Fract FromRaw(int32_t raw) {
        Fract f;
        f.raw_ = raw;
        return f;
    }
    /* x * 2^30 truncated toward zero, saturated (X2Frac). */
    explicit Fract(double x) : raw_(X2FRAC(x)) {}
    /* A Fixed shifted up 14 places; outside -2.0 to 2.0 it wraps (Fix2Frac). */
    constexpr explicit Fract(Fixed f) : raw_(words::Fix2Frac(f.raw())) {}

    constexpr int32_t raw() const { return raw_; }
    /* Exactly the number (Frac2X). */
    explicit operator double() const {
        double d;
        return *FRAC2X(raw_, &d);
    }

    constexpr Fract operator-() const { return FromRaw(words::Sub(0, raw_)); }
    constexpr Fract &operator+=(Fract b) { return *this = FromRaw(words::Add(raw_, b.raw_)); }
    constexpr Fract &operator-=(Fract b) { return *this = FromRaw(words::Sub(raw_, b.raw_)); }
    Fract &operator*=(Fract b) { return *this = FromRaw(FRACMUL(raw_, b.raw_)); }
    Fract &operator/=(Fract b) { return *this = FromRaw(FRACDIV(raw_, b.raw_)); }

private:
    int32_t raw_ = 0;
};

constexpr Fixed::Fixed(Fract f) : raw_(words::Frac2Fix(f.raw())) {}

/* A signed 64-bit integer in the library's layout: high half first. */
class Comp {
public:
    constexpr Comp() = default;
    constexpr explicit Comp(int64_t value)
        : c_{static_cast<int32_t>(static_cast<uint64_t>(value) >> 32), static_cast<uint32_t>(value)} {}
    constexpr explicit Comp(const ::Comp &c) : c_(c) {}

    constexpr int64_t value() const {
        return static_cast<int64_t>((uint64_t{static_cast<uint32_t>(c_.hi)} << 32) | c_.lo);
    }
    /* The 8 bytes as the routines write them. */
    constexpr const ::Comp &layout() const { return c_; }

private:
    ::Comp c_{0, 0};
};

/* ---- Operators ----------------------------------------------------------- */

/* Sums and differences wrap around; products and quotients are the library's
   (FixMul, FixDiv, FracMul, FracDiv).  A Fixed times a Fract is a Fixed
   (FracMul of any scale by a Fract keeps that scale). */
constexpr Fixed operator+(Fixed a, Fixed b) { return a += b; }
constexpr Fixed operator-(Fixed a, Fixed b) { return a -= b; }
inline Fixed operator*(Fixed a, Fixed b) { return a *= b; }
inline Fixed operator/(Fixed a, Fixed b) { return a /= b; }
constexpr Fract operator+(Fract a, Fract b) { return a += b; }
constexpr Fract operator-(Fract a, Fract b) { return a -= b; }
inline Fract operator*(Fract a, Fract b) { return a *= b; }
inline Fract operator/(Fract a, Fract b) { return a /= b; }
inline Fixed operator*(Fixed a, Fract b) { return Fixed::FromRaw(FRACMUL(a.raw(), b.raw())); }
inline Fixed operator*(Fract a, Fixed b) { return Fixed::FromRaw(FRACMUL(a.raw(), b.raw())); }

/* Comparisons within one type only. */
#define WINDQ7_FIXMATH_COMPARISONS(T, value)                               \
    constexpr bool operator==(T a, T b) { return a.value() == b.value(); } \
    constexpr bool operator!=(T a, T b) { return a.value() != b.value(); } \
    constexpr bool operator<(T a, T b) { return a.value() < b.value(); }   \
    constexpr bool operator<=(T a, T b) { return a.value() <= b.value(); } \
    constexpr bool operator>(T a, T b) { return a.value() > b.value(); }   \
    constexpr bool operator>=(T a, T b) { return a.value() >= b.value(); }
WINDQ7_FIXMATH_COMPARISONS(Fixed, raw)
WINDQ7_FIXMATH_COMPARISONS(Fract, raw)
WINDQ7_FIXMATH_COMPARISONS(Comp, value)
#undef WINDQ7_FIXMATH_COMPARISONS

/* ---- Constants in the library's radian ----------------------------------- */

constexpr Fixed FixPi4 = Fixed::FromRaw(FIXMATH_FIXPI4);  // pi/4 rounded to 16 fraction bits
constexpr Fixed FixPi2 = Fixed::FromRaw(FIXMATH_FIXPI2);  // 2 * FixPi4
constexpr Fixed FixPi = Fixed::FromRaw(FIXMATH_FIXPI);  // 4 * FixPi4 = 3.1416015625

/* ---- The routines, typed ------------------------------------------------- */

/* Conversions. */
constexpr Fract Fix2Frac(Fixed x) { return Fract(x); }
constexpr Fixed Frac2Fix(Fract x) { return Fixed(x); }
constexpr int32_t Fix2Long(Fixed x) { return words::Fix2Long(x.raw()); }
constexpr Fixed Long2Fix(int32_t x) { return Fixed(x); }
inline double Long2X(int32_t x) {
    double d;
    return *LONG2X(x, &d);
}
inline double Fix2X(Fixed x) { return static_cast<double>(x); }
inline double Frac2X(Fract x) { return static_cast<double>(x); }
inline int32_t X2Long(double x) { return X2LONG(x); }
inline Fixed X2Fix(double x) { return Fixed(x); }
inline Fract X2Frac(double x) { return Fract(x); }
inline Comp Num2Comp(double x) {
    ::Comp c;
    return Comp(*NUM2COMP(x, &c));
}

/* Multiplication and rounding. */
inline int32_t ShortMul(int16_t a, int16_t b) { return SHORTMUL(a, b); }
inline Fixed FixMul(Fixed a, Fixed b) { return a * b; }
inline Fract FracMul(Fract a, Fract b) { return a * b; }
inline Comp LongMul(int32_t a, int32_t b) {
    ::Comp c;
    LONGMUL(a, b, &c);
    return Comp(c);
}
/* The nearest whole number, halves away from zero. */
inline int16_t FixRound(Fixed x) { return FIXROUND(x.raw()); }

/* Division: x * 2^16 / y (FixDiv) or x * 2^30 / y (FracDiv) of two numbers
   in one format; FixRatio of two shorts. */
inline Fixed FixRatio(int16_t numer, int16_t denom) { return Fixed::FromRaw(FIXRATIO(numer, denom)); }
inline Fixed FixDiv(Fixed x, Fixed y) { return x / y; }
inline Fixed FixDiv(Fract x, Fract y) { return Fixed::FromRaw(FIXDIV(x.raw(), y.raw())); }
inline Fixed FixDiv(int32_t x, int32_t y) { return Fixed::FromRaw(FIXDIV(x, y)); }
inline Fract FracDiv(Fract x, Fract y) { return x / y; }
inline Fract FracDiv(Fixed x, Fixed y) { return Fract::FromRaw(FRACDIV(x.raw(), y.raw())); }
inline Fract FracDiv(int32_t x, int32_t y) { return Fract::FromRaw(FRACDIV(x, y)); }

/* Square roots (the argument's bits read as unsigned) and hypotenuses. */
inline int32_t LongSqrt(int32_t x) { return LONGSQRT(x); }
inline Fixed FixSqrt(Fixed x) { return Fixed::FromRaw(FIXSQRT(x.raw())); }
inline Fract FracSqrt(Fract x) { return Fract::FromRaw(FRACSQRT(x.raw())); }
inline int32_t LongHypot(int32_t a, int32_t b) { return LONGHYPOT(a, b); }
inline Fixed FixHypot(Fixed a, Fixed b) { return Fixed::FromRaw(LONGHYPOT(a.raw(), b.raw())); }
inline Fract FracHypot(Fract a, Fract b) { return Fract::FromRaw(LONGHYPOT(a.raw(), b.raw())); }
inline int32_t ShortHypot(int16_t a, int16_t b) { return SHORTHYPOT(a, b); }

/* Trigonometry: the sine and cosine of an angle, and the angle of the point
   whose horizontal coordinate is y and vertical x, both in one format. */
inline Fract FracSin(Fixed x) { return Fract::FromRaw(FRACSIN(x.raw())); }
inline Fract FracCos(Fixed x) { return Fract::FromRaw(FRACCOS(x.raw())); }
inline Fixed FixATan2(Fixed y, Fixed x) { return Fixed::FromRaw(FIXATAN2(y.raw(), x.raw())); }
inline Fixed FixATan2(Fract y, Fract x) { return Fixed::FromRaw(FIXATAN2(y.raw(), x.raw())); }
inline Fixed FixATan2(int32_t y, int32_t x) { return Fixed::FromRaw(FIXATAN2(y, x)); }

}  // namespace windq7::fixed

#endif
