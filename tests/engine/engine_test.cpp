/*
 * The whole-image engine against the row-by-row protocol: for any thread
 * count and any band of rows, the same bytes and the same final generator
 * state as the reference kernels applied one row at a time from the top.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/windengine.h"

namespace {

using engine::ImageRows;
using engine::WindJob;

/* An image with padding after every row; the padding must stay as it is. */
struct TestImage {
    int32_t width, height, planes;
    ptrdiff_t stride;
    std::vector<uint8_t> bytes;

    TestImage(int32_t w, int32_t h, int32_t pc, uint32_t seed) : width(w), height(h), planes(pc) {
        stride = static_cast<ptrdiff_t>(w) * pc + 13;
        bytes.resize(static_cast<size_t>(stride) * static_cast<size_t>(h));
        std::mt19937 rng(seed);
        /* Rows of three kinds: noise, smooth ramps and flat with blobs. */
        for (int32_t y = 0; y < h; ++y) {
            uint8_t *row = bytes.data() + static_cast<ptrdiff_t>(y) * stride;
            for (int32_t i = 0; i < w * pc; ++i) {
                switch (y % 3) {
                case 0: row[i] = static_cast<uint8_t>(rng()); break;
                case 1: row[i] = static_cast<uint8_t>((i / pc) * 255 / (w > 1 ? w : 1)); break;
                default: row[i] = (rng() % 30 == 0) ? static_cast<uint8_t>(rng() % 60) : 250; break;
                }
            }
            for (ptrdiff_t i = static_cast<ptrdiff_t>(w) * pc; i < stride; ++i) row[i] = 0xA5;
        }
    }
    ImageRows Rows() { return ImageRows{bytes.data(), stride, width, height, planes}; }
};

/* The protocol: one reference kernel call per row, from the top. */
uint32_t RowByRow(TestImage &image, int32_t first, int32_t count, int16_t method, int16_t direction, uint32_t state) {
    const kernels::RowKernel kernel = kernels::ReferenceKernel(method, direction);
    for (int32_t y = first; y < first + count; ++y)
        kernel(image.bytes.data() + static_cast<ptrdiff_t>(y) * image.stride, static_cast<int16_t>(image.width),
               static_cast<int16_t>(image.planes), state);
    return state;
}

struct Shape {
    int32_t width, height, planes;
};

class EngineTest : public ::testing::TestWithParam<Shape> {};

TEST_P(EngineTest, SameAsRowByRowForEveryThreadCount) {
    const Shape shape = GetParam();
    for (int16_t method = 0; method < 3; ++method)
        for (int16_t direction = 0; direction < 2; ++direction) {
            const uint32_t seed = static_cast<uint32_t>(method * 2 + direction + shape.width);
            TestImage expected(shape.width, shape.height, shape.planes, seed);
            const uint32_t expectedState = RowByRow(expected, 0, shape.height, method, direction, 99u);
            for (int threads : {1, 2, 3, 7, 16}) {
                for (engine::KernelKind kind : {engine::kFastKernels, engine::kReferenceKernels}) {
                    if (kind == engine::kReferenceKernels && threads != 3) continue;
                    TestImage actual(shape.width, shape.height, shape.planes, seed);
                    uint32_t state = 99u;
                    ASSERT_EQ(engine::FilterImage(actual.Rows(), WindJob{method, direction, kind, threads}, state),
                              engine::kEngineOK);
                    EXPECT_EQ(state, expectedState) << method << "/" << direction << " threads " << threads;
                    EXPECT_TRUE(actual.bytes == expected.bytes)
                        << method << "/" << direction << " threads " << threads << " kind " << kind;
                }
            }
        }
}

/* A band in the middle: starting from the state the protocol has before its
   first row, the band's rows match and the rows around it are untouched. */
