/*
 * The library's defined results at its edges, as tables, on both paths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "paths.h"
#include "reference.h"

namespace {

using namespace fxt;
namespace fx = fixm386;

// Keeps the 32 bits and reads them as signed, so the tables can spell negative arguments in hex:
// 0xFFFF0000 becomes -65536, which is -1.0 in 16.16. Written directly as a signed initialiser in
// braces, such a constant would be a narrowing error.
int32_t W(uint32_t v) { return static_cast<int32_t>(v); }
// Doubles are compared as bit patterns, which is stricter than ==: an expected 0 accepts +0.0 but
// not -0.0.
uint64_t Bits(double x) { return ref::Bits(x); }

// The expected value is the raw 32-bit result, so each test casts what it gets to unsigned before
// comparing. Operands keep the order of the call: dividend before divisor, and the first argument
// of FixATan2 in a.
struct Case2 {
    uint32_t a, b, expected;
};
struct Case1 {
    uint32_t x, expected;
};

// Each TEST_P below runs once per Path value, so a table row states a result that both paths must
// give. A result that depends on the path has to ask Is16(), as the end of FixMul does.
class Cases : public OnPath {};
INSTANTIATE_TEST_SUITE_P(Fixm386, Cases, ::testing::Values(Path::k32, Path::k16), PathName);

/* ---- Multiplication ------------------------------------------------------ */

TEST_P(Cases, FixMul) {
    // An overflowing product does not saturate: bit 31 takes the sign of the true product and the
    // other 31 bits are its low bits. 0x00C00000 is 192.0, and 192 * 192 = 36864 would be
    // 0x90000000; the product is positive, so the top bit is cleared and 0x10000000 remains. With
    // -192.0 the low bits are 0x70000000 and the sign makes them 0xF0000000.
    const Case2 cases[] = {
        {0x00018000, 0x00018000, 0x00024000}, {0x00010000, 0xFFFF0000, 0xFFFF0000},
        {0x00000001, 0xFFFFFFFF, 0x00000000}, {0xFFFEFFFF, 0x00000001, 0xFFFFFFFF},
        {0xFFFF8000, 0x00008000, 0xFFFFC000}, {0xFFFFFFFF, 0xFFFFFFFF, 0x00000000},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFF0000}, {0x00C00000, 0x00C00000, 0x10000000},
        {0x00C00000, 0xFF400000, 0xF0000000}, {0x80000000, 0x00010000, 0x80000000},
        {0x80000000, 0xFFFF0000, 0x00000000},
    };
    for (const Case2 &c : cases) {
        SCOPED_TRACE(::testing::Message() << Name() << std::hex << " a=" << c.a << " b=" << c.b);
        EXPECT_EQ(static_cast<uint32_t>(fx::FixMul(W(c.a), W(c.b))), c.expected);
        // The swapped call pins that operand order has no effect, including in rows where one
        // operand is -2^31 or the product overflows.
        EXPECT_EQ(static_cast<uint32_t>(fx::FixMul(W(c.b), W(c.a))), c.expected);
    }
    // The one case where the paths differ.
    EXPECT_EQ(static_cast<uint32_t>(fx::FixMul(0x01000000, W(0xFF000000))), Is16() ? 0u : 0x80000000u);
}

TEST_P(Cases, FracMul) {
    // The values are 2.30, so 0x40000000 is 1.0 and the range is -2.0 to just under 2.0. Overflow
    // follows the same rule as FixMul: 1.5 * 1.5 = 2.25 would be 0x90000000 and loses its top bit
    // to give 0x10000000, while -2.0 * -2.0 = 4.0 leaves no low bits and gives 0.
    const Case2 cases[] = {
        {0x40000000, 0x40000000, 0x40000000}, {0x40000000, 0xC0000000, 0xC0000000},
        {0x20000000, 0x20000000, 0x10000000}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFC},
        {0x60000000, 0x60000000, 0x10000000}, {0x60000000, 0xA0000000, 0xF0000000},
        {0x80000000, 0x80000000, 0x00000000}, {0x80000000, 0x40000000, 0x80000000},
        {0x00000001, 0xFFFFFFFF, 0x00000000},
    };
    for (const Case2 &c : cases) {
        SCOPED_TRACE(::testing::Message() << Name() << std::hex << " a=" << c.a << " b=" << c.b);
        EXPECT_EQ(static_cast<uint32_t>(fx::FracMul(W(c.a), W(c.b))), c.expected);
        EXPECT_EQ(static_cast<uint32_t>(fx::FracMul(W(c.b), W(c.a))), c.expected);
    }
}

