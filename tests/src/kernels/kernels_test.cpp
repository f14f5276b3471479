// The reference kernels of the six passes: single walks on small rows whose
// results are worked out by hand, and the properties of the start loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels/wind_kernels.h"

namespace {

using windkernels::kBlast;
using windkernels::kLeft;
using windkernels::kRight;
using windkernels::kStagger;
using windkernels::kWind;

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

std::vector<uint8_t> Repeat(uint8_t value, int n) { return std::vector<uint8_t>(n, value); }

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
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
        windkernels::ReferenceWalk(c.method, c.direction, row.data(), mcount, c.planes, c.start);
        EXPECT_EQ(Show(row), Show(c.expected));
    }
}

TEST(ReferenceWalk, EachStartSeesTheRowAsTheEarlierOnesLeftIt) {
    std::vector<uint8_t> row = Concat({255}, Repeat(0, 14));
    windkernels::ReferenceWalk(kBlast, kRight, row.data(), 15, 1, 0);
    windkernels::ReferenceWalk(kBlast, kRight, row.data(), 15, 1, 10);
    EXPECT_EQ(Show(row), Show(Repeat(255, 15)));
}

TEST(RandomSource, StartsAtOneWithTheKnownSequence) {
    uint32_t state = 1;
    const int16_t expected[] = {41, 18467, 6334, 26500, 19169, 15724};
    for (int16_t e : expected) EXPECT_EQ(windkernels::NextRandom(state), e);
}

TEST(RandomSource, SkipEqualsSteppingForAnyCount) {
    const uint32_t starts[] = {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu};
    const uint64_t counts[] = {0, 1, 2, 3, 7, 64, 1000, 4096 * 4096 + 5, 1ull << 33};
    for (uint32_t start : starts) {
        for (uint64_t n : counts) {
            uint32_t stepped = start;
            // 2^33 steps is too many to walk; the period is 2^32, so reduce.
            for (uint64_t i = 0; i < (n & 0xFFFFFFFFull) && i < 20000000; ++i) windkernels::NextRandom(stepped);
            if ((n & 0xFFFFFFFFull) >= 20000000) continue;
            EXPECT_EQ(windkernels::SkipRandom(start, n), stepped) << "start " << start << " n " << n;
        }
    }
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
                windkernels::ReferenceKernel(method, direction)(row.data(), mcount, 3, state);
                EXPECT_EQ(state, windkernels::SkipRandom(12345, mcount > 0 ? mcount : 0))
                    << method << "/" << direction << " width " << mcount;
            }
        }
    }
}

TEST(ReferenceKernel, RowsThatCannotChangeStayAsTheyAre) {
    for (int16_t method = 0; method < 3; ++method) {
        for (int16_t direction = 0; direction < 2; ++direction) {
            SCOPED_TRACE(std::to_string(method) + "/" + std::to_string(direction));
            // One pixel: no walk makes a step.
            std::vector<uint8_t> single = {99, 7, 200};
            uint32_t state = 1;
            windkernels::ReferenceKernel(method, direction)(single.data(), 1, 3, state);
            EXPECT_EQ(Show(single), "99 7 200 ");
            // Identical pixels: nothing visible changes, even when every
            // Stagger start walks to the end of the row.
            std::vector<uint8_t> flat = Repeat(128, 64 * 4);
            windkernels::ReferenceKernel(method, direction)(flat.data(), 64, 4, state);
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
            windkernels::ReferenceKernel(method, direction)(copy.data(), 50, 3, state);
            EXPECT_EQ(copy, row);
        }
    }
}

TEST(ReferenceKernel, StaggerOnlyReordersWholePixels) {
    uint32_t seed = 99;
    for (int16_t direction : {kLeft, kRight}) {
        for (int16_t pc : {1, 2, 3, 4, 7}) {
            std::vector<uint8_t> row(200 * pc);
            for (auto &b : row) b = static_cast<uint8_t>(windkernels::NextRandom(seed) & 0x3F);
            std::vector<std::vector<uint8_t>> before, after;
            for (int x = 0; x < 200; ++x) before.emplace_back(row.begin() + x * pc, row.begin() + (x + 1) * pc);
            uint32_t state = seed;
            windkernels::ReferenceKernel(kStagger, direction)(row.data(), 200, pc, state);
            for (int x = 0; x < 200; ++x) after.emplace_back(row.begin() + x * pc, row.begin() + (x + 1) * pc);
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(before, after) << "planes " << pc;
        }
    }
}

TEST(ReferenceKernel, OnlyTheOfferedMethodsAndDirectionsHaveKernels) {
    EXPECT_EQ(windkernels::ReferenceKernel(3, 0), nullptr);
    EXPECT_EQ(windkernels::ReferenceKernel(-1, 1), nullptr);
    EXPECT_EQ(windkernels::ReferenceKernel(0, 2), nullptr);
    EXPECT_EQ(windkernels::ReferenceKernel(2, 1), &windkernels::ReferenceRSmear);
    EXPECT_EQ(windkernels::ReferenceKernel(0, 1), &windkernels::ReferenceRWind);
}

}  // namespace