TEST_P(EngineTest, BandOfRows) {
    const Shape shape = GetParam();
    if (shape.height < 4) return;
    const int32_t first = shape.height / 4, count = shape.height / 2;
    for (int16_t method = 0; method < 3; ++method) {
        const int16_t direction = method % 2;
        TestImage expected(shape.width, shape.height, shape.planes, 7u);
        const uint32_t before =
            kernels::SkipRandom(1u, static_cast<uint64_t>(first) * static_cast<uint64_t>(shape.width));
        const uint32_t expectedState = RowByRow(expected, first, count, method, direction, before);
        for (int threads : {1, 5}) {
            TestImage actual(shape.width, shape.height, shape.planes, 7u);
            uint32_t state = before;
            ASSERT_EQ(engine::FilterRows(actual.Rows(), first, count,
                                         WindJob{method, direction, engine::kFastKernels, threads}, state),
                      engine::kEngineOK);
            EXPECT_EQ(state, expectedState);
            EXPECT_TRUE(actual.bytes == expected.bytes) << method << " threads " << threads;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EngineTest,
                         ::testing::Values(
                             Shape{
                                 257,
                                 61,
                                 3,
                             },
                             Shape{64, 40, 4}, Shape{1, 9, 1}, Shape{33, 2, 2}, Shape{130, 17, 5}, Shape{0, 12, 3}));

/* A whole run of the protocol over rows that draw nothing (no columns) and
   rows that draw one value each (one column) leaves the state it should. */
TEST(Engine, StateAdvancesByWidthPerRow) {
    for (int32_t width : {0, 1, 5}) {
        TestImage image(width, 10, 3, 1u);
        uint32_t state = 1u;
        ASSERT_EQ(engine::FilterImage(image.Rows(), WindJob{0, 1, engine::kFastKernels, 4}, state), engine::kEngineOK);
        EXPECT_EQ(state, kernels::SkipRandom(1u, static_cast<uint64_t>(width) * 10u));
    }
}

/* Inputs the engine refuses, with nothing changed: an unknown pass, a row
   wider than the protocol's 16-bit width, unsupported plane counts, and
   rows outside the image. */
/* One thread per processor the process may use (as under taskset), not
   per processor of the machine. */
TEST(Engine, DefaultThreadsFollowTheProcessorsAllowed) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(engine::DefaultThreadCount(), CPU_COUNT(&saved));
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int alone = engine::DefaultThreadCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(alone, 1);
}

TEST(Engine, RefusesWhatTheProtocolCannotExpress) {
    TestImage image(8, 4, 3, 1u);
    const std::vector<uint8_t> before = image.bytes;
    struct Case {
        ImageRows rows;
        int32_t first, count;
        int16_t method, direction;
        engine::EngineResult result;
    };
    const ImageRows ok = image.Rows();
    const Case cases[] = {
        {ok, 0, 4, 3, 0, engine::kEngineBadMethod},
        {ok, 0, 4, 0, 2, engine::kEngineBadMethod},
        {ImageRows{ok.data, ok.stride, 32768, 4, 3}, 0, 4, 0, 0, engine::kEngineBadGeometry},
        {ImageRows{ok.data, ok.stride, 8, 4, 0}, 0, 4, 0, 0, engine::kEngineBadGeometry},
        {ImageRows{ok.data, ok.stride, 8, 4, 129}, 0, 4, 0, 0, engine::kEngineBadGeometry},
        {ok, 3, 2, 0, 0, engine::kEngineBadGeometry},
        {ok, -1, 1, 0, 0, engine::kEngineBadGeometry},
        {ok, 0, -1, 0, 0, engine::kEngineBadGeometry},
    };
    for (const Case &c : cases) {
        uint32_t state = 42u;
        EXPECT_EQ(engine::FilterRows(c.rows, c.first, c.count, WindJob{c.method, c.direction, engine::kFastKernels, 2},
                                     state),
                  c.result);
        EXPECT_EQ(state, 42u);
        EXPECT_TRUE(image.bytes == before);
    }
}

}  // namespace
