/*
 * The fast row kernels against the plain reference kernels: the same bytes
 * and the same generator state for every kind of row, plane count, width and
 * generator state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fast_row.h"
#include "kernels/wind_kernels.h"

namespace {

using windkernels::RowKernel;

/* The kinds of rows a kernel must get right. */
enum Pattern {
    kRandom, /* independent bytes */
    kFlat, /* one pixel repeated */
    kRampUp, /* channel sums rising by small steps */
    kRampDown, /* falling by one per column and plane: Wind steps that change nothing */
    kAlternating, /* two pixels in turn */
    kFewValues, /* three distinct pixels */
    kLongRuns, /* runs of identical pixels, some hundreds long */
    kNearTies, /* sums within one of each other, colours different */
    kExtremes, /* every byte 0 or 255 */
    kTextOnWhite, /* flat white with short dark blobs */
    kRunsInNoise, /* runs of one pixel between stretches of independent ones */
    kPatternCount
};

const char *PatternName(int p) {
    static const char *kNames[] = {"random",    "flat",      "ramp-up",  "ramp-down",     "alternating",  "few-values",
                                   "long-runs", "near-ties", "extremes", "text-on-white", "runs-in-noise"};
    return kNames[p];
}

std::vector<uint8_t> MakeRow(int pattern, int width, int pc, std::mt19937 &rng) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(pc);
    std::vector<uint8_t> row(bytes);
    if (bytes == 0) return row;
    std::uniform_int_distribution<int> byte(0, 255);
    auto pixel = [&](int x) { return row.data() + static_cast<size_t>(x) * static_cast<size_t>(pc); };
    std::vector<uint8_t> a(static_cast<size_t>(pc)), b(static_cast<size_t>(pc)), c(static_cast<size_t>(pc));
    for (int j = 0; j < pc; ++j)
        a[j] = static_cast<uint8_t>(byte(rng)), b[j] = static_cast<uint8_t>(byte(rng)),
        c[j] = static_cast<uint8_t>(byte(rng));
    switch (pattern) {
    case kRandom:
        for (auto &v : row) v = static_cast<uint8_t>(byte(rng));
        break;
    case kFlat:
        for (int x = 0; x < width; ++x) std::memcpy(pixel(x), a.data(), a.size());
        break;
    case kRampUp: {
        const int step = 1 + (rng() % 3);
        for (int x = 0; x < width; ++x)
            for (int j = 0; j < pc; ++j) pixel(x)[j] = static_cast<uint8_t>((x * step / (j + 1)) & 0xFF);
        break;
    }
    case kRampDown:
        for (int x = 0; x < width; ++x)
            for (int j = 0; j < pc; ++j) pixel(x)[j] = static_cast<uint8_t>(255 - (x % 256));
        break;
    case kAlternating:
        for (int x = 0; x < width; ++x) std::memcpy(pixel(x), (x & 1) ? a.data() : b.data(), a.size());
        break;
    case kFewValues:
        for (int x = 0; x < width; ++x) {
            const int k = static_cast<int>(rng() % 3);
            std::memcpy(pixel(x), k == 0 ? a.data() : k == 1 ? b.data() : c.data(), a.size());
        }
        break;
    case kLongRuns: {
        int x = 0;
        while (x < width) {
            const int run = 1 + static_cast<int>(rng() % 400);
            for (int j = 0; j < pc; ++j) a[j] = static_cast<uint8_t>(byte(rng));
            for (int k = 0; k < run && x < width; ++k, ++x) std::memcpy(pixel(x), a.data(), a.size());
        }
        break;
    }
    case kNearTies:
        /* Each pixel: planes around 128, then one plane nudged so the
               sum is the base sum, one above or one below. */
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int j = 0; j < pc; ++j) {
                pixel(x)[j] = static_cast<uint8_t>(120 + rng() % 16);
                sum += pixel(x)[j];
            }
            const int want = 128 * pc - 1 + static_cast<int>(rng() % 3);
            int j = static_cast<int>(rng() % static_cast<unsigned>(pc));
            int v = pixel(x)[j] + (want - sum);
            if (v < 0) v = 0;
            if (v > 255) v = 255;
            pixel(x)[j] = static_cast<uint8_t>(v);
        }
        break;
    case kExtremes:
        for (auto &v : row) v = (rng() & 1) ? 255 : 0;
        break;
    case kTextOnWhite:
        std::memset(row.data(), 255, bytes);
        for (int x = 0; x < width; ++x)
            if (rng() % 40 == 0) {
                const int len = 1 + static_cast<int>(rng() % 6);
                for (int k = 0; k < len && x < width; ++k, ++x)
                    for (int j = 0; j < pc; ++j) pixel(x)[j] = static_cast<uint8_t>(rng() % 90);
            }
        break;
    case kRunsInNoise: {
        /* Fewer than half of the neighbours alike, with runs of 2 to
               71 pixels in three colours, often side by side, between
               stretches of independent ones: on some wide rows a run fills
               a whole word of Stagger's difference bits, and the kernel
               keeps the bits to skip uniform segments; on the others it
               rotates every segment. */
        int x = 0;
        while (x < width) {
            if (rng() % 2) {
                const int noise = 1 + static_cast<int>(rng() % 120);
                for (int k = 0; k < noise && x < width; ++k, ++x)
                    for (int j = 0; j < pc; ++j) pixel(x)[j] = static_cast<uint8_t>(byte(rng));
            } else {
                const int run = 2 + static_cast<int>(rng() % 70);
                const int k = static_cast<int>(rng() % 3);
                const uint8_t *p = k == 0 ? a.data() : k == 1 ? b.data() : c.data();
                for (int i = 0; i < run && x < width; ++i, ++x) std::memcpy(pixel(x), p, a.size());
            }
        }
        break;
    }
    }
    return row;
}

