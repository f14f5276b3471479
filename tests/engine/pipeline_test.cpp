/*
 * The engine's pipelined entry against FilterImage: the same bytes and the
 * same final state for any thread count, no more rows held than a few
 * bands, and a run stopped by a failed read or write or a cancel leaving
 * the state as it was and only a filtered prefix written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "engine/pipeline.h"

namespace {

using engine::PipelineResult;
using engine::StreamShape;

/* Rows of noise, ramps and flat stretches with blobs. */
std::vector<uint8_t> MakePixels(const StreamShape &shape, uint32_t seed) {
    // The height must not be negative, since the cast to size_t would turn it into a huge count;
    // the test of refused shapes hands its stream an empty vector instead of calling this. A width
    // or height of 0 gives an empty vector.
    std::vector<uint8_t> pixels(size_t(shape.width) * size_t(shape.planes) * size_t(shape.height));
    // The same seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    const size_t rowBytes = size_t(shape.width) * size_t(shape.planes);
    for (int32_t y = 0; y < shape.height; ++y) {
        for (size_t i = 0; i < rowBytes; ++i) {
            uint8_t &v = pixels[size_t(y) * rowBytes + i];
            // The kind of row changes with y, so any three rows in succession hold all three
            // kinds.
            switch (y % 3) {
            case 0: v = uint8_t(rng()); break;
            // Dividing by the planes first gives a pixel's planes one value. At width 257, column
            // 128 gives 128 * 255 / 257 = 127 and the last column 254.
            case 1: v = uint8_t((i / size_t(shape.planes)) * 255 / size_t(std::max(shape.width, 1))); break;
            // Each byte draws for itself, so about one in 30 falls below 60 and the planes of a
            // pixel can differ.
            default: v = rng() % 30 == 0 ? uint8_t(rng() % 60) : 250; break;
            }
        }
    }
    return pixels;
}

/* An image in memory as a stream, with the failures a test asks for and a
   record of how far reading ran ahead of writing. */
class MemoryStream : public engine::RowStream {
public:
    // The pixels are kept by reference: the caller's vector must outlive the stream.
    MemoryStream(const StreamShape &shape, const std::vector<uint8_t> &pixels)
        : rowBytes_(size_t(shape.width) * size_t(shape.planes)), pixels_(pixels) {}

    bool readRow(uint8_t *row) override {
        // read_ counts the rows already given, so failReadAt = 40 lets rows 0 to 39 through and
        // fails the next call. The default -1 can't match a count that starts at 0 and only grows.
        if (read_ == failReadAt) return false;
        // With no columns the vector is empty and its data() may be null, which memcpy must not be
        // given even for 0 bytes.
        if (rowBytes_ > 0) std::memcpy(row, pixels_.data() + size_t(read_) * rowBytes_, rowBytes_);
        ++read_;
        // written_ may be growing in writeRow on another thread, so its size is read under the
        // same lock.
        std::lock_guard<std::mutex> guard(lock_);
        // Rows read less rows written: at 150 bytes a row, 20 rows read and 1500 bytes written are
        // 10 ahead. With no columns the divisor becomes 1 and written_ stays empty, so each row
        // read counts as ahead.
        maxAhead_ = std::max(maxAhead_, read_ - int32_t(written_.size() / std::max<size_t>(rowBytes_, 1)));
        return true;
    }
    bool writeRow(const uint8_t *row) override {
        std::lock_guard<std::mutex> guard(lock_);
        // A refused row leaves nothing behind: failWriteAt = 20 keeps exactly the first 20 rows.
        if (rowsWritten_ == failWriteAt) return false;
        // Rows are appended in the order of the calls, so bands written out of order show up as
        // wrong bytes in the comparisons.
        written_.insert(written_.end(), row, row + rowBytes_);
        ++rowsWritten_;
        return true;
    }
    // The first test keeps -1 meaning "no cancel"; without it, 0 rows written would already be >=
    // -1. A cancelAfter of 0 cancels at the first asking.
    bool cancelled() override { return cancelAfter >= 0 && rowsWritten_ >= cancelAfter; }
    void progress(int32_t done, int32_t total) override {
        EXPECT_EQ(done, rowsWritten_.load());
        lastProgress_ = done;
        total_ = total;
    }

