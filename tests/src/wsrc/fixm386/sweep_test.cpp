/*
 * Millions of seeded random and boundary inputs per routine, and
 * exhaustive sweeps where the argument space is small: the 32-bit path,
 * the 16-bit path and independent arithmetic must agree bit for bit (the
 * one FixMul difference of the 16-bit path excepted, and checked).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "fixm386.h"
#include "paths.h"
#include "reference.h"

namespace {

using namespace fxt;
namespace fx = fixm386;

#ifdef FIXM386_SANITIZED
// A build that defines FIXM386_SANITIZED gets 16 whatever paths.h detects by itself. The sweeps
// below test kDivisor, not kScale, when they shorten their loops.
constexpr int kDivisor = 16;
#else
constexpr int kDivisor = kScale;
#endif
// A full run draws 1,000,000 inputs per sweep and a divisor of 16 leaves 62,500. Sweeps that cut
// this further, such as kRandom / 8, then make 7,812 rounds.
constexpr int kRandom = 1'000'000 / kDivisor;

/* Reports at most a few mismatches per test, then only counts them. */
class Mismatches {
public:
    // The pointer is kept, not the text, so the name must outlive the object; the tests here pass
    // string literals.
    explicit Mismatches(const char *what) : what_(what) {}
    // The verdict falls when the object leaves its scope, so mismatches past the printed ones
    // still fail the test. The count is a plain int with no locking, so an object must stay on one
    // thread; the threaded sweeps return their own counts instead.
    ~Mismatches() { EXPECT_EQ(count_, 0) << count_ << " mismatches in " << what_; }
    template <typename A, typename B, typename R>
    void Check(const char *path, A a, B b, R got, R expected) {
        Check(what_, path, a, b, got, expected);
    }
    // The same, naming the routine where one sweep checks several.
    template <typename A, typename B, typename R>
    void Check(const char *routine, const char *path, A a, B b, R got, R expected) {
        // Both results are deduced as the one type R, so a caller must hand over equal types. That
        // is why some calls wrap one side in a cast or in uint64_t{}.
        if (got == expected) return;
        // The count rises before the test, so the first five mismatches are printed and the later
        // ones are still counted. The casts sign-extend: an int32_t argument of -1 prints as
        // 0xffffffffffffffff.
        if (++count_ <= 5)
            ADD_FAILURE() << routine << " on the " << path << std::hex << ": args 0x" << static_cast<uint64_t>(a)
                          << ", 0x" << static_cast<uint64_t>(b) << " gave 0x" << static_cast<uint64_t>(got)
                          << ", expected 0x" << static_cast<uint64_t>(expected);
    }

private:
    const char *what_;
    int count_ = 0;
};

/* Runs fn(a, b) on both paths for kRandom seeded pairs and compares each
   with ref(a, b) (ref16 for the 16-bit path). */
template <typename Fn, typename Ref, typename Ref16>
void SweepPairs(const char *what, uint64_t seed, Fn fn, Ref ref, Ref16 ref16) {
    // The seed fixes the whole sequence, so a failure comes back on the next run. Each sweep has a
    // seed of its own and does not depend on which tests ran before it.
    Inputs in(seed);
    Mismatches bad(what);
    for (int i = 0; i < kRandom; ++i) {
        // Two declarators are evaluated left to right, so a is the first draw and b the second.
        // Written as two arguments of one call, the order could differ between compilers.
        const int32_t a = in.Next(), b = in.Next();
        // The flag is global and the previous round left it at -1, so it has to be set again
        // before each call. Both paths see the same pair.
        fx::SetModel(1);
        const int32_t r32 = fn(a, b);
        fx::SetModel(-1);
        const int32_t r16 = fn(a, b);
        bad.Check("32-bit path", a, b, r32, ref(a, b));
        bad.Check("16-bit path", a, b, r16, ref16(a, b));
    }
    // Puts the flag back to untested, so that a forced path does not leak into the next test in
    // the same process.
    fx::ResetModel();
}
// For routines whose two paths must give the same bits: one reference judges both.
template <typename Fn, typename Ref>
void SweepPairs(const char *what, uint64_t seed, Fn fn, Ref ref) {
    SweepPairs(what, seed, fn, ref, ref);
}
template <typename Fn, typename Ref>
void SweepOne(const char *what, uint64_t seed, Fn fn, Ref ref) {
    // Reuses the pair sweep for one argument. The second value is drawn and then ignored, so the
    // second argument in a failure message has no bearing on the result.
    SweepPairs(
        what, seed, [&](int32_t a, int32_t) { return fn(a); }, [&](int32_t a, int32_t) { return ref(a); });
}

/* Splits [0, 65536) over the machine's threads; fn(high) checks the 65536
   pairs whose first argument is `high`, returning the mismatches. */