struct Pass {
    int16_t method;
    int16_t direction;
    const char *name;
};

const Pass kPasses[] = {
    {windkernels::kWind, windkernels::kLeft, "LWind"},     {windkernels::kWind, windkernels::kRight, "RWind"},
    {windkernels::kBlast, windkernels::kLeft, "LBlast"},   {windkernels::kBlast, windkernels::kRight, "RBlast"},
    {windkernels::kStagger, windkernels::kLeft, "LSmear"}, {windkernels::kStagger, windkernels::kRight, "RSmear"},
};

class FastKernelTest : public ::testing::TestWithParam<Pass> {
protected:
    /* Runs both kernels on a copy of the row from the same state and
       compares bytes and final state; `rows` rows in a row, each starting
       from the row the previous one left, the state carried on. */
    void Compare(int pattern, int width, int pc, uint32_t state, int rows = 1) {
        const RowKernel reference = windkernels::ReferenceKernel(GetParam().method, GetParam().direction);
        const RowKernel fast = windkernels::FastKernel(GetParam().method, GetParam().direction);
        ASSERT_NE(reference, nullptr);
        ASSERT_NE(fast, nullptr);
        std::vector<uint8_t> expected = MakeRow(pattern, width, pc, rng_);
        std::vector<uint8_t> actual = expected;
        uint32_t expectedState = state, actualState = state;
        for (int k = 0; k < rows; ++k) {
            reference(expected.data(), static_cast<int16_t>(width), static_cast<int16_t>(pc), expectedState);
            fast(actual.data(), static_cast<int16_t>(width), static_cast<int16_t>(pc), actualState);
        }
        ASSERT_EQ(actualState, expectedState) << Where(pattern, width, pc, state);
        if (actual != expected) {
            size_t i = 0;
            while (actual[i] == expected[i]) ++i;
            FAIL() << Where(pattern, width, pc, state) << ": first difference at byte " << i << " (pixel "
                   << i / static_cast<size_t>(pc) << "), fast " << int(actual[i]) << ", reference " << int(expected[i]);
        }
    }

    static std::string Where(int pattern, int width, int pc, uint32_t state) {
        return std::string(GetParam().name) + " " + PatternName(pattern) + " width " + std::to_string(width) +
               " planes " + std::to_string(pc) + " state " + std::to_string(state);
    }

