/*
 * The engine's C interface (windq7/engine.h): the bytes and the state of
 * the reference kernels applied one row at a time, for whole images,
 * bottom-up images and bands in any order; states checked against the
 * generator stepped draw by draw and against its closed form; refused calls
 * that leave every byte and the state as they were.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "c_api_from_c.h"
#include "kernels/wind_kernels.h"
#include "windq7/engine.h"

namespace {

constexpr uint8_t kPadding = 0xA5;

/* Pixels with padding after each row; rows are stored top-down, or
   bottom-up when `bottomUp` (row 0 last in memory, a negative stride). */
struct Picture {
    int width, height, planes;
    bool bottomUp;
    ptrdiff_t pitch;  // bytes from one row to the next in memory
    std::vector<uint8_t> bytes;

    Picture(int w, int h, int pc, uint32_t seed, bool upsideDown = false)
        : width(w), height(h), planes(pc), bottomUp(upsideDown), pitch(static_cast<ptrdiff_t>(w) * pc + 7) {
        bytes.assign(static_cast<size_t>(pitch) * static_cast<size_t>(h > 0 ? h : 1), kPadding);
        std::mt19937 rng(seed);
        // Noisy rows, ramps and flat rows with dark blobs, so that every
        // walk both stops early and runs far.
        for (int y = 0; y < h; ++y) {
            uint8_t *row = Row(y);
            for (int i = 0; i < w * pc; ++i)
                row[i] = y % 3 == 0        ? static_cast<uint8_t>(rng())
                         : y % 3 == 1      ? static_cast<uint8_t>(i * 7)
                         : rng() % 25 == 0 ? static_cast<uint8_t>(rng() % 50)
                                           : 240;
        }
    }
    uint8_t *Row(int y) { return bytes.data() + (bottomUp ? height - 1 - y : y) * pitch; }
    uint8_t *Pixels() { return Row(0); }
    ptrdiff_t Stride() const { return bottomUp ? -pitch : pitch; }
};

/* The protocol: the reference kernel on each row from the top. */
void RowByRow(Picture &picture, int method, int direction, uint32_t state) {
    const kernels::RowKernel kernel =
        kernels::ReferenceKernel(static_cast<int16_t>(method), static_cast<int16_t>(direction));
    for (int y = 0; y < picture.height; ++y)
        kernel(picture.Row(y), static_cast<int16_t>(picture.width), static_cast<int16_t>(picture.planes), state);
}

/* The generator stepped one draw at a time. */
uint32_t StepByStep(uint32_t state, uint64_t draws) {
    for (uint64_t i = 0; i < draws; ++i) state = state * 214013u + 2531011u;
    return state;
}

/* The generator's closed form after n draws: a^n s + c (a^n - 1) / (a - 1)
   modulo 2^32.  The division is exact when a^n is taken modulo
   2^32 (a - 1), which 128-bit products allow. */
uint32_t ClosedForm(uint32_t state, unsigned __int128 n) {
    const unsigned __int128 a = 214013, c = 2531011, modulus = (static_cast<unsigned __int128>(1) << 32) * (a - 1);
    unsigned __int128 power = 1, base = a;
    for (; n != 0; n >>= 1) {
        if (n & 1) power = power * base % modulus;
        base = base * base % modulus;
    }
    const unsigned __int128 geometric = (power + modulus - 1) % modulus / (a - 1);
    return static_cast<uint32_t>(power * state + c * geometric);
}

struct Shape {
    int width, height, planes;
};

TEST(EngineCInterface, SameBytesAndStateAsRowByRow) {
    for (const Shape shape : {Shape{97, 41, 3}, Shape{1, 6, 1}, Shape{64, 35, 4}, Shape{300, 9, 2}})
        for (int method = 0; method < 3; ++method)
            for (int direction = 0; direction < 2; ++direction)
                for (const bool bottomUp : {false, true}) {
                    const uint32_t seed = static_cast<uint32_t>(shape.width * 6 + method * 2 + direction);
                    Picture expected(shape.width, shape.height, shape.planes, seed, bottomUp);
                    RowByRow(expected, method, direction, 4242u);
                    const uint32_t expectedState =
                        StepByStep(4242u, static_cast<uint64_t>(shape.width) * static_cast<uint64_t>(shape.height));
                    for (const int threads : {0, 1, 5}) {
                        Picture actual(shape.width, shape.height, shape.planes, seed, bottomUp);
                        uint32_t state = 4242u;
                        ASSERT_EQ(FilterFromC(actual.Pixels(), actual.Stride(), actual.width, actual.height,
                                              actual.planes, method, direction, &state, threads),
                                  WINDQ7_OK);
                        const std::string what = std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                                                 "x" + std::to_string(shape.planes) + " method " +
                                                 std::to_string(method) + " direction " + std::to_string(direction) +
                                                 (bottomUp ? " bottom-up" : "") + " threads " + std::to_string(threads);
                        EXPECT_EQ(state, expectedState) << what;
                        EXPECT_TRUE(actual.bytes == expected.bytes) << what;  // the padding too
                    }
                }
}

