/*
 * The C++ interface of fixmath.hpp over libwindq7fixmath: the three types
 * do not mix without an explicit conversion, the constexpr conversions are
 * the routines' results, and every operator and typed routine gives the
 * result of independent arithmetic.  CTest runs it on each processor path
 * (WINFLAGS), since the library chooses its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <utility>

#include "nasty.h"
#include "reference.h"
#include "windq7/fixmath.hpp"

namespace {

/* The types by their short names here, before the C header's raw typedefs
   of the same names at global scope. */
using namespace windq7::fixed;
using windq7::fixed::Comp;
using windq7::fixed::Fixed;
using windq7::fixed::Fract;

/* ---- What does not compile ----------------------------------------------- */

/* Whether f can be called with arguments of the given types. */
#define CALLABLE(name, fn)               \
    template <typename, typename = void> \
    struct name : std::false_type {};    \
    template <typename... A>             \
    struct name<void(A...), std::void_t<decltype(fn(std::declval<A>()...))>> : std::true_type {};
CALLABLE(CanSin, FracSin)
CALLABLE(CanFixSqrt, FixSqrt)
CALLABLE(CanFracSqrt, FracSqrt)
CALLABLE(CanFixMul, FixMul)
CALLABLE(CanFracMul, FracMul)
CALLABLE(CanFixDiv, FixDiv)
CALLABLE(CanATan2, FixATan2)
CALLABLE(CanFixRound, FixRound)
CALLABLE(CanFix2Frac, Fix2Frac)
#undef CALLABLE
template <typename A, typename B, typename = void>
struct CanAdd : std::false_type {};
template <typename A, typename B>
struct CanAdd<A, B, std::void_t<decltype(std::declval<A>() + std::declval<B>())>> : std::true_type {};
template <typename A, typename B, typename = void>
struct CanCompare : std::false_type {};
template <typename A, typename B>
struct CanCompare<A, B, std::void_t<decltype(std::declval<A>() < std::declval<B>())>> : std::true_type {};

/* A Fract where a Fixed is meant, and the other way round, does not compile. */
static_assert(CanSin<void(Fixed)>::value && !CanSin<void(Fract)>::value, "FracSin takes a Fixed angle");
static_assert(CanFixSqrt<void(Fixed)>::value && !CanFixSqrt<void(Fract)>::value, "FixSqrt takes a Fixed");
static_assert(CanFracSqrt<void(Fract)>::value && !CanFracSqrt<void(Fixed)>::value, "FracSqrt takes a Fract");
static_assert(CanFixMul<void(Fixed, Fixed)>::value && !CanFixMul<void(Fixed, Fract)>::value &&
                  !CanFixMul<void(Fract, Fract)>::value,
              "FixMul takes two Fixed");
static_assert(!CanFracMul<void(Fixed, Fixed)>::value && !CanFracMul<void(Fract, Fixed)>::value,
              "FracMul takes two Fract");
static_assert(!CanFixRound<void(Fract)>::value && !CanFix2Frac<void(Fract)>::value, "Fixed-only routines");
/* Both coordinates, or both operands of a quotient, in one format. */
static_assert(!CanATan2<void(Fixed, Fract)>::value && !CanFixDiv<void(Fract, Fixed)>::value, "one format");
/* A raw word is not silently a number of either format. */
static_assert(!CanSin<void(int32_t)>::value && !CanFixMul<void(int32_t, int32_t)>::value, "raw words");
static_assert(!std::is_convertible_v<int32_t, Fixed> && !std::is_convertible_v<double, Fixed> &&
                  !std::is_convertible_v<Fract, Fixed> && !std::is_convertible_v<Fixed, Fract> &&
                  !std::is_convertible_v<Fixed, double> && !std::is_convertible_v<Fixed, int32_t> &&
                  !std::is_convertible_v<int64_t, Comp>,
              "every conversion is explicit");
static_assert(std::is_constructible_v<Fixed, Fract> && std::is_constructible_v<Fract, Fixed> &&
                  std::is_constructible_v<Fixed, double> && std::is_constructible_v<Fixed, int>,
              "the explicit conversions exist");