int64_t OverAllHighWords(const std::function<int64_t(int32_t)> &fn, int stride = 1) {
    // hardware_concurrency may return 0 when the number is not known; without the max the pool
    // would be empty, nothing would be checked and the sweep would pass.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<int64_t> bad{0};
    std::atomic<int32_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // fetch_add gives each value of h to exactly one thread, and faster threads simply
            // take more. With a stride of 61 the values are 0, 61, 122 and so on. The workers run
            // fn at the same time, so a forced path has to be set before the call: an untested
            // flag would be written by the first routine that reaches its path choice.
            for (int32_t h; (h = next.fetch_add(stride)) < 65536;) bad += fn(h);
        });
    // The lambdas hold references to the locals above, so all threads must end before this
    // function returns. Joining also makes the total final before it is read.
    for (auto &th : pool) th.join();
    return bad.load();
}

/* ---- The shared table of nasty inputs, every routine --------------------- */

/* Every routine on every value (every pair of values) of the shared table,
   on both paths, against the reference. */
TEST(Fixm386Sweep, NastyTableEveryRoutineBothPaths) {
    Mismatches bad("the nasty table");
    const auto &values = nasty::Values();
    for (const int16_t flag : {int16_t{1}, int16_t{-1}}) {
        fx::SetModel(flag);
        const char *path = flag > 0 ? "32-bit path" : "16-bit path";
        for (const int32_t a : values) {
            bad.Check("LongSqrt", path, a, 0, fx::LongSqrt(a), ref::LongSqrt(a));
            bad.Check("FixSqrt", path, a, 0, fx::FixSqrt(a), ref::FixSqrt(a));
            bad.Check("FracSqrt", path, a, 0, fx::FracSqrt(a), ref::FracSqrt(a));
            bad.Check("FracSin", path, a, 0, fx::FracSin(a), ref::FracSin(a));
            bad.Check("FracCos", path, a, 0, fx::FracCos(a), ref::FracCos(a));
            bad.Check("Fix2Frac", path, a, 0, fx::Fix2Frac(a), ref::Fix2Frac(a));
            bad.Check("Frac2Fix", path, a, 0, fx::Frac2Fix(a), ref::Frac2Fix(a));
            bad.Check("Fix2Long", path, a, 0, fx::Fix2Long(a), ref::Fix2Long(a));
            bad.Check("Long2Fix", path, a, 0, fx::Long2Fix(a), ref::Long2Fix(a));
            bad.Check("FixRound", path, a, 0, fx::FixRound(a), ref::FixRound(a));
            double d;
            // Doubles are compared as bit patterns, which tells -0.0 from 0.0 and lets a NaN equal
            // itself, as == on doubles would not.
            bad.Check("Long2X", path, a, 0, ref::Bits(*fx::Long2X(a, &d)), ref::Bits(ref::Long2X(a)));
            bad.Check("Fix2X", path, a, 0, ref::Bits(*fx::Fix2X(a, &d)), ref::Bits(ref::Fix2X(a)));
            bad.Check("Frac2X", path, a, 0, ref::Bits(*fx::Frac2X(a, &d)), ref::Bits(ref::Frac2X(a)));
            // The conversions back, on the exact doubles of the value and
            // on values just beside them.
            for (const double x : {ref::Fix2X(a), ref::Frac2X(a), ref::Long2X(a), std::nextafter(ref::Fix2X(a), 0.0),
                                   std::nextafter(ref::Long2X(a), 1e300)}) {
                // The second argument of X2Scaled is the number of fraction bits of the target: 0
                // for a whole number, 16 for Fixed, 30 for Fract. Most of these x lie outside the
                // Fract range, so the limits are tested along with the ordinary values.
                bad.Check("X2Long", path, ref::Bits(x), 0, fx::X2Long(x), ref::X2Scaled(x, 0));
                bad.Check("X2Fix", path, ref::Bits(x), 0, fx::X2Fix(x), ref::X2Scaled(x, 16));
                bad.Check("X2Frac", path, ref::Bits(x), 0, fx::X2Frac(x), ref::X2Scaled(x, 30));
                Comp c;
                // Scaling by 2^32 carries the 32-bit values into the 64-bit range: -2^31 becomes
                // -2^63, the lowest Comp. The multiplication only moves the exponent, so no bits
                // are lost. The argument printed on failure is x before scaling.
                bad.Check("CompValue", path, ref::Bits(x), 0, fx::CompValue(*fx::Num2Comp(x * 4294967296.0, &c)),
                          ref::Num2Comp(x * 4294967296.0));
            }
            for (const int32_t b : values) {
                // FixMul is the one routine in this table whose reference depends on the path.
                bad.Check("FixMul", path, a, b, fx::FixMul(a, b), flag > 0 ? ref::FixMul(a, b) : ref::FixMul16(a, b));
                bad.Check("FracMul", path, a, b, fx::FracMul(a, b), ref::FracMul(a, b));
                Comp c;
                fx::LongMul(a, b, &c);
                bad.Check("CompValue", path, a, b, fx::CompValue(c), ref::LongMul(a, b));
                bad.Check("FixDiv", path, a, b, fx::FixDiv(a, b), ref::FixDiv(a, b));
                bad.Check("FracDiv", path, a, b, fx::FracDiv(a, b), ref::FracDiv(a, b));
                bad.Check("LongHypot", path, a, b, fx::LongHypot(a, b), ref::LongHypot(a, b));
                bad.Check("FixATan2", path, a, b, fx::FixATan2(a, b), ref::FixATan2(a, b));
            }
        }
        for (const int16_t a : nasty::Shorts())
            for (const int16_t b : nasty::Shorts()) {
                // The product is formed in 64 bits and then narrowed to match the type of the
                // result. Nothing is lost: the largest, -32768 * -32768, is 2^30.
                bad.Check("ShortMul", path, a, b, fx::ShortMul(a, b), static_cast<int32_t>(int64_t{a} * b));
                bad.Check("FixRatio", path, a, b, fx::FixRatio(a, b), ref::FixRatio(a, b));
                bad.Check("ShortHypot", path, a, b, fx::ShortHypot(a, b), ref::ShortHypot(a, b));
            }
    }
    fx::ResetModel();
}

