/*
 * Sweeps of the 32-bit path over every 32-bit word (or every word of a
 * stride, for a sample), each against the independent arithmetic of
 * reference.h: the routines whose 32-bit path computes on the
 * floating-point unit or without branches, where a fault would hide in a
 * few inputs.  The conversions from double take, for every word n, the
 * double n / 2^s and its two neighbours, which are the inputs on either
 * side of every truncation boundary.  Run whole by fixm386_word_sweeps
 * (once, minutes), sampled in the test suite.
 */
#ifndef WINDQ7_TESTS_FIXM386_WORD_SWEEPS_H
#define WINDQ7_TESTS_FIXM386_WORD_SWEEPS_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "fixm386.h"
#include "force_path.h"
#include "reference.h"

namespace fxt::words {

namespace fx = fixm386;

/* One sweep: the mismatches of the routine for the word v. */
struct Sweep {
    const char *name;
    uint64_t count;  // the words swept: 2^32, or 2^31 for the roots around squares
    int (*mismatches)(uint32_t v);
};

inline int Differs(uint64_t got, uint64_t expected) { return got != expected ? 1 : 0; }

/* The three conversions to double, through the 32-bit entry and through
   the dispatch (on the 32-bit path when mFlag is 1). */
inline int ToDouble(uint32_t v) {
    const int32_t x = static_cast<int32_t>(v);
    double d;
    return Differs(ref::Bits(*fx::Long2X32(x, &d)), ref::Bits(ref::Long2X(x))) +
           Differs(ref::Bits(*fx::Fix2X32(x, &d)), ref::Bits(ref::Fix2X(x))) +
           Differs(ref::Bits(*fx::Frac2X32(x, &d)), ref::Bits(ref::Frac2X(x))) +
           Differs(ref::Bits(*fx::Long2X(x, &d)), ref::Bits(ref::Long2X(x))) +
           Differs(ref::Bits(*fx::Fix2X(x, &d)), ref::Bits(ref::Fix2X(x))) +
           Differs(ref::Bits(*fx::Frac2X(x, &d)), ref::Bits(ref::Frac2X(x)));
}

/* n / 2^s and its neighbours through the routine's 32-bit entry and its
   dispatch. */
template <int s>
int FromDouble(uint32_t v) {
    const double x0 = std::ldexp(static_cast<double>(static_cast<int32_t>(v)), -s);
    int bad = 0;
    for (const double x : {x0, std::nextafter(x0, HUGE_VAL), std::nextafter(x0, -HUGE_VAL)}) {
        const int32_t want = ref::X2Scaled(x, s);
        if (s == 0) bad += Differs(fx::X2Long32(x), want) + Differs(fx::X2Long(x), want);
        if (s == 16) bad += Differs(fx::X2Fix32(x), want) + Differs(fx::X2Fix(x), want);
        if (s == 30) bad += Differs(fx::X2Frac32(x), want) + Differs(fx::X2Frac(x), want);
    }
    return bad;
}

/* Num2Comp on n * 2^e and its neighbours, e from -8 to 40 by the word's
   low bits, which crosses every shift of the significand. */
inline int ToComp(uint32_t v) {
    const double x0 = std::ldexp(static_cast<double>(static_cast<int32_t>(v)), static_cast<int>(v % 49) - 8);
    int bad = 0;
    for (const double x : {x0, std::nextafter(x0, HUGE_VAL), std::nextafter(x0, -HUGE_VAL)}) {
        Comp c;
        bad += Differs(static_cast<uint64_t>(fx::CompValue(*fx::Num2Comp32(x, &c))),
                       static_cast<uint64_t>(ref::Num2Comp(x)));
    }
    return bad;
}

/* The three single-argument roots (QuadRoot32 of v, v * 2^16, v * 2^30). */
inline int Roots(uint32_t v) {
    const uint64_t n = v;
    return Differs(fx::QuadRoot32(n), ref::ISqrt(n)) + Differs(fx::QuadRoot32(n << 16), ref::ISqrt(n << 16)) +
           Differs(fx::QuadRoot32(n << 30), ref::ISqrt(n << 30));
}

/* QuadRoot32 on either side of every square below 2^62: r^2 - 1 gives
   r - 1, r^2 and r^2 + 2r give r. */
inline int AroundSquares(uint32_t v) {
    const uint64_t r = uint64_t{v} + 1;  // 1 to 2^31
    if (r >= (uint64_t{1} << 31)) return Differs(fx::QuadRoot32(r * r - 1), r - 1);
    return Differs(fx::QuadRoot32(r * r - 1), r - 1) + Differs(fx::QuadRoot32(r * r), r) +
           Differs(fx::QuadRoot32(r * r + 2 * r), r);
}

inline int Sine(uint32_t v) {
    const int32_t x = static_cast<int32_t>(v);
    return Differs(static_cast<uint32_t>(fx::FracSin(x)), static_cast<uint32_t>(ref::FracSin(x)));
}
inline int Cosine(uint32_t v) {
    const int32_t x = static_cast<int32_t>(v);
    return Differs(static_cast<uint32_t>(fx::FracCos(x)), static_cast<uint32_t>(ref::FracCos(x)));
}

inline const std::vector<Sweep> &All() {
    static const std::vector<Sweep> sweeps = {
        {"Long2X/Fix2X/Frac2X", uint64_t{1} << 32, ToDouble},
        {"X2Long", uint64_t{1} << 32, FromDouble<0>},
        {"X2Fix", uint64_t{1} << 32, FromDouble<16>},
        {"X2Frac", uint64_t{1} << 32, FromDouble<30>},
        {"Num2Comp", uint64_t{1} << 32, ToComp},
        {"QuadRoot32 of LongSqrt/FixSqrt/FracSqrt", uint64_t{1} << 32, Roots},
        {"QuadRoot32 around squares", uint64_t{1} << 31, AroundSquares},
        {"FracSin", uint64_t{1} << 32, Sine},
        {"FracCos", uint64_t{1} << 32, Cosine},
    };
    return sweeps;
}

/* Runs one sweep over the words 0, stride, 2 * stride, ... (stride 1: all
   of them) on every processor of the machine, with mFlag at 1, and returns
   the mismatches. */
inline uint64_t Run(const Sweep &sweep, uint64_t stride) {
    fx::SetModel(1);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    constexpr uint64_t kChunk = uint64_t{1} << 20;
    std::atomic<uint64_t> next{0}, bad{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (uint64_t start; (start = next.fetch_add(kChunk)) < sweep.count;) {
                uint64_t local = 0;
                const uint64_t end = std::min(start + kChunk, sweep.count);
                // The first multiple of the stride in the chunk.
                for (uint64_t v = (start + stride - 1) / stride * stride; v < end; v += stride)
                    local += static_cast<uint64_t>(sweep.mismatches(static_cast<uint32_t>(v)));
                bad += local;
            }
        });
    for (auto &th : pool) th.join();
    fx::ResetModel();
    return bad.load();
}

}  // namespace fxt::words

#endif