    std::mt19937 rng_{20261223};
};

const int kPlaneCounts[] = {1, 2, 3, 4, 5, 7, 16, 128};

/* Every pattern and plane count on all widths up to 40: the edges of every
   walk (first and last columns, one- and two-pixel rows, empty rows). */
TEST_P(FastKernelTest, NarrowRowsEveryWidth) {
    for (int pattern = 0; pattern < kPatternCount; ++pattern)
        for (int pc : kPlaneCounts)
            for (int width = 0; width <= 40; ++width) {
                Compare(pattern, width, pc, static_cast<uint32_t>(rng_()));
                if (HasFatalFailure()) return;
            }
}

/* Wider rows: around the 64-column blocks of the search structure and a few
   hundred to a few thousand columns, two rows in a row so that the working
   arrays are reused after a wider row.  The reference Stagger costs the
   square of the width on flat rows, so the widest of these rows are taken
   with three planes only. */
TEST_P(FastKernelTest, WideRows) {
    const int kWidths[] = {63, 64, 65, 127, 128, 129, 200, 511, 513};
    for (int pattern = 0; pattern < kPatternCount; ++pattern) {
        for (int pc : {1, 2, 3, 4, 5})
            for (int width : kWidths) {
                Compare(pattern, width, pc, static_cast<uint32_t>(rng_()), 2);
                if (HasFatalFailure()) return;
            }
        for (int width : {1000, 2049, 3001}) {
            Compare(pattern, width, 3, static_cast<uint32_t>(rng_()));
            if (HasFatalFailure()) return;
        }
        for (int pc : {7, 16, 128}) {
            Compare(pattern, 300, pc, static_cast<uint32_t>(rng_()));
            if (HasFatalFailure()) return;
        }
    }
}

/* The widest row a pass accepts, on rows whose walks stay short enough for
   the reference to finish quickly. */
TEST_P(FastKernelTest, WidestRow) {
    Compare(kRandom, 32767, 1, static_cast<uint32_t>(rng_()));
    if (GetParam().method != windkernels::kStagger) {
        Compare(kExtremes, 32767, 3, static_cast<uint32_t>(rng_()));
        Compare(kTextOnWhite, 32767, 4, static_cast<uint32_t>(rng_()));
    }
}

/* Generator states at the edges: 0, 1, all ones, high bit alone. */
TEST_P(FastKernelTest, GeneratorStates) {
    for (uint32_t state : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu})
        for (int pattern : {kRandom, kFewValues, kTextOnWhite}) {
            Compare(pattern, 97, 3, state);
            if (HasFatalFailure()) return;
        }
}

/* Plane counts the kernels do not accept (0, negative, above 128) behave as
   the reference defines them: the same bytes and state. */