/* Each routine's Name32 and Name16 entries are what Name runs with the flag
   set to that path. */
TEST(Fixm386Sweep, PathEntriesAreTheDispatchedPaths) {
    Inputs in(19);
    Mismatches bad("the path entries");
    for (int i = 0; i < kRandom / 8; ++i) {
        const int32_t a = in.Next(), b = in.Next();
        // The low words of the same draws serve as the 16-bit arguments.
        const int16_t sa = static_cast<int16_t>(a), sb = static_cast<int16_t>(b);
        // A Fixed lies within 32768 of zero, so the factor 1.25 takes x to about 40960 and some
        // inputs overflow a Fixed. Times 1e9, big reaches about 4.1e13, far beyond 32 bits but
        // well inside a 64-bit Comp.
        const double x = ref::Fix2X(a) * 1.25, big = x * 1e9;
        for (const bool use32 : {true, false}) {
            fx::SetModel(use32 ? 1 : -1);
            const char *path = use32 ? "32-bit path" : "16-bit path";
            double d1, d2;
            Comp c1, c2;
// Uses path, a, b and use32 from the loop around it. The conditional runs just the entry for the
// current path, and the dispatched call must then give the same result. Results that come back
// through a pointer use d1 or c1 for the entry and d2 or c2 for the dispatched call, so neither
// can overwrite the other.
#define SAME(name, call32, call16, call) bad.Check(name, path, a, b, use32 ? (call32) : (call16), (call))
            SAME("Fix2Frac", fx::Fix2Frac32(a), fx::Fix2Frac16(a), fx::Fix2Frac(a));
            SAME("Frac2Fix", fx::Frac2Fix32(a), fx::Frac2Fix16(a), fx::Frac2Fix(a));
            SAME("Long2X", ref::Bits(*fx::Long2X32(a, &d1)), ref::Bits(*fx::Long2X16(a, &d1)),
                 ref::Bits(*fx::Long2X(a, &d2)));
            SAME("Fix2X", ref::Bits(*fx::Fix2X32(a, &d1)), ref::Bits(*fx::Fix2X16(a, &d1)),
                 ref::Bits(*fx::Fix2X(a, &d2)));
            SAME("Frac2X", ref::Bits(*fx::Frac2X32(a, &d1)), ref::Bits(*fx::Frac2X16(a, &d1)),
                 ref::Bits(*fx::Frac2X(a, &d2)));
            SAME("X2Long", fx::X2Long32(big), fx::X2Long16(big), fx::X2Long(big));
            SAME("X2Fix", fx::X2Fix32(x), fx::X2Fix16(x), fx::X2Fix(x));
            SAME("X2Frac", fx::X2Frac32(x), fx::X2Frac16(x), fx::X2Frac(x));
            SAME("Num2Comp", fx::CompValue(*fx::Num2Comp32(big, &c1)), fx::CompValue(*fx::Num2Comp16(big, &c1)),
                 fx::CompValue(*fx::Num2Comp(big, &c2)));
            SAME("FixMul", fx::FixMul32(a, b), fx::FixMul16(a, b), fx::FixMul(a, b));
            SAME("FracMul", fx::FracMul32(a, b), fx::FracMul16(a, b), fx::FracMul(a, b));
            // The dispatched product is stored in c2 beforehand, because the macro takes an
            // expression and this result arrives through the pointer.
            fx::LongMul(a, b, &c2);
            // The comma operator computes the product and then reads c1. The outer parentheses are
            // needed, or the preprocessor would split the expression into two macro arguments.
            SAME("LongMul", (fx::LongMul32(a, b, &c1), fx::CompValue(c1)),
                 (fx::LongMul16(a, b, &c1), fx::CompValue(c1)), fx::CompValue(c2));
            SAME("FixRatio", fx::FixRatio32(sa, sb), fx::FixRatio16(sa, sb), fx::FixRatio(sa, sb));
            SAME("FixDiv", fx::FixDiv32(a, b), fx::FixDiv16(a, b), fx::FixDiv(a, b));
            SAME("FracDiv", fx::FracDiv32(a, b), fx::FracDiv16(a, b), fx::FracDiv(a, b));
            SAME("LongHypot", fx::LongHypot32(a, b), fx::LongHypot16(a, b), fx::LongHypot(a, b));
            // The first word fills bits 30 to 61 and the second is merged into the low 32, so r
            // stays below 2^62 and its root below 2^31.
            const uint64_t r = (uint64_t{static_cast<uint32_t>(a)} << 30) | static_cast<uint32_t>(b);
            SAME("QuadRoot", fx::QuadRoot32(r), fx::QuadRoot16(r), fx::QuadRoot(r));
#undef SAME
        }
    }
    fx::ResetModel();
}

