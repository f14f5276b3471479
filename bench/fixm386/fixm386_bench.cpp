/*
 * Every exported routine of the fixed-point library on both processor
 * paths, beside libfixmath's nearest routines on the same inputs.  After
 * the runs a table gives ns/op of each pair and the ratio
 * (libfixmath time / our 32-bit path time: above 1 means faster).
 */
#include <benchmark/benchmark.h>

extern "C" {
#include <libfixmath/fix16.h>
}

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixm386.h"
#include "force_path.h"

namespace {

namespace fx = windq7::fixm386;

constexpr size_t kInputs = 4096;  // a power of two, small enough for L1
constexpr size_t kMask = kInputs - 1;

/* One seeded set of inputs per kind, shared by both libraries. */
struct Inputs {
    std::vector<int32_t> fixedA, fixedB;  // Fixed in +-256.0, products in range
    std::vector<int32_t> fixedWide;  // any Fixed (divisors, angles, doubles)
    std::vector<int32_t> positive;  // non-negative Fixed (roots)
    std::vector<int32_t> angles;  // Fixed angles in +-8 pi
    std::vector<int16_t> shortA, shortB;
    std::vector<double> doubles;  // in +-30000.0
    std::vector<double> smallDoubles;  // in +-1.83, inside the Fract range
    Inputs() {
        std::mt19937_64 rng(2024);
        auto any = [&] { return static_cast<int32_t>(static_cast<uint32_t>(rng())); };
        for (size_t i = 0; i < kInputs; ++i) {
            fixedA.push_back(any() >> 7);
            fixedB.push_back(any() >> 7);
            int32_t w = any() >> 4;
            fixedWide.push_back(w == 0 ? 1 : w);
            positive.push_back(static_cast<int32_t>(static_cast<uint32_t>(rng()) >> 1));
            angles.push_back(static_cast<int32_t>(static_cast<int64_t>(any()) * 0x00192000 / 0x80000000LL));
            shortA.push_back(static_cast<int16_t>(rng()));
            shortB.push_back(static_cast<int16_t>(rng()));
            doubles.push_back(std::uniform_real_distribution<double>(-30000.0, 30000.0)(rng));
            smallDoubles.push_back(doubles.back() / 16384.0);
        }
    }
};
const Inputs &In() {
    static const Inputs in;
    return in;
}

/* Runs body(i) once per iteration over the inputs, with mFlag forced to
   the path in state.range(0) (+1 or -1; 0 for the peer library). */
template <typename Body>
void Loop(benchmark::State &state, Body body) {
    if (state.range(0) != 0) fx::SetModel(static_cast<int16_t>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        body(i & kMask);
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(i));
}

#define PATHS ->Arg(1)->Arg(-1)

#define BENCH2(name, expr, input1, input2)                                          \
    void BM_##name(benchmark::State &state) {                                       \
        const auto &a = In().input1;                                                \
        const auto &b = In().input2;                                                \
        Loop(state, [&](size_t i) { benchmark::DoNotOptimize(expr(a[i], b[i])); }); \
    }                                                                               \
    BENCHMARK(BM_##name)
#define BENCH1(name, expr, input)                                             \
    void BM_##name(benchmark::State &state) {                                 \
        const auto &a = In().input;                                           \
        Loop(state, [&](size_t i) { benchmark::DoNotOptimize(expr(a[i])); }); \
    }                                                                         \
    BENCHMARK(BM_##name)

/* ---- Our routines, each on both paths ------------------------------------ */

BENCH2(FixMul, fx::FixMul, fixedA, fixedB) PATHS;
BENCH2(FracMul, fx::FracMul, fixedA, fixedB) PATHS;
BENCH2(ShortMul, fx::ShortMul, shortA, shortB) PATHS;
void BM_LongMul(benchmark::State &state) {
    const auto &a = In().fixedWide, &b = In().positive;
    Comp c;
    Loop(state, [&](size_t i) {
        fx::LongMul(a[i], b[i], &c);
        benchmark::DoNotOptimize(c);
    });
}
BENCHMARK(BM_LongMul) PATHS;
BENCH1(FixRound, fx::FixRound, fixedWide) PATHS;
BENCH2(FixDiv, fx::FixDiv, fixedA, fixedWide) PATHS;
BENCH2(FracDiv, fx::FracDiv, fixedA, fixedWide) PATHS;
BENCH2(FixRatio, fx::FixRatio, shortA, shortB) PATHS;
BENCH1(LongSqrt, fx::LongSqrt, positive) PATHS;
BENCH1(FixSqrt, fx::FixSqrt, positive) PATHS;
BENCH1(FracSqrt, fx::FracSqrt, positive) PATHS;
BENCH2(LongHypot, fx::LongHypot, fixedWide, fixedA) PATHS;
BENCH2(ShortHypot, fx::ShortHypot, shortA, shortB) PATHS;
BENCH1(FracSin, fx::FracSin, angles) PATHS;
BENCH1(FracCos, fx::FracCos, angles) PATHS;
BENCH2(FixATan2, fx::FixATan2, fixedWide, fixedA) PATHS;
BENCH1(Fix2Frac, fx::Fix2Frac, fixedA) PATHS;
BENCH1(Frac2Fix, fx::Frac2Fix, fixedWide) PATHS;
BENCH1(Fix2Long, fx::Fix2Long, fixedWide) PATHS;
BENCH1(Long2Fix, fx::Long2Fix, fixedA) PATHS;
BENCH1(X2Long, fx::X2Long, doubles) PATHS;
BENCH1(X2Fix, fx::X2Fix, doubles) PATHS;
BENCH1(X2Frac, fx::X2Frac, smallDoubles) PATHS;
void BM_Num2Comp(benchmark::State &state) {
    const auto &a = In().doubles;
    Comp c;
    Loop(state, [&](size_t i) { benchmark::DoNotOptimize(fx::Num2Comp(a[i] * 1e9, &c)->lo); });
}
BENCHMARK(BM_Num2Comp) PATHS;
#define TO_DOUBLE(fn)                                                                \
    void BM_##fn(benchmark::State &state) {                                          \
        const auto &a = In().fixedWide;                                              \
        double d;                                                                    \
        Loop(state, [&](size_t i) { benchmark::DoNotOptimize(*fx::fn(a[i], &d)); }); \
    }                                                                                \
    BENCHMARK(BM_##fn) PATHS
TO_DOUBLE(Long2X);
TO_DOUBLE(Fix2X);
TO_DOUBLE(Frac2X);

/* ---- libfixmath on the same inputs --------------------------------------- */

BENCH2(fix16_mul, fix16_mul, fixedA, fixedB)->Arg(0);
BENCH2(fix16_div, fix16_div, fixedA, fixedWide)->Arg(0);
BENCH1(fix16_sqrt, fix16_sqrt, positive)->Arg(0);
BENCH1(fix16_sin, fix16_sin, angles)->Arg(0);
BENCH2(fix16_atan2, fix16_atan2, fixedWide, fixedA)->Arg(0);
BENCH1(fix16_from_dbl, fix16_from_dbl, doubles)->Arg(0);
BENCH1(fix16_to_dbl, fix16_to_dbl, fixedWide)->Arg(0);

/* Collects the mean time of every run for the comparison table. */
class TableReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "mean")
                ns[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct {
        const char *ours, *peer;
    } pairs[] = {{"BM_FixMul", "BM_fix16_mul"},     {"BM_FixDiv", "BM_fix16_div"},  {"BM_FixSqrt", "BM_fix16_sqrt"},
                 {"BM_FracSqrt", "BM_fix16_sqrt"},  {"BM_FracSin", "BM_fix16_sin"}, {"BM_FixATan2", "BM_fix16_atan2"},
                 {"BM_X2Fix", "BM_fix16_from_dbl"}, {"BM_Fix2X", "BM_fix16_to_dbl"}};
    std::printf("\n%-12s %12s %12s %18s %12s %10s\n", "routine", "32-bit ns", "16-bit ns", "peer", "peer ns",
                "peer/32");
    for (const auto &p : pairs) {
        const auto f32 = reporter.ns.find(std::string(p.ours) + "/1");
        const auto f16 = reporter.ns.find(std::string(p.ours) + "/-1");
        const auto fp = reporter.ns.find(std::string(p.peer) + "/0");
        if (f32 == reporter.ns.end() || f16 == reporter.ns.end() || fp == reporter.ns.end()) continue;
        std::printf("%-12s %12.2f %12.2f %18s %12.2f %9.2fx\n", p.ours + 3, f32->second, f16->second, p.peer + 3,
                    fp->second, fp->second / f32->second);
    }
    benchmark::Shutdown();
    return 0;
}