TEST_P(Cases, LongMulWritesTheCompLayout) {
    // The high 32 bits come first, then the low 32 bits, each little-endian. -1 * 7 = -7 has the
    // high half 0xFFFFFFFF and the low half 0xFFFFFFF9, hence F9 as the fifth byte. This is not
    // the layout of a native int64_t on a little-endian machine.
    struct {
        uint32_t a, b;
        uint8_t bytes[8];
    } const cases[] = {
        {0x00010000, 0x00010000, {0x01, 0, 0, 0, 0, 0, 0, 0}},
        {0xFFFFFFFF, 7, {0xFF, 0xFF, 0xFF, 0xFF, 0xF9, 0xFF, 0xFF, 0xFF}},
        {0x80000000, 0x80000000, {0, 0, 0, 0x40, 0, 0, 0, 0}},
        {0x80000000, 0x7FFFFFFF, {0, 0, 0, 0xC0, 0, 0, 0, 0x80}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << Name() << std::hex << " a=" << c.a << " b=" << c.b);
        Comp out;
        // The filler differs from every expected byte, so a byte that LongMul leaves unwritten
        // fails the comparison even where the expected value is zero.
        std::memset(&out, 0xA5, sizeof out);
        fx::LongMul(W(c.a), W(c.b), &out);
        EXPECT_EQ(0, std::memcmp(&out, c.bytes, 8));
    }
}

TEST(Fixm386Single, ShortMulAndFixRound) {
    EXPECT_EQ(fx::ShortMul(-32768, -32768), 0x40000000);
    EXPECT_EQ(static_cast<uint32_t>(fx::ShortMul(-2, 3)), 0xFFFFFFFAu);
    EXPECT_EQ(static_cast<uint32_t>(fx::ShortMul(-32768, 32767)), 0xC0008000u);
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. At the top the result saturates,
    // since 32767.5 would round to 32768, which int16_t cannot hold; -32767.5 reaches -32768,
    // which it can.
    struct {
        double x;
        int16_t expected;
    } const rounds[] = {
        {0.5, 1},   {1.25, 1},   {1.5, 2},   {2.5, 3},   {32767.25, 32767},  {32767.5, 32767},   {-0.25, 0}, {-0.5, -1},
        {-1.0, -1}, {-1.25, -1}, {-1.5, -2}, {-2.5, -3}, {-32767.5, -32768}, {-32768.0, -32768}, {0.0, 0},
    };
    for (const auto &c : rounds) {
        // Every x is a multiple of 0.25 within the 16.16 range, so the scaling by 65536 is exact
        // and the cast loses nothing. The rounding seen is that of FixRound alone.
        EXPECT_EQ(fx::FixRound(static_cast<int32_t>(c.x * 65536.0)), c.expected) << c.x;
    }
    EXPECT_EQ(fx::FixRound(0x7FFFFFFF), 32767);
    // Neither reads the processor flag.
    EXPECT_EQ(fx::Model(), 0);
}

/* ---- Division ------------------------------------------------------------ */