    int32_t failReadAt = -1, failWriteAt = -1, cancelAfter = -1;

    // The accessors take no lock; the tests call them after FilterPipelined has returned.
    const std::vector<uint8_t> &written() const { return written_; }
    int32_t rowsRead() const { return read_; }
    int32_t maxAhead() const { return maxAhead_; }
    int32_t lastProgress() const { return lastProgress_; }
    int32_t total() const { return total_; }

private:
    size_t rowBytes_;
    const std::vector<uint8_t> &pixels_;
    std::mutex lock_;
    std::vector<uint8_t> written_;
    // Atomic because cancelled() and progress() read rowsWritten_ without taking the lock.
    std::atomic<int32_t> read_{0}, rowsWritten_{0};
    int32_t maxAhead_ = 0, lastProgress_ = 0, total_ = 0;
};

/* FilterImage over the whole picture in memory: what a stream must give. */
std::vector<uint8_t> WholeImage(const StreamShape &shape, std::vector<uint8_t> pixels, const engine::WindJob &job,
                                uint32_t &state) {
    // Rows of no columns still need an address.
    uint8_t none = 0;
    // The rows point into the by-value copy, which is filtered in place and returned; the caller's
    // pixels stay as the input for the streams.
    const engine::ImageRows rows{pixels.empty() ? &none : pixels.data(), ptrdiff_t(shape.width) * shape.planes,
                                 shape.width, shape.height, shape.planes};
    // EXPECT and not ASSERT: an ASSERT returns without a value, which a function returning a
    // vector can't do.
    EXPECT_EQ(engine::FilterImage(rows, job, state), engine::kEngineOK);
    return pixels;
}

class PipelineTest : public ::testing::TestWithParam<StreamShape> {};

TEST_P(PipelineTest, SameAsFilterImageForEveryThreadCount) {
    const StreamShape shape = GetParam();
    const std::vector<uint8_t> pixels = MakePixels(shape, uint32_t(shape.width + shape.height));
    for (int16_t method = 0; method < 3; ++method) {
        for (int16_t direction = 0; direction < 2; ++direction) {
            // Both runs start from the same state, and the expected result is made once for the
            // four thread counts.
            uint32_t expectedState = 0x9E3779B9u;
            const std::vector<uint8_t> expected =
                WholeImage(shape, pixels, engine::WindJob{method, direction, engine::kFastKernels, 1}, expectedState);
            for (int threads : {1, 2, 3, 8}) {
                MemoryStream stream(shape, pixels);
                uint32_t state = 0x9E3779B9u;
                ASSERT_EQ(engine::FilterPipelined(
                              shape, engine::WindJob{method, direction, engine::kFastKernels, threads}, state, stream),
                          PipelineResult::kDone);
                EXPECT_EQ(state, expectedState) << method << "/" << direction << " threads " << threads;
                EXPECT_TRUE(stream.written() == expected) << method << "/" << direction << " threads " << threads;
                // Progress comes before each row, as the plug-in reports it.
                EXPECT_EQ(stream.lastProgress(), std::max(shape.height - 1, 0));
                EXPECT_EQ(stream.total(), shape.height > 0 ? shape.height : 0);
                // A few bands in memory, never the whole picture.
                EXPECT_LE(stream.maxAhead(), engine::PipelineBands(threads) * engine::kPipelineBandRows)
                    << "threads " << threads;
            }
        }
    }
}

// The edge shapes: a single column, two rows for up to 8 threads, rows of no bytes, and no rows at
// all.
INSTANTIATE_TEST_SUITE_P(Shapes, PipelineTest,
                         ::testing::Values(StreamShape{257, 61, 3}, StreamShape{64, 40, 4}, StreamShape{1, 9, 1},
                                           StreamShape{33, 2, 2}, StreamShape{100, 33, 1}, StreamShape{0, 12, 3},
                                           StreamShape{19, 0, 3}));