static_assert(!CanAdd<Fixed, Fract>::value && !CanAdd<Fixed, int>::value && CanAdd<Fixed, Fixed>::value,
              "sums within one format");
static_assert(!CanCompare<Fixed, Fract>::value && !CanCompare<Fract, int32_t>::value, "comparisons within one format");
static_assert(sizeof(Fixed) == 4 && sizeof(Fract) == 4 && sizeof(Comp) == 8, "the formats' sizes");
static_assert(std::is_trivially_copyable_v<Fixed> && std::is_trivially_copyable_v<Comp>, "plain words");

/* ---- What is constexpr --------------------------------------------------- */

static_assert(Fixed(3).raw() == 0x00030000 && Fixed(-1).raw() == static_cast<int32_t>(0xFFFF0000u), "whole numbers");
static_assert(Fixed(40000).raw() == static_cast<int32_t>(0x9C400000u), "Long2Fix keeps the low 16 bits");
static_assert(Fract(Fixed(1)).raw() == 0x40000000 && Fract(Fixed(3)) == Fract(Fixed(1)) &&
                  Fract(Fixed(-3)) == -Fract(Fixed(1)),
              "Fix2Frac wraps");
static_assert(Fixed(Fract::FromRaw(-1)).raw() == -1 && Fixed(Fract::FromRaw(1)).raw() == 0, "Frac2Fix floors");
static_assert(Fix2Long(Fixed::FromRaw(static_cast<int32_t>(0xFFFF8000u))) == -1, "Fix2Long floors");
static_assert(Fixed(1) + Fixed(2) == Fixed(3) && Fixed(1) - Fixed(3) == Fixed(-2) && -Fixed(2) == Fixed(-2), "sums");
static_assert(Fixed::FromRaw(INT32_MAX) + Fixed::FromRaw(1) == Fixed::FromRaw(INT32_MIN), "sums wrap");
static_assert(-Fixed::FromRaw(INT32_MIN) == Fixed::FromRaw(INT32_MIN), "negation wraps");
static_assert(Fixed(1) < Fixed(2) && Fract::FromRaw(-1) < Fract() && Comp(-1) < Comp(1), "comparisons");
static_assert(FixPi == Fixed::FromRaw(0x00032440) && FixPi2 + FixPi2 == FixPi && FixPi4.raw() == 0xC910, "angles");
static_assert(Comp(-1).layout().hi == -1 && Comp(-1).layout().lo == 0xFFFFFFFFu && Comp(INT64_MIN).value() == INT64_MIN,
              "the Comp layout");

/* ---- Results ------------------------------------------------------------- */

const char *PathName() {
    const char *flags = std::getenv("WINFLAGS");
    return flags != nullptr && (std::strtoul(flags, nullptr, 0) & 2) != 0 ? "16-bit path" : "32-bit path";
}

/* The shared table of nasty words and seeded random ones. */
std::vector<int32_t> Words() {
    std::vector<int32_t> v = nasty::Values();
    std::mt19937_64 rng(11);
    for (int i = 0; i < 3000; ++i) v.push_back(static_cast<int32_t>(rng() >> 32) >> (rng() % 31));
    return v;
}

class Typed : public ::testing::Test {
protected:
    void SetUp() override { RecordProperty("path", PathName()); }
};

/* The one product on which the paths differ shows which one the library
   took: the one that the run's processor report calls for. */
TEST_F(Typed, TheLibraryTookThePathOfTheReport) {
    const Fixed product = Fixed::FromRaw(0x01000000) * Fixed::FromRaw(static_cast<int32_t>(0xFF000000u));
    EXPECT_EQ(product.raw(), std::string(PathName()) == "16-bit path" ? 0 : INT32_MIN) << PathName();
}

/* The constexpr conversions against the library's routines (both of its
   paths: CTest runs this on each) and against value rules. */
