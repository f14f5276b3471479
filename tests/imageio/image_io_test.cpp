/* The image readers and writers, and the temp-file-then-rename output. */
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imageio/image_io.h"
#include "imageio/output_file.h"
#include "test_files.h"

using hosttest::ScratchDir;
using imageio::FileType;
using imageio::ImageShape;

namespace {

/* Writes `pixels` as `path` through the writer of its extension. */
bool WriteImage(const std::string &path, const ImageShape &shape, const std::vector<uint8_t> &pixels,
                std::string &error) {
    // Opening with "wb" creates the file or empties an old one before the writer is made, so a
    // file exists at `path` even when the format refuses the shape.
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) {
        error = "fopen";
        return false;
    }
    auto writer = imageio::OpenImageWriter(fp, path, imageio::FileTypeFromName(path), shape, error);
    // From here `ok` carries the first failure forward: after a null writer or a failed row no
    // further row is written and finish() is skipped.
    bool ok = writer != nullptr;
    for (uint32_t y = 0; ok && y < shape.height; ++y) {
        ok = writer->writeRow(pixels.data() + y * shape.rowBytes());
    }
    if (ok) ok = writer->finish();
    // A refusal by OpenImageWriter has already filled `error` and leaves no writer to ask. A
    // failed row or finish() leaves its message in the writer, which is copied only into an empty
    // string, so callers pass `error` in empty.
    if (writer && !ok && error.empty()) error = writer->error();
    // The stream was opened here and is closed here, on success and failure alike, and only after
    // finish() has had its chance to write the end of the file.
    std::fclose(fp);
    return ok;
}

/* Reads a whole image; false with `error` on any failure. */
bool ReadImage(const std::string &path, ImageShape &shape, std::vector<uint8_t> &pixels, std::string &error) {
    auto reader = imageio::OpenImageReader(path, error);
    if (!reader) return false;
    shape = reader->shape();
    // assign() drops what the vector held, so a caller may pass the same one to several reads.
    // Rows are packed: row y starts at y * rowBytes(), with no gap between rows.
    pixels.assign(shape.rowBytes() * shape.height, 0);
    for (uint32_t y = 0; y < shape.height; ++y) {
        if (!reader->readRow(pixels.data() + y * shape.rowBytes())) {
            error = reader->error();
            return false;
        }
    }
    // Reading the last row is not yet success: finish() can still report an error in what follows
    // the pixels.
    if (!reader->finish()) {
        error = reader->error();
        return false;
    }
    return true;
}

// One image to write and read back. The extension of `name` picks the writer, and `name` with its
// dots replaced is also the test's name, so each must be unique.
struct RoundTripCase {
    const char *name;
    int channels;
    uint32_t width, height;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in failures;
// without it the struct would be shown as raw bytes.
void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Writes a test pattern through the writer of the name's extension, reads it back through
// signature detection and compares shape and samples. The comparison is exact, so the cases below
// use only PNG and the PNM family, which store 8-bit samples without loss.
TEST_P(RoundTrip, WriteThenReadGivesTheSameSamples) {
    ScratchDir dir;
    const RoundTripCase &c = GetParam();
    ImageShape shape;
    shape.width = c.width;
    shape.height = c.height;
    shape.channels = c.channels;
    std::vector<uint8_t> pixels = hosttest::TestPixels(c.width, c.height, c.channels);
    std::string path = dir.file(c.name), error;
    ASSERT_TRUE(WriteImage(path, shape, pixels, error)) << error;

    ImageShape got;
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadImage(path, got, back, error)) << error;
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_EQ(got.channels, c.channels);
    EXPECT_EQ(back, pixels);
}

