/*
 * The row kernels' pieces: the reference walks on small rows whose results
 * are worked out by hand, the properties of the reference start loop, the
 * random source and its jumps, the kernel tables, and the fast kernels'
 * division-free start column and Stagger's difference bits against plain
 * arithmetic.  The fast kernels as a whole are held against the references
 * in kernels_diff_test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fast_row.h"
#include "fast_stagger.h"
#include "kernels/wind_kernels.h"
#include "reference_walks.h"

namespace {

using kernels::kBlast;
using kernels::kLeft;
using kernels::kRight;
using kernels::kStagger;
using kernels::kWind;

struct WalkCase {
    const char *name;
    int16_t method, direction, planes, start;
    std::vector<uint8_t> row, expected;
};

std::string Show(const std::vector<uint8_t> &v) {
    std::string s;
    for (uint8_t b : v) s += std::to_string(b) + " ";
    return s;
}

/* The pass's name, as the diagnostics name it. */
std::string PassName(int16_t method, int16_t direction) {
    static const char *kNames[2][3] = {{"LWind", "LBlast", "LSmear"}, {"RWind", "RBlast", "RSmear"}};
    return kNames[direction][method];
}

std::vector<uint8_t> Repeat(uint8_t value, int n) { return std::vector<uint8_t>(n, value); }

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/* One walk of the reference kernels from start column `s`, without the
   start loop. */
void ReferenceWalk(int16_t method, int16_t direction, uint8_t *row, int16_t mcount, int16_t pc, int16_t s) {
    using Walk = void (*)(uint8_t *, int16_t, int16_t, int16_t);
    namespace walks = kernels::reference;
    static const Walk kWalks[2][3] = {
        {walks::WalkLWind, walks::WalkLBlast, walks::WalkLSmear},
        {walks::WalkRWind, walks::WalkRBlast, walks::WalkRSmear},
    };
    kWalks[direction][method](row, mcount, pc, s);
}

TEST(ReferenceWalk, SingleStartsGiveTheHandWorkedRows) {
    const std::vector<WalkCase> cases = {
        {"RWind fading trail", kWind, kRight, 1, 0, {200, 10, 10, 10}, {200, 105, 57, 33}},
        {"RWind to the row's end", kWind, kRight, 1, 0, {255, 0, 0, 0, 0, 0, 0, 0}, {255, 127, 63, 31, 15, 7, 3, 1}},
        {"RWind three planes",
         kWind,
         kRight,
         3,
         0,
         {255, 255, 255, 0, 0, 0, 0, 0, 0},
         {255, 255, 255, 127, 127, 127, 63, 63, 63}},
        {"RWind compares channel sums only", kWind, kRight, 3, 0, {0, 0, 90, 30, 30, 29}, {0, 0, 90, 15, 15, 59}},
        {"RBlast hard trail", kBlast, kRight, 1, 0, {200, 10, 10, 10}, {200, 200, 200, 200}},
        {"RBlast stops after ten copies", kBlast, kRight, 1, 0, Concat({255}, Repeat(0, 14)),
         Concat(Concat({255}, Repeat(255, 10)), Repeat(0, 4))},
        {"LBlast stops after ten copies", kBlast, kLeft, 1, 14, Concat(Repeat(0, 14), {255}),
         Concat(Concat(Repeat(0, 4), Repeat(255, 10)), {255})},
        {"LBlast reaches column 0", kBlast, kLeft, 1, 3, {10, 10, 10, 200}, {200, 200, 200, 200}},
        {"LWind leaves column 0", kWind, kLeft, 1, 2, {10, 10, 10, 200}, {10, 57, 105, 200}},
        {"LWind from the last column", kWind, kLeft, 1, 3, {10, 10, 10, 200}, {10, 10, 10, 200}},
        {"LWind from column 0", kWind, kLeft, 1, 0, {10, 200, 10, 10}, {10, 200, 10, 10}},
        {"LBlast from column 0", kBlast, kLeft, 1, 0, {10, 200, 10, 10}, {10, 200, 10, 10}},
        {"RWind from the last column", kWind, kRight, 1, 3, {10, 10, 10, 200}, {10, 10, 10, 200}},
        {"RBlast from the last column", kBlast, kRight, 1, 3, {10, 10, 10, 200}, {10, 10, 10, 200}},
        {"RWind tie ends the walk", kWind, kRight, 1, 0, {50, 50, 0}, {50, 50, 0}},
        {"LSmear carries the dark pixel right", kStagger, kLeft, 1, 0, {10, 200, 200, 50}, {200, 200, 50, 10}},
        {"LSmear stops at a darker pixel", kStagger, kLeft, 1, 0, {10, 200, 5, 200}, {200, 10, 5, 200}},
        {"RSmear carries the dark pixel left", kStagger, kRight, 1, 3, {50, 200, 200, 10}, {10, 50, 200, 200}},
        {"RSmear stops at a darker pixel", kStagger, kRight, 1, 3, {200, 5, 200, 10}, {200, 5, 10, 200}},
        {"LSmear swaps ties of different colour",
         kStagger,
         kLeft,
         3,
         0,
         {0, 0, 30, 10, 10, 10},
         {10, 10, 10, 0, 0, 30}},
        {"LSmear from the last column", kStagger, kLeft, 1, 3, {10, 200, 200, 50}, {10, 200, 200, 50}},
        {"RSmear from column 0", kStagger, kRight, 1, 0, {50, 200, 200, 10}, {50, 200, 200, 10}},
    };
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> row = c.row;
        int16_t mcount = static_cast<int16_t>(row.size() / c.planes);
        ReferenceWalk(c.method, c.direction, row.data(), mcount, c.planes, c.start);
        EXPECT_EQ(Show(row), Show(c.expected));
    }
}