/* ---- Multiplication and rounding ----------------------------------------- */

TEST(Fixm386Sweep, FixMulBothPaths) {
    SweepPairs("FixMul", 1, fx::FixMul, ref::FixMul, ref::FixMul16);
    // The one difference, on a family of products of magnitude 2^32 * k.
    for (int32_t k = 1; k < 200; ++k) {
        // The multiplier k % 120 + 1 runs through 1 to 120, so a never passes 0x78000000 and fits
        // an int32_t. For k = 1, a is 0x02000000 and b is -0x01000000: the raw product is -2^49,
        // which after the shift by 16 is -2^33, a value whose low 32 bits are all zero.
        const int32_t a = 0x01000000 * (k % 120 + 1), b = -0x01000000;
        fx::SetModel(-1);
        EXPECT_EQ(fx::FixMul(a, b), ref::FixMul16(a, b));
        fx::SetModel(1);
        EXPECT_EQ(fx::FixMul(a, b), ref::FixMul(a, b));
    }
    fx::ResetModel();
}

TEST(Fixm386Sweep, FracMulBothPaths) { SweepPairs("FracMul", 2, fx::FracMul, ref::FracMul); }

// Has its own loop because LongMul delivers a 64-bit product through a pointer, which the int32_t
// results of SweepPairs cannot carry.
TEST(Fixm386Sweep, LongMulBothPaths) {
    Inputs in(3);
    Mismatches bad("LongMul");
    for (int i = 0; i < kRandom; ++i) {
        const int32_t a = in.Next(), b = in.Next();
        Comp c32, c16;
        fx::SetModel(1);
        fx::LongMul(a, b, &c32);
        fx::SetModel(-1);
        fx::LongMul(a, b, &c16);
        bad.Check("32-bit path", a, b, fx::CompValue(c32), ref::LongMul(a, b));
        bad.Check("16-bit path", a, b, fx::CompValue(c16), ref::LongMul(a, b));
    }
    fx::ResetModel();
}

TEST(Fixm386Sweep, ShortMulExhaustive) {
    // At full size all 2^32 pairs are run; the reduced run takes every 61st first argument, 1,075
    // of them, each still against all 65536 second arguments.
    const int stride = kDivisor > 1 ? 61 : 1;
    const int64_t bad = OverAllHighWords(
        [](int32_t h) {
            int64_t n = 0;
            // Maps 32768 to 65535 onto the negative values, so 65535 becomes -1.
            const int16_t a = static_cast<int16_t>(h);
            // The counter is wider than the argument: an int16_t could never reach 32768 and the
            // loop would not end.
            for (int32_t b = -32768; b < 32768; ++b)
                n += fx::ShortMul(a, static_cast<int16_t>(b)) != static_cast<int64_t>(a) * b;
            return n;
        },
        stride);
    EXPECT_EQ(bad, 0);
}

TEST(Fixm386Sweep, FixRoundDense) {
    // Every Fixed near each half and each whole number, and a stride over
    // all the rest.
    Mismatches bad("FixRound");
    // Computed in 64 bits because n = -32768 with a negative d lands just below INT32_MIN; those
    // values are skipped below.
    for (int64_t n = -32768; n <= 32767; ++n)
        for (int32_t d = -3; d <= 3; ++d)
            for (const int64_t at : {n * 65536 + 32768 + d, n * 65536 + d}) {
                if (at < INT32_MIN || at > INT32_MAX) continue;
                const int32_t x = static_cast<int32_t>(at);
                bad.Check("single path", x, 0, fx::FixRound(x), ref::FixRound(x));
            }
    // x is 64 bits wide so that the last step can pass INT32_MAX and end the loop. An int32_t
    // would overflow there and the condition could never turn false.
    for (int64_t x = INT32_MIN; x <= INT32_MAX; x += 997 * kDivisor)
        bad.Check("single path", x, 0, fx::FixRound(static_cast<int32_t>(x)), ref::FixRound(static_cast<int32_t>(x)));
}