TEST_P(Cases, FixDivAndFracDiv) {
    // Quotients drop their fraction: 0x7FFFFFFF / 0x0001FFFF is about 0x40001FFF.9 and gives
    // 0x40001FFF. A quotient out of range saturates by sign, as -32768.0 / -1.0 = 32768.0 does. A
    // zero divisor saturates by the sign of the dividend, and 0 / 0 counts as positive.
    const Case2 fixCases[] = {
        {0x00010000, 0x00020000, 0x00008000}, {0x00010000, 0x00030000, 0x00005555},
        {0x7FFFFFFF, 0x0001FFFF, 0x40001FFF}, {0x00010000, 0x0001FFFF, 0x00008000},
        {0xFFFFFFFF, 0x7FFFFFFF, 0x00000000}, {0x00010000, 0x00000000, 0x7FFFFFFF},
        {0x00000000, 0x00000000, 0x7FFFFFFF}, {0xFFFF0000, 0x00000000, 0x80000000},
        {0x80000000, 0x00010000, 0x80000000}, {0x80000000, 0xFFFF0000, 0x7FFFFFFF},
        {0x40000000, 0x00008000, 0x7FFFFFFF}, {0xFFFF0000, 0x80000000, 0x00000002},
    };
    for (const Case2 &c : fixCases) {
        SCOPED_TRACE(::testing::Message() << Name() << std::hex << " FixDiv x=" << c.a << " y=" << c.b);
        EXPECT_EQ(static_cast<uint32_t>(fx::FixDiv(W(c.a), W(c.b))), c.expected);
    }
    // Both operands share one scale, so only their ratio matters, and the quotient is 2.30: 1 / 3
    // is 2^30 / 3, which gives 0x15555555. The ratio must stay below 2.0, so even 0x00040000 / 1
    // saturates.
    const Case2 fracCases[] = {
        {1, 3, 0x15555555},
        {1, 0x0001FFFF, 0x00002000},
        {0x00040000, 1, 0x7FFFFFFF},
        {0xFFFFFFFF, 1, 0xC0000000},
        {0, 0, 0x7FFFFFFF},
        {0xFFFFFFFF, 0, 0x80000000},
        {0xFFFFFFFF, 0xFFFFFFFF, 0x40000000},
        {0x80000000, 0x80000000, 0x40000000},
    };
    for (const Case2 &c : fracCases) {
        SCOPED_TRACE(::testing::Message() << Name() << std::hex << " FracDiv x=" << c.a << " y=" << c.b);
        EXPECT_EQ(static_cast<uint32_t>(fx::FracDiv(W(c.a), W(c.b))), c.expected);
    }
}

TEST_P(Cases, FixRatio) {
    // Two 16-bit integers give a 16.16 quotient, truncated toward zero: -1 / 3 is -21845.33 units
    // and gives -21845, or 0xFFFFAAAB. Among the nonzero divisors here, -32768 / -1 is the row
    // that saturates, because 32768.0 is one unit past the largest value.
    struct {
        int16_t n, d;
        uint32_t expected;
    } const cases[] = {
        {1, 3, 0x00005555},      {-1, 3, 0xFFFFAAAB},         {5, 0, 0x7FFFFFFF},       {-5, 0, 0x80000000},
        {0, 0, 0x7FFFFFFF},      {-32768, 1, 0x80000000},     {-32768, -1, 0x7FFFFFFF}, {32767, 1, 0x7FFF0000},
        {1, -32768, 0xFFFFFFFE}, {-32768, 32767, 0xFFFEFFFE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << Name() << " numer=" << c.n << " denom=" << c.d);
        EXPECT_EQ(static_cast<uint32_t>(fx::FixRatio(c.n, c.d)), c.expected);
    }
}

/* ---- Roots --------------------------------------------------------------- */

TEST_P(Cases, SquareRoots) {
    // The argument is read as unsigned, so 0xFFFFFFFF is 4294967295 and not -1. The root is
    // rounded down: 15 gives 3, and 0x7FFFFFFF, whose root is about 46340.95, gives 46340.
    const Case1 longCases[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {0x7FFFFFFF, 46340}, {0xFFFFFFFF, 65535}};
    for (const Case1 &c : longCases)
        EXPECT_EQ(static_cast<uint32_t>(fx::LongSqrt(W(c.x))), c.expected) << Name() << " LongSqrt " << c.x;
    // The result is the floor of sqrt(x * 2^16), again with x unsigned. The smallest argument, 1,
    // gives sqrt(65536) = 256, or 0x100; 0xFFFF0000 stands for 65535.0, not -1.0.
    const Case1 fixCases[] = {{0x00010000, 0x00010000}, {0x00020000, 0x00016A09}, {0x00040000, 0x00020000},
                              {0x00008000, 0x0000B504}, {0x00000001, 0x00000100}, {0x7FFFFFFF, 0x00B504F3},
                              {0xFFFFFFFF, 0x00FFFFFF}, {0xFFFF0000, 0x00FFFF7F}};
    for (const Case1 &c : fixCases)
        EXPECT_EQ(static_cast<uint32_t>(fx::FixSqrt(W(c.x))), c.expected) << Name() << std::hex << " FixSqrt " << c.x;
    // Here the scale is 2^30 and x is unsigned, so 0x80000000 is 2.0 and its root is 0x5A827999.
    // An argument of 1 gives sqrt(2^30) = 0x8000.
    const Case1 fracCases[] = {{0x40000000, 0x40000000}, {0x80000000, 0x5A827999}, {0x20000000, 0x2D413CCC},
                               {0x10000000, 0x20000000}, {0xC0000000, 0x6ED9EBA1}, {0xFFFFFFFF, 0x7FFFFFFF},
                               {0x00000001, 0x00008000}};
    for (const Case1 &c : fracCases)
        EXPECT_EQ(static_cast<uint32_t>(fx::FracSqrt(W(c.x))), c.expected) << Name() << std::hex << " FracSqrt " << c.x;
}

