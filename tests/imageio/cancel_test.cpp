/*
 * Long work inside the image libraries asks the cancel test as it goes: a
 * whole interlaced PNG, a progressive JPEG, a TIFF read strip by strip, a
 * TIFF whose one strip holds the whole picture, a WebP picture decoded or
 * encoded, a picture turned upright.  Each phase is run once
 * with a test that never says stop, counting how often it is asked, then
 * again with one that says stop half-way: the phase must fail, and must
 * not have asked again after the first yes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hostile_images.h"
#include "slow_images.h"
#include "imageio/cancel.h"
#include "imageio/image_io.h"
#include "imageio/orient.h"
#include "test_files.h"

namespace {

std::atomic<int> gAsked{0};
std::atomic<int> gStopAfter{INT_MAX};

bool CountingTest() { return ++gAsked > gStopAfter.load(); }

/* A file of `type` written by our own writer, from noisy pixels. */
std::vector<uint8_t> Written(imageio::FileType type, uint32_t side, const imageio::ImageMetadata &metadata = {}) {
    hosttest::ScratchDir dir;
    imageio::ImageShape shape;
    shape.width = shape.height = side;
    shape.channels = 3;
    const std::vector<uint8_t> pixels = hosttest::TestPixels(side, side, 3, 9);
    std::FILE *fp = std::fopen(dir.file("image").c_str(), "wb");
    std::string error;
    std::unique_ptr<imageio::RowWriter> writer =
        imageio::OpenImageWriter(fp, "image", type, shape, metadata, imageio::WriterOptions(), error);
    for (uint32_t y = 0; writer && y < side; ++y) writer->writeRow(pixels.data() + size_t(y) * shape.rowBytes());
    if (writer) writer->finish();
    std::fclose(fp);
    return hosttest::ReadBytes(dir.file("image"));
}

/* The bytes of a TIFF with one strip for the whole picture. */
std::vector<uint8_t> OneStripTiff(uint32_t side, uint16_t compression, hosttest::TiffStrip layout) {
    hosttest::ScratchDir dir;
    const std::string path = dir.file("one-strip.tif");
    if (!hosttest::WriteOneStripTiff(path, side, compression, layout)) return {};
    return hosttest::ReadBytes(path);
}

/* Reads every row of `bytes`, turned upright when asked; false on any
   failure. */
bool ReadAll(const std::vector<uint8_t> &bytes, bool upright) {
    hosttest::ScratchDir dir;
    hosttest::WriteBytes(dir.file("in"), bytes);
    std::string error;
    std::unique_ptr<imageio::RowReader> reader = imageio::OpenImageReader(dir.file("in"), error);
    if (reader && upright) reader = imageio::TurnUpright(std::move(reader), "in", imageio::kDefaultMaxMemory);
    if (!reader) return false;
    std::vector<uint8_t> row(reader->shape().rowBytes());
    for (uint32_t y = 0; y < reader->height(); ++y) {
        if (!reader->readRow(row.data())) return false;
    }
    return reader->finish();
}

/* Encodes a lossless WebP picture; false on failure. */
bool EncodeWebp() {
    return !Written(imageio::FileType::Webp, 512).empty();
}

struct Phase {
    const char *name;
    std::function<bool()> run;
};

TEST(Cancel, EveryLongPhaseAsksAsItGoesAndStopsAtTheFirstYes) {
    const std::vector<uint8_t> interlaced = hosttest::InterlacedPng(512);
    const std::vector<uint8_t> progressive = hosttest::FlatJpeg(512, true);
    const std::vector<uint8_t> tiff = Written(imageio::FileType::Tiff, 512);
    // A PNG whose EXIF block says it is stored turned a quarter.
    imageio::ImageMetadata turned;
    turned.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> oriented = Written(imageio::FileType::Png, 512, turned);
    // One strip of samples side by side is decoded a row at a time by
    // libtiff, but read from the file in one call; one strip a plane is
    // decoded whole unless read a row at a time.
    const std::vector<uint8_t> oneStrip = OneStripTiff(1536, COMPRESSION_LZW, hosttest::TiffStrip::kContiguous);
    const std::vector<uint8_t> planes = OneStripTiff(512, hosttest::kTiffDeflate, hosttest::TiffStrip::kPlanes);
    const std::vector<uint8_t> lossy = hosttest::NoisyWebp(1600);
    const std::vector<uint8_t> lossless = Written(imageio::FileType::Webp, 768);
    const Phase phases[] = {
        {"interlaced PNG decoded whole", [&] { return ReadAll(interlaced, false); }},
        {"progressive JPEG decoded whole", [&] { return ReadAll(progressive, false); }},
        {"TIFF read strip by strip", [&] { return ReadAll(tiff, false); }},
        {"TIFF of one strip read from the file", [&] { return ReadAll(oneStrip, false); }},
        {"TIFF planes of one strip each decoded", [&] { return ReadAll(planes, false); }},
        {"lossy WebP picture decoded", [&] { return ReadAll(lossy, false); }},
        {"lossless WebP picture decoded", [&] { return ReadAll(lossless, false); }},
        {"WebP picture encoded", EncodeWebp},
        {"picture turned upright", [&] { return ReadAll(oriented, true); }},
    };
    imageio::SetCancelTest(CountingTest);
    for (const Phase &phase : phases) {
        gAsked = 0;
        gStopAfter = INT_MAX;
        ASSERT_TRUE(phase.run()) << phase.name;
        const int asked = gAsked.load();
        EXPECT_GE(asked, 4) << phase.name << ": the test is not asked along the way";
        gAsked = 0;
        gStopAfter = asked / 2;
        EXPECT_FALSE(phase.run()) << phase.name << ": went on after the test said stop";
        EXPECT_EQ(gAsked.load(), asked / 2 + 1) << phase.name << ": asked again after the first yes";
    }
    imageio::SetCancelTest(nullptr);
}

}  // namespace