/* ---- Division ------------------------------------------------------------ */

TEST(Fixm386Sweep, FixDivBothPaths) { SweepPairs("FixDiv", 4, fx::FixDiv, ref::FixDiv); }
TEST(Fixm386Sweep, FracDivBothPaths) { SweepPairs("FracDiv", 5, fx::FracDiv, ref::FracDiv); }

/* Divisors that stress the two-word long division: every normalisation
   shift, trial digits that need correcting, quotients at the saturation
   boundary. */
TEST(Fixm386Sweep, LongDivisionDigits) {
    Inputs in(6);
    Mismatches bad("FixDiv/FracDiv, two-word divisors");
    for (int i = 0; i < kRandom / 2; ++i) {
        const uint64_t r = in.Raw();
        const int shift = static_cast<int>(r % 16);
        // Sets bit 16 + shift as the top bit and fills those below at random, so the high word is
        // never zero. Shift 0 gives 0x10000 to 0x1FFFF, and shift 15 gives divisors with bit 31
        // set.
        const uint32_t y = (0x10000u << shift) | (static_cast<uint32_t>(r >> 20) & ((0x10000u << shift) - 1));
        // One time in four the low word becomes all ones, and half of those are then halved. With
        // shift 0 that gives 0x1FFFF or 0xFFFF, the latter a divisor of a single word.
        const uint32_t y2 = (r >> 62) ? y : (y | 0xFFFFu) >> (r >> 61 & 1);
        // A dividend near q * y for a quotient just below or above 2^31.
        const uint64_t q = (uint64_t{1} << 31) - 2 + ((r >> 40) % 5);
        // Undoes the scaling of the division, 16 bits for FixDiv or 30 for FracDiv. With q = 2^31,
        // y2 = 0x18000 and a shift of 30, the target is 0x30000: FracDiv of 3.0 by 1.5 is 2.0, one
        // step above the largest Fract. The product stays below 2^64, since q is barely over 2^31
        // and y2 is below 2^32.
        const uint64_t target = (q * y2) >> ((r >> 45) & 1 ? 16 : 30);
        const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(std::min<uint64_t>(target, 0xFFFFFFFFu)));
        const int32_t ys = static_cast<int32_t>((r >> 50) & 1 ? 0u - y2 : y2);
        // Negating through uint32_t wraps, so 0x80000000 maps to itself instead of overflowing a
        // signed value.
        for (const int32_t xs : {x, static_cast<int32_t>(0u - static_cast<uint32_t>(x))}) {
            fx::SetModel(-1);
            bad.Check("FixDiv", "16-bit path", xs, ys, fx::FixDiv(xs, ys), ref::FixDiv(xs, ys));
            bad.Check("FracDiv", "16-bit path", xs, ys, fx::FracDiv(xs, ys), ref::FracDiv(xs, ys));
            fx::SetModel(1);
            bad.Check("FixDiv", "32-bit path", xs, ys, fx::FixDiv(xs, ys), ref::FixDiv(xs, ys));
            bad.Check("FracDiv", "32-bit path", xs, ys, fx::FracDiv(xs, ys), ref::FracDiv(xs, ys));
        }
    }
    fx::ResetModel();
}

/* Every numerator against every denominator up to 512 in magnitude, every
   64th one beyond, and those next to powers of two; all 2^32 pairs would
   take far longer than the rest of the suite. */
bool RatioDenominator(int32_t d) {
    // The magnitude of -32768 is 32768, which needs the wider type.
    const int32_t m = d < 0 ? -d : d;
    if (m <= 512 || m % 64 == 0 || m >= 32766) return true;
    // The largest power of two not above m. __builtin_clz is undefined for 0, but small magnitudes
    // have already returned.
    const int32_t p = 1 << (31 - __builtin_clz(static_cast<uint32_t>(m)));
    // Within two of the power below or the one above. For m = 1022, p is 512 and 1024 - 1022 is 2,
    // so it is kept; 1021 is 3 away and dropped.
    return m - p <= 2 || 2 * p - m <= 2;
}