TEST(ReferenceWalk, EachStartSeesTheRowAsTheEarlierOnesLeftIt) {
    std::vector<uint8_t> row = Concat({255}, Repeat(0, 14));
    ReferenceWalk(kBlast, kRight, row.data(), 15, 1, 0);
    ReferenceWalk(kBlast, kRight, row.data(), 15, 1, 10);
    EXPECT_EQ(Show(row), Show(Repeat(255, 15)));
}

TEST(RandomSource, StartsAtOneWithTheKnownSequence) {
    uint32_t state = 1;
    const int16_t expected[] = {41, 18467, 6334, 26500, 19169, 15724};
    for (int16_t e : expected) EXPECT_EQ(kernels::NextRandom(state), e);
}

/* SkipRandom against stepping one draw at a time: every count up to 70000
   from a few states, and counts of millions. */
TEST(RandomSource, SkipRandomEqualsStepping) {
    for (uint32_t start : {0u, 1u, 12345u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        uint32_t stepped = start;
        for (uint64_t n = 0; n <= 70000; ++n) {
            ASSERT_EQ(kernels::SkipRandom(start, n), stepped) << "SkipRandom(" << start << ", " << n << ")";
            kernels::NextRandom(stepped);
        }
        const uint64_t far = 4096 * 4096 + 5;
        for (uint64_t n = 70001; n < far; ++n) kernels::NextRandom(stepped);
        EXPECT_EQ(kernels::SkipRandom(start, far), stepped) << "SkipRandom(" << start << ", " << far << ")";
    }
}

/* The generator's period is 2^32 (the increment is odd, the multiplier is
   1 mod 4), so a jump of 2^32 draws, or a multiple, comes back, and only
   the count modulo 2^32 matters. */
TEST(RandomSource, SkipRandomCountsModuloThePeriod) {
    EXPECT_EQ(kernels::SkipRandom(77u, UINT64_C(1) << 32), 77u);
    EXPECT_EQ(kernels::SkipRandom(77u, UINT64_C(5) << 32), 77u);
    EXPECT_EQ(kernels::SkipRandom(77u, (UINT64_C(1) << 32) + 3), kernels::SkipRandom(77u, 3));
    EXPECT_EQ(kernels::SkipRandom(0xDEADBEEFu, (UINT64_C(1) << 33) + 1000), kernels::SkipRandom(0xDEADBEEFu, 1000));
}

// Every row of mcount columns draws exactly mcount values, whatever its
// pixels, and none when mcount <= 0.
TEST(ReferenceKernel, DrawsOneValuePerColumn) {
    for (int16_t method = 0; method < 3; ++method) {
        for (int16_t direction = 0; direction < 2; ++direction) {
            for (int16_t mcount : {-5, 0, 1, 2, 17, 300}) {
                std::vector<uint8_t> row(std::max<int>(mcount, 1) * 3);
                for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37);
                uint32_t state = 12345;
                kernels::ReferenceKernel(method, direction)(row.data(), mcount, 3, state);
                EXPECT_EQ(state, kernels::SkipRandom(12345, mcount > 0 ? mcount : 0))
                    << "Reference" << PassName(method, direction) << " width " << mcount;
            }
        }
    }
}

TEST(ReferenceKernel, RowsThatCannotChangeStayAsTheyAre) {
    for (int16_t method = 0; method < 3; ++method) {
        for (int16_t direction = 0; direction < 2; ++direction) {
            SCOPED_TRACE("Reference" + PassName(method, direction));
            // One pixel: no walk makes a step.
            std::vector<uint8_t> single = {99, 7, 200};
            uint32_t state = 1;
            kernels::ReferenceKernel(method, direction)(single.data(), 1, 3, state);
            EXPECT_EQ(Show(single), "99 7 200 ");
            // Identical pixels: nothing visible changes, even when every
            // Stagger start walks to the end of the row.
            std::vector<uint8_t> flat = Repeat(128, 64 * 4);
            kernels::ReferenceKernel(method, direction)(flat.data(), 64, 4, state);
            EXPECT_EQ(flat, Repeat(128, 64 * 4));
        }
    }
}

