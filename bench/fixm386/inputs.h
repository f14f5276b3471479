/*
 * The benchmark's inputs: one seeded set per kind, shared by both
 * libraries, by the timed benchmark and by the instruction count.
 */
#ifndef WINDQ7_BENCH_FIXM386_INPUTS_H
#define WINDQ7_BENCH_FIXM386_INPUTS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace fixm386_bench {

constexpr size_t kInputs = 65536;  // a power of two; the largest set (doubles) fits the L2 cache
constexpr size_t kMask = kInputs - 1;

/* One seeded set of inputs per kind, shared by both libraries. */
struct Inputs {
    std::vector<int32_t> fixedA, fixedB;  // Fixed in +-256.0, products in range
    std::vector<int32_t> fixedWide;  // nonzero Fixed in +-2048.0 (divisors, hypotenuses)
    std::vector<int32_t> anyWord;  // any 32-bit value (conversions to double)
    std::vector<int32_t> positive;  // non-negative Fixed (roots)
    std::vector<int32_t> anglesPi;  // Fixed angles in -pi..pi
    std::vector<int32_t> anglesWide;  // any Fixed angle
    std::vector<int16_t> shortA, shortB;
    std::vector<double> doubles;  // in +-1000.0
    std::vector<double> wideDoubles;  // in +-30000.0, about the Fixed range
    std::vector<double> smallDoubles;  // in +-1.83, inside the Fract range
    std::vector<double> positiveDoubles;  // in 0..1000.0
    Inputs() {
        std::mt19937_64 rng(2024);
        auto any = [&] { return static_cast<int32_t>(static_cast<uint32_t>(rng())); };
        auto uniform = [&](double limit) { return std::uniform_real_distribution<double>(-limit, limit)(rng); };
        for (size_t i = 0; i < kInputs; ++i) {
            fixedA.push_back(any() >> 7);
            fixedB.push_back(any() >> 7);
            int32_t w = any() >> 4;
            fixedWide.push_back(w == 0 ? 1 : w);
            anyWord.push_back(any());
            positive.push_back(static_cast<int32_t>(static_cast<uint32_t>(rng()) >> 1));
            anglesPi.push_back(static_cast<int32_t>(std::uniform_int_distribution<int32_t>(-205887, 205887)(rng)));
            anglesWide.push_back(any());
            shortA.push_back(static_cast<int16_t>(rng()));
            shortB.push_back(static_cast<int16_t>(rng()));
            doubles.push_back(uniform(1000.0));
            wideDoubles.push_back(uniform(30000.0));
            smallDoubles.push_back(uniform(1.83));
            positiveDoubles.push_back(std::abs(doubles.back()));
        }
    }
};
inline const Inputs &In() {
    static const Inputs in;
    return in;
}

}  // namespace fixm386_bench

#endif