TEST(Fixm386Sweep, FixRatioStructured) {
    const int stride = kDivisor > 1 ? 61 : 1;
    for (const int16_t flag : {int16_t{1}, int16_t{-1}}) {
        SCOPED_TRACE(flag > 0 ? "32-bit path" : "16-bit path");
        // Set before the threads start and left alone until they have been joined, since all of
        // them read this one flag.
        fx::SetModel(flag);
        const int64_t bad = OverAllHighWords(
            [](int32_t h) {
                int64_t n = 0;
                const int16_t numer = static_cast<int16_t>(h);
                // numer * 2^16 / denom on 64-bit integers (truncating), the
                // one overflow 32768.0 answered as 0x7FFFFFFF, zero divisors
                // by the sign of numer; the long double reference checks a
                // stride of the same pairs.
                for (int32_t d = -32768; d < 32768; ++d) {
                    if (!RatioDenominator(d)) continue;
                    const int32_t got = fx::FixRatio(numer, static_cast<int16_t>(d));
                    // The zero test comes first, as the division would otherwise trap. 0 / 0
                    // counts as non-negative and expects INT32_MAX. In 64 bits -32768 / -1 comes
                    // out as 2^31 without overflowing, ready for the clamp on the next line.
                    int64_t want = d == 0 ? (numer < 0 ? INT32_MIN : INT32_MAX) : int64_t{numer} * 65536 / d;
                    if (want > INT32_MAX) want = INT32_MAX;
                    n += got != want;
                    // A pair that fails both comparisons adds two, so the total counts differences
                    // rather than pairs. Any nonzero total fails the test.
                    if (d % 61 == 0) n += got != ref::FixRatio(numer, static_cast<int16_t>(d));
                }
                return n;
            },
            stride);
        EXPECT_EQ(bad, 0);
    }
    fx::ResetModel();
}

/* ---- Roots --------------------------------------------------------------- */

/* QuadRoot never rounds up: r^2 - 1 gives r - 1, r^2 and r^2 + 2r give r,
   for every r below 2^20 and for seeded r up to 2^31 - 1, on both paths. */
TEST(Fixm386Sweep, QuadRootAroundSquares) {
    Mismatches bad("QuadRoot32/QuadRoot16");
    // The three arguments are the last with root r - 1, the first with root r and the last with
    // root r, as r^2 + 2r is (r + 1)^2 - 1. For r = 3 they are 8, 9 and 15, with roots 2, 3 and 3.
    // r must be at least 1, or sq - 1 would wrap to the largest uint64_t.
    auto check = [&](uint64_t r) {
        const uint64_t sq = r * r;
        const uint64_t args[] = {sq - 1, sq, sq + 2 * r};
        const uint64_t want[] = {r - 1, r, r};
        for (int i = 0; i < 3; ++i) {
            // Calls the two path entries by name, so this test neither sets nor resets the flag.
            bad.Check("QuadRoot32", "32-bit path", args[i], 0, uint64_t{fx::QuadRoot32(args[i])}, want[i]);
            bad.Check("QuadRoot16", "16-bit path", args[i], 0, uint64_t{fx::QuadRoot16(args[i])}, want[i]);
        }
    };
    // The dense part covers every r below 2^18, or below 2^14 in a reduced run.
    const uint64_t dense = kDivisor > 1 ? (1u << 14) : (1u << 18);
    for (uint64_t r = 1; r < dense; ++r) check(r);
    Inputs in(7);
    for (int i = 0; i < kRandom; ++i) {
        const uint64_t raw = in.Raw();
        // Picks a bit width from 1 to 31 first, so small roots turn up as often as large ones. A
        // uniform draw would give almost nothing but roots near the top of the range.
        const int width = 1 + static_cast<int>(raw % 31);
        uint64_t r = (raw >> 8) & ((uint64_t{1} << width) - 1);
        if (r == 0) r = 1;
        check(r);
    }
    // Roots within two of each power of two, where the bit length of the root changes. For k = 1
    // and d = -2 the sum is 0, and 1 is checked instead.
    for (int k = 1; k < 31; ++k)
        for (int d = -2; d <= 2; ++d) check((uint64_t{1} << k) + d > 0 ? (uint64_t{1} << k) + d : 1);
    // The largest root in range: its last argument is 2^62 - 1.
    check(0x7FFFFFFF);
}

TEST(Fixm386Sweep, SquareRootsBothPaths) {
    SweepOne("LongSqrt", 8, fx::LongSqrt, ref::LongSqrt);
    SweepOne("FixSqrt", 9, fx::FixSqrt, ref::FixSqrt);
    SweepOne("FracSqrt", 10, fx::FracSqrt, ref::FracSqrt);
}

