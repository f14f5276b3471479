/*
 * fixm386_count: the routines of the benchmark's comparisons, each called
 * once on every input of its set (65536 calls) in a function of its own,
 * for an instruction count under callgrind that the machine's load cannot
 * move (bench/fixm386/instructions.sh prints instructions per call).  Our
 * routines run on the 32-bit path; calls as in the benchmark.
 */
#include <cstdint>

#include "fixm386.h"
#include "force_path.h"
#include "inputs.h"
#include "peer_calls.h"

namespace {

namespace fx = fixm386;
using fixm386_bench::In;
using fixm386_bench::kInputs;

volatile int32_t gWord;
volatile double gDouble;

#define CALLS1(name, sink, expr, input)                         \
    __attribute__((noinline)) void Calls_##name() {             \
        const auto &a = In().input;                             \
        for (size_t i = 0; i < kInputs; ++i) sink = expr(a[i]); \
    }
#define CALLS2(name, expr, input1, input2)                             \
    __attribute__((noinline)) void Calls_##name() {                    \
        const auto &a = In().input1;                                   \
        const auto &b = In().input2;                                   \
        for (size_t i = 0; i < kInputs; ++i) gWord = expr(a[i], b[i]); \
    }

CALLS1(FracSin_pi, gWord, fx::FracSin, anglesPi)
CALLS1(FracCos_pi, gWord, fx::FracCos, anglesPi)
CALLS1(fix16_sin_pi, gWord, fix16_sin, anglesPi)
CALLS2(FixATan2, fx::FixATan2, fixedA, fixedB)
CALLS2(fix16_atan2, fix16_atan2, fixedA, fixedB)
CALLS1(X2Long, gWord, fx::X2Long, doubles)
CALLS1(X2Fix, gWord, fx::X2Fix, doubles)
CALLS1(X2Frac, gWord, fx::X2Frac, smallDoubles)
CALLS1(fix16_from_dbl, gWord, peer_fix16_from_dbl, doubles)
CALLS1(Long2X, gDouble, fx::Long2X, anyWord)
CALLS1(Fix2X, gDouble, fx::Fix2X, anyWord)
CALLS1(Frac2X, gDouble, fx::Frac2X, anyWord)
CALLS1(fix16_to_dbl, gDouble, peer_fix16_to_dbl, anyWord)

}  // namespace

int main() {
    fx::SetModel(1);
    In();
    Calls_FracSin_pi();
    Calls_FracCos_pi();
    Calls_fix16_sin_pi();
    Calls_FixATan2();
    Calls_fix16_atan2();
    Calls_X2Long();
    Calls_X2Fix();
    Calls_X2Frac();
    Calls_fix16_from_dbl();
    Calls_Long2X();
    Calls_Fix2X();
    Calls_Frac2X();
    Calls_fix16_to_dbl();
    return 0;
}
