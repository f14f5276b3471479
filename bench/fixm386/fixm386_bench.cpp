/*
 * Every exported routine of the fixed-point library on both processor
 * paths, beside libfixmath's nearest routines on the same inputs, call
 * against call: the benchmark is linked without link-time optimisation, so
 * each of our routines is a call into libfixm386.a through its normal
 * entry (the one-line path choice included), each of libfixmath's a call
 * into its static library, and its header's inline conversions are calls
 * to out-of-line copies (peer_calls.c).
 *
 * Inputs come in a common range (angles in -pi..pi, doubles of moderate
 * size, Fixed values within +-256.0) and a wide one (any Fixed angle,
 * doubles over the whole Fixed range, any 32-bit value).  Each set holds
 * 2^16 distinct values, so that libfixmath's result caches for sine and
 * arc tangent (4096 entries each) answer only the rare repeated argument,
 * as they would for a caller's varied arguments.
 *
 * After the runs a table gives the best processor time of every pair over the
 * repetitions and the ratio libfixmath time / our 32-bit path time (above
 * 1 means ours is faster), beside the ratio each one is meant to reach.
 * Run it with repetitions interleaved at random, so that a change in the
 * machine's load falls on both sides of a pair:
 *
 *   fixm386_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
 */
#include <benchmark/benchmark.h>

#include "peer_calls.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixm386.h"
#include "force_path.h"
#include "inputs.h"

