/*
 * Reading ahead and writing behind: the same rows, bytes, errors and end
 * checks as the reader or writer inside, and no wait when a run stops early.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/pipeline.h"
#include "test_files.h"

namespace {

using imageio::ImageShape;

/* A binary PPM of `width` x `height` with varied bytes, less its last
   `cutBytes` bytes. */
std::string WritePpm(const hosttest::ScratchDir &dir, const std::string &name, uint32_t width, uint32_t height,
                     size_t cutBytes = 0) {
    std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // The byte is 7 * i plus the pixel index i / 3, so the first four are 0, 7, 14 and 22. The
    // pattern repeats after 128 pixels, and the row widths used here are no multiple of that, so
    // neighbouring rows differ and a row given twice shows up.
    for (size_t i = 0; i < size_t(width) * height * 3; ++i) data.push_back(char(i * 7 + i / 3));
    // The header still promises the full height. The cut must not be larger than the data, or the
    // unsigned subtraction wraps.
    data.resize(data.size() - cutBytes);
    std::string path = dir.file(name);
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), fp);
    std::fclose(fp);
    return path;
}

// What a caller can observe of a reader, gathered so that two readers can be compared. `finished`
// stays false when a row fails, as finish() is then not called.
struct ReadOutcome {
    std::vector<uint8_t> pixels;
    uint32_t rowsRead = 0;
    bool finished = false;
    std::string error;
};

ReadOutcome ReadAll(imageio::RowReader &reader) {
    ReadOutcome out;
    std::vector<uint8_t> row(reader.shape().rowBytes());
    for (uint32_t y = 0; y < reader.height(); ++y) {
        // A failed row ends the run. Its buffer is not added to the pixels, so they hold just the
        // rows that were read whole.
        if (!reader.readRow(row.data())) {
            out.error = reader.error();
            out.rowsRead = reader.rowsRead();
            return out;
        }
        out.pixels.insert(out.pixels.end(), row.begin(), row.end());
    }
    out.rowsRead = reader.rowsRead();
    // The end check comes after the last row, and the error is fetched after it, so a complaint
    // made by finish() is kept too.
    out.finished = reader.finish();
    out.error = reader.error();
    return out;
}

struct ReadCase {
    const char *what;
    uint32_t width, height;
    size_t cutBytes;
};

/* Rows in one band and over many; a file cut in its first band and in a
   later one. */
const ReadCase kReadCases[] = {
    {"one band", 31, 17, 0},
    {"many bands", 3000, 400, 0},
    {"cut in the first band", 31, 17, 100},
    {"cut in a later band", 3000, 400, 3000 * 3 * 150 + 5},
};

class ReadAheadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAheadTest, GivesWhatTheReaderInsideGives) {
    const ReadCase &c = GetParam();
    hosttest::ScratchDir dir;
    // The first cut case keeps 1581 - 100 = 1481 pixel bytes, which is 15 rows of 93 and part of
    // the 16th. The later one loses 1350005 bytes, which leaves 249 rows of 9000 and 8995 bytes of
    // the 250th.
    std::string path = WritePpm(dir, "in.ppm", c.width, c.height, c.cutBytes);
    std::string error;
    // The plain reader sets the expectation, so a cut file need only fail in the same way through
    // both.
    auto direct = imageio::OpenImageReader(path, error);
    ASSERT_NE(direct, nullptr) << error;
    ReadOutcome expected = ReadAll(*direct);

    auto inner = imageio::OpenImageReader(path, error);
    ASSERT_NE(inner, nullptr) << error;
    auto ahead = imageio::ReadAhead(std::move(inner), path);
    EXPECT_EQ(ahead->shape().rowBytes(), size_t(c.width) * 3);
    ReadOutcome got = ReadAll(*ahead);
    EXPECT_EQ(got.pixels, expected.pixels) << c.what;
    EXPECT_EQ(got.rowsRead, expected.rowsRead) << c.what;
    EXPECT_EQ(got.finished, expected.finished) << c.what;
    EXPECT_EQ(got.error, expected.error) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Files, ReadAheadTest, ::testing::ValuesIn(kReadCases));