TEST_P(Cases, Hypotenuses) {
    // Signs do not matter, as 0xFFFFFFFD is -3 and still gives 5 with 4. The root is rounded down:
    // two legs of 0x5A827999 fall just short of 2^31 and give 0x7FFFFFFE, and one unit more on
    // each leg crosses into saturation.
    const Case2 longCases[] = {
        {3, 4, 5},
        {0xFFFFFFFD, 4, 5},
        {0, 0, 0},
        {0x00030000, 0x00040000, 0x00050000},
        {0x40000000, 0x40000000, 0x5A827999},
        {0x7FFFFFFF, 0, 0x7FFFFFFF},
        {0x5A827999, 0x5A827999, 0x7FFFFFFE},
        // Sums of squares of 2^62 or more saturate.
        {0x80000000, 0, 0x7FFFFFFF},
        {0x80000000, 0x80000000, 0x7FFFFFFF},
        {0x5A82799A, 0x5A82799A, 0x7FFFFFFF},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {0x40000000, 0xC0000000, 0x5A827999},
    };
    for (const Case2 &c : longCases) {
        SCOPED_TRACE(::testing::Message() << Name() << std::hex << " a=" << c.a << " b=" << c.b);
        EXPECT_EQ(static_cast<uint32_t>(fx::LongHypot(W(c.a), W(c.b))), c.expected);
        // One table serves both routines because a hypotenuse has the scale of its legs, whatever
        // that scale is. Swapping the arguments here also covers the other operand order.
        EXPECT_EQ(static_cast<uint32_t>(fx::FixHypot(W(c.b), W(c.a))), c.expected);
    }
    // The result type is wider than the arguments because 32768, the length of (-32768, 0), does
    // not fit int16_t. No pair of shorts can saturate; the longest gives 46340.
    struct {
        int16_t a, b;
        int32_t expected;
    } const shortCases[] = {{3, 4, 5},          {-3, -4, 5},           {0, 0, 0},
                            {-32768, 0, 32768}, {32767, 32767, 46339}, {-32768, -32768, 46340}};
    for (const auto &c : shortCases)
        EXPECT_EQ(fx::ShortHypot(c.a, c.b), c.expected) << Name() << " " << c.a << "," << c.b;
}

/* ---- Conversions --------------------------------------------------------- */

TEST_P(Cases, ConversionsToDouble) {
    // Every 32-bit value fits a double exactly, so the full bit pattern can be demanded. Fix2X of
    // 0xFFFFFFFF is -2^-16, whose exponent field is 1023 - 16 = 0x3EF; with the sign bit set that
    // becomes 0xBEF.
    struct {
        double *(*fn)(int32_t, double *);
        const char *name;
        uint32_t x;
        uint64_t bits;
    } const cases[] = {
        {fx::Long2X, "Long2X", 0, 0},
        {fx::Long2X, "Long2X", 0x80000000, 0xC1E0000000000000},
        {fx::Long2X, "Long2X", 0x7FFFFFFF, 0x41DFFFFFFFC00000},
        {fx::Long2X, "Long2X", 1, 0x3FF0000000000000},
        {fx::Fix2X, "Fix2X", 0xFFFFFFFF, 0xBEF0000000000000},
        {fx::Fix2X, "Fix2X", 0x00010000, 0x3FF0000000000000},
        {fx::Fix2X, "Fix2X", 0, 0},
        {fx::Frac2X, "Frac2X", 0x80000000, Bits(-2.0)},
        {fx::Frac2X, "Frac2X", 1, Bits(std::ldexp(1.0, -30))},
        {fx::Frac2X, "Frac2X", 0x7FFFFFFF, Bits(std::ldexp(2147483647.0, -30))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << Name() << " " << c.name << std::hex << " x=" << c.x);
        // No row expects 99.0, so a routine that returns the pointer without storing through it
        // fails the bit comparison.
        double out = 99.0;
        EXPECT_EQ(c.fn(W(c.x), &out), &out);
        EXPECT_EQ(Bits(out), c.bits);
    }
}