namespace {

namespace fx = fixm386;
using fixm386_bench::In;
using fixm386_bench::kMask;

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
#define PEER ->Arg(0)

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
BENCH1(FracSin_pi, fx::FracSin, anglesPi) PATHS;
BENCH1(FracCos_pi, fx::FracCos, anglesPi) PATHS;
BENCH1(FracSin_wide, fx::FracSin, anglesWide) PATHS;
BENCH1(FracCos_wide, fx::FracCos, anglesWide) PATHS;
BENCH2(FixATan2, fx::FixATan2, fixedA, fixedB) PATHS;
BENCH2(FixATan2_wide, fx::FixATan2, fixedWide, fixedA) PATHS;
BENCH1(Fix2Frac, fx::Fix2Frac, fixedA) PATHS;
BENCH1(Frac2Fix, fx::Frac2Fix, fixedWide) PATHS;
BENCH1(Fix2Long, fx::Fix2Long, fixedWide) PATHS;
BENCH1(Long2Fix, fx::Long2Fix, fixedA) PATHS;
BENCH1(X2Long, fx::X2Long, doubles) PATHS;
BENCH1(X2Fix, fx::X2Fix, doubles) PATHS;
BENCH1(X2Fix_wide, fx::X2Fix, wideDoubles) PATHS;
BENCH1(X2Fix_positive, fx::X2Fix, positiveDoubles) PATHS;
BENCH1(X2Frac, fx::X2Frac, smallDoubles) PATHS;
void BM_Num2Comp(benchmark::State &state) {
    const auto &a = In().doubles;
    Comp c;
    Loop(state, [&](size_t i) { benchmark::DoNotOptimize(fx::Num2Comp(a[i] * 1e9, &c)->lo); });
}
BENCHMARK(BM_Num2Comp) PATHS;
#define TO_DOUBLE(fn)                                                                \
    void BM_##fn(benchmark::State &state) {                                          \
        const auto &a = In().anyWord;                                                \
        double d;                                                                    \
        Loop(state, [&](size_t i) { benchmark::DoNotOptimize(*fx::fn(a[i], &d)); }); \
    }                                                                                \
    BENCHMARK(BM_##fn) PATHS
TO_DOUBLE(Long2X);
TO_DOUBLE(Fix2X);
TO_DOUBLE(Frac2X);

/* ---- libfixmath on the same inputs --------------------------------------- */

BENCH2(fix16_mul, fix16_mul, fixedA, fixedB) PEER;
BENCH2(fix16_div, fix16_div, fixedA, fixedWide) PEER;
BENCH1(fix16_sqrt, fix16_sqrt, positive) PEER;
BENCH1(fix16_sin_pi, fix16_sin, anglesPi) PEER;
BENCH1(fix16_sin_wide, fix16_sin, anglesWide) PEER;
/* The first 4096 angles over and over: libfixmath's sine cache then
   answers most calls from its table. */
void BM_fix16_sin_repeated(benchmark::State &state) {
    const auto &a = In().anglesPi;
    Loop(state, [&](size_t i) { benchmark::DoNotOptimize(fix16_sin(a[i & 4095])); });
}
BENCHMARK(BM_fix16_sin_repeated) PEER;
BENCH2(fix16_atan2, fix16_atan2, fixedA, fixedB) PEER;
BENCH2(fix16_atan2_wide, fix16_atan2, fixedWide, fixedA) PEER;
BENCH1(fix16_from_dbl, peer_fix16_from_dbl, doubles) PEER;
BENCH1(fix16_from_dbl_wide, peer_fix16_from_dbl, wideDoubles) PEER;
BENCH1(fix16_from_dbl_small, peer_fix16_from_dbl, smallDoubles) PEER;
BENCH1(fix16_from_dbl_positive, peer_fix16_from_dbl, positiveDoubles) PEER;
BENCH1(fix16_to_dbl, peer_fix16_to_dbl, anyWord) PEER;

/* Keeps the best processor time of every run over the repetitions, for
   the table. */
class TableReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            const std::string key = r.run_name.function_name + "/" + r.run_name.args;
            // The time on the processor: a shared machine takes the processor away
            // between runs.
            const double t = r.GetAdjustedCPUTime();
            const auto it = ns.find(key);
            if (it == ns.end() || t < it->second) ns[key] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

/* Each comparison: our routine, libfixmath's, the inputs both ran on and
   the ratio (libfixmath time / ours) that ours is meant to reach, 0 where
   none is set. */
struct Pair {
    const char *ours, *peer, *inputs;
    double goal;
};
constexpr Pair kPairs[] = {
    {"FixMul", "fix16_mul", "Fixed in +-256", 0},
    {"FixDiv", "fix16_div", "+-256 / +-2048", 0},
    {"FixSqrt", "fix16_sqrt", "Fixed >= 0", 0},
    {"FracSqrt", "fix16_sqrt", "Fixed >= 0", 0},
    {"FracSin_pi", "fix16_sin_pi", "angles -pi..pi", 1.5},
    {"FracCos_pi", "fix16_sin_pi", "angles -pi..pi", 1.5},
    {"FracSin_pi", "fix16_sin_repeated", "4096 angles repeated", 0},
    {"FracSin_wide", "fix16_sin_wide", "any Fixed angle", 0},
    {"FracCos_wide", "fix16_sin_wide", "any Fixed angle", 0},
    {"FixATan2", "fix16_atan2", "points in +-256", 1.0},
    {"FixATan2_wide", "fix16_atan2_wide", "+-2048, +-256", 1.0},
    {"X2Long", "fix16_from_dbl", "doubles +-1000", 0.5},
    {"X2Fix", "fix16_from_dbl", "doubles +-1000", 0.5},
    {"X2Fix_wide", "fix16_from_dbl_wide", "doubles +-30000", 0.5},
    {"X2Fix_positive", "fix16_from_dbl_positive", "doubles 0..1000", 0.5},
    {"X2Frac", "fix16_from_dbl_small", "doubles +-1.83", 0.5},
    {"Long2X", "fix16_to_dbl", "any 32-bit", 0.5},
    {"Fix2X", "fix16_to_dbl", "any 32-bit", 0.5},
    {"Frac2X", "fix16_to_dbl", "any 32-bit", 0.5},
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nCall against call, best processor time of the repetitions (ns per call): our routine through\n"
        "its entry in libfixm386.a, libfixmath's through its static library (its inline header\n"
        "conversions as out-of-line calls). ratio = libfixmath ns / our 32-bit ns; goal = the ratio ours is to "
        "reach.\n\n");
    std::printf("%-14s %10s %10s  %-24s %10s %8s %6s  %s\n", "routine", "32-bit ns", "16-bit ns", "libfixmath",
                "its ns", "ratio", "goal", "inputs");
    for (const Pair &p : kPairs) {
        const auto f32 = reporter.ns.find(std::string("BM_") + p.ours + "/1");
        const auto f16 = reporter.ns.find(std::string("BM_") + p.ours + "/-1");
        const auto fp = reporter.ns.find(std::string("BM_") + p.peer + "/0");
        if (f32 == reporter.ns.end() || fp == reporter.ns.end()) continue;
        const double ratio = fp->second / f32->second;
        char goal[16] = "";
        if (p.goal > 0) std::snprintf(goal, sizeof goal, "%.1fx%s", p.goal, ratio >= p.goal ? "" : "!");
        std::printf("%-14s %10.2f %10.2f  %-24s %10.2f %7.2fx %6s  %s\n", p.ours, f32->second,
                    f16 == reporter.ns.end() ? 0.0 : f16->second, p.peer, fp->second, ratio, goal, p.inputs);
    }
    benchmark::Shutdown();
    return 0;
}