/* An area inside the image: its rows and columns as FilterRows gives them
   on the area alone, everything around it unchanged, the state advanced by
   the area's draws only. */
TEST(Pipeline, AreaAsFilterRowsOnTheAreaAlone) {
    const StreamShape shape{70, 53, 3};
    const std::vector<uint8_t> pixels = MakePixels(shape, 11u);
    const size_t rowBytes = size_t(shape.width) * 3;
    // Each area is top, left, bottom, right, with bottom and right just past the end: {5, 9, 40,
    // 61} is 35 rows of 52 columns. The last two are empty, one without rows and one without
    // columns.
    const engine::StreamArea areas[] = {{0, 0, 53, 70},  {5, 9, 40, 61},   {17, 0, 18, 70},
                                        {0, 69, 53, 70}, {31, 20, 31, 50}, {3, 4, 50, 4}};
    for (const engine::StreamArea &area : areas) {
        for (int16_t method = 0; method < 3; ++method) {
            const engine::WindJob job{method, int16_t(method % 2), engine::kFastKernels, 1};
            std::vector<uint8_t> expected = pixels;
            uint32_t expectedState = 77u;
            uint8_t none = 0;
            const bool empty = area.bottom == area.top || area.right == area.left;
            // The stride stays that of the whole image, so FilterImage steps over the columns
            // outside the area. For {5, 9, 40, 61} the first byte is 5 * 210 + 9 * 3 = 1077.
            const engine::ImageRows rows{
                empty ? &none : expected.data() + size_t(area.top) * rowBytes + size_t(area.left) * 3,
                ptrdiff_t(rowBytes), area.right - area.left, area.bottom - area.top, 3};
            ASSERT_EQ(engine::FilterImage(rows, job, expectedState), engine::kEngineOK);
            for (int threads : {1, 3}) {
                MemoryStream stream(shape, pixels);
                uint32_t state = 77u;
                engine::WindJob run = job;
                run.threads = threads;
                ASSERT_EQ(engine::FilterPipelined(shape, area, run, state, stream), PipelineResult::kDone);
                EXPECT_EQ(state, expectedState) << area.top << "," << area.left << " threads " << threads;
                // The whole picture is compared, so the rows and columns around the area must also
                // be written, unchanged.
                EXPECT_TRUE(stream.written() == expected) << area.top << "," << area.left << " threads " << threads;
            }
        }
    }
    // An area reaching outside the image is refused before anything is read.
    for (const engine::StreamArea &outside : {engine::StreamArea{-1, 0, 5, 5}, engine::StreamArea{0, 0, 54, 70},
                                              engine::StreamArea{0, 60, 5, 71}, engine::StreamArea{5, 0, 4, 70}}) {
        // In turn: top below 0, bottom 54 of 53 rows, right 71 of 70 columns, and a bottom above
        // the top.
        MemoryStream stream(shape, pixels);
        uint32_t state = 77u;
        EXPECT_EQ(
            engine::FilterPipelined(shape, outside, engine::WindJob{0, 0, engine::kFastKernels, 2}, state, stream),
            PipelineResult::kBadJob);
        EXPECT_EQ(state, 77u);
        EXPECT_EQ(stream.rowsRead(), 0);
    }
}

/* A tall image read through a few threads holds a few bands only. */
TEST(Pipeline, TallImageHoldsAFewBands) {
    const StreamShape shape{40, 2000, 3};
    const std::vector<uint8_t> pixels = MakePixels(shape, 5u);
    MemoryStream stream(shape, pixels);
    uint32_t state = 1u;
    ASSERT_EQ(engine::FilterPipelined(shape, engine::WindJob{1, 1, engine::kFastKernels, 3}, state, stream),
              PipelineResult::kDone);
    EXPECT_LE(stream.maxAhead(), engine::PipelineBands(3) * engine::kPipelineBandRows);
    // Bounds the limit itself: if it grew to the height of the image, the check above would pass
    // with the whole picture held. Here it must stay under 200 rows.
    EXPECT_LT(engine::PipelineBands(3) * engine::kPipelineBandRows, shape.height / 10);
}