// The sizes take in a single pixel and odd widths, and .pnm appears with 1 and with 3 channels
// because that one extension stands for both grey and RGB. UPPER.PNG needs an extension match that
// ignores case.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip,
                         ::testing::Values(RoundTripCase{"grey.png", 1, 37, 11}, RoundTripCase{"ga.png", 2, 5, 9},
                                           RoundTripCase{"rgb.png", 3, 64, 3}, RoundTripCase{"rgba.png", 4, 1, 1},
                                           RoundTripCase{"grey.pgm", 1, 13, 7}, RoundTripCase{"rgb.ppm", 3, 8, 8},
                                           RoundTripCase{"grey.pnm", 1, 3, 2}, RoundTripCase{"rgb.pnm", 3, 2, 3},
                                           RoundTripCase{"UPPER.PNG", 3, 4, 4}),
                         [](const ::testing::TestParamInfo<RoundTripCase> &param) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so "grey.png" becomes "grey_png".
                             std::string n = param.param.name;
                             for (char &ch : n) {
                                 if (ch == '.') ch = '_';
                             }
                             return n;
                         });

TEST(ImageFormats, TypeComesFromTheExtensionAndMustHoldTheChannels) {
    EXPECT_EQ(imageio::FileTypeFromName("a/b.PNG"), FileType::Png);
    EXPECT_EQ(imageio::FileTypeFromName("x.ppm"), FileType::Ppm);
    EXPECT_EQ(imageio::FileTypeFromName("x.pgm"), FileType::Pgm);
    EXPECT_EQ(imageio::FileTypeFromName("x.pnm"), FileType::Pnm);
    // Only the last path component counts: the ".png" here belongs to a folder, and "file" has no
    // extension.
    EXPECT_EQ(imageio::FileTypeFromName("dir.png/file"), FileType::Unknown);
    EXPECT_EQ(imageio::FileTypeFromName("x.jpeg"), FileType::Jpeg);
    EXPECT_EQ(imageio::FileTypeFromName("x.bmp"), FileType::Unknown);

    struct {
        FileType type;
        int channels;
        bool holds;
    } cases[] = {{FileType::Png, 1, true}, {FileType::Png, 4, true},  {FileType::Png, 5, false},
                 {FileType::Ppm, 3, true}, {FileType::Ppm, 1, false}, {FileType::Ppm, 4, false},
                 {FileType::Pgm, 1, true}, {FileType::Pgm, 3, false}, {FileType::Pnm, 1, true},
                 {FileType::Pnm, 3, true}, {FileType::Pnm, 2, false}, {FileType::Unknown, 3, false}};
    for (const auto &c : cases) {
        std::string error;
        EXPECT_EQ(imageio::FileTypeHolds(c.type, c.channels, error), c.holds) << int(c.type) << " " << c.channels;
        // The message and the result must agree: `error` stays empty when the type holds the
        // channels and is filled when it does not.
        EXPECT_EQ(error.empty(), c.holds) << error;
    }
}

// Palette indices must come out as colours. The indices 2, 0, 1 pick the third, first and second
// colormap entries, so the RGB row starts with 70, 80, 90. They are out of order so that a reader
// passing colormap entries through in sequence would fail. A colormap with alpha gives four
// channels instead of three.
TEST(PngReader, PaletteBecomesRgbOrRgbaAndSixteenBitIsRefused) {
    ScratchDir dir;
    // A 3x1 palette image, written through libpng's simplified interface.
    const uint8_t indexes[3] = {2, 0, 1};
    struct {
        const char *name;
        uint32_t format;
        std::vector<uint8_t> colormap;
        int channels;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"pal.png",
         PNG_FORMAT_RGB_COLORMAP,
         {10, 20, 30, 40, 50, 60, 70, 80, 90},
         3,
         {70, 80, 90, 10, 20, 30, 40, 50, 60}},
        {"pala.png",
         PNG_FORMAT_RGBA_COLORMAP,
         {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0},
         4,
         {70, 80, 90, 0, 10, 20, 30, 255, 40, 50, 60, 128}},
    };
    for (auto &c : cases) {
        png_image image;
        // libpng's simplified interface needs the struct zeroed and its version set before use; on
        // failure the reason is left in image.message.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = 3;
        image.height = 1;
        image.format = c.format;
        image.colormap_entries = 3;
        // The first 0 asks for no conversion to 8 bits, and the second, the row stride, means
        // tightly packed rows.
        ASSERT_TRUE(png_image_write_to_file(&image, dir.file(c.name).c_str(), 0, indexes, 0, c.colormap.data()))
            << image.message;
        ImageShape shape;
        std::vector<uint8_t> px;
        std::string error;
        ASSERT_TRUE(ReadImage(dir.file(c.name), shape, px, error)) << error;
        EXPECT_EQ(shape.channels, c.channels) << c.name;
        EXPECT_EQ(px, c.expected) << c.name;
    }

    png_image deep;
    std::memset(&deep, 0, sizeof deep);
    deep.version = PNG_IMAGE_VERSION;
    deep.width = 2;
    deep.height = 1;
    // This format takes 16-bit linear grey samples, and with the conversion argument at 0 libpng
    // stores them as 16 bits, which gives the deep file the reader has to refuse.
    deep.format = PNG_FORMAT_LINEAR_Y;
    const uint16_t samples[2] = {1000, 60000};
    ASSERT_TRUE(png_image_write_to_file(&deep, dir.file("deep.png").c_str(), 0, samples, 0, nullptr));
    std::string error;
    // The refusal comes at opening, before any row is asked for: this overload takes no options,
    // so nothing here asks for a reduction to 8 bits.
    EXPECT_EQ(imageio::OpenImageReader(dir.file("deep.png"), error), nullptr);
    EXPECT_NE(error.find("16-bit"), std::string::npos) << error;
}