// One row of 2000 is taken and the reader is dropped with most of the file still to come. No time
// is measured: a destructor that waited for good would show as a test that hangs.
TEST(ReadAheadTest, StoppingEarlyDoesNotWait) {
    hosttest::ScratchDir dir;
    std::string path = WritePpm(dir, "in.ppm", 4000, 2000);
    std::string error;
    auto ahead = imageio::ReadAhead(imageio::OpenImageReader(path, error), path);
    std::vector<uint8_t> row(ahead->shape().rowBytes());
    ASSERT_TRUE(ahead->readRow(row.data())) << ahead->error();
    ahead.reset();  // the decoding thread stops at its next band
}

/* The bytes a writer leaves in a scratch file for `rows` rows of `shape`. */
std::vector<uint8_t> WriteRows(bool behind, imageio::FileType type, const ImageShape &shape, uint32_t rows,
                               bool &finished, std::string &error) {
    std::FILE *fp = std::tmpfile();
    std::unique_ptr<imageio::RowWriter> writer =
        imageio::OpenImageWriter(fp, "out", type, shape, imageio::ImageMetadata(), imageio::WriterOptions(), error);
    if (behind) writer = imageio::WriteBehind(std::move(writer), "out");
    std::vector<uint8_t> row(shape.rowBytes());
    bool ok = true;
    for (uint32_t y = 0; ok && y < rows; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(y * 3 + i);
        ok = writer->writeRow(row.data());
    }
    finished = ok && writer->finish();
    error = writer->error();
    // The writer goes before the file is read back and closed, because it works on `fp`, which
    // this function owns.
    writer.reset();
    std::vector<uint8_t> bytes;
    std::rewind(fp);
    int ch;
    while ((ch = std::fgetc(fp)) != EOF) bytes.push_back(uint8_t(ch));
    std::fclose(fp);
    return bytes;
}

TEST(WriteBehindTest, SameBytesAndEndChecksAsTheWriterInside) {
    ImageShape shape;
    shape.width = 2500;
    shape.height = 700;
    shape.channels = 3;
    for (imageio::FileType type : {imageio::FileType::Ppm, imageio::FileType::Png, imageio::FileType::Jpeg}) {
        // The full height, then one row short, so that the end check of an incomplete image is
        // compared as well.
        for (uint32_t rows : {shape.height, shape.height - 1}) {
            bool directDone = false, behindDone = false;
            std::string directError, behindError;
            std::vector<uint8_t> direct = WriteRows(false, type, shape, rows, directDone, directError);
            std::vector<uint8_t> behind = WriteRows(true, type, shape, rows, behindDone, behindError);
            // An unfinished file is thrown away, so only a finished one's
            // bytes must agree.
            if (directDone) {
                EXPECT_EQ(behind, direct) << int(type);
            }
            EXPECT_EQ(behindDone, directDone) << int(type) << " with " << rows << " rows";
            EXPECT_EQ(behindError, directError) << int(type) << " with " << rows << " rows";
        }
    }
}

TEST(WriteBehindTest, AWriteErrorReachesTheCaller) {
    ImageShape shape;
    shape.width = 3000;
    shape.height = 3000;
    shape.channels = 3;
    // On Linux this device can be opened, but writes to it fail with no space left.
    std::FILE *full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::string error;
    auto writer =
        imageio::WriteBehind(imageio::OpenImageWriter(full, "full", imageio::FileType::Ppm, shape,
                                                      imageio::ImageMetadata(), imageio::WriterOptions(), error),
                             "full");
    std::vector<uint8_t> row(shape.rowBytes(), 9);
    bool ok = true;
    // The row in which the failure surfaces is not fixed, since stdio buffers and the writing runs
    // behind; it may even come from finish(). So the loop stops at the first refusal and the
    // outcome is checked once, after both.
    for (uint32_t y = 0; ok && y < shape.height; ++y) ok = writer->writeRow(row.data());
    ok = ok && writer->finish();
    EXPECT_FALSE(ok);
    EXPECT_NE(writer->error().find("'full'"), std::string::npos) << writer->error();
    writer.reset();
    std::fclose(full);
}

}  // namespace