TEST_P(Cases, ConversionsFromDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Setting the sign bit makes a NaN that differs from the first in sign alone. An arithmetic
    // comparison cannot tell the two apart, yet the conversions must return opposite limits for
    // them.
    const double negNan = ref::FromBits(ref::Bits(nan) | 0x8000000000000000ull);
    const double subnormal = std::numeric_limits<double>::denorm_min() * 12345;
    // Conversion truncates toward zero after scaling and saturates outside the range.
    // -2147483648.5 truncates to a value that still fits, while -2147483649.0 is clamped to the
    // same result. For X2Fix, 2^-17 is half a unit and gives 0, so halves are not rounded up.
    struct {
        int32_t (*fn)(double);
        const char *name;
        double x;
        uint32_t expected;
    } const cases[] = {
        {fx::X2Long, "X2Long", 2147483647.9, 0x7FFFFFFF},
        {fx::X2Long, "X2Long", 2147483648.0, 0x7FFFFFFF},
        {fx::X2Long, "X2Long", -2147483648.5, 0x80000000},
        {fx::X2Long, "X2Long", -2147483649.0, 0x80000000},
        {fx::X2Long, "X2Long", -2147483648.0, 0x80000000},
        {fx::X2Long, "X2Long", -1.5, 0xFFFFFFFF},
        {fx::X2Long, "X2Long", 0.99, 0},
        {fx::X2Long, "X2Long", -0.99, 0},
        {fx::X2Fix, "X2Fix", 32768.0, 0x7FFFFFFF},
        {fx::X2Fix, "X2Fix", -32768.0, 0x80000000},
        {fx::X2Fix, "X2Fix", std::ldexp(1.0, -16), 1},
        {fx::X2Fix, "X2Fix", std::ldexp(1.0, -17), 0},
        {fx::X2Fix, "X2Fix", -1.5 * std::ldexp(1.0, -16), 0xFFFFFFFF},
        {fx::X2Fix, "X2Fix", -0.99 * std::ldexp(1.0, -16), 0},
        {fx::X2Frac, "X2Frac", 2.0, 0x7FFFFFFF},
        {fx::X2Frac, "X2Frac", -2.0, 0x80000000},
        {fx::X2Frac, "X2Frac", -1.0, 0xC0000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << Name() << " " << c.name << " x=" << c.x);
        EXPECT_EQ(static_cast<uint32_t>(c.fn(c.x)), c.expected);
    }
    // These results depend on the class and sign of the input and not on the scale, so all three
    // conversions share them. A NaN is treated like an infinity of its sign.
    for (int32_t (*fn)(double) : {fx::X2Long, fx::X2Fix, fx::X2Frac}) {
        SCOPED_TRACE(Name());
        EXPECT_EQ(fn(inf), 0x7FFFFFFF);
        EXPECT_EQ(fn(nan), 0x7FFFFFFF);
        EXPECT_EQ(fn(-inf), INT32_MIN);
        EXPECT_EQ(fn(negNan), INT32_MIN);
        EXPECT_EQ(fn(subnormal), 0);
        EXPECT_EQ(fn(-subnormal), 0);
        EXPECT_EQ(fn(-0.0), 0);
    }
}

