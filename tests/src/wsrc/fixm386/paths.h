/*
 * Test support: running a test on each processor path, named after it, and
 * a seeded source of random and boundary inputs.
 */
#ifndef WINDQ7_TESTS_FIXM386_PATHS_H
#define WINDQ7_TESTS_FIXM386_PATHS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>

#include "fixm386.h"
#include "force_path.h"
#include "nasty.h"

namespace fxt {

namespace fx = fixm386;

enum class Path { k32 = 1, k16 = -1 };

inline void PrintTo(Path p, std::ostream *os) { *os << (p == Path::k32 ? "32-bit path" : "16-bit path"); }

inline std::string PathName(const ::testing::TestParamInfo<Path> &info) {
    return info.param == Path::k32 ? "Path32" : "Path16";
}

/* A test that runs once per path with mFlag forced to it, and checks that
   the path really was the one in force when it ends. */
class OnPath : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override { fx::SetModel(static_cast<int16_t>(GetParam())); }
    void TearDown() override {
        EXPECT_EQ(fx::Model(), static_cast<int16_t>(GetParam())) << "the path changed under the test";
        fx::ResetModel();
    }
    bool Is16() const { return GetParam() == Path::k16; }
    const char *Name() const { return GetParam() == Path::k32 ? "32-bit path" : "16-bit path"; }
};

/* Runs fn on each path, with a trace that names it. */
template <typename Fn>
void OnBothPaths(Fn fn) {
    for (const int16_t flag : {int16_t{1}, int16_t{-1}}) {
        SCOPED_TRACE(flag > 0 ? "32-bit path" : "16-bit path");
        fx::SetModel(flag);
        fn(flag > 0);
    }
    fx::ResetModel();
}

/* Seeded inputs: a third uniform, a third of random bit width (small and
   mid-sized magnitudes of both signs), a third next to a nasty value. */
class Inputs {
public:
    explicit Inputs(uint64_t seed) : rng_(seed) {}
    int32_t Next() {
        const uint64_t r = rng_();
        switch (r % 3) {
        case 0: return static_cast<int32_t>(static_cast<uint32_t>(r >> 32));
        case 1: {
            const int width = static_cast<int>((r >> 8) % 33);
            const uint32_t v = width == 0 ? 0 : static_cast<uint32_t>(r >> 32) >> (32 - width);
            return static_cast<int32_t>((r >> 16) & 1 ? 0u - v : v);
        }
        default: {
            const auto &n = nasty::Values();
            const int32_t base = n[(r >> 8) % n.size()];
            const int32_t delta = static_cast<int32_t>((r >> 32) % 5) - 2;
            return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(delta));
        }
        }
    }
    uint64_t Raw() { return rng_(); }

private:
    std::mt19937_64 rng_;
};

/* Fewer random inputs under the sanitizers, which slow everything down. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr int kScale = 16;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr int kScale = 16;
#else
constexpr int kScale = 1;
#endif
#else
constexpr int kScale = 1;
#endif

}  // namespace fxt

#endif