TEST(PngReader, InterlacedImageIsReadWhole) {
    ScratchDir dir;
    // Written with libpng's full interface, Adam7, 3 channels.
    std::vector<uint8_t> px = hosttest::TestPixels(19, 13, 3);
    std::FILE *fp = std::fopen(dir.file("i.png").c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    // Adam7 sends the pixels in seven passes, and the odd rows come only in the last. Row 1 is
    // therefore known only once the whole image is decoded, though the caller still reads from top
    // to bottom. 19 x 13 is no multiple of the 8 x 8 pattern, so the blocks at the edges are
    // partial.
    png_set_IHDR(png, info, 19, 13, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(13);
    // A row is 19 pixels of 3 bytes, 57 in all.
    for (int y = 0; y < 13; ++y) rows[size_t(y)] = px.data() + y * 57;
    // png_write_image goes through all the interlace passes itself, which is why it needs pointers
    // to every row at once.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);

    ImageShape shape;
    std::vector<uint8_t> back;
    std::string error;
    ASSERT_TRUE(ReadImage(dir.file("i.png"), shape, back, error)) << error;
    EXPECT_EQ(back, px);
}

/* Damaged and foreign files: each must fail with one line naming the file. */
struct BadFileCase {
    const char *name;
    // Builds the damaged file from the bytes of a good PNG and a good PPM, or ignores both. A
    // plain function pointer is enough because the lambdas in the table capture nothing.
    std::vector<uint8_t> (*make)(const std::vector<uint8_t> &goodPng, const std::vector<uint8_t> &goodPpm);
    const char *expect;  // a word the message must hold
    // True when OpenImageReader itself must return null; false when opening must succeed and a
    // later readRow() or finish() must fail.
    bool failsAtOpen;
};

void PrintTo(const BadFileCase &c, std::ostream *os) { *os << c.name; }

// The length comes from strlen, so the file's contents end before the first NUL byte in the
// literal.
std::vector<uint8_t> Text(const char *t) { return std::vector<uint8_t>(t, t + std::strlen(t)); }

// Faults in a signature or header are expected at opening, faults in the pixel data only while
// rows are read. For instance, a P4 row of 9 pixels needs two bytes and pnm_bitmap_cut has one;
// pgm_sample_above_maxval holds 0x10, which is 16, under a maxval of 15.
const BadFileCase kBadFiles[] = {
    {"empty", [](const auto &, const auto &) { return std::vector<uint8_t>(); }, "empty", true},
    {"foreign", [](const auto &, const auto &) { return Text("BM.........."); }, "not a PNG, JPEG, TIFF, WebP, GIF or PNM",
     true},
    {"png_signature_only", [](const auto &p, const auto &) { return std::vector<uint8_t>(p.begin(), p.begin() + 8); },
     "truncated", true},
    {"png_half_signature", [](const auto &p, const auto &) { return std::vector<uint8_t>(p.begin(), p.begin() + 4); },
     "truncated", true},
    {"png_cut_in_data",
     [](const auto &p, const auto &) { return std::vector<uint8_t>(p.begin(), p.begin() + long(p.size() / 2)); },
     "truncated", false},
    {"png_bad_crc",
     [](const auto &p, const auto &) {
         auto b = p;
         // The CRC starts at byte 29: 8 bytes of signature, 4 of length, 4 of chunk type and 13 of
         // IHDR data come before it. XOR with 0xFF flips every bit, so the byte is sure to change
         // whatever it was.
         b[29] ^= 0xFF;  // inside the IHDR CRC
         return b;
     },
     "PNG", true},
    {"ppm_cut_in_data", [](const auto &, const auto &m) { return std::vector<uint8_t>(m.begin(), m.end() - 5); },
     "truncated", false},
    {"ppm_header_only", [](const auto &, const auto &) { return Text("P6\n4 4\n"); }, "truncated", true},
    {"ppm_maxval_65535", [](const auto &, const auto &) { return Text("P6\n1 1\n65535\n\0\0\0\0\0\0"); }, "maxval",
     true},
    {"pgm_sample_above_maxval", [](const auto &, const auto &) { return Text("P5 1 1 15\n\x10"); }, "maxval", false},
    {"pnm_bitmap_cut", [](const auto &, const auto &) { return Text("P4\n9 1\n\xFF"); }, "truncated", false},
    {"pnm_zero_width", [](const auto &, const auto &) { return Text("P5\n0 1\n255\n"); }, "no pixels", true},
    {"pnm_letters", [](const auto &, const auto &) { return Text("P5\nab 1\n255\n"); }, "width", true},
    {"pnm_huge_number", [](const auto &, const auto &) { return Text("P5\n99999999999 1\n255\n"); }, "range", true},
    {"plain_sample_too_big", [](const auto &, const auto &) { return Text("P2\n2 1\n255\n12 256\n"); }, "bad sample",
     false},
    {"plain_cut", [](const auto &, const auto &) { return Text("P3\n1 2\n255\n1 2 3\n4 5"); }, "truncated", false},
};

class BadFiles : public ::testing::TestWithParam<BadFileCase> {};

// Writes the two good files, has the case derive its damaged one from them, and then drives the
// reader to its first failure, at opening or in the rows.
TEST_P(BadFiles, FailWithAClearMessage) {
    ScratchDir dir;
    ImageShape shape;
    shape.width = 16;
    shape.height = 16;
    shape.channels = 3;
    std::vector<uint8_t> pixels = hosttest::TestPixels(16, 16, 3);
    std::string error;
    ASSERT_TRUE(WriteImage(dir.file("good.png"), shape, pixels, error)) << error;
    ASSERT_TRUE(WriteImage(dir.file("good.ppm"), shape, pixels, error)) << error;

    const BadFileCase &c = GetParam();
    // The .img extension names no format, so the reader has only the file's bytes to go by.
    std::string path = dir.file(std::string(c.name) + ".img");
    hosttest::WriteBytes(path,
                         c.make(hosttest::ReadBytes(dir.file("good.png")), hosttest::ReadBytes(dir.file("good.ppm"))));

    auto reader = imageio::OpenImageReader(path, error);
    // Checks both directions: a case that must fail at opening may not yield a reader, and one
    // that must fail later has to yield one.
    EXPECT_EQ(reader == nullptr, c.failsAtOpen) << error;
    if (reader) {
        std::vector<uint8_t> row(reader->shape().rowBytes());
        bool ok = true;
        // Stops at the first failed row, so that the message read below belongs to that failure.
        for (uint32_t y = 0; ok && y < reader->height(); ++y) ok = reader->readRow(row.data());
        if (ok) ok = reader->finish();
        ASSERT_FALSE(ok) << "the damaged file was read without complaint";
        // Opening succeeded on this path, so the message comes from the reader; otherwise `error`
        // still holds the one from OpenImageReader. The three checks below serve both.
        error = reader->error();
    }
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Damaged, BadFiles, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFileCase> &param) {
                             return std::string(param.param.name);
                         });

/* A GIF of `frames` frames of 6 x 4 palette indices 0 to 3 (index 0
   transparent when `transparent`), the first one's rows written
   interlaced when `interlaced`. */
void WriteGif(const std::string &path, int frames, bool transparent, bool interlaced) {
    int error = 0;
    // False means an existing file is overwritten, which the test needs because it writes every
    // case to the same in.gif.
    GifFileType *gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    const GifColorType colours[4] = {{9, 9, 9}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // giflib wants a colour count that is a power of two; these four colours take the 2 bits given
    // to the screen descriptor below.
    ColorMapObject *map = GifMakeMapObject(4, colours);
    ASSERT_EQ(EGifPutScreenDesc(gif, 6, 4, 2, 0, map), GIF_OK);
    for (int f = 0; f < frames; ++f) {
        // The four bytes are the flags, two bytes of delay and the transparent index. Bit 0 of the
        // flags says whether that index is valid, so index 0 turns transparent only when the flag
        // is 1.
        const GifByteType control[4] = {GifByteType(transparent ? 1 : 0), 0, 0, 0};
        // The control block applies to the image that follows it, so it must be written before
        // each frame's descriptor.
        ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_OK);
        const bool laced = interlaced && f == 0;
        ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 6, 4, laced, nullptr), GIF_OK);
        // Interlaced GIF rows go in four passes: every 8th from 0, every 8th from 4, every 4th
        // from 2, then the odd ones. With four rows the second pass is empty, which leaves 0, 2,
        // 1, 3.
        const int order[4] = {0, 2, 1, 3};  // 4 rows interlaced: passes from 0, (4), 2, 1
        for (int i = 0; i < 4; ++i) {
            const int y = laced ? order[i] : i;
            GifPixelType line[6];
            // Row y starts at index y, so row 1 is 1 2 3 0 1 2. All four rows differ, and a row
            // put in the wrong place by the interlacing would show.
            for (int x = 0; x < 6; ++x) line[x] = GifPixelType((x + y) % 4);
            ASSERT_EQ(EGifPutLine(gif, line, 6), GIF_OK);
        }
    }
    // The screen descriptor took its own copy of the map, so this one can be freed before the file
    // is closed.
    GifFreeMapObject(map);
    // Closing also writes the trailer that ends a GIF, so its result is checked like that of any
    // other write.
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