TEST_P(Cases, Num2Comp) {
    // Truncation is toward zero and the limits are those of a signed 64-bit integer: 2^63 is one
    // too large and is clamped, whereas -2^63 fits. The literal -9007199254740993.0 has no double
    // of its own and is already -2^53 when the call is made, hence the expected value ending in
    // 992.
    struct {
        double x;
        int64_t expected;
    } const cases[] = {
        {4294967301.0, 0x0000000100000005},
        {-1.5, -1},
        {-0.9, 0},
        {0.9, 0},
        {std::ldexp(1.0, 63), INT64_MAX},
        {1e300, INT64_MAX},
        {-std::ldexp(1.0, 63), INT64_MIN},
        {std::ldexp(1.0, 62) * 1.5, int64_t{3} << 61},
        {-9007199254740993.0, -9007199254740992},
        {std::numeric_limits<double>::infinity(), INT64_MAX},
        {-std::numeric_limits<double>::infinity(), INT64_MIN},
        {123456789.987, 123456789},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << Name() << " x=" << c.x);
        Comp out;
        EXPECT_EQ(fx::Num2Comp(c.x, &out), &out);
        EXPECT_EQ(fx::CompValue(out), c.expected);
    }
    // The byte layout: 1 is 00 00 00 00 01 00 00 00, -1 is eight bytes FF.
    Comp one, minusOne;
    // CompValue decodes what Num2Comp encoded, so the two could agree on a wrong order of halves.
    // Comparing raw bytes fixes the layout independently, with the high half first as in LongMul.
    fx::Num2Comp(1.0, &one);
    fx::Num2Comp(-1.0, &minusOne);
    const uint8_t oneBytes[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    const uint8_t minusOneBytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(&one, oneBytes, 8));
    EXPECT_EQ(0, std::memcmp(&minusOne, minusOneBytes, 8));
}

TEST_P(Cases, ShiftConversions) {
    // A shift left by 14 that keeps the sign of the argument in bit 31. 3.0 is 0x00030000, which
    // shifts to 0xC0000000; the argument is positive, so the top bit is cleared and the result is
    // 0x40000000. Values in the range -2.0 to just under 2.0 convert without loss of meaning.
    const Case1 fix2frac[] = {{0x00020000, 0},          {0x00030000, 0x40000000}, {0xFFFE0000, 0x80000000},
                              {0x7FFFFFFF, 0x7FFFC000}, {0xFFFD0000, 0xC0000000}, {0xFFFD8000, 0xE0000000}};
    for (const Case1 &c : fix2frac)
        EXPECT_EQ(static_cast<uint32_t>(fx::Fix2Frac(W(c.x))), c.expected) << Name() << std::hex << " Fix2Frac " << c.x;
    // An arithmetic shift right by 14, which rounds down: -1 stays -1, while 1 becomes 0.
    const Case1 frac2fix[] = {{0x7FFFFFFF, 0x0001FFFF}, {0x80000000, 0xFFFE0000}, {1, 0}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const Case1 &c : frac2fix)
        EXPECT_EQ(static_cast<uint32_t>(fx::Frac2Fix(W(c.x))), c.expected) << Name() << std::hex << " Frac2Fix " << c.x;
    EXPECT_EQ(fx::Fix2Long(W(0x80000000)), -32768);
    EXPECT_EQ(fx::Fix2Long(0x0001FFFF), 1);
    // -0.5 gives -1 because Fix2Long rounds down. This differs from FixRound, which also gives -1
    // here but gives 0 for -0.25, and from the X2 conversions, which truncate toward zero.
    EXPECT_EQ(fx::Fix2Long(W(0xFFFF8000)), -1);
    EXPECT_EQ(fx::Fix2Long(W(0xFFFF0000)), -1);
    EXPECT_EQ(static_cast<uint32_t>(fx::Long2Fix(0x12345678)), 0x56780000u);
    // Long2Fix keeps the low 16 bits and does not preserve the sign: 40000 is 0x9C40, so the
    // positive argument comes back as a negative 16.16 value.
    EXPECT_EQ(static_cast<uint32_t>(fx::Long2Fix(40000)), 0x9C400000u);
}

/* ---- Trigonometry -------------------------------------------------------- */

TEST_P(Cases, SineAndCosine) {
    // Angles are 16.16 and results 2.30. Pi is taken as 0x00032440, or 3.1416015625, so its
    // multiples here give exact zeros and ones. The other rows demand exact bits too: at a quarter
    // of pi the sine and cosine differ by one unit.
    struct {
        uint32_t x, sin, cos;
    } const cases[] = {
        {0x00000000, 0x00000000, 0x40000000}, {0x00019220, 0x40000000, 0x00000000},
        {0x00032440, 0x00000000, 0xC0000000}, {0x00064880, 0x00000000, 0x40000000},
        {0x00010000, 0x35DAA2B1, 0x22945A21}, {0xFFFF0000, 0xCA255D4F, 0x22945A21},
        {0x00008000, 0x1EAEE33C, 0x382A52E7}, {0x0000C910, 0x2D413CCD, 0x2D413CCE},
        {0x80000000, 0xC7168CBD, 0x1D466FB2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << Name() << std::hex << " x=" << c.x);
        EXPECT_EQ(static_cast<uint32_t>(fx::FracSin(W(c.x))), c.sin);
        EXPECT_EQ(static_cast<uint32_t>(fx::FracCos(W(c.x))), c.cos);
    }
}