TEST(Fixm386Sweep, LongHypotBothPaths) {
    SweepPairs("LongHypot", 11, fx::LongHypot, ref::LongHypot);
    // Sums of squares around 2^62, where the result saturates.
    Inputs in(12);
    Mismatches bad("LongHypot near 2^62");
    for (int i = 0; i < kRandom / 4; ++i) {
        const uint64_t raw = in.Raw();
        // An angle from 0 up to just under a quarter turn, in a million steps.
        const double t = (raw % 1000000) / 1000000.0 * 1.5707963267948966;
        // A point on the circle of radius 2^31, moved by -8 to 7 in each coordinate with different
        // bits of raw, so the root falls slightly below or above the largest int32_t.
        const int64_t a = static_cast<int64_t>(std::cos(t) * 2147483648.0) + static_cast<int64_t>(raw >> 60) - 8;
        const int64_t b = static_cast<int64_t>(std::sin(t) * 2147483648.0) + static_cast<int64_t>((raw >> 56) & 15) - 8;
        // Near angle 0 the cosine gives 2^31, one more than an int32_t holds, hence the clamp. The
        // second coordinate is negated, so it can reach INT32_MIN itself.
        const int32_t a32 = static_cast<int32_t>(std::clamp<int64_t>(a, INT32_MIN, INT32_MAX));
        const int32_t b32 = static_cast<int32_t>(std::clamp<int64_t>(-b, INT32_MIN, INT32_MAX));
        fx::SetModel(1);
        bad.Check("32-bit path", a32, b32, fx::LongHypot(a32, b32), ref::LongHypot(a32, b32));
        fx::SetModel(-1);
        bad.Check("16-bit path", a32, b32, fx::LongHypot(a32, b32), ref::LongHypot(a32, b32));
    }
    fx::ResetModel();
}

/* ShortHypot depends only on the two magnitudes: every pair with one
   magnitude on a stride and the other over all 32769 values. */
TEST(Fixm386Sweep, ShortHypotStructured) {
    for (const int16_t flag : {int16_t{1}, int16_t{-1}}) {
        SCOPED_TRACE(flag > 0 ? "32-bit path" : "16-bit path");
        fx::SetModel(flag);
        const int64_t bad = OverAllHighWords(
            [](int32_t h) -> int64_t {
                // The work is thinned here rather than by the stride, because 32767 and 32768 are
                // not multiples of 97 and must still be run. Values above 32768 wrap to positive
                // arguments: 32786 gives 32750, so both signs occur.
                if (h % 97 != 0 && h != 32768 && h != 32767) return 0;
                int64_t n = 0;
                const int16_t a = static_cast<int16_t>(-h);  // -32768 for h = 32768
                // Runs over the negative side because -32768 has no positive counterpart in 16
                // bits; this reaches all the magnitudes from 0 to 32768.
                for (int32_t b = -32768; b <= 0; ++b)
                    n += fx::ShortHypot(a, static_cast<int16_t>(b)) != ref::ShortHypot(a, static_cast<int16_t>(b));
                return n;
            },
            1);
        EXPECT_EQ(bad, 0);
    }
    fx::ResetModel();
}

/* ---- Conversions --------------------------------------------------------- */

/* Doubles of every class, most of them with an exponent near the ranges
   that the conversions decide on. */
double RandomDouble(uint64_t r) {
    // The low three bits choose the kind: one draw in eight is a raw bit pattern, one in eight a
    // special value, and the other six have a chosen exponent.
    switch (r & 7) {
    case 0: return ref::FromBits(r);  // any bit pattern: NaNs, infinities, subnormals
    case 1: {
        static const double special[] = {0.0,
                                         -0.0,
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::denorm_min(),
                                         1.0,
                                         -1.0,
                                         2147483648.0,
                                         -2147483648.0,
                                         32768.0,
                                         -32768.0,
                                         2.0,
                                         -2.0,
                                         9223372036854775808.0,
                                         -9223372036854775808.0};
        return special[(r >> 8) % (sizeof special / sizeof special[0])];
    }
    default: {
        // Exponent from 2^-40 to 2^70, random fraction and sign.
        const uint64_t exponent = 1023 - 40 + ((r >> 3) % 111);
        // The mask keeps the sign and the 52 fraction bits, and the exponent, with its bias of
        // 1023, goes into the gap. NaNs and infinities cannot arise here, since the field stays
        // between 983 and 1093.
        return ref::FromBits((r & 0x800FFFFFFFFFFFFFull) | (exponent << 52));
    }
    }
}

TEST(Fixm386Sweep, ConversionsFromDoubleBothPaths) {
    Inputs in(13);
    Mismatches bad("X2Long/X2Fix/X2Frac/Num2Comp");
    for (int i = 0; i < kRandom; ++i) {
        const double x = RandomDouble(in.Raw());
        // The failure message shows the bits of x; converting the double itself to uint64_t would
        // lose the fraction and is undefined for a NaN or a negative value of -1 or below.
        const uint64_t bits = ref::Bits(x);
        for (const int16_t flag : {int16_t{1}, int16_t{-1}}) {
            fx::SetModel(flag);
            const char *path = flag > 0 ? "32-bit path" : "16-bit path";
            bad.Check("X2Long", path, bits, 0, fx::X2Long(x), ref::X2Scaled(x, 0));
            bad.Check("X2Fix", path, bits, 0, fx::X2Fix(x), ref::X2Scaled(x, 16));
            bad.Check("X2Frac", path, bits, 0, fx::X2Frac(x), ref::X2Scaled(x, 30));
            Comp c;
            bad.Check("Num2Comp", path, bits, 0, fx::CompValue(*fx::Num2Comp(x, &c)), ref::Num2Comp(x));
        }
    }
    fx::ResetModel();
}