TEST(EngineCInterface, BandsInOrderAndOutOfOrderMakeTheWholeImage) {
    const int method = WINDQ7_STAGGER, direction = WINDQ7_RIGHT;
    Picture whole(150, 50, 3, 7u);
    uint32_t wholeState = 1;
    ASSERT_EQ(windq7_filter_image(whole.Pixels(), whole.Stride(), whole.width, whole.height, whole.planes, method,
                                  direction, &wholeState, 0),
              WINDQ7_OK);
    const int cuts[] = {0, 1, 17, 17, 49, 50};  // an empty band and one of a single row among them

    // One after the other from the top, each band's state handed on.
    Picture inOrder(150, 50, 3, 7u);
    uint32_t state = 1;
    for (size_t i = 0; i + 1 < std::size(cuts); ++i)
        ASSERT_EQ(windq7_filter_rows(inOrder.Pixels(), inOrder.Stride(), inOrder.width, inOrder.height, inOrder.planes,
                                     cuts[i], cuts[i + 1] - cuts[i], method, direction, &state, 2),
                  WINDQ7_OK);
    EXPECT_EQ(state, wholeState);
    EXPECT_TRUE(inOrder.bytes == whole.bytes);

    // From the bottom up, each band's first state found by advancing.
    Picture outOfOrder(150, 50, 3, 7u);
    for (size_t i = std::size(cuts) - 1; i-- > 0;) {
        uint32_t bandState = windq7_advance_state(1, outOfOrder.width, cuts[i]);
        ASSERT_EQ(
            windq7_filter_rows(outOfOrder.Pixels(), outOfOrder.Stride(), outOfOrder.width, outOfOrder.height,
                               outOfOrder.planes, cuts[i], cuts[i + 1] - cuts[i], method, direction, &bandState, 1),
            WINDQ7_OK);
        if (i + 2 == std::size(cuts)) {
            EXPECT_EQ(bandState, wholeState);  // the last band ends where the whole image does
        }
    }
    EXPECT_TRUE(outOfOrder.bytes == whole.bytes);
}

TEST(EngineCInterface, AdvanceStateMatchesTheGenerator) {
    struct Case {
        uint32_t state;
        int width;
        int64_t rows;
    };
    // Small counts against the generator stepped draw by draw.
    for (const Case c : {Case{1, 1, 1}, Case{1, 512, 3}, Case{0xFFFFFFFFu, 37, 41}, Case{12345, 32767, 2}})
        EXPECT_EQ(windq7_advance_state(c.state, c.width, c.rows),
                  StepByStep(c.state, static_cast<uint64_t>(c.width) * static_cast<uint64_t>(c.rows)));
    // Large ones against the closed form, past 2^32 and 2^64 draws, where
    // only the count modulo 2^32 (the generator's period) may matter.
    for (const Case c : {Case{1, 65536, 65536}, Case{99, 32767, 131073}, Case{7, 32767, INT64_MAX},
                         Case{0x80000000u, 3, int64_t{1} << 40}}) {
        const unsigned __int128 draws =
            static_cast<unsigned __int128>(c.width) * static_cast<unsigned __int128>(c.rows);
        EXPECT_EQ(windq7_advance_state(c.state, c.width, c.rows), ClosedForm(c.state, draws))
            << c.width << " x " << c.rows;
    }
    EXPECT_EQ(windq7_advance_state(1, 65536, 65536), 1u);  // a whole period
    EXPECT_EQ(ClosedForm(1, 6), StepByStep(1, 6));  // the closed form itself
    // Nothing to draw: the state stays.
    for (const Case c : {Case{5, 0, 10}, Case{5, -3, 10}, Case{5, 10, 0}, Case{5, 10, -1}})
        EXPECT_EQ(windq7_advance_state(c.state, c.width, c.rows), 5u);
}