TEST_P(Cases, ArcTangent) {
    // The angle is measured from the axis of the first argument, so (1.0, 0) gives 0 and (0, 1.0)
    // gives half of pi. Only the ratio matters: (3, 4) and (3.0, 4.0) both give 0x0000ED64. The
    // point (0, 0) has no angle but still has a fixed result.
    const Case2 cases[] = {
        // (y, x) -> angle
        {0x00010000, 0, 0},
        {0x00010000, 0x00010000, 0x0000C910},
        {0, 0x00010000, 0x00019220},
        {0xFFFF0000, 0x00010000, 0x00025B30},
        {0xFFFF0000, 0, 0x00032440},
        {0xFFFF0000, 0xFFFF0000, 0xFFFDA4D0},
        {0, 0xFFFF0000, 0xFFFE6DE0},
        {0x00010000, 0xFFFF0000, 0xFFFF36F0},
        {0x00030000, 0x00040000, 0x0000ED64},
        {3, 4, 0x0000ED64},
        {0x00040000, 0x00030000, 0x0000A4BC},
        {0x00010000, 0x00008000, 0x000076B1},
        {0x40000000, 0x1A82799A, 0x00006488},
        {0, 0, 0x0000B3A6},
    };
    for (const Case2 &c : cases) {
        SCOPED_TRACE(::testing::Message() << Name() << std::hex << " y=" << c.a << " x=" << c.b);
        EXPECT_EQ(static_cast<uint32_t>(fx::FixATan2(W(c.a), W(c.b))), c.expected);
    }
}

/* An argument of -2^31 gives the angle of the point: its magnitude 2^31 is
   handled like any other. */
TEST_P(Cases, ArcTangentOfTheMostNegativeArgument) {
    const int32_t m = INT32_MIN;
    // The last two rows take their expected value from the same point at half size, which has the
    // same angle and keeps both coordinates away from -2^31.
    struct {
        int32_t y, x, expected;
    } const exact[] = {
        {m, 0, ref::kFixPi},
        {0, m, -ref::kFixPi2},
        {m, m, W(0xFFFDA4D0)},
        {1, m, -ref::kFixPi2},
        {m, 1, ref::kFixPi},
        {m, 0x40000000, fx::FixATan2(-0x40000000, 0x20000000)},
        {0x40000000, m, fx::FixATan2(0x20000000, -0x40000000)},
    };
    for (const auto &c : exact) {
        SCOPED_TRACE(::testing::Message() << Name() << " y=" << c.y << " x=" << c.x);
        EXPECT_EQ(fx::FixATan2(c.y, c.x), c.expected);
    }
    // Against the true angle in the library's radian, for points with one
    // coordinate -2^31 and the other spread over the range.
    const long double scale = 3.1416015625L / 3.14159265358979323846L * 65536.0L;
    // The counter is 64-bit because the step after the last point, 2147483520, would overflow
    // int32_t. The step is 2^25 - 1 and not a power of two, so the low bits of the coordinate vary
    // as well.
    for (int64_t other = -2147483648LL; other <= 2147483647LL; other += 33554431LL) {
        for (const bool yIsMin : {true, false}) {
            const int32_t y = yIsMin ? m : static_cast<int32_t>(other);
            const int32_t x = yIsMin ? static_cast<int32_t>(other) : m;
            // x goes first because FixATan2 measures from the y axis of this naming. The scale
            // maps true pi to 205888, which is 0x32440, so the library's slightly larger pi does
            // not count as error.
            const long double truth = std::atan2(static_cast<long double>(x), static_cast<long double>(y)) * scale;
            // The tolerance is 8 units of 2^-16, about 0.00012 radian. Near the negative y axis
            // the sign matters too: x = -64 must come out near -pi, while x = 0 in the table above
            // gives +pi.
            EXPECT_NEAR(static_cast<long double>(fx::FixATan2(y, x)), truth, 8.0L)
                << Name() << " y=" << y << " x=" << x;
        }
    }
}

}  // namespace