TEST_F(Typed, ConstexprConversionsAreTheRoutines) {
    SCOPED_TRACE(PathName());
    for (const int32_t w : Words()) {
        EXPECT_EQ(Fract(Fixed::FromRaw(w)).raw(), FIX2FRAC(w)) << "Fix2Frac " << w;
        EXPECT_EQ(Fract(Fixed::FromRaw(w)).raw(), ref::Fix2Frac(w)) << "Fix2Frac " << w;
        EXPECT_EQ(Fixed(Fract::FromRaw(w)).raw(), FRAC2FIX(w)) << "Frac2Fix " << w;
        EXPECT_EQ(Fixed(Fract::FromRaw(w)).raw(), ref::Frac2Fix(w)) << "Frac2Fix " << w;
        EXPECT_EQ(Fix2Long(Fixed::FromRaw(w)), ref::Fix2Long(w)) << "Fix2Long " << w;
        EXPECT_EQ(Fixed(w).raw(), ref::Long2Fix(w)) << "Long2Fix " << w;
        EXPECT_EQ(Fixed(int64_t{w} + (int64_t{1} << 40)).raw(), ref::Long2Fix(w)) << "a wide integer, " << w;
    }
}

/* Every operator and typed routine against independent arithmetic, on the
   table of nasty words and pairs of them and seeded words. */
TEST_F(Typed, OperatorsAndRoutinesGiveTheLibrarysResults) {
    SCOPED_TRACE(PathName());
    const auto words = Words();
    for (size_t i = 0; i < words.size(); ++i) {
        const int32_t a = words[i], b = words[(i * 7919 + 13) % words.size()];
        const Fixed fa = Fixed::FromRaw(a), fb = Fixed::FromRaw(b);
        const Fract ra = Fract::FromRaw(a), rb = Fract::FromRaw(b);
        SCOPED_TRACE(::testing::Message() << std::hex << "a=0x" << a << " b=0x" << b);
        EXPECT_EQ((fa * fb).raw(), std::string(PathName()) == "16-bit path" ? ref::FixMul16(a, b) : ref::FixMul(a, b))
            << "Fixed * Fixed (FixMul)";
        EXPECT_EQ((ra * rb).raw(), ref::FracMul(a, b)) << "Fract * Fract (FracMul)";
        EXPECT_EQ((fa * rb).raw(), ref::FracMul(a, b)) << "Fixed * Fract (FracMul)";
        EXPECT_EQ((rb * fa).raw(), ref::FracMul(a, b)) << "Fract * Fixed (FracMul)";
        EXPECT_EQ((fa / fb).raw(), ref::FixDiv(a, b)) << "Fixed / Fixed (FixDiv)";
        EXPECT_EQ((ra / rb).raw(), ref::FracDiv(a, b)) << "Fract / Fract (FracDiv)";
        EXPECT_EQ(FixDiv(ra, rb).raw(), ref::FixDiv(a, b)) << "FixDiv of two Fract";
        EXPECT_EQ(FracDiv(fa, fb).raw(), ref::FracDiv(a, b)) << "FracDiv of two Fixed";
        EXPECT_EQ(FixDiv(a, b).raw(), ref::FixDiv(a, b)) << "FixDiv of two longs";
        EXPECT_EQ(FracDiv(a, b).raw(), ref::FracDiv(a, b)) << "FracDiv of two longs";
        EXPECT_EQ((fa + fb).raw(), static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b))) << "+";
        EXPECT_EQ((ra - rb).raw(), static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b))) << "-";
        EXPECT_EQ(fa < fb, a < b) << "<";
        EXPECT_EQ(ra >= rb, a >= b) << ">=";
        EXPECT_EQ(LongMul(a, b).value(), ref::LongMul(a, b)) << "LongMul";
        EXPECT_EQ(FixSqrt(fa).raw(), ref::FixSqrt(a)) << "FixSqrt";
        EXPECT_EQ(FracSqrt(ra).raw(), ref::FracSqrt(a)) << "FracSqrt";
        EXPECT_EQ(LongSqrt(a), ref::LongSqrt(a)) << "LongSqrt";
        EXPECT_EQ(FixHypot(fa, fb).raw(), ref::LongHypot(a, b)) << "FixHypot";
        EXPECT_EQ(FracHypot(ra, rb).raw(), ref::LongHypot(a, b)) << "FracHypot";
        EXPECT_EQ(LongHypot(a, b), ref::LongHypot(a, b)) << "LongHypot";
        EXPECT_EQ(FracSin(fa).raw(), ref::FracSin(a)) << "FracSin";
        EXPECT_EQ(FracCos(fa).raw(), ref::FracCos(a)) << "FracCos";
        EXPECT_EQ(FixATan2(fa, fb).raw(), ref::FixATan2(a, b)) << "FixATan2 of two Fixed, (y, x)";
        EXPECT_EQ(FixATan2(ra, rb).raw(), ref::FixATan2(a, b)) << "FixATan2 of two Fract";
        EXPECT_EQ(FixATan2(a, b).raw(), ref::FixATan2(a, b)) << "FixATan2 of two longs";
        EXPECT_EQ(FixRound(fa), ref::FixRound(a)) << "FixRound";
        EXPECT_EQ(ref::Bits(static_cast<double>(fa)), ref::Bits(ref::Fix2X(a))) << "double(Fixed) (Fix2X)";
        EXPECT_EQ(ref::Bits(static_cast<double>(ra)), ref::Bits(ref::Frac2X(a))) << "double(Fract) (Frac2X)";
        EXPECT_EQ(ref::Bits(Long2X(a)), ref::Bits(ref::Long2X(a))) << "Long2X";
        const double x = ref::Fix2X(a) * 1.75;
        EXPECT_EQ(Fixed(x).raw(), ref::X2Scaled(x, 16)) << "Fixed(double) (X2Fix) of " << x;
        EXPECT_EQ(Fract(x).raw(), ref::X2Scaled(x, 30)) << "Fract(double) (X2Frac) of " << x;
        EXPECT_EQ(X2Long(x * 65536.0), ref::X2Scaled(x * 65536.0, 0)) << "X2Long of " << x * 65536.0;
        EXPECT_EQ(Num2Comp(x * 1e9).value(), ref::Num2Comp(x * 1e9)) << "Num2Comp of " << x * 1e9;
        const int16_t sa = static_cast<int16_t>(a), sb = static_cast<int16_t>(b >> 16);
        EXPECT_EQ(ShortMul(sa, sb), int32_t{sa} * sb) << "ShortMul";
        EXPECT_EQ(ShortHypot(sa, sb), ref::ShortHypot(sa, sb)) << "ShortHypot";
        EXPECT_EQ(FixRatio(sa, sb).raw(), ref::FixRatio(sa, sb)) << "FixRatio";
    }
}