TEST(EngineCInterface, RefusedCallsChangeNothing) {
    struct Call {
        const char *what;
        int expected;
        std::function<int(Picture &, uint32_t *)> call;
    };
    const auto image = [](int method, int direction, int width, int height, int planes, int threads) {
        return [=](Picture &p, uint32_t *state) {
            return windq7_filter_image(p.Pixels(), p.Stride(), width, height, planes, method, direction, state,
                                       threads);
        };
    };
    const auto band = [](int first, int count) {
        return [=](Picture &p, uint32_t *state) {
            return windq7_filter_rows(p.Pixels(), p.Stride(), p.width, p.height, p.planes, first, count, 0, 1, state,
                                      0);
        };
    };
    const Call calls[] = {
        {"method 3", WINDQ7_ERROR_METHOD, image(3, 0, 20, 10, 3, 0)},
        {"method -1", WINDQ7_ERROR_METHOD, image(-1, 0, 20, 10, 3, 0)},
        {"direction 2", WINDQ7_ERROR_METHOD, image(0, 2, 20, 10, 3, 0)},
        {"width -1", WINDQ7_ERROR_SIZE, image(0, 0, -1, 10, 3, 0)},
        {"width 32768", WINDQ7_ERROR_SIZE, image(0, 0, 32768, 1, 1, 0)},
        {"height -1", WINDQ7_ERROR_SIZE, image(0, 0, 20, -1, 3, 0)},
        {"planes 0", WINDQ7_ERROR_SIZE, image(0, 0, 20, 10, 0, 0)},
        {"planes 129", WINDQ7_ERROR_SIZE, image(0, 0, 1, 10, 129, 0)},
        {"threads -1", WINDQ7_ERROR_THREADS, image(1, 1, 20, 10, 3, -1)},
        {"null pixels", WINDQ7_ERROR_NULL,
         [](Picture &p, uint32_t *state) {
             return windq7_filter_image(nullptr, p.Stride(), p.width, p.height, p.planes, 0, 0, state, 0);
         }},
        {"null state", WINDQ7_ERROR_NULL,
         [](Picture &p, uint32_t *) {
             return windq7_filter_image(p.Pixels(), p.Stride(), p.width, p.height, p.planes, 0, 0, nullptr, 0);
         }},
        {"stride one byte short", WINDQ7_ERROR_STRIDE,
         [](Picture &p, uint32_t *state) {
             return windq7_filter_image(p.Pixels(), p.width * p.planes - 1, p.width, p.height, p.planes, 2, 0, state,
                                        0);
         }},
        {"negative stride one byte short", WINDQ7_ERROR_STRIDE,
         [](Picture &p, uint32_t *state) {
             return windq7_filter_image(p.Pixels() + (p.height - 1) * p.pitch, -(p.width * p.planes - 1), p.width,
                                        p.height, p.planes, 2, 0, state, 0);
         }},
        {"band above the image", WINDQ7_ERROR_ROWS, band(-1, 2)},
        {"band of -1 rows", WINDQ7_ERROR_ROWS, band(0, -1)},
        {"band past the bottom", WINDQ7_ERROR_ROWS, band(9, 2)},
        {"band below the image", WINDQ7_ERROR_ROWS, band(10, 1)},
    };
    std::set<std::string> texts;
    for (const Call &c : calls) {
        Picture p(20, 10, 3, 3u);
        const std::vector<uint8_t> before = p.bytes;
        uint32_t state = 777u;
        EXPECT_EQ(c.call(p, &state), c.expected) << c.what;
        EXPECT_EQ(state, 777u) << c.what;
        EXPECT_TRUE(p.bytes == before) << c.what;
        texts.insert(windq7_error_text(c.expected));
    }
    // Each code its own text, none of them the text of an unknown code.
    EXPECT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts.count(windq7_error_text(-1000)), 0u);
    EXPECT_STREQ(ErrorTextFromC(WINDQ7_OK), "done");
    EXPECT_STREQ(ErrorTextFromC(WINDQ7_ERROR_MEMORY), "out of memory");
}

TEST(EngineCInterface, EmptyImagesAndSingleRowsAreAccepted) {
    // No rows, or rows without pixels: nothing to touch, so no pixels are
    // needed and no value is drawn.
    uint32_t state = 31u;
    EXPECT_EQ(windq7_filter_image(nullptr, 0, 50, 0, 3, 0, 0, &state, 0), WINDQ7_OK);
    EXPECT_EQ(windq7_filter_image(nullptr, 0, 0, 50, 3, 1, 1, &state, 0), WINDQ7_OK);
    EXPECT_EQ(windq7_filter_rows(nullptr, 0, 50, 8, 3, 8, 0, 2, 0, &state, 0), WINDQ7_OK);
    EXPECT_EQ(state, 31u);

    // A single row needs no stride at all.
    Picture expected(40, 1, 3, 11u), actual(40, 1, 3, 11u);
    RowByRow(expected, WINDQ7_BLAST, WINDQ7_LEFT, 31u);
    ASSERT_EQ(windq7_filter_image(actual.Pixels(), 0, 40, 1, 3, WINDQ7_BLAST, WINDQ7_LEFT, &state, 0), WINDQ7_OK);
    EXPECT_EQ(state, StepByStep(31u, 40));
    EXPECT_TRUE(actual.bytes == expected.bytes);
}

}  // namespace