TEST(ReferenceKernel, WindAndBlastChangeNothingWhenAllChannelSumsAreEqual) {
    // Different colours with one channel sum: Wind and Blast never change
    // a pixel whose sum is not smaller than its neighbour's.
    std::vector<uint8_t> row;
    for (int i = 0; i < 50; ++i) {
        uint8_t a = static_cast<uint8_t>(i * 5), b = static_cast<uint8_t>(250 - i * 5);
        row.insert(row.end(), {a, b, 5});
    }
    for (int16_t method : {kWind, kBlast}) {
        for (int16_t direction : {kLeft, kRight}) {
            std::vector<uint8_t> copy = row;
            uint32_t state = 777;
            kernels::ReferenceKernel(method, direction)(copy.data(), 50, 3, state);
            EXPECT_EQ(copy, row) << "Reference" << PassName(method, direction);
        }
    }
}

TEST(ReferenceKernel, StaggerOnlyReordersWholePixels) {
    uint32_t seed = 99;
    for (int16_t direction : {kLeft, kRight}) {
        for (int16_t pc : {1, 2, 3, 4, 7}) {
            std::vector<uint8_t> row(200 * pc);
            for (auto &b : row) b = static_cast<uint8_t>(kernels::NextRandom(seed) & 0x3F);
            std::vector<std::vector<uint8_t>> before, after;
            for (int x = 0; x < 200; ++x) before.emplace_back(row.begin() + x * pc, row.begin() + (x + 1) * pc);
            uint32_t state = seed;
            kernels::ReferenceKernel(kStagger, direction)(row.data(), 200, pc, state);
            for (int x = 0; x < 200; ++x) after.emplace_back(row.begin() + x * pc, row.begin() + (x + 1) * pc);
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(before, after) << "Reference" << PassName(kStagger, direction) << " planes " << pc;
        }
    }
}

/* Both tables name a kernel exactly for the six passes the parameters
   dialog offers, the reference table the reference kernel of the pass (the
   fast table's entries are checked pass by pass against these in
   kernels_diff_test). */
TEST(KernelTables, AKernelForEachOfferedPassAndNoOther) {
    const kernels::RowKernel kReferences[2][3] = {
        {kernels::ReferenceLWind, kernels::ReferenceLBlast, kernels::ReferenceLSmear},
        {kernels::ReferenceRWind, kernels::ReferenceRBlast, kernels::ReferenceRSmear},
    };
    for (int16_t method = -1; method <= 3; ++method)
        for (int16_t direction = -1; direction <= 2; ++direction) {
            const bool offered = method >= 0 && method <= 2 && direction >= 0 && direction <= 1;
            const kernels::RowKernel reference = kernels::ReferenceKernel(method, direction);
            const kernels::RowKernel fast = kernels::FastKernel(method, direction);
            SCOPED_TRACE("method " + std::to_string(method) + " direction " + std::to_string(direction));
            if (!offered) {
                EXPECT_EQ(reference, nullptr) << "ReferenceKernel";
                EXPECT_EQ(fast, nullptr) << "FastKernel";
                continue;
            }
            EXPECT_EQ(reference, kReferences[direction][method]) << "ReferenceKernel";
            ASSERT_NE(fast, nullptr) << "FastKernel";
            EXPECT_NE(fast, reference) << "FastKernel";
        }
}

/* The fast kernels' start column without a division against the remainder
   operator: every divisor with the residues at its edges, and every
   numerator for a spread of divisors. */
TEST(StartColumns, MatchRemainderForAllDivisors) {
    for (uint32_t d = 1; d <= 32767; ++d) {
        const kernels::fast::StartColumns columns(static_cast<int16_t>(d));
        for (uint32_t r : {0u, 1u, d - 1, d, d + 1, 2 * d - 1, 2 * d, 32767u - 32767u % d, 32766u, 32767u}) {
            if (r > 32767u) continue;
            ASSERT_EQ(static_cast<uint32_t>(columns(r)), r % d) << "StartColumns: " << r << " mod " << d;
        }
    }
    for (uint32_t d : {1u, 2u, 3u, 7u, 641u, 1000u, 4093u, 16384u, 21845u, 32749u, 32766u, 32767u}) {
        const kernels::fast::StartColumns columns(static_cast<int16_t>(d));
        for (uint32_t r = 0; r <= 32767u; ++r)
            ASSERT_EQ(static_cast<uint32_t>(columns(r)), r % d) << "StartColumns: " << r << " mod " << d;
    }
}

#if defined(__SSE2__)
/* Stagger's sixteen difference bits at once against comparing the pixels
   one pair at a time: random bytes, bytes of two values, and runs of one
   repeated pixel, for one to four planes.  A bit set where the pixels are
   the same would only cost time, so the kernels' differential tests cannot
   see it; this one can. */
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
        ASSERT_EQ(kernels::fast::SixteenDifferences<PC>(pixels), want)
            << "SixteenDifferences<" << PC << ">, case " << i;
    }
}

TEST(SixteenDifferences, MatchPairByPairComparison) {
    CheckSixteenDifferences<1>();
    CheckSixteenDifferences<2>();
    CheckSixteenDifferences<3>();
    CheckSixteenDifferences<4>();
}
#endif

}  // namespace