/* A GIF gives its first frame as RGB, or RGBA with its transparent index
   clear; more frames are read with one warning naming their count. */
TEST(GifReader, FirstFramePaletteToRgbTransparencyToAlpha) {
    hosttest::ScratchDir dir;
    const struct {
        int frames;
        bool transparent, interlaced;
    } cases[] = {{1, false, false}, {1, true, false}, {3, true, true}, {2, false, true}};
    // These must match the colours in WriteGif, entry for entry, as the expected pixels are looked
    // up here.
    const uint8_t colours[4][3] = {{9, 9, 9}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (const auto &c : cases) {
        const std::string path = dir.file("in.gif");
        WriteGif(path, c.frames, c.transparent, c.interlaced);
        std::string error;
        auto reader = imageio::OpenImageReader(path, error);
        ASSERT_NE(reader, nullptr) << error;
        const int channels = c.transparent ? 4 : 3;
        // An ASSERT, because the row buffer and the pixel offsets below are sized from `channels`;
        // going on with another count could overrun the buffer.
        ASSERT_EQ(reader->channels(), channels);
        ASSERT_EQ(reader->width(), 6u);
        ASSERT_EQ(reader->height(), 4u);
        std::vector<uint8_t> row(6 * size_t(channels));
        for (int y = 0; y < 4; ++y) {
            ASSERT_TRUE(reader->readRow(row.data())) << reader->error();
            for (int x = 0; x < 6; ++x) {
                const int index = (x + y) % 4;
                const uint8_t *p = row.data() + x * channels;
                EXPECT_EQ(std::vector<uint8_t>(p, p + 3), std::vector<uint8_t>(colours[index], colours[index] + 3))
                    << c.frames << " " << x << "," << y;
                if (c.transparent) {
                    // Transparency in a GIF is all or nothing: alpha is 0 for index 0 and 255 for
                    // the others. The colour of a transparent pixel is still compared above and
                    // must stay 9, 9, 9.
                    EXPECT_EQ(p[3], index == 0 ? 0 : 255) << x << "," << y;
                }
            }
        }
        EXPECT_TRUE(reader->finish()) << reader->error();
        if (c.frames > 1) {
            // The warnings are looked at after finish(). Three frames must give a single warning
            // with "3 frames" in it, not one for each extra frame.
            ASSERT_EQ(reader->warnings().size(), 1u);
            EXPECT_NE(reader->warnings()[0].find(std::to_string(c.frames) + " frames"), std::string::npos)
                << reader->warnings()[0];
        } else {
            EXPECT_TRUE(reader->warnings().empty());
        }
    }
    // A GIF with no image at all fails with a message.
    hosttest::WriteText(dir.file("empty.gif"), "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
    std::string error;
    EXPECT_EQ(imageio::OpenImageReader(dir.file("empty.gif"), error), nullptr);
    EXPECT_NE(error.find("empty.gif"), std::string::npos) << error;
}

TEST(PnmReader, ReadsPlainFilesWithComments) {
    ScratchDir dir;
    // In "2#c" the comment starts right after a digit: it ends the sample 2 and runs to the end of
    // the line, and the next sample is 250.
    hosttest::WriteText(dir.file("a.ppm"), "P3 # plain RGB\n# a comment line\n2 1\n255\n0 1 2#c\n 250 251 255\n");
    hosttest::WriteText(dir.file("b.pgm"), "P2\n3 2 255\n1 2 3\n4 5 6\n");
    ImageShape shape;
    std::vector<uint8_t> px;
    std::string error;
    ASSERT_TRUE(ReadImage(dir.file("a.ppm"), shape, px, error)) << error;
    EXPECT_EQ(shape.channels, 3);
    EXPECT_EQ(px, (std::vector<uint8_t>{0, 1, 2, 250, 251, 255}));
    // Reuses `shape` and `px` from the first file; ReadImage replaces both, so nothing of the RGB
    // image is left.
    ASSERT_TRUE(ReadImage(dir.file("b.pgm"), shape, px, error)) << error;
    EXPECT_EQ(shape.channels, 1);
    EXPECT_EQ(shape.height, 2u);
    EXPECT_EQ(px, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(ImageReader, FormatIsToldBySignatureNotByName) {
    ScratchDir dir;
    ImageShape shape;
    shape.width = 3;
    shape.height = 2;
    shape.channels = 1;
    std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6}, back;
    std::string error;
    ASSERT_TRUE(WriteImage(dir.file("x.pgm"), shape, px, error)) << error;
    // Renaming leaves the bytes alone: the file is still a binary PGM, now with a .png name, and
    // must be read as PGM.
    ASSERT_EQ(rename(dir.file("x.pgm").c_str(), dir.file("x.png").c_str()), 0);
    ImageShape got;
    ASSERT_TRUE(ReadImage(dir.file("x.png"), got, back, error)) << error;
    EXPECT_EQ(back, px);
}

TEST(ImageReader, MissingFileNamesTheCause) {
    std::string error;
    EXPECT_EQ(imageio::OpenImageReader("/nonexistent/dir/x.png", error), nullptr);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(RawRows, ScratchFileRoundTrip) {
    std::string error;
    std::FILE *fp = imageio::OpenScratchFile(error);
    ASSERT_NE(fp, nullptr) << error;
    ImageShape shape;
    shape.width = 5;
    shape.height = 3;
    shape.channels = 2;
    std::vector<uint8_t> px = hosttest::TestPixels(5, 3, 2), back(px.size());
    // Raw rows carry no header, so the shape has to be given again to the reader below and must be
    // the same one.
    auto writer = imageio::OpenRawWriter(fp, "scratch", shape);
    for (uint32_t y = 0; y < 3; ++y) ASSERT_TRUE(writer->writeRow(px.data() + y * 10));
    ASSERT_TRUE(writer->finish());
    // C requires a repositioning between writing and reading on the same stream; this one also
    // takes the reader back to the first row.
    std::rewind(fp);
    auto reader = imageio::OpenRawReader(fp, "scratch", shape);
    for (uint32_t y = 0; y < 3; ++y) ASSERT_TRUE(reader->readRow(back.data() + y * 10));
    // The file holds three rows, so a fourth read must fail. As `back` is compared only
    // afterwards, the failed read must also have left its first row unchanged.
    EXPECT_FALSE(reader->readRow(back.data()));
    EXPECT_EQ(back, px);
    std::fclose(fp);
}

TEST(Writers, RefuseChannelCountsTheFormatCannotHold) {
    ScratchDir dir;
    ImageShape shape;
    shape.width = 2;
    shape.height = 2;
    shape.channels = 4;
    std::vector<uint8_t> px(16, 9);
    std::string error;
    EXPECT_FALSE(WriteImage(dir.file("x.ppm"), shape, px, error));
    EXPECT_NE(error.find("4 channels"), std::string::npos) << error;
}

/* ---- Temp file, then rename ------------------------------------------- */

TEST(ReplacingOutput, TargetAppearsOnlyAtCommitAndTempIsGone) {
    // A new target, an existing one replaced, and an existing one kept
    // when asked not to replace it.
    const struct {
        // `exists` puts an old file at the target first, `replace` is handed to commit(), and
        // `after` is what the target must hold in the end.
        const char *what;
        bool exists;
        bool replace;
        const char *after;
    } cases[] = {
        {"new", false, true, "new contents"},
        {"replaced", true, true, "new contents"},
        {"kept", true, false, "old contents"},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        std::string target = dir.file("out.bin"), error;
        if (c.exists) hosttest::WriteText(target, "old contents");
        // The folder's names before the output is opened; the same set is expected while it is
        // being written, so an unfinished output may not show up in the folder.
        const std::set<std::string> before = dir.names();
        {
            imageio::ReplacingOutput out;
            ASSERT_TRUE(out.open(target, error)) << error;
            // The file being written has no name yet (this file system has
            // unnamed files).
            EXPECT_EQ(out.tempPath(), "") << c.what;
            EXPECT_EQ(dir.names(), before) << c.what;
            std::fputs("new contents", out.stream());
            // Without the flush the new bytes might still sit in the stdio buffer, and the check
            // that the target is unchanged would prove little.
            std::fflush(out.stream());
            // Before the commit the target still holds the old bytes.
            std::vector<uint8_t> old = hosttest::ReadBytes(target);
            // For the new target there is no file yet, and ReadBytes is expected to give no bytes
            // for it.
            EXPECT_EQ(std::string(old.begin(), old.end()), c.exists ? "old contents" : "") << c.what;
            // Only the "kept" case asks not to replace, and there commit() must fail because the
            // target exists. The same case is the one where appeared() must be true.
            EXPECT_EQ(out.commit(error, c.replace), c.replace) << c.what << ": " << error;
            EXPECT_EQ(out.appeared(), !c.replace) << c.what;
        }
        std::vector<uint8_t> now = hosttest::ReadBytes(target);
        EXPECT_EQ(std::string(now.begin(), now.end()), c.after) << c.what;
        // Checked after the inner block, when the output object is gone: the target is the only
        // name left, even after the refused commit.
        EXPECT_EQ(dir.names(), (std::set<std::string>{"out.bin"})) << c.what;
    }
}

/* Many megabytes, in pieces of every size, with a seek back to patch the
   start as a TIFF writer does: the file holds exactly what was written. */
TEST(ReplacingOutput, LargeWritesAndSeeksArriveWhole) {
    ScratchDir dir;
    std::string target = dir.file("big.bin"), error;
    std::vector<uint8_t> expected(9 * 1024 * 1024 + 12345);
    // The product is taken before the shift. Mixing the index this way makes the bytes vary along
    // the file, so a block that is lost, repeated or moved shows up in the final comparison.
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint8_t(i * 2654435761u >> 13);
    {
        imageio::ReplacingOutput out;
        ASSERT_TRUE(out.open(target, error)) << error;
        size_t at = 0;
        // The piece sizes run 1, 10, 37, 118 and so on, and the remainder keeps each below 3 MiB.
        // Small writes and writes of megabytes thus follow each other, at offsets that fit no
        // block size.
        for (size_t piece = 1; at < expected.size(); piece = piece * 3 + 7) {
            const size_t n = std::min(piece % (3 << 20), expected.size() - at);
            ASSERT_EQ(std::fwrite(expected.data() + at, 1, n, out.stream()), n);
            at += n;
        }
        const uint8_t header[4] = {'H', 'E', 'A', 'D'};
        // The expected bytes get the same patch as the file. Offset 100 lies in data written long
        // before, so the seek has to reach back over megabytes.
        std::copy_n(header, 4, expected.begin() + 100);
        ASSERT_EQ(fseeko(out.stream(), 100, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(header, 1, 4, out.stream()), 4u);
        ASSERT_EQ(fseeko(out.stream(), 0, SEEK_END), 0);
        // Patching the start may neither shorten the file nor move its end.
        EXPECT_EQ(ftello(out.stream()), off_t(expected.size()));
        ASSERT_TRUE(out.commit(error)) << error;
    }
    EXPECT_EQ(hosttest::ReadBytes(target), expected);
}

// An output that goes out of scope without commit() must drop what was written: neither the target
// nor a temporary file may remain.
TEST(ReplacingOutput, DiscardingLeavesNothingBehind) {
    ScratchDir dir;
    std::string error;
    {
        imageio::ReplacingOutput out;
        ASSERT_TRUE(out.open(dir.file("never.png"), error)) << error;
        std::fputs("partial", out.stream());
    }
    EXPECT_TRUE(dir.names().empty());
}

TEST(ReplacingOutput, NewFileGetsUmaskPermissionsAndExistingKeepsItsMode) {
    ScratchDir dir;
    std::string error;
    // The umask belongs to the whole process, so it is fixed for known results and put back at the
    // end. With 022 a new file asked for as 0666 comes out as 0644.
    mode_t old = umask(022);
    {
        imageio::ReplacingOutput out;
        ASSERT_TRUE(out.open(dir.file("new.txt"), error)) << error;
        ASSERT_TRUE(out.commit(error)) << error;
    }
    struct stat st;
    ASSERT_EQ(stat(dir.file("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // 0600 differs from the 0644 a new file would get here, so the second commit shows whether the
    // mode was taken over from the file it replaces.
    chmod(dir.file("new.txt").c_str(), 0600);
    {
        imageio::ReplacingOutput out;
        ASSERT_TRUE(out.open(dir.file("new.txt"), error)) << error;
        ASSERT_TRUE(out.commit(error)) << error;
    }
    ASSERT_EQ(stat(dir.file("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    umask(old);
}

TEST(ReplacingOutput, UnwritablePlacesFailWithTheReason) {
    ScratchDir dir;
    hosttest::WriteText(dir.file("plain"), "x");
    mkdir(dir.file("sub").c_str(), 0755);
    // Each target must already fail in open(), before anything is written: a missing parent
    // folder, a parent that is a regular file, and a target that is itself a folder.
    struct {
        std::string target;
        const char *reason;
    } cases[] = {
        {dir.file("missing/out.png"), "No such file"},
        {dir.file("plain/out.png"), "Not a directory"},
        {dir.file("sub"), "folder"},
    };
    for (const auto &c : cases) {
        imageio::ReplacingOutput out;
        std::string error;
        EXPECT_FALSE(out.open(c.target, error)) << c.target;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // The failed opens may leave no temporary file behind; only the two entries made above remain.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"plain", "sub"}));
}

}  // namespace