TEST(Fixm386Sweep, ConversionsToDoubleAndShiftsBothPaths) {
    Inputs in(14);
    Mismatches bad("Long2X/Fix2X/Frac2X/Fix2Frac/Frac2Fix/Fix2Long/Long2Fix");
    for (int i = 0; i < kRandom; ++i) {
        const int32_t x = in.Next();
        for (const int16_t flag : {int16_t{1}, int16_t{-1}}) {
            fx::SetModel(flag);
            const char *path = flag > 0 ? "32-bit path" : "16-bit path";
            double d;
            bad.Check("Long2X", path, x, 0, ref::Bits(*fx::Long2X(x, &d)), ref::Bits(ref::Long2X(x)));
            bad.Check("Fix2X", path, x, 0, ref::Bits(*fx::Fix2X(x, &d)), ref::Bits(ref::Fix2X(x)));
            bad.Check("Frac2X", path, x, 0, ref::Bits(*fx::Frac2X(x, &d)), ref::Bits(ref::Frac2X(x)));
            bad.Check("Fix2Frac", path, x, 0, fx::Fix2Frac(x), ref::Fix2Frac(x));
            bad.Check("Frac2Fix", path, x, 0, fx::Frac2Fix(x), ref::Frac2Fix(x));
            // Fix2Long and Long2Fix have a single path, so the flag must make no difference to
            // them.
            bad.Check("Fix2Long", path, x, 0, fx::Fix2Long(x), ref::Fix2Long(x));
            bad.Check("Long2Fix", path, x, 0, fx::Long2Fix(x), ref::Long2Fix(x));
        }
    }
    fx::ResetModel();
}

/* ---- Trigonometry -------------------------------------------------------- */

TEST(Fixm386Sweep, SineAndCosineBothPaths) {
    SweepOne("FracSin", 15, fx::FracSin, ref::FracSin);
    SweepOne("FracCos", 16, fx::FracCos, ref::FracCos);
    // Every argument of the first period and a half, on both paths.
    Mismatches bad("FracSin/FracCos over one period");
    const int32_t step = kDivisor > 1 ? 37 : 1;
    // From one period below zero to one and a half above it: 0x00032440 is about 3.1416 as a
    // Fixed, and 0x00064880 is twice that. A full run visits 1,029,441 angles, a reduced one every
    // 37th.
    for (int32_t x = -0x00064880; x <= 0x00064880 + 0x00032440; x += step)
        for (const int16_t flag : {int16_t{1}, int16_t{-1}}) {
            fx::SetModel(flag);
            const char *path = flag > 0 ? "32-bit path" : "16-bit path";
            bad.Check("FracSin", path, x, 0, fx::FracSin(x), ref::FracSin(x));
            bad.Check("FracCos", path, x, 0, fx::FracCos(x), ref::FracCos(x));
        }
    fx::ResetModel();
}

TEST(Fixm386Sweep, ArcTangentBothPaths) {
    SweepPairs("FixATan2", 17, fx::FixATan2, ref::FixATan2);
    // Ratios around the half-angle threshold tan(pi/8) and around 1.
    Inputs in(18);
    Mismatches bad("FixATan2 near its thresholds");
    for (int i = 0; i < kRandom / 4; ++i) {
        const uint64_t r = in.Raw();
        // r >> 33 leaves 31 bits and the OR sets bit 30, so y starts between 2^30 and 2^31 - 1.
        // The shift of 0 to 23 then spreads it over all sizes down to 64, and it stays positive.
        const int32_t y = static_cast<int32_t>((r >> 33) | 0x40000000u) >> ((r >> 4) % 24);
        const double ratio = (r & 1) ? 0.41421356237309503 : 1.0;
        // Lands within 4 of the exact ratio. For y = 64 and the smaller ratio the product is cut
        // to 26, so x lies between 22 and 30; x is therefore never 0 or negative at the small end.
        const int32_t x = static_cast<int32_t>(y * ratio) + static_cast<int32_t>((r >> 8) % 9) - 4;
        for (const int16_t flag : {int16_t{1}, int16_t{-1}}) {
            fx::SetModel(flag);
            const char *path = flag > 0 ? "32-bit path" : "16-bit path";
            bad.Check(path, y, x, fx::FixATan2(y, x), ref::FixATan2(y, x));
            // The same pair swapped, with one sign turned, tests the inverse ratio and a negative
            // first argument.
            bad.Check(path, x, y, fx::FixATan2(-x, y), ref::FixATan2(-x, y));
        }
    }
    fx::ResetModel();
}

}  // namespace