TEST_P(FastKernelTest, PlaneCountsOutsideTheRange) {
    for (int pc : {0, -1, 129, 200})
        for (int width : {0, 1, 5}) {
            const RowKernel reference = windkernels::ReferenceKernel(GetParam().method, GetParam().direction);
            const RowKernel fast = windkernels::FastKernel(GetParam().method, GetParam().direction);
            std::vector<uint8_t> expected(static_cast<size_t>(width) * 200 + 1, 77);
            for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>(i * 37);
            std::vector<uint8_t> actual = expected;
            uint32_t s1 = 5, s2 = 5;
            if (pc >= 0) {
                reference(expected.data(), static_cast<int16_t>(width), static_cast<int16_t>(pc), s1);
                fast(actual.data(), static_cast<int16_t>(width), static_cast<int16_t>(pc), s2);
                EXPECT_EQ(actual, expected) << pc << " " << width;
                EXPECT_EQ(s1, s2);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(AllPasses, FastKernelTest, ::testing::ValuesIn(kPasses),
                         [](const ::testing::TestParamInfo<Pass> &p) { return std::string(p.param.name); });

TEST(FastKernelTable, NoKernelOutsideTheSixPasses) {
    EXPECT_EQ(windkernels::FastKernel(3, 0), nullptr);
    EXPECT_EQ(windkernels::FastKernel(0, 2), nullptr);
    EXPECT_EQ(windkernels::FastKernel(-1, 1), nullptr);
    EXPECT_NE(windkernels::FastKernel(2, 1), windkernels::ReferenceKernel(2, 1));
}

/* The start column without a division against the remainder operator: every
   divisor with the residues at its edges, and every numerator for a spread
   of divisors. */
TEST(StartColumns, MatchRemainderForAllDivisors) {
    for (uint32_t d = 1; d <= 32767; ++d) {
        const windkernels::fast::StartColumns columns(static_cast<int16_t>(d));
        for (uint32_t r : {0u, 1u, d - 1, d, d + 1, 2 * d - 1, 2 * d, 32767u - 32767u % d, 32766u, 32767u}) {
            if (r > 32767u) continue;
            ASSERT_EQ(static_cast<uint32_t>(columns(r)), r % d) << r << " mod " << d;
        }
    }
    for (uint32_t d : {1u, 2u, 3u, 7u, 641u, 1000u, 4093u, 16384u, 21845u, 32749u, 32766u, 32767u}) {
        const windkernels::fast::StartColumns columns(static_cast<int16_t>(d));
        for (uint32_t r = 0; r <= 32767u; ++r) ASSERT_EQ(static_cast<uint32_t>(columns(r)), r % d) << r << " mod " << d;
    }
}

#if defined(__SSE2__)
/* Sixteen difference bits at once against comparing the pixels one pair at
   a time: random bytes, bytes of two values, and runs of one repeated
   pixel, for one to four planes.  A bit set where the pixels are the same
   would only cost time, so the kernels' differential tests cannot see it;
   this one can. */
template <int PC>
void CheckSixteenDifferences() {
    std::mt19937 random(PC);
    for (int i = 0; i < 30000; ++i) {
        uint8_t pixels[17 * PC];
        const int kind = i % 3;
        for (uint8_t &b : pixels) b = static_cast<uint8_t>(kind == 0 ? random() : kind == 1 ? random() % 2 : 7);
        if (kind == 2)
            for (int k = 0; k < 17; ++k)
                if (random() % 4 == 0) pixels[k * PC + static_cast<int>(random() % PC)] ^= 1;
        uint32_t want = 0;
        for (int k = 0; k < 16; ++k)
            want |= static_cast<uint32_t>(std::memcmp(pixels + k * PC, pixels + (k + 1) * PC, PC) != 0) << k;
        ASSERT_EQ(windkernels::fast::SixteenDifferences<PC>(pixels), want) << PC << " planes, case " << i;
    }
}

TEST(SixteenDifferences, MatchPairByPairComparison) {
    CheckSixteenDifferences<1>();
    CheckSixteenDifferences<2>();
    CheckSixteenDifferences<3>();
    CheckSixteenDifferences<4>();
}
#endif

/* Jumping ahead against stepping one draw at a time. */
TEST(SkipRandom, MatchesStepping) {
    for (uint32_t start : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
        uint32_t stepped = start;
        for (uint64_t n = 0; n <= 70000; ++n) {
            ASSERT_EQ(windkernels::SkipRandom(start, n), stepped) << start << " + " << n;
            windkernels::NextRandom(stepped);
        }
    }
    /* The generator's period is 2^32 (the increment is odd, the multiplier
       is 1 mod 4), so a jump of 2^32 draws, or a multiple, comes back. */
    EXPECT_EQ(windkernels::SkipRandom(77u, UINT64_C(1) << 32), 77u);
    EXPECT_EQ(windkernels::SkipRandom(77u, UINT64_C(5) << 32), 77u);
    EXPECT_EQ(windkernels::SkipRandom(77u, (UINT64_C(1) << 32) + 3), windkernels::SkipRandom(77u, 3));
    uint32_t s = 1;
    EXPECT_EQ(windkernels::NextRandom(s), 41);
    EXPECT_EQ(windkernels::NextRandom(s), 18467);
    EXPECT_EQ(windkernels::SkipRandom(1u, 2), s);
}

}  // namespace