/* The compound forms and the example of the header's comment. */
TEST_F(Typed, ReadsLikeArithmetic) {
    Fixed f(3);
    f *= Fixed(1.5);
    EXPECT_EQ(f, Fixed(4.5));
    f /= Fixed(2);
    EXPECT_EQ(f, Fixed(2.25));
    f -= Fixed(0.25);
    EXPECT_EQ(f, Fixed(2));
    // 3 sin(pi/6), within the truncations of the quotient, the series and the product.
    EXPECT_NEAR(static_cast<double>(Fixed(3) * FracSin(FixPi / Fixed(6))), 1.5, 0.0001);
    EXPECT_EQ(FracSin(FixPi2), Fract(1.0));
    EXPECT_EQ(FracCos(FixPi), -Fract(1.0));
    EXPECT_EQ(FixATan2(Fixed(-1), Fixed(0)), FixPi);
    EXPECT_EQ(Fixed(1) / Fixed(0), Fixed::FromRaw(INT32_MAX)) << "division by zero saturates";
    EXPECT_EQ(Fixed(1e9), Fixed::FromRaw(INT32_MAX)) << "X2Fix saturates";
    EXPECT_EQ(Fixed(-1e-9), Fixed()) << "X2Fix truncates toward zero";
    const Comp c = LongMul(-1, 7);
    const uint8_t bytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xF9, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(&c.layout(), bytes, 8), 0) << "LongMul's Comp, high half first";
}

}  // namespace