/* A failed read or write, or a cancel, stops the run: the state stays, and
   what was written is the start of the filtered image. */
TEST(Pipeline, StopsCleanly) {
    const StreamShape shape{50, 100, 3};
    const std::vector<uint8_t> pixels = MakePixels(shape, 9u);
    // Only WholeImage advances this one; the stopped runs below must hand back 7.
    uint32_t fullState = 7u;
    const engine::WindJob job{2, 0, engine::kFastKernels, 1};
    const std::vector<uint8_t> expected = WholeImage(shape, pixels, job, fullState);
    struct Case {
        const char *name;
        int32_t failReadAt, failWriteAt, cancelAfter;
        PipelineResult result;
    } cases[] = {
        {"read fails at the first row", 0, -1, -1, PipelineResult::kReadFailed},
        {"read fails in band 3", 40, -1, -1, PipelineResult::kReadFailed},
        {"write fails at the first row", -1, 0, -1, PipelineResult::kWriteFailed},
        {"write fails in band 2", -1, 20, -1, PipelineResult::kWriteFailed},
        {"cancel before any row", -1, -1, 0, PipelineResult::kCancelled},
        {"cancel after 30 rows", -1, -1, 30, PipelineResult::kCancelled},
    };
    for (const Case &c : cases) {
        for (int threads : {1, 4}) {
            MemoryStream stream(shape, pixels);
            stream.failReadAt = c.failReadAt;
            stream.failWriteAt = c.failWriteAt;
            stream.cancelAfter = c.cancelAfter;
            uint32_t state = 7u;
            engine::WindJob run = job;
            run.threads = threads;
            EXPECT_EQ(engine::FilterPipelined(shape, run, state, stream), c.result) << c.name << ", " << threads;
            EXPECT_EQ(state, 7u) << c.name;
            const std::vector<uint8_t> &written = stream.written();
            // Must stay an ASSERT: std::equal reads as many bytes from expected as were written,
            // so a longer output would run past its end.
            ASSERT_LT(written.size(), expected.size()) << c.name;
            EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin())) << c.name << ", " << threads;
            if (c.failReadAt >= 0) {
                // A row is 50 * 3 = 150 bytes. A read failing at row 40 allows at most 6000 bytes
                // out, and one failing at row 0 allows none.
                EXPECT_LE(written.size(), size_t(c.failReadAt) * 150) << c.name;
            }
        }
    }
}

TEST(Pipeline, RefusesWhatFilterRowsRefusesBeforeReading) {
    // No pixels are needed, as a refused job must not reach readRow; a read of a row with columns
    // would copy from beyond this empty vector.
    const std::vector<uint8_t> none;
    struct Case {
        StreamShape shape;
        int16_t method, direction;
    } cases[] = {
        {{8, 4, 3}, 3, 0}, {{8, 4, 3}, 0, 2},   {{32768, 4, 3}, 0, 0},
        {{8, 4, 0}, 0, 0}, {{8, 4, 129}, 0, 0}, {{8, -1, 3}, 0, 0},
    };
    // Each case differs in one value from an 8 x 4 image of 3 planes with method 0 and direction
    // 0, so a refusal can only come from that value.
    for (const Case &c : cases) {
        MemoryStream stream(c.shape, none);
        uint32_t state = 42u;
        EXPECT_EQ(engine::FilterPipelined(c.shape, engine::WindJob{c.method, c.direction, engine::kFastKernels, 2},
                                          state, stream),
                  PipelineResult::kBadJob);
        EXPECT_EQ(state, 42u);
        EXPECT_EQ(stream.rowsRead(), 0);
    }
}

}  // namespace
