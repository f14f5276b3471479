// The JPEG, TIFF and WebP adapters, PNG metadata and 16-bit input: round
// trips per format and channel count, metadata carried between formats,
// damaged files, and the refusals.
#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <jpeglib.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "ink_profile.h"
#include "test_files.h"

namespace imageio {
namespace {

using hosttest::ReadBytes;
using hosttest::ScratchDir;

// The picture that the tests pass between WriteImage and the read helpers. Its pixels are rows
// from the top down, rowBytes() bytes apiece, samples side by side. WriteImage uses shape, pixels
// and metadata and ignores warnings; ReadStream fills in the four fields, but sets warnings only
// once finish() has succeeded, so after a failed read they are whatever the caller had there.
struct Image {
    ImageShape shape;
    std::vector<uint8_t> pixels;
    ImageMetadata metadata;
    std::vector<std::string> warnings;  // the reader's, after its finish()
};

/* Pixels with edges, gradients and noise, so that any misplaced sample or
   row shows. */
Image Pattern(uint32_t width, uint32_t height, int channels, uint32_t seed) {
    Image image;
    image.shape.width = width;
    image.shape.height = height;
    image.shape.channels = channels;
    image.pixels.resize(image.shape.rowBytes() * height);
    // The seed alone fixes the noise, so a failing pixel comes back at the same place on the next
    // run. The arithmetic is unsigned and wraps by definition; seed 0 starts from state 1.
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                state = state * 1103515245u + 12345u;
                // The noise comes from bits 16 to 23, because the low bits of a generator that
                // wraps at a power of two repeat after a short period.
                uint32_t noise = (state >> 16) & 0xFF;
                // The noise goes into alternate cells of a board of 5 x 3 pixels. At x = 4, y = 0,
                // channel 0 the cell number is 0 and the value is the plain gradient 4 * 7 = 28;
                // at x = 5 the cell number is 1 and 35 is mixed with noise. The 50 between
                // neighbouring channels makes swapped channels differ.
                uint32_t v = ((x * 7 + y * 3 + uint32_t(c) * 50) & 0xFF) ^ (((x / 5 + y / 3) & 1) ? noise : 0);
                image.pixels[(size_t(y) * width + x) * size_t(channels) + size_t(c)] = uint8_t(v);
            }
        }
    }
    return image;
}

/* Smooth pixels for the lossy format: JPEG's error on them is small. */
Image Smooth(uint32_t width, uint32_t height, int channels) {
    Image image;
    image.shape = {width, height, channels};
    image.pixels.resize(image.shape.rowBytes() * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // The wave stays within 28 to 228, so the cast to a byte cannot wrap and a small
                // coding error is not hidden by clipping. It repeats only after about 126 columns
                // or 157 rows. The 0.8 shifts the channels apart: at the top left corner grey or
                // red is 128 and the next channel 200.
                double v = 128 + 100 * std::sin(0.05 * x + 0.8 * c) * std::cos(0.04 * y);
                image.pixels[(size_t(y) * width + x) * size_t(channels) + size_t(c)] = uint8_t(std::lround(v));
            }
        }
    }
    return image;
}

// Pgm, Ppm and Pnm have no entry here and would get ".bin"; the tests that write those types spell
// out the file name themselves.
const char *Extension(FileType format) {
    switch (format) {
    case FileType::Png: return ".png";
    case FileType::Jpeg: return ".jpg";
    case FileType::Tiff: return ".tif";
    case FileType::Webp: return ".webp";
    case FileType::Pam: return ".pam";
    case FileType::Pbm: return ".pbm";
    default: return ".bin";
    }
}

/* Writes `image` to `path`; the error line, or "" when it worked. */
std::string WriteImage(const std::string &path, FileType format, const Image &image,
                       const WriterOptions &options = WriterOptions(), std::vector<std::string> *warnings = nullptr) {
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) return "cannot create " + path;
    std::string error;
    std::unique_ptr<RowWriter> writer = OpenImageWriter(fp, path, format, image.shape, image.metadata, options, error);
    bool ok = writer != nullptr;
    // Taken before the first row, so this shows what the writer decided on opening, such as a
    // metadata block left out. A warning that arises from the rows is not in it; a test that wants
    // one has to keep the writer itself and ask after finish().
    if (ok && warnings) *warnings = writer->warnings();
    // The first failure ends the loop and also skips finish() below, so the message returned is
    // that of the step that failed first. When no writer was made, ok is already false and the
    // null pointer is not touched.
    for (uint32_t y = 0; ok && y < image.shape.height; ++y) {
        ok = writer->writeRow(image.pixels.data() + size_t(y) * image.shape.rowBytes());
        if (!ok) error = writer->error();
    }
    if (ok && !writer->finish()) {
        ok = false;
        error = writer->error();
    }
    // The stream is closed here on success and on failure alike, since opening a writer on it does
    // not hand it over.
    std::fclose(fp);
    // An empty string means success to the callers, so a failure that left no message gets a text
    // of its own and cannot pass for one.
    return ok ? std::string() : (error.empty() ? std::string("failed without a message") : error);
}

/* Reads the image in `fp` (taken over); the error line, or "" when it
   worked, every row and the end included. */
std::string ReadStream(std::FILE *fp, const std::string &name, Image &image,
                       const ReaderOptions &options = ReaderOptions()) {
    std::string error;
    // The type is given as Unknown, so the reader has to tell the format by itself; the tests
    // compare what it makes of the file, not what they told it.
    std::unique_ptr<RowReader> reader = OpenImageReader(fp, name, FileType::Unknown, options, error);
    if (!reader) return error.empty() ? std::string("failed without a message") : error;
    image.shape = reader->shape();
    image.metadata = reader->metadata();
    // Sizes the buffer so that readRow can write into it directly, and clears what an earlier read
    // into the same Image left. After a row fails, the rows from there on are zeros apart from
    // what the failed call wrote.
    image.pixels.assign(image.shape.rowBytes() * image.shape.height, 0);
    for (uint32_t y = 0; y < image.shape.height; ++y) {
        if (!reader->readRow(image.pixels.data() + size_t(y) * image.shape.rowBytes())) {
            return reader->error().empty() ? std::string("row failed without a message") : reader->error();
        }
    }
    // Reading the last row is not enough for success: what follows the pixel data is judged here,
    // which is where a missing end can still turn into an error or a warning.
    if (!reader->finish()) {
        return reader->error().empty() ? std::string("finish failed without a message") : reader->error();
    }
    image.warnings = reader->warnings();
    return std::string();
}

// The stream is not closed here, because ReadStream hands it on to the reader, which takes it
// over. A second fclose would close it twice.
std::string ReadImage(const std::string &path, Image &image, const ReaderOptions &options = ReaderOptions()) {
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) return "cannot open " + path;
    return ReadStream(fp, path, image, options);
}

/* How many chunks of `type` a PNG file holds. */
int PngChunkCount(const std::vector<uint8_t> &png, const char *type) {
    int count = 0;
    // The walk starts after the eight-byte PNG signature and goes from chunk to chunk, so the four
    // letters inside some chunk's data are not counted. It needs eight bytes left, for the length
    // and the type.
    for (size_t at = 8; at + 8 <= png.size();) {
        const size_t length =
            size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
        if (std::memcmp(png.data() + at + 4, type, 4) == 0) ++count;
        // The 12 are the length, type and checksum fields of four bytes each, which the stored
        // length leaves out. An IHDR with 13 bytes of data at offset 8 puts the next chunk at 8 +
        // 12 + 13 = 33.
        at += 12 + length;
    }
    return count;
}

// The ASSERT lines return from this helper only: the calling test is marked as failed but goes on
// with its next statement.
void PutBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    // An empty vector may have a null data pointer, so nothing is written for it; opening with
    // "wb" has already made the empty file that some cases want.
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), fp), bytes.size());
    }
    std::fclose(fp);
}

// Overwrites four bytes and does not grow the vector, so at + 4 must lie within it. 0x02100000 is
// stored as 02 10 00 00, high byte first as ICC profiles have their numbers.
void PutBigEndian32(std::vector<uint8_t> &bytes, size_t at, uint32_t v) {
    bytes[at] = uint8_t(v >> 24);
    bytes[at + 1] = uint8_t(v >> 16);
    bytes[at + 2] = uint8_t(v >> 8);
    bytes[at + 3] = uint8_t(v);
}

/* A small ICC profile with a header that libpng accepts: a display
   profile of the given colour space, D50 illuminant, no tags, and padding
   that makes a bad copy show. */
std::vector<uint8_t> TestProfile(const char *space, size_t padding, bool zeros = false) {
    // The 132 are the 128-byte ICC header and the four-byte tag count behind it, so padding starts
    // right after the count. With 300 bytes of padding the profile has 432.
    std::vector<uint8_t> icc(132 + padding, 0);
    // The first field of a profile is its own size. It has to match the bytes handed over, or
    // libpng turns the profile down and the tests would lose it for the wrong reason.
    PutBigEndian32(icc, 0, uint32_t(icc.size()));
    PutBigEndian32(icc, 8, 0x02100000);
    std::memcpy(&icc[12], "mntr", 4);
    // Exactly four bytes are copied without a terminator, so the name has to be padded to four, as
    // in "RGB " and "GRAY".
    std::memcpy(&icc[16], space, 4);
    std::memcpy(&icc[20], "XYZ ", 4);
    std::memcpy(&icc[36], "acsp", 4);
    // The illuminant's X, Y and Z are fixed-point numbers with 16 bits after the point: 0xF6D6 /
    // 65536 is 0.9642, 0x10000 / 65536 is 1 and 0xD32D / 65536 is 0.8249.
    PutBigEndian32(icc, 68, 0x0000F6D6);
    PutBigEndian32(icc, 72, 0x00010000);
    PutBigEndian32(icc, 76, 0x0000D32D);
    PutBigEndian32(icc, 128, 0);  // no tags
    // The filler runs 11, 48, 85 and on, and as 37 is odd it takes 256 different values before it
    // repeats, so a shifted or shortened copy differs. With zeros set it stays blank, for a
    // profile that deflates to very little.
    for (size_t i = 0; i < padding && !zeros; ++i) icc[132 + i] = uint8_t(i * 37 + 11);
    return icc;
}

// Fills the ICC, EXIF and XMP blocks, which the conversion tests compare byte for byte. The colour
// space has to suit the image for a PNG to keep the profile; a test that wants it dropped passes
// one that does not.
ImageMetadata TestMetadata(const char *space) {
    ImageMetadata m;
    m.icc = TestProfile(space, 300);
    // A big-endian TIFF header and an empty directory, then filler.
    m.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    // The header and empty directory take 14 bytes, so the block ends up 64 bytes long. The filler
    // lies behind the directory, where nothing in the TIFF structure points to it.
    for (int i = 0; i < 50; ++i) m.exif.push_back(uint8_t(i * 13));
    const std::string xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='urn:windq7:test'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/test'/></rdf:RDF></x:xmpmeta>"
        "<?xpacket end='w'?>";
    // The range ends with the last character, so the packet is stored without a terminating null
    // byte and a reader that adds or counts one fails the comparison.
    m.xmp.assign(xmp.begin(), xmp.end());
    return m;
}

// ---- exact round trips ----

struct ExactCase {
    FileType format;
    // Matters for the TIFF rows of the table; those of the other formats carry None.
    TiffCompression compression;
    int channels;
    int expectChannels;  // WebP widens grey to RGB
};

class ExactRoundTrip : public ::testing::TestWithParam<ExactCase> {};

// Writes a noisy picture, reads it back and compares sample by sample, which is possible because
// the formats and compressions in the table lose nothing.
TEST_P(ExactRoundTrip, PixelsComeBackUnchanged) {
    const ExactCase &c = GetParam();
    ScratchDir dir;
    WriterOptions options;
    // Set for every format alike, so the loop needs no special case for TIFF.
    options.tiffCompression = c.compression;
    // An odd size, a single pixel and a single column catch stride faults;
    // the large one spans several TIFF strips.
    const uint32_t sizes[4][2] = {{37, 23}, {1, 1}, {1, 9}, {300, 61}};
    for (const auto &size : sizes) {
        // The seed mixes channel count and width, so the pictures of one case do not share their
        // noise: three channels at width 37 use seed 40, at width 300 seed 303.
        Image in = Pattern(size[0], size[1], c.channels, uint32_t(c.channels) + size[0]);
        std::string path = dir.file(std::string("image") + Extension(c.format));
        ASSERT_EQ(WriteImage(path, c.format, in, options), "");
        Image out;
        ASSERT_EQ(ReadImage(path, out), "");
        ASSERT_EQ(out.shape.width, in.shape.width);
        ASSERT_EQ(out.shape.height, in.shape.height);
        ASSERT_EQ(out.shape.channels, c.expectChannels);
        // Compare against the input, widened by hand where the format widens.
        size_t pixels = size_t(in.shape.width) * in.shape.height;
        for (size_t p = 0; p < pixels; ++p) {
            for (int k = 0; k < c.expectChannels; ++k) {
                int from = k;
                // For grey with alpha read back as RGBA, k = 0, 1 and 2 look at input sample 0 and
                // k = 3 at sample 1. For plain grey k stops at 2, so sample 1, which belongs to
                // the next pixel, is not looked at.
                if (c.channels < c.expectChannels) from = (k < 3) ? 0 : 1;  // grey -> R, G, B; alpha stays
                ASSERT_EQ(out.pixels[p * size_t(c.expectChannels) + size_t(k)],
                          in.pixels[p * size_t(c.channels) + size_t(from)])
                    << "pixel " << p << " channel " << k;
            }
        }
    }
}

// JPEG is missing on purpose of the comparison: it does not give back the same samples. It and
// JPEG inside TIFF are measured against a tolerance in tests of their own.
INSTANTIATE_TEST_SUITE_P(Formats, ExactRoundTrip,
                         ::testing::Values(ExactCase{FileType::Png, TiffCompression::None, 1, 1},
                                           ExactCase{FileType::Png, TiffCompression::None, 2, 2},
                                           ExactCase{FileType::Png, TiffCompression::None, 3, 3},
                                           ExactCase{FileType::Png, TiffCompression::None, 4, 4},
                                           ExactCase{FileType::Tiff, TiffCompression::Deflate, 1, 1},
                                           ExactCase{FileType::Tiff, TiffCompression::Deflate, 2, 2},
                                           ExactCase{FileType::Tiff, TiffCompression::Deflate, 3, 3},
                                           ExactCase{FileType::Tiff, TiffCompression::Deflate, 4, 4},
                                           ExactCase{FileType::Tiff, TiffCompression::Lzw, 3, 3},
                                           ExactCase{FileType::Tiff, TiffCompression::Lzw, 4, 4},
                                           ExactCase{FileType::Tiff, TiffCompression::None, 1, 1},
                                           ExactCase{FileType::Tiff, TiffCompression::None, 3, 3},
                                           ExactCase{FileType::Webp, TiffCompression::None, 1, 3},
                                           ExactCase{FileType::Webp, TiffCompression::None, 2, 4},
                                           ExactCase{FileType::Webp, TiffCompression::None, 3, 3},
                                           ExactCase{FileType::Webp, TiffCompression::None, 4, 4},
                                           ExactCase{FileType::Pam, TiffCompression::None, 1, 1},
                                           ExactCase{FileType::Pam, TiffCompression::None, 2, 2},
                                           ExactCase{FileType::Pam, TiffCompression::None, 3, 3},
                                           ExactCase{FileType::Pam, TiffCompression::None, 4, 4}));

// Compares the header byte for byte, since a reader of PAM files tells grey with alpha from other
// two-channel data by its tuple type.
TEST(PamWriter, NamesTheTupleTypeOfItsChannels) {
    ScratchDir dir;
    const char *const types[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    for (int channels = 1; channels <= 4; ++channels) {
        const std::string path = dir.file("image.pam");
        ASSERT_EQ(WriteImage(path, FileType::Pam, Pattern(5, 2, channels, 7)), "");
        const std::string header = "P7\nWIDTH 5\nHEIGHT 2\nDEPTH " + std::to_string(channels) +
                                   "\nMAXVAL 255\nTUPLTYPE " + types[channels - 1] + "\nENDHDR\n";
        const std::vector<uint8_t> file = hosttest::ReadBytes(path);
        // Ten pixels of one byte a channel must follow the header and nothing else. With three
        // channels that is the header plus 30 bytes, so a stray newline or padding at a row's end
        // is caught by the size alone.
        ASSERT_EQ(file.size(), header.size() + 10 * size_t(channels));
        EXPECT_EQ(std::string(file.begin(), file.begin() + std::ptrdiff_t(header.size())), header);
    }
}

TEST(PbmWriter, ThresholdsAt128AndSaysSoOnlyForGreys) {
    ScratchDir dir;
    const std::string path = dir.file("image.pbm");
    // Ten columns: a row's bits end in padding; 1 is black.
    Image grey;
    grey.shape = ImageShape{10, 2, 1};
    // The first row puts the threshold to the test from both sides: 127 becomes 1 (black) and 128
    // becomes 0. Its ten bits are 11001011 and 01, the second byte being filled up with six zeros,
    // which gives CB 40. In the second row only the last pixel is black, which gives 00 40.
    grey.pixels = {0, 127, 128, 255, 1, 254, 0, 0, 255, 100,  //
                   255, 255, 255, 255, 255, 255, 255, 255, 255, 0};
    std::vector<std::string> warnings;
    ASSERT_EQ(WriteImage(path, FileType::Pbm, grey, WriterOptions(), &warnings), "");
    const std::string header = "P4\n10 2\n";
    const std::vector<uint8_t> expected = {0xCB, 0x40, 0x00, 0x40};  // 1100 1011 01.., 0000 0000 01..
    std::vector<uint8_t> file = hosttest::ReadBytes(path);
    ASSERT_EQ(std::string(file.begin(), file.begin() + std::ptrdiff_t(header.size())), header);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + std::ptrdiff_t(header.size()), file.end()), expected);

    // The warning comes with finish(), once the rows were seen.
    std::string error;
    // The writer is opened by hand here because WriteImage asks for the warnings before the first
    // row and so cannot show one that depends on the pixels.
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::unique_ptr<RowWriter> writer = OpenImageWriter(fp, path, FileType::Pbm, grey.shape, error);
    ASSERT_NE(writer, nullptr) << error;
    EXPECT_TRUE(writer->warnings().empty());
    for (uint32_t y = 0; y < 2; ++y) ASSERT_TRUE(writer->writeRow(grey.pixels.data() + 10 * y));
    ASSERT_TRUE(writer->finish()) << writer->error();
    std::fclose(fp);
    ASSERT_EQ(writer->warnings().size(), 1u);
    EXPECT_NE(writer->warnings()[0].find("thresholded at 128"), std::string::npos) << writer->warnings()[0];

    // Black and white already: the same bits, nothing to say.
    Image bits = grey;
    // Uses the same limit as the writer, so the picture must give the same bits as the greys did.
    // Having just 0 and 255 in it, it also comes back unchanged when read.
    for (uint8_t &v : bits.pixels) v = v < 128 ? 0 : 255;
    ASSERT_EQ(WriteImage(path, FileType::Pbm, bits), "");
    file = hosttest::ReadBytes(path);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + std::ptrdiff_t(header.size()), file.end()), expected);
    Image back;
    ASSERT_EQ(ReadImage(path, back), "");
    EXPECT_EQ(back.pixels, bits.pixels);
    EXPECT_TRUE(back.warnings.empty());

    // Alpha is composited away with --flatten, and the greys it makes are told.
    Image alpha;
    alpha.shape = ImageShape{2, 1, 2};
    // Two black pixels, one opaque and one of alpha 128. Over white the first stays 0 and the
    // second becomes 255 * (1 - 128 / 255) = 127, a grey that was not in the input and has to be
    // thresholded, hence the one warning below.
    alpha.pixels = {0, 255, 0, 128};
    WriterOptions flatten;
    flatten.flatten = true;
    // Without the option the two-channel picture is refused, and the message has to name the
    // option that helps.
    EXPECT_NE(WriteImage(path, FileType::Pbm, alpha).find("--flatten"), std::string::npos);
    fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    writer = OpenImageWriter(fp, path, FileType::Pbm, alpha.shape, ImageMetadata(), flatten, error);
    ASSERT_NE(writer, nullptr) << error;
    ASSERT_TRUE(writer->writeRow(alpha.pixels.data()));
    ASSERT_TRUE(writer->finish()) << writer->error();
    std::fclose(fp);
    EXPECT_EQ(writer->warnings().size(), 1u);
}

TEST(WebpLossless, KeepsColourUnderTransparentPixels) {
    // Lossless WebP may replace the colour of fully transparent pixels
    // unless told to keep it; a filter's output must come back as written.
    ScratchDir dir;
    Image in = Pattern(31, 17, 4, 5);
    for (size_t p = 0; p < in.pixels.size(); p += 4) {
        // Clears the alpha of pixels 0, 3, 6 and so on and leaves their colour as it is. The whole
        // buffers are compared below, so a colour replaced under alpha 0 fails the test.
        if ((p / 4) % 3 == 0) in.pixels[p + 3] = 0;
    }
    std::string path = dir.file("clear.webp");
    ASSERT_EQ(WriteImage(path, FileType::Webp, in), "");
    Image out;
    ASSERT_EQ(ReadImage(path, out), "");
    EXPECT_EQ(out.pixels, in.pixels);
}

// ---- JPEG: lossy ----

TEST(JpegRoundTrip, GreyAndRgbKeepTheirShapeWithinATolerance) {
    ScratchDir dir;
    for (int channels : {1, 3}) {
        for (int quality : {92, 50}) {
            Image in = Smooth(64, 40, channels);
            WriterOptions options;
            options.jpegQuality = quality;
            std::string path = dir.file("image.jpg");
            ASSERT_EQ(WriteImage(path, FileType::Jpeg, in, options), "");
            Image out;
            ASSERT_EQ(ReadImage(path, out), "");
            ASSERT_EQ(out.shape.width, 64u);
            ASSERT_EQ(out.shape.height, 40u);
            ASSERT_EQ(out.shape.channels, channels);
            // Two measures are kept because they catch different faults: the mean shows an error
            // spread over the picture, such as a wrong colour conversion, while the worst sample
            // shows a few misplaced ones that the mean would hide.
            long double sum = 0;
            int worst = 0;
            for (size_t i = 0; i < in.pixels.size(); ++i) {
                int d = std::abs(int(out.pixels[i]) - int(in.pixels[i]));
                sum += d;
                worst = std::max(worst, d);
            }
            long double mean = sum / in.pixels.size();
            // Chroma is subsampled, so colour errs more than grey does.
            EXPECT_LT(mean, quality == 92 ? 1.5L : 4.0L) << channels << " channels, quality " << quality;
            EXPECT_LT(worst, quality == 92 ? 16 : 40) << channels << " channels, quality " << quality;
        }
    }
}

// Both refusals have to come with a message that tells the user what to change: the alpha channel
// and the option for it, or the quality.
TEST(JpegWriter, RefusesAlphaAndBadQuality) {
    ScratchDir dir;
    for (int channels : {2, 4}) {
        Image in = Pattern(8, 8, channels, 1);
        std::string error = WriteImage(dir.file("alpha.jpg"), FileType::Jpeg, in);
        EXPECT_NE(error.find("alpha"), std::string::npos) << error;
        EXPECT_NE(error.find("--flatten"), std::string::npos) << error;
    }
    // The two values just outside the range; 1 and 100 themselves are written by the settings test
    // further down.
    for (int quality : {0, 101}) {
        WriterOptions options;
        options.jpegQuality = quality;
        std::string error = WriteImage(dir.file("q.jpg"), FileType::Jpeg, Pattern(8, 8, 3, 1), options);
        EXPECT_NE(error.find("quality"), std::string::npos) << error;
    }
}

/* A JPEG written with libjpeg directly, for files our writer does not make:
   `pixels` holds height rows of width x components bytes; `configure` runs
   after the defaults are set. */
template <typename Configure>
void WriteRawJpeg(const std::string &path, uint32_t width, uint32_t height, int components, J_COLOR_SPACE space,
                  const std::vector<uint8_t> &pixels, Configure configure,
                  const std::vector<uint8_t> &icc = std::vector<uint8_t>()) {
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager has to be in place before the compressor is created, since creating it can
    // already report an error. libjpeg's standard one prints the message and ends the process, so
    // the calls below have no results to check.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, fp);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // The defaults depend on the input colour space, so that is set first; they would also
    // overwrite the caller's settings, so configure runs after them.
    jpeg_set_defaults(&cinfo);
    configure(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers can be written only after jpeg_start_compress and before the first scanline; in any
    // other place libjpeg reports an error.
    if (!icc.empty()) jpeg_write_icc_profile(&cinfo, icc.data(), unsigned(icc.size()));
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(components);
    for (uint32_t y = 0; y < height; ++y) {
        // The cast is there because libjpeg's row type is not const; the compressor reads the rows
        // and does not change them.
        JSAMPROW rows[1] = {const_cast<uint8_t *>(pixels.data()) + y * rowBytes};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(fp);
}

/* Where the file's APP14 segment starts (its 0xFF), among the segments
   before the first scan; 0 when it has none. */
size_t App14At(const std::vector<uint8_t> &file) {
    // The walk begins behind the two-byte start marker and ends at the first scan, where the
    // entropy-coded data has no segment lengths to follow. A segment's length counts its own two
    // bytes but not the marker: one at offset 2 with length 16 puts the next at 2 + 2 + 16 = 20.
    for (size_t i = 2; i + 4 <= file.size() && file[i] == 0xFF && file[i + 1] != 0xDA;
         i += 2 + (size_t(file[i + 2]) << 8 | file[i + 3])) {
        if (file[i + 1] == 0xEE) return i;
    }
    // 0 can stand for "none", because the start marker is there and a segment is found at offset 2
    // at the earliest.
    return 0;
}

/* The file without its APP14 segment (libjpeg writes one with every CMYK
   or YCCK image). */
void DropApp14(const std::string &path) {
    std::vector<uint8_t> file = ReadBytes(path);
    const size_t at = App14At(file);
    ASSERT_NE(at, 0u);
    // Takes out the two marker bytes and the length that follows them, which covers the rest of
    // the segment. The check above matters: with offset 0 this would cut into the start of the
    // file.
    file.erase(file.begin() + at, file.begin() + at + 2 + (size_t(file[at + 2]) << 8 | file[at + 3]));
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(std::fwrite(file.data(), 1, file.size(), fp), file.size());
    std::fclose(fp);
}

/* The inks of a CMYK JPEG as libjpeg decodes them, stored values as they
   are (inverted in a file with an APP14 marker). */
std::vector<uint8_t> DecodedInks(const std::string &path, bool &inverted) {
    // Whether the inks are inverted is judged by the presence of the APP14 segment alone, not by
    // the pixel values.
    inverted = App14At(ReadBytes(path)) != 0;
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, fp);
    jpeg_read_header(&cinfo, TRUE);
    // Has to be set between reading the header and starting to decompress. For a YCCK file it
    // makes libjpeg convert to CMYK, so the caller gets four inks for either kind.
    cinfo.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    std::vector<uint8_t> inks(size_t(cinfo.output_width) * cinfo.output_height * 4);
    // The library counts the lines it has delivered in output_scanline, and the loop takes its row
    // address from that count instead of keeping one of its own.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = inks.data() + size_t(cinfo.output_scanline) * cinfo.output_width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(fp);
    return inks;
}

/* CMYK JPEGs, with an APP14 marker (inverted inks) and without, and YCCK,
   become RGB by the plain formula, checked in long double against the
   inks libjpeg decodes, or through their real profile, checked against
   Little CMS; the ink profile is not handed on. */
TEST(JpegReader, CmykBecomesRgbThroughItsProfileOrByThePlainFormula) {
    ScratchDir dir;
    Image inks = Smooth(24, 16, 4);
    const struct {
        const char *what;
        bool inverted;
        J_COLOR_SPACE stored;
        bool profiled;  // with a real CMYK profile, through which the inks go
    } cases[] = {{"inverted CMYK", true, JCS_CMYK, false},
                 {"plain CMYK", false, JCS_CMYK, false},
                 {"inverted YCCK", true, JCS_YCCK, false},
                 {"inverted CMYK with its profile", true, JCS_CMYK, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("cmyk.jpg");
        // With a profile of four inks, which must not reach an RGB output
        // (a bogus one, which leaves the plain formula, or a real one).
        const std::vector<uint8_t> profile = c.profiled ? ReadBytes(WINDQ7_CMYK_PROFILE) : std::vector<uint8_t>(200, 1);
        // The input stays CMYK in the call while the lambda picks what is stored; for YCCK libjpeg
        // converts on the way in. So one set of inks serves the four cases.
        WriteRawJpeg(
            path, 24, 16, 4, JCS_CMYK, inks.pixels,
            [&](jpeg_compress_struct &cinfo) { jpeg_set_colorspace(&cinfo, c.stored); }, profile);
        if (!c.inverted) DropApp14(path);
        bool inverted = false;
        const std::vector<uint8_t> stored = DecodedInks(path, inverted);
        // Makes sure that the file is of the kind the case is about, before the colours are judged
        // by it.
        ASSERT_EQ(inverted, c.inverted);
        Image out;
        ASSERT_EQ(ReadImage(path, out), "");
        ASSERT_EQ(out.shape.channels, 3);
        // A profile for four inks does not describe RGB pixels, so it must be gone from the
        // metadata whether it was used for the conversion or not.
        EXPECT_TRUE(out.metadata.icc.empty());
        std::vector<uint8_t> expect;
        for (size_t i = 0; i < stored.size(); i += 4) {
            // Gives the light an ink lets through. An inverted file stores that directly;
            // otherwise it is 255 less the ink. The fourth value, black, dims the other three:
            // light 200 under black light 128 gives 200 * 128 / 255 = 100.4, so 100.
            auto light = [&](int k) -> long double { return inverted ? stored[i + k] : 255 - stored[i + k]; };
            for (int k = 0; k < 3; ++k) expect.push_back(uint8_t(std::lround(light(k) * light(3) / 255)));
        }
        EXPECT_EQ(out.pixels, c.profiled ? inktest::ThroughProfile(profile, stored, inverted) : expect);
        // The profile has to make a visible difference, or a reader that ignored it and used the
        // plain formula would go unnoticed.
        if (c.profiled) {
            EXPECT_NE(out.pixels, expect);
        }
    }
}

TEST(JpegReader, ReadsProgressiveFiles) {
    // A progressive file is decoded scan by scan before the first row.
    ScratchDir dir;
    Image in = Smooth(40, 30, 3);
    std::string path = dir.file("progressive.jpg");
    WriteRawJpeg(path, 40, 30, 3, JCS_RGB, in.pixels, [](jpeg_compress_struct &cinfo) {
        // A high quality keeps the coding loss small, so that the mean error limit of 1.5 below
        // speaks for the decoding and not for the compression.
        jpeg_set_quality(&cinfo, 95, TRUE);
        jpeg_simple_progression(&cinfo);
    });

    Image out;
    ASSERT_EQ(ReadImage(path, out), "");
    ASSERT_EQ(out.shape.channels, 3);
    long double sum = 0;
    for (size_t i = 0; i < in.pixels.size(); ++i) sum += std::abs(int(out.pixels[i]) - int(in.pixels[i]));
    EXPECT_LT(sum / in.pixels.size(), 1.5L);
}

/* A file whose pixel data is whole but whose end marker is missing is read
   with a warning, as viewers read it; one cut inside its pixel data (or,
   when progressive, between its scans) is still refused. */
TEST(EndMarker, MissingOneIsAWarningAndMissingPixelDataAnError) {
    ScratchDir dir;
    const std::string png = dir.file("whole.png"), jpeg = dir.file("whole.jpg"), progressive = dir.file("p.jpg");
    ASSERT_EQ(WriteImage(png, FileType::Png, Pattern(48, 32, 3, 9)), "");
    ASSERT_EQ(WriteImage(jpeg, FileType::Jpeg, Smooth(48, 32, 3)), "");
    Image smooth = Smooth(48, 32, 3);
    WriteRawJpeg(progressive, 48, 32, 3, JCS_RGB, smooth.pixels,
                 [](jpeg_compress_struct &cinfo) { jpeg_simple_progression(&cinfo); });
    // The last scan's start: a cut just before it leaves the earlier scans.
    std::vector<uint8_t> p = ReadBytes(progressive);
    size_t lastScan = 0;
    // Looks for the last start-of-scan marker by its bytes. Inside entropy-coded data a 0xFF is
    // followed by a stuffed zero or a restart marker, so the pair 0xFF 0xDA does not turn up there
    // by chance.
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i] == 0xFF && p[i + 1] == 0xDA) lastScan = i;
    }
    ASSERT_GT(lastScan, 0u);

    const struct {
        const char *what;
        std::string whole;
        // An IEND chunk is 12 bytes long, so -12 removes it whole and -6 leaves its length and
        // half its type. -2 removes the two bytes of a JPEG's end marker.
        long keep;  // bytes kept; negative: bytes taken off the end
        const char *warning;  // nullptr when the read must fail
    } cases[] = {
        {"PNG without IEND", png, -12, "without its end chunk (IEND)"},
        {"PNG with half its IEND", png, -6, "without its end chunk (IEND)"},
        {"PNG cut in its image data", png, -200, nullptr},
        {"JPEG without EOI", jpeg, -2, "without its end marker (EOI)"},
        {"progressive JPEG without EOI", progressive, -2, "without its end marker (EOI)"},
        {"JPEG cut in its scan", jpeg, -100, nullptr},
        {"progressive JPEG cut before its last scan", progressive, long(lastScan), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = ReadBytes(c.whole);
        // A negative keep is turned into a positive count before the subtraction, as the sizes are
        // unsigned: a file of 1000 bytes with keep -12 shrinks to 988. The scan position is taken
        // as the new length itself.
        bytes.resize(c.keep < 0 ? bytes.size() - size_t(-c.keep) : size_t(c.keep));
        const std::string cut = dir.file("cut");
        PutBytes(cut, bytes);
        Image whole, out;
        // The uncut file is read first. It must give no warning, and its pixels are the reference,
        // since for a JPEG the picture that was written is not what a faultless read returns.
        ASSERT_EQ(ReadImage(c.whole, whole), "");
        EXPECT_TRUE(whole.warnings.empty());
        const std::string error = ReadImage(cut, out);
        if (!c.warning) {
            EXPECT_NE(error.find("truncated"), std::string::npos) << error;
            EXPECT_NE(error.find(cut), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_EQ(out.pixels, whole.pixels);
        ASSERT_EQ(out.warnings.size(), 1u);
        // The warning begins with the quoted file name, followed by one of the phrases in the
        // table.
        EXPECT_EQ(out.warnings[0].find("'" + cut + "': "), 0u) << out.warnings[0];
        EXPECT_NE(out.warnings[0].find(c.warning), std::string::npos) << out.warnings[0];
    }
}

TEST(JpegMetadata, LargeProfileSpansSeveralMarkersAndOversizedBlocksAreLeftOut) {
    ScratchDir dir;
    Image in = Smooth(16, 16, 3);
    // Not a valid profile, and JPEG need not check: 150 KB needs three markers.
    in.metadata.icc.resize(150000);
    // The second term moves the pattern on by one every 251 bytes. With i * 7 alone the bytes
    // would repeat every 256, and pieces joined in the wrong order could look right more easily.
    for (size_t i = 0; i < in.metadata.icc.size(); ++i) in.metadata.icc[i] = uint8_t(i * 7 + i / 251);
    std::string path = dir.file("big.jpg");
    ASSERT_EQ(WriteImage(path, FileType::Jpeg, in), "");
    Image out;
    ASSERT_EQ(ReadImage(path, out), "");
    EXPECT_EQ(out.metadata.icc, in.metadata.icc);

    // EXIF and XMP fit one marker each: a larger block is left out with a
    // warning, the image and the other block are written.
    const struct {
        // A JPEG segment holds 65533 bytes besides its length. EXIF has a 6-byte name in front,
        // which leaves 65527; XMP has one of 29 bytes, which leaves 65504. The cases sit on each
        // limit and one byte past it.
        size_t exif, xmp;
        const char *warning;  // nullptr: both kept, no warning
    } cases[] = {
        {65527, 100, nullptr},  // the largest EXIF that fits
        {65528, 100, "the EXIF block (65528 bytes) is left out: a JPEG file holds at most 65527 bytes"},
        {100, 65504, nullptr},  // the largest XMP that fits
        {100, 65505, "the XMP packet (65505 bytes) is left out: a JPEG file holds at most 65504 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.exif) + " bytes of EXIF, " + std::to_string(c.xmp) + " of XMP");
        Image tagged = Smooth(8, 8, 3);
        tagged.metadata.exif.assign(c.exif, 'E');
        tagged.metadata.xmp.assign(c.xmp, 'x');
        std::vector<std::string> warnings;
        // The warnings come from the opening of the writer, which is when WriteImage collects
        // them, and the write as a whole still succeeds.
        ASSERT_EQ(WriteImage(path, FileType::Jpeg, tagged, WriterOptions(), &warnings), "");
        ASSERT_EQ(ReadImage(path, out), "");
        EXPECT_EQ(out.pixels.size(), tagged.pixels.size());
        // Worked out from the sizes and not from the warning column, so that a block dropped in
        // silence, or one dropped along with the other, shows up.
        const bool exifKept = c.exif <= 65527, xmpKept = c.xmp <= 65504;
        EXPECT_EQ(out.metadata.exif, exifKept ? tagged.metadata.exif : std::vector<uint8_t>());
        EXPECT_EQ(out.metadata.xmp, xmpKept ? tagged.metadata.xmp : std::vector<uint8_t>());
        if (!c.warning) {
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "'" + path + "': " + c.warning);
    }
}

// ---- flattening alpha ----

TEST(Flatten, CompositesOverWhiteForFormatsWithoutAlpha) {
    ScratchDir dir;
    const struct {
        int channels;
        FileType type;
        const char *name;
    } cases[] = {{2, FileType::Pgm, "flat.pgm"}, {4, FileType::Ppm, "flat.ppm"}, {4, FileType::Pnm, "flat.pnm"}};
    for (const auto &c : cases) {
        Image in = Pattern(40, 7, c.channels, 9);
        WriterOptions options;
        // First without the option: these formats have no place for alpha, so the write must fail
        // and name the option.
        EXPECT_NE(WriteImage(dir.file(c.name), c.type, in, options).find("--flatten"), std::string::npos);
        options.flatten = true;
        ASSERT_EQ(WriteImage(dir.file(c.name), c.type, in, options), "");
        Image out;
        ASSERT_EQ(ReadImage(dir.file(c.name), out), "");
        ASSERT_EQ(out.shape.channels, c.channels - 1);
        size_t pixels = size_t(in.shape.width) * in.shape.height;
        for (size_t p = 0; p < pixels; ++p) {
            // The reference composites over white in long double and rounds to nearest. A sample
            // of 100 with alpha 51 has a = 0.2 and gives 100 * 0.2 + 255 * 0.8 = 224.
            long double a = in.pixels[p * size_t(c.channels) + size_t(c.channels - 1)] / 255.0L;
            for (int k = 0; k < c.channels - 1; ++k) {
                long double v = in.pixels[p * size_t(c.channels) + size_t(k)] * a + 255.0L * (1 - a);
                ASSERT_EQ(out.pixels[p * size_t(c.channels - 1) + size_t(k)], uint8_t(std::lround(v)))
                    << c.name << " pixel " << p;
            }
        }
    }
    // Into JPEG the flattened image keeps its size and loses its alpha.
    Image in = Smooth(24, 16, 4);
    WriterOptions options;
    options.flatten = true;
    ASSERT_EQ(WriteImage(dir.file("flat.jpg"), FileType::Jpeg, in, options), "");
    Image out;
    ASSERT_EQ(ReadImage(dir.file("flat.jpg"), out), "");
    EXPECT_EQ(out.shape.channels, 3);
    EXPECT_EQ(out.shape.width, 24u);
}

// ---- metadata carried between formats ----

struct CarryCase {
    FileType from;
    FileType to;
};

class MetadataCarried : public ::testing::TestWithParam<CarryCase> {};

// Writes the picture in one format, reads it, writes what was read in the second format and reads
// that, as a conversion does. The three metadata blocks are compared, the pixels are not.
TEST_P(MetadataCarried, ThroughAConversion) {
    const CarryCase &c = GetParam();
    ScratchDir dir;
    Image in = c.from == FileType::Jpeg ? Smooth(20, 10, 3) : Pattern(20, 10, 3, 2);
    in.metadata = TestMetadata("RGB ");
    std::string first = dir.file(std::string("first") + Extension(c.from));
    ASSERT_EQ(WriteImage(first, c.from, in), "");
    Image middle;
    ASSERT_EQ(ReadImage(first, middle), "");
    std::string second = dir.file(std::string("second") + Extension(c.to));
    // What was read is passed on whole, so the second file gets the blocks as the first reader
    // delivered them and not the ones the test made.
    ASSERT_EQ(WriteImage(second, c.to, middle), "");
    Image out;
    ASSERT_EQ(ReadImage(second, out), "");

    EXPECT_EQ(out.metadata.icc, in.metadata.icc);
    EXPECT_EQ(out.metadata.xmp, in.metadata.xmp);
    // TIFF keeps EXIF in a directory of its own, which is not carried.
    bool exifCarried = c.from != FileType::Tiff && c.to != FileType::Tiff;
    // EXIF must be absent, not merely different, when either side is TIFF: from PNG to TIFF and
    // from TIFF to PNG alike the result has an empty block.
    if (exifCarried) {
        EXPECT_EQ(out.metadata.exif, in.metadata.exif);
    } else {
        EXPECT_TRUE(out.metadata.exif.empty());
    }
    // A PNG holds at most one eXIf chunk, and the file is valid as a whole.
    if (c.to == FileType::Png) {
        EXPECT_EQ(PngChunkCount(ReadBytes(second), "eXIf"), exifCarried ? 1 : 0);
        // Runs the pngcheck program, which has to be installed: a shell that cannot find it
        // returns a status other than 0 and fails the test. The path stands in single quotes and
        // so must not contain one.
        EXPECT_EQ(std::system(("pngcheck -q '" + second + "' > /dev/null").c_str()), 0)
            << "pngcheck refused " << second;
    }
}

// Builds the 16 ordered pairs of the four formats. A format paired with itself is among them, as
// rewriting a file also has to keep its metadata.
std::vector<CarryCase> AllConversions() {
    const FileType formats[4] = {FileType::Png, FileType::Jpeg, FileType::Tiff, FileType::Webp};
    std::vector<CarryCase> cases;
    for (FileType from : formats) {
        for (FileType to : formats) cases.push_back({from, to});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPair, MetadataCarried, ::testing::ValuesIn(AllConversions()));

TEST(PngMetadata, SmallProfilesThatDeflateToAFewBytesSurvive) {
    // libpng reads no iCCP chunk shorter than 92 bytes; a small profile of
    // mostly zeros would deflate below that.
    ScratchDir dir;
    // The profiles are 132, 432, 3132 and 20132 bytes long. The part behind the header is zeros,
    // so even the largest one deflates to very little.
    for (size_t padding : {size_t(0), size_t(300), size_t(3000), size_t(20000)}) {
        Image in = Pattern(5, 5, 3, 3);
        in.metadata.icc = TestProfile("RGB ", padding, true);
        std::string path = dir.file("small.png");
        ASSERT_EQ(WriteImage(path, FileType::Png, in), "");
        Image out;
        ASSERT_EQ(ReadImage(path, out), "");
        EXPECT_EQ(out.metadata.icc, in.metadata.icc) << padding;
    }
}

TEST(PngMetadata, ProfileOfTheWrongColourSpaceIsLeftOut) {
    // libpng will not put a grey profile on a colour image; the image is
    // still written, with the other blocks.
    ScratchDir dir;
    Image in = Pattern(5, 5, 3, 3);
    // The picture has three channels and the profile claims grey. Losing the profile must not cost
    // the EXIF and XMP blocks, which are checked below.
    in.metadata = TestMetadata("GRAY");
    std::string path = dir.file("mismatch.png");
    ASSERT_EQ(WriteImage(path, FileType::Png, in), "");
    Image out;
    ASSERT_EQ(ReadImage(path, out), "");
    EXPECT_TRUE(out.metadata.icc.empty());
    EXPECT_EQ(out.metadata.xmp, in.metadata.xmp);
    EXPECT_EQ(out.metadata.exif, in.metadata.exif);
}

// ---- damaged files ----

struct DamageCase {
    FileType format;
    const char *what;
    // Keeps the first size * keep - less bytes, then flips `flips` bytes
    // from `at` on (a fraction of the length kept).
    double keep;
    // A negative value with keep at 0 gives a fixed length: 0 * size + 20 keeps the first 20
    // bytes. With keep at 1, a value of 6 takes six bytes off the end.
    long less;
    double at;
    int flips;
    // False where the damage may go unnoticed by the format, as with changed bytes that still
    // decode. Such a case may read or fail; what is checked then is the form of the message, and
    // for a cut the pixels.
    bool mustFail;
};

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, GivesAClearErrorAndNoCrash) {
    const DamageCase &c = GetParam();
    ScratchDir dir;
    Image in = c.format == FileType::Jpeg ? Smooth(48, 32, 3) : Pattern(48, 32, 3, 4);
    in.metadata = TestMetadata("RGB ");
    std::string good = dir.file(std::string("good") + Extension(c.format));
    ASSERT_EQ(WriteImage(good, c.format, in), "");
    std::vector<uint8_t> bytes = ReadBytes(good);
    ASSERT_GT(bytes.size(), 100u);
    long keep = long(c.keep * double(bytes.size())) - c.less;
    // Held between 0 and the file's size, so the cut cannot turn negative or make the file longer
    // with zeros.
    bytes.resize(size_t(std::max(0L, std::min(keep, long(bytes.size())))));
    size_t at = size_t(c.at * double(bytes.size()));
    // XOR with a value other than 0 changes each byte it is applied to, so the damage cannot
    // happen to leave the file as it was. The loop stops at the end of the bytes kept.
    for (int i = 0; i < c.flips && at + size_t(i) < bytes.size(); ++i) bytes[at + size_t(i)] ^= 0x5A;
    std::string bad = dir.file(std::string("bad") + Extension(c.format));
    PutBytes(bad, bytes);

    Image out;
    std::string error = ReadImage(bad, out);
    if (c.mustFail) {
        ASSERT_NE(error, "") << c.what;
    }
    // Left to cuts, because a file with changed bytes may decode without complaint into other
    // pixels.
    if (error.empty() && c.flips == 0) {
        // A cut that spares the image may pass, but only with its pixels.
        Image whole;
        // Compared with a read of the undamaged file and not with the input, as a JPEG does not
        // give the input back.
        ASSERT_EQ(ReadImage(good, whole), "");
        EXPECT_EQ(out.pixels, whole.pixels) << c.what;
    }
    if (!error.empty()) {
        // One line that names the file.
        EXPECT_NE(error.find(bad), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // The file name followed directly by a colon and a space must not occur. The project's own
        // messages put a quote between the two, so this catches a library's message that carries
        // the path a second time.
        EXPECT_EQ(error.find(bad + ": "), std::string::npos) << error;
    }
}

// The rows with keep 0 cut at fixed lengths from 0 to 150 bytes, inside signatures and headers.
// Those with 0.5 cut a file in the middle and must fail in each of the four formats.
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, DamagedFile,
    ::testing::Values(DamageCase{FileType::Png, "empty", 0, 0, 0, 0, true},
                      DamageCase{FileType::Png, "signature only", 0, -8, 0, 0, true},
                      DamageCase{FileType::Png, "cut in the header", 0, -20, 0, 0, true},
                      DamageCase{FileType::Png, "half", 0.5, 0, 0, 0, true},
                      DamageCase{FileType::Png, "no end chunk", 1, 6, 0, 0, false},
                      DamageCase{FileType::Png, "bytes changed in the data", 1, 0, 0.6, 8, true},  // CRCs catch it
                      DamageCase{FileType::Jpeg, "start of image only", 0, -2, 0, 0, true},
                      DamageCase{FileType::Jpeg, "cut in the header", 0, -150, 0, 0, true},
                      DamageCase{FileType::Jpeg, "half", 0.5, 0, 0, 0, true},
                      DamageCase{FileType::Jpeg, "no end marker", 1, 2, 0, 0, false},
                      DamageCase{FileType::Jpeg, "bytes changed in the data", 1, 0, 0.8, 16, false},
                      DamageCase{FileType::Jpeg, "bytes changed in the header", 1, 0, 0.02, 4, false},
                      DamageCase{FileType::Tiff, "header only", 0, -8, 0, 0, true},
                      DamageCase{FileType::Tiff, "half", 0.5, 0, 0, 0, true},
                      DamageCase{FileType::Tiff, "last bytes gone", 1, 4, 0, 0, false},
                      DamageCase{FileType::Tiff, "bytes changed in the data", 1, 0, 0.3, 16, false},
                      DamageCase{FileType::Tiff, "bytes changed in the directory", 1, 0, 0.97, 16, false},
                      DamageCase{FileType::Webp, "RIFF header only", 0, -12, 0, 0, true},
                      DamageCase{FileType::Webp, "half", 0.5, 0, 0, 0, true},
                      DamageCase{FileType::Webp, "last bytes gone", 1, 3, 0, 0, true},
                      DamageCase{FileType::Webp, "bytes changed in the data", 1, 0, 0.5, 16, false}));

TEST(FormatReader, TellsUnknownAndEmptyFiles) {
    ScratchDir dir;
    const struct {
        // The first bytes decide between "unknown" and "truncated". A RIFF file names its kind at
        // offset 8, so the one saying WAVE is known not to be WebP, while the nine-byte one ends
        // at a W that could still have become it.
        std::vector<uint8_t> bytes;
        const char *expect;
    } cases[] = {
        {{}, "is empty"},
        {{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, "is not a PNG, JPEG, TIFF, WebP, GIF or PNM image"},
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "bad GIF data"},
        {{'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A', 'V', 'E'}, "is not a PNG, JPEG, TIFF, WebP, GIF or PNM image"},
        {{'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W'}, "truncated"},
        {{0x89, 'P', 'N'}, "truncated"},
        {{0xFF, 0xD8}, "truncated"},
        {{'I', 'I', 42}, "truncated"},
    };
    for (const auto &c : cases) {
        std::string path = dir.file("odd");
        PutBytes(path, c.bytes);
        Image out;
        std::string error = ReadImage(path, out);
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
}

// ---- names, signatures and the reader on an open stream ----

TEST(FileTypes, NamesExtensionsAndWhatEachHolds) {
    const struct {
        const char *name;
        FileType type;
    } names[] = {{"png", FileType::Png},     {"JPEG", FileType::Jpeg}, {"jpg", FileType::Jpeg},
                 {"tiff", FileType::Tiff},   {"tif", FileType::Tiff},  {"WebP", FileType::Webp},
                 {"ppm", FileType::Ppm},     {"pgm", FileType::Pgm},   {"pnm", FileType::Pnm},
                 {"pam", FileType::Pam},     {"PBM", FileType::Pbm},
                 {"gif", FileType::Unknown}, {"", FileType::Unknown},  {".png", FileType::Unknown}};
    for (const auto &n : names) {
        // Format names are matched whatever their case, but without a dot: "JPEG" is known, ".png"
        // is not.
        EXPECT_EQ(FileTypeFromFormatName(n.name), n.type) << n.name;
        if (*n.name && n.name[0] != '.') {
            // The directory has a dot in its name as well, so a search that took the wrong dot
            // would fail. The empty name and ".png" are left out above, as they would not make a
            // path with the extension meant.
            EXPECT_EQ(FileTypeFromName(std::string("dir.x/photo.") + n.name), n.type) << n.name;
        }
    }
    // The dot belongs to a directory here; the last part of the path has no extension, so no type
    // may be read from it.
    EXPECT_EQ(FileTypeFromName("photo.jpg/x"), FileType::Unknown);

    const struct {
        FileType type;
        int channels;
        bool holds;
    } holds[] = {{FileType::Jpeg, 1, true},  {FileType::Jpeg, 2, false}, {FileType::Jpeg, 3, true},
                 {FileType::Jpeg, 4, false}, {FileType::Tiff, 1, true},  {FileType::Tiff, 4, true},
                 {FileType::Tiff, 5, false}, {FileType::Webp, 1, true},  {FileType::Webp, 4, true},
                 {FileType::Webp, 5, false}, {FileType::Pam, 1, true},  {FileType::Pam, 2, true},
                 {FileType::Pam, 4, true},   {FileType::Pam, 5, false}, {FileType::Pbm, 1, true},
                 {FileType::Pbm, 2, false},  {FileType::Pbm, 3, false}};
    for (const auto &h : holds) {
        std::string error;
        EXPECT_EQ(FileTypeHolds(h.type, h.channels, error), h.holds) << int(h.type) << " " << h.channels;
        // The message has to be there exactly when the answer is no, so that callers can print it
        // without a check of their own.
        EXPECT_EQ(error.empty(), h.holds) << error;
    }
    // WebP is the one format asked about here that cannot pass its rows on as they come.
    EXPECT_TRUE(FileTypeNeedsWholePicture(FileType::Webp));
    for (FileType t : {FileType::Png, FileType::Jpeg, FileType::Tiff, FileType::Ppm}) {
        EXPECT_FALSE(FileTypeNeedsWholePicture(t));
    }
}

TEST(StreamReader, FormatFromTheSignatureOrGivenAndThenChecked) {
    ScratchDir dir;
    Image in = Pattern(9, 4, 3, 8);
    const std::string png = dir.file("image.png");
    ASSERT_EQ(WriteImage(png, FileType::Png, in), "");
    const std::string ppm = dir.file("image.ppm");
    ASSERT_EQ(WriteImage(ppm, FileType::Ppm, in), "");
    const struct {
        const std::string *path;
        FileType given;
        // An empty string means that the reader must open. A PPM file is accepted under its own
        // type and under the general PNM one, while a PNG given as JPEG is refused with both names
        // in the message.
        const char *expect;  // "" when it reads
    } cases[] = {
        {&png, FileType::Unknown, ""},
        {&png, FileType::Png, ""},
        {&png, FileType::Jpeg, "is not a JPEG image (its first bytes say PNG)"},
        {&ppm, FileType::Ppm, ""},
        {&ppm, FileType::Pnm, ""},
        {&ppm, FileType::Tiff, "is not a TIFF image"},
    };
    for (const auto &c : cases) {
        std::FILE *fp = std::fopen(c.path->c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        std::string error;
        // The name is the dash that stands for a stream without a path; it is used in messages,
        // which therefore begin with '-' in quotes, as checked below.
        std::unique_ptr<RowReader> reader = OpenImageReader(fp, "-", c.given, ReaderOptions(), error);
        if (*c.expect) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_NE(error.find(c.expect), std::string::npos) << error;
            EXPECT_EQ(error.find("'-'"), 0u) << error;
        } else {
            ASSERT_NE(reader, nullptr) << error;
            EXPECT_EQ(reader->shape().width, 9u);
        }
    }
}

// ---- pipes: TIFF and WebP need the whole file, TIFF seeks ----

TEST(Pipes, TiffAndWebpAreReadFromAndWrittenToStreamsThatCannotSeek) {
    ScratchDir dir;
    for (FileType format : {FileType::Tiff, FileType::Webp, FileType::Png, FileType::Jpeg}) {
        Image in = format == FileType::Jpeg ? Smooth(30, 20, 3) : Pattern(30, 20, 4, 6);
        in.metadata = TestMetadata("RGB ");
        std::string path = dir.file(std::string("piped") + Extension(format));
        // The shell's cat gives a real pipe, on which seeking fails. The path is put in single
        // quotes for the shell.
        std::FILE *sink = popen(("cat > '" + path + "'").c_str(), "w");
        ASSERT_NE(sink, nullptr);
        std::string error;
        std::unique_ptr<RowWriter> writer =
            OpenImageWriter(sink, path, format, in.shape, in.metadata, WriterOptions(), error);
        ASSERT_NE(writer, nullptr) << error;
        for (uint32_t y = 0; y < in.shape.height; ++y) {
            ASSERT_TRUE(writer->writeRow(in.pixels.data() + y * in.shape.rowBytes())) << writer->error();
        }
        ASSERT_TRUE(writer->finish()) << writer->error();
        // Destroys the writer while its stream is still open, so nothing it does on the way out
        // can touch a stream that pclose has released.
        writer.reset();
        // pclose waits for cat to end, so the file is complete before it is read below; a status
        // other than 0 means that cat failed.
        ASSERT_EQ(pclose(sink), 0);

        Image direct;
        // The file read by its path is the reference for the piped read. That works for JPEG too,
        // where the input itself cannot be compared.
        ASSERT_EQ(ReadImage(path, direct), "");
        std::FILE *source = popen(("cat '" + path + "'").c_str(), "r");
        ASSERT_NE(source, nullptr);
        // The reader closes what it was given; pclose would want it back,
        // so it reads a duplicate of the pipe.
        std::FILE *dup = fdopen(::dup(fileno(source)), "rb");
        Image piped;
        EXPECT_EQ(ReadStream(dup, "-", piped), "");
        // Follows the read, since it waits for cat, which can end only when its output has been
        // taken or the reading side is closed.
        pclose(source);
        EXPECT_EQ(piped.pixels, direct.pixels);
        EXPECT_EQ(piped.metadata.icc, direct.metadata.icc);
        EXPECT_EQ(piped.metadata.xmp, direct.metadata.xmp);
        if (format != FileType::Jpeg) {
            EXPECT_EQ(direct.pixels, in.pixels);
        }
    }
}

// ---- 16-bit input ----

/* A 256 x 256 image whose samples are every 16-bit value once. */
std::vector<uint16_t> EverySixteenBitValue() {
    std::vector<uint16_t> values(65536);
    // Multiplying by an odd number modulo 65536 gives each value once. 1 becomes 40503 and 2
    // becomes 81006 - 65536 = 15470, so neighbouring samples are far apart and a swapped byte or a
    // shifted row shows.
    for (uint32_t v = 0; v < 65536; ++v) values[v] = uint16_t((v * 40503u) & 0xFFFF);  // a permutation
    return values;
}

// The same as v / 257 rounded to nearest: 128 gives 0 and 129 gives 1. As 257 is odd, no value
// lies exactly between two results, so the rule for ties plays no part.
uint8_t Reference16To8(uint16_t v) { return uint8_t(std::lround(v * 255.0L / 65535.0L)); }

void WritePng16(const std::string &path, const std::vector<uint16_t> &values) {
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, 256, 256, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // 256 samples of two bytes. 40503, which is 0x9E37, goes in as 9E 37.
    std::vector<uint8_t> row(512);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            uint16_t v = values[size_t(y) * 256 + size_t(x)];
            row[size_t(x) * 2] = uint8_t(v >> 8);  // PNG is big-endian
            row[size_t(x) * 2 + 1] = uint8_t(v);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
}

void WriteTiff16(const std::string &path, const std::vector<uint16_t> &values) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 256);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 256);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Makes 16 strips of 16 rows, so the reader has to go from strip to strip in this file too.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint16_t> row(256);
    for (uint32_t y = 0; y < 256; ++y) {
        // The samples stay in the machine's own byte order, as libtiff expects of its callers.
        // They pass through a buffer of their own, because TIFFWriteScanline takes a writable one;
        // 512 bytes are 256 samples.
        std::memcpy(row.data(), &values[size_t(y) * 256], 512);
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    }
    TIFFClose(tif);
}

TEST(SixteenBit, RefusedUnlessReducedAndThenRoundedToNearest) {
    ScratchDir dir;
    std::vector<uint16_t> values = EverySixteenBitValue();
    const std::string png = dir.file("deep.png");
    const std::string tif = dir.file("deep.tif");
    WritePng16(png, values);
    WriteTiff16(tif, values);
    for (const std::string &path : {png, tif}) {
        Image out;
        std::string error = ReadImage(path, out);
        EXPECT_NE(error.find("16-bit"), std::string::npos) << error;
        EXPECT_NE(error.find("--depth 8"), std::string::npos) << error;

        ReaderOptions reduce;
        // The option turns the refusal into a reduction; the same two files are read both times.
        reduce.depth8 = true;
        ASSERT_EQ(ReadImage(path, out, reduce), "") << path;
        ASSERT_EQ(out.shape.channels, 1);
        ASSERT_EQ(out.pixels.size(), values.size());
        // The values are a permutation of the 16-bit range, so this loop checks the rounding for
        // every possible sample and not for a selection.
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(out.pixels[i], Reference16To8(values[i])) << path << ": value " << values[i];
        }
    }
}

// ---- TIFF layouts ----

/* Writes an 8 x 4 TIFF with the given layout; `fill` gives scanline bytes. */
void WriteTiffLayout(const std::string &path, uint16_t photometric, uint16_t samples, uint16_t bits, bool tiled,
                     uint16_t planar, const std::vector<uint16_t> *colormap = nullptr,
                     const uint16_t *extra = nullptr) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    const uint32_t width = tiled ? 16 : 8, height = tiled ? 16 : 4;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
    if (extra) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    if (colormap) {
        // The colour map is one vector of 768 entries, 256 of red, then green, then blue, and
        // libtiff wants a pointer to each part.
        TIFFSetField(tif, TIFFTAG_COLORMAP, colormap->data(), colormap->data() + 256, colormap->data() + 512);
    }
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)), 7);
        TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0);
    } else {
        // The scanline size follows from width, samples and bits, so those tags have to be set
        // before it is asked for.
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
        uint16_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
        for (uint16_t s = 0; s < planes; ++s) {
            for (uint32_t y = 0; y < height; ++y) {
                // The tests work the same formula out again to know what to expect: in the first
                // plane, row 3 has 3 * 40 + 5 * 3 = 135 at byte 5.
                for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(y * 40 + i * 3 + s);
                TIFFWriteScanline(tif, row.data(), y, s);
            }
        }
    }
    TIFFClose(tif);
}

TEST(TiffReader, ConvertsPaletteAndMinIsWhite) {
    ScratchDir dir;
    std::vector<uint16_t> colormap(768);
    for (int i = 0; i < 256; ++i) {
        // Multiples of 257 come down to 8 bits exactly, so red must equal the index and green 255
        // less the index. Blue does not divide evenly: entry 255 holds 25500, and 25500 / 257 =
        // 99.2 becomes 99.
        colormap[size_t(i)] = uint16_t(i * 257);  // red: full 16-bit scale
        colormap[256 + size_t(i)] = uint16_t((255 - i) * 257);
        colormap[512 + size_t(i)] = uint16_t(i * 100);  // blue: values that need rounding
    }
    std::string path = dir.file("palette.tif");
    WriteTiffLayout(path, PHOTOMETRIC_PALETTE, 1, 8, false, PLANARCONFIG_CONTIG, &colormap);
    Image out;
    ASSERT_EQ(ReadImage(path, out), "");
    ASSERT_EQ(out.shape.channels, 3);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // The index that WriteTiffLayout stored at this place, one byte a pixel: the last
            // pixel of the last row has 3 * 40 + 7 * 3 = 141.
            uint8_t index = uint8_t(y * 40 + x * 3);
            const uint8_t *p = &out.pixels[(size_t(y) * 8 + x) * 3];
            EXPECT_EQ(p[0], Reference16To8(colormap[index]));
            EXPECT_EQ(p[1], Reference16To8(colormap[256 + size_t(index)]));
            EXPECT_EQ(p[2], Reference16To8(colormap[512 + size_t(index)]));
        }
    }

    path = dir.file("white.tif");
    WriteTiffLayout(path, PHOTOMETRIC_MINISWHITE, 1, 8, false, PLANARCONFIG_CONTIG);
    ASSERT_EQ(ReadImage(path, out), "");
    ASSERT_EQ(out.shape.channels, 1);
    // Zero is white in this file, so the stored 135 must come out as 255 - 135 = 120.
    EXPECT_EQ(out.pixels[3 * 8 + 5], uint8_t(255 - uint8_t(3 * 40 + 5 * 3)));
}

TEST(TiffReader, JpegCompressedYcbcrBecomesRgb) {
    ScratchDir dir;
    Image in = Smooth(32, 24, 3);
    std::string path = dir.file("ycbcr.tif");
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 32);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 24);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Comes before the JPEG colour mode and quality, because libtiff knows those two tags only
    // once the JPEG codec has been chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // Lets the rows be passed as RGB while the file stores YCbCr; libtiff converts between them.
    // Without it the rows would be taken for YCbCr samples already.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    // With the usual halved chroma a JPEG block row covers 16 lines, and libtiff wants strips to
    // be a multiple of that. The 24 rows make one full strip and a last one of 8.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    for (uint32_t y = 0; y < 24; ++y) {
        ASSERT_GE(TIFFWriteScanline(tif, in.pixels.data() + y * in.shape.rowBytes(), y, 0), 0);
    }
    TIFFClose(tif);

    Image out;
    ASSERT_EQ(ReadImage(path, out), "");
    ASSERT_EQ(out.shape.channels, 3);
    ASSERT_EQ(out.shape.width, 32u);
    long double sum = 0;
    for (size_t i = 0; i < in.pixels.size(); ++i) sum += std::abs(int(out.pixels[i]) - int(in.pixels[i]));
    EXPECT_LT(sum / in.pixels.size(), 3.0L);
}

TEST(TiffReader, RefusesLayoutsItDoesNotRead) {
    ScratchDir dir;
    const uint16_t associated = EXTRASAMPLE_ASSOCALPHA;
    const struct {
        const char *name;
        uint16_t photometric, samples, bits;
        bool tiled;
        uint16_t planar;
        const uint16_t *extra;
        const char *expect;
    } cases[] = {
        {"3-bit.tif", PHOTOMETRIC_MINISBLACK, 1, 3, false, PLANARCONFIG_CONTIG, nullptr, "3 bits per sample"},
        {"cmyk4.tif", PHOTOMETRIC_SEPARATED, 4, 4, false, PLANARCONFIG_CONTIG, nullptr, "fewer than 8 bits"},
        {"lab.tif", PHOTOMETRIC_CIELAB, 3, 8, false, PLANARCONFIG_CONTIG, nullptr, "no Lab"},
        {"premultiplied.tif", PHOTOMETRIC_RGB, 4, 8, false, PLANARCONFIG_CONTIG, &associated, "premultiplied"},
    };
    // Each file has one property the reader must turn down, and the message has to name that very
    // property, so a refusal for some other reason does not count.
    for (const auto &c : cases) {
        std::string path = dir.file(c.name);
        WriteTiffLayout(path, c.photometric, c.samples, c.bits, c.tiled, c.planar, nullptr, c.extra);
        Image out;
        std::string error = ReadImage(path, out);
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
    }
}

TEST(TiffReader, RefusesAWidthNoRowCanHold) {
    // A hand-made file whose directory claims 2^31 - 1 pixels in a row.
    std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Low byte first, to match the "II" byte order at the start of the file.
    auto put16 = [&](uint32_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // The directory starts after the 8-byte header and takes 2 bytes of count, 9 entries of 12
    // bytes and 4 bytes for the next directory's offset, so the pixel data is at 8 + 2 + 108 + 4 =
    // 122. A tag added to the table needs the count changed as well.
    const uint32_t entries = 9, dataAt = 8 + 2 + entries * 12 + 4;
    // Tag number, type and value of each entry, in ascending order as TIFF requires. Type 3 is a
    // 16-bit number and type 4 a 32-bit one.
    const uint32_t tags[9][3] = {{256, 4, 0x7FFFFFFF}, {257, 4, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                 {273, 4, dataAt},     {277, 3, 1}, {278, 4, 1}, {279, 4, 16}};
    put16(entries);
    for (const auto &t : tags) {
        put16(t[0]);
        put16(t[1]);
        put32(1);
        // The value field is four bytes wide for either type. A 16-bit value takes the first two,
        // and the zeros fill the field so that the next entry starts in its place.
        if (t[1] == 3) {
            put16(t[2]);
            put16(0);
        } else {
            put32(t[2]);
        }
    }
    put32(0);
    // Supplies the 16 bytes of data that the strip's byte count promises, so the strip lies whole
    // within the file and it is the width that cannot be met.
    bytes.resize(bytes.size() + 16, 0x55);
    ScratchDir dir;
    std::string path = dir.file("wide.tif");
    PutBytes(path, bytes);
    Image out;
    std::string error = ReadImage(path, out);
    EXPECT_NE(error, "");
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

// ---- WebP limits ----

TEST(WebpReader, DropsJpegsExifHeaderThatSomeWritersKeep) {
    // Some programs store the EXIF chunk with JPEG's "Exif\0\0" in front;
    // the block handed on is the same either way.
    ScratchDir dir;
    Image in = Pattern(6, 6, 3, 1);
    ImageMetadata expected = TestMetadata("RGB ");
    for (bool withHeader : {false, true}) {
        uint8_t *encoded = nullptr;
        // The stride is 6 pixels of 3 bytes, 18. The function returns 0 when it fails, and the
        // buffer it allocates is released with WebPFree.
        size_t size = WebPEncodeLosslessRGB(in.pixels.data(), 6, 6, 18, &encoded);
        ASSERT_GT(size, 0u);
        std::vector<uint8_t> exif = expected.exif;
        if (withHeader) exif.insert(exif.begin(), {'E', 'x', 'i', 'f', 0, 0});
        WebPMux *mux = WebPMuxNew();
        WebPData image = {encoded, size};
        WebPData chunk = {exif.data(), exif.size()};
        // The last argument makes the mux copy the data, so the encoded picture and the EXIF
        // vector stay the test's own to release.
        ASSERT_EQ(WebPMuxSetImage(mux, &image, 1), WEBP_MUX_OK);
        ASSERT_EQ(WebPMuxSetChunk(mux, "EXIF", &chunk, 1), WEBP_MUX_OK);
        WebPData assembled;
        WebPDataInit(&assembled);
        ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
        // The assembled file has memory of its own, so the mux can go first; that memory is
        // released by WebPDataClear once the bytes are on disk.
        WebPMuxDelete(mux);
        WebPFree(encoded);
        std::string path = dir.file("exif.webp");
        PutBytes(path, std::vector<uint8_t>(assembled.bytes, assembled.bytes + assembled.size));
        WebPDataClear(&assembled);

        Image out;
        ASSERT_EQ(ReadImage(path, out), "");
        // Compared with the block without the six bytes in both rounds.
        EXPECT_EQ(out.metadata.exif, expected.exif) << withHeader;
        EXPECT_EQ(out.pixels, in.pixels);
    }
}

TEST(WebpReader, RowsAreWhatTheLibraryDecodesInOneCall) {
    // The reader hands the file to the decoder a piece at a time, to be
    // cancelled between pieces; the pixels must be those of one call over
    // the whole file.  Files of many pieces, lossy and lossless, with and
    // without alpha.
    struct Case {
        bool lossless;
        int channels;
    } cases[] = {{false, 3}, {false, 4}, {true, 3}, {true, 4}};
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lossless ? "lossless" : "lossy") + ", " + std::to_string(c.channels) + " channels");
        const int width = 1000, height = 700;
        const Image in = Pattern(width, height, c.channels, 5);
        const int stride = int(in.shape.rowBytes());
        uint8_t *encoded = nullptr;
        size_t size = 0;
        if (c.lossless) {
            size = c.channels == 4 ? WebPEncodeLosslessRGBA(in.pixels.data(), width, height, stride, &encoded)
                                   : WebPEncodeLosslessRGB(in.pixels.data(), width, height, stride, &encoded);
        } else {
            size = c.channels == 4 ? WebPEncodeRGBA(in.pixels.data(), width, height, stride, 90, &encoded)
                                   : WebPEncodeRGB(in.pixels.data(), width, height, stride, 90, &encoded);
        }
        // The check on the size keeps the test honest: noise is used because it compresses badly,
        // and a picture that came out at 512 KiB or less would not exercise many pieces.
        ASSERT_GT(size, size_t(512) << 10) << "a file of one or two pieces";
        int decodedWidth = 0, decodedHeight = 0;
        uint8_t *decoded = c.channels == 4 ? WebPDecodeRGBA(encoded, size, &decodedWidth, &decodedHeight)
                                           : WebPDecodeRGB(encoded, size, &decodedWidth, &decodedHeight);
        ASSERT_NE(decoded, nullptr);
        // The decoder returns rows without gaps, so the size is that of the input: 1000 * 700 * 3
        // = 2100000 bytes, or 2800000 with alpha. The copy allows the decoder's buffer to be
        // released before the reader runs.
        const std::vector<uint8_t> expected(decoded, decoded + in.pixels.size());
        const std::string path = dir.file("pieces.webp");
        PutBytes(path, std::vector<uint8_t>(encoded, encoded + size));
        WebPFree(decoded);
        WebPFree(encoded);

        Image out;
        ASSERT_EQ(ReadImage(path, out), "");
        ASSERT_EQ(out.shape.channels, c.channels);
        EXPECT_TRUE(out.pixels == expected);
    }
}

TEST(WebpWriter, RefusesPicturesLargerThanTheFormatHolds) {
    ScratchDir dir;
    // One pixel wider than WebP's limit of 16383, which is the most its 14-bit size fields can
    // express. The refusal has to come on opening, before a row is asked for.
    ImageShape shape{16384, 1, 3};
    std::FILE *fp = std::fopen(dir.file("wide.webp").c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::string error;
    EXPECT_EQ(OpenImageWriter(fp, "wide.webp", FileType::Webp, shape, ImageMetadata(), WriterOptions(), error),
              nullptr);
    EXPECT_NE(error.find("16383"), std::string::npos) << error;
    // The stream is still the test's to close after a refused opening.
    std::fclose(fp);
}

// ---- Encoder settings, read back with each format's own library ----

/* A JPEG file's header as libjpeg reads it. */
struct JpegHeader {
    int samplingAcross = 0, samplingDown = 0;  // luma's factors
    int firstLumaQuant = 0;  // the DC step of table 0
    std::vector<uint8_t> dcLumaBits;  // the counts of DC table 0's code lengths 1 to 16
};

// Reads the header and no pixels, which is enough for the sampling factors and the tables. When
// the file cannot be opened the result is zeros and an empty list, which the callers' comparisons
// do not accept.
JpegHeader ReadJpegHeader(const std::string &path) {
    JpegHeader h;
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) return h;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, fp);
    jpeg_read_header(&cinfo, TRUE);
    // Component 0 is luma. The chroma components normally have factors of 1, so luma's are the
    // subsampling itself: 2 and 2 for 4:2:0, 2 and 1 for 4:2:2.
    h.samplingAcross = cinfo.comp_info[0].h_samp_factor;
    h.samplingDown = cinfo.comp_info[0].v_samp_factor;
    if (cinfo.quant_tbl_ptrs[0]) h.firstLumaQuant = cinfo.quant_tbl_ptrs[0]->quantval[0];
    // libjpeg leaves entry 0 of the counts unused and has lengths 1 to 16 behind it. The counts
    // are copied, because the table belongs to the decompressor and goes with it.
    if (cinfo.dc_huff_tbl_ptrs[0])
        h.dcLumaBits.assign(cinfo.dc_huff_tbl_ptrs[0]->bits + 1, cinfo.dc_huff_tbl_ptrs[0]->bits + 17);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(fp);
    return h;
}

/* Luma's DC step for a quality: the standard table's 16 scaled by the IJG
   rule (5000 / q below 50, else 200 - 2q, in per cent), at least 1. */
int ExpectedLumaStep(int quality) {
    // Quality 92 has a scale of 16 and gives (256 + 50) / 100 = 3; quality 10 has 500 and gives
    // 80. The ends are clamped: quality 1 would give 800 and is held at 255, quality 100 gives 0
    // and is raised to 1.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    return std::max(1, std::min(255, (16 * scale + 50) / 100));
}

TEST(JpegSettings, QualityAndSubsamplingTakeAndAJpegInputKeepsItsOwn) {
    ScratchDir dir;
    const ChromaSubsampling none, s444{1, 1}, s422{2, 1}, s420{2, 2}, s440{1, 2};
    const struct {
        const char *what;
        int quality;
        // What the options ask for wins over what the input file had, and that wins over the
        // default, which is 2 by 2. The unset value stands for "no choice made".
        ChromaSubsampling asked, input;
        int across, down;
    } cases[] = {
        {"defaults", 92, none, none, 2, 2},
        {"444 asked", 92, s444, none, 1, 1},
        {"422 asked", 75, s422, none, 2, 1},
        {"420 asked", 100, s420, none, 2, 2},
        {"input's 444 kept", 50, none, s444, 1, 1},
        {"input's 440 kept", 10, none, s440, 1, 2},
        {"asked over the input's", 1, s420, s444, 2, 2},
    };
    for (const auto &c : cases) {
        Image in = Smooth(40, 24, 3);
        in.metadata.jpegSubsampling = c.input;
        WriterOptions options;
        options.jpegQuality = c.quality;
        options.jpegSubsampling = c.asked;
        const std::string path = dir.file("set.jpg");
        ASSERT_EQ(WriteImage(path, FileType::Jpeg, in, options), "") << c.what;
        JpegHeader h = ReadJpegHeader(path);
        EXPECT_EQ(h.samplingAcross, c.across) << c.what;
        EXPECT_EQ(h.samplingDown, c.down) << c.what;
        EXPECT_EQ(h.firstLumaQuant, ExpectedLumaStep(c.quality)) << c.what;
        // The reader reports what it found, for the next JPEG written.
        Image out;
        ASSERT_EQ(ReadImage(path, out), "") << c.what;
        EXPECT_EQ(out.metadata.jpegSubsampling.across, c.across) << c.what;
        EXPECT_EQ(out.metadata.jpegSubsampling.down, c.down) << c.what;
    }
    // Grey has no chroma to subsample, and reports none.
    Image grey = Smooth(16, 16, 1);
    WriterOptions options;
    // A choice that makes no sense for one channel must neither stop the write nor show up when
    // the file is read.
    options.jpegSubsampling = s422;
    ASSERT_EQ(WriteImage(dir.file("grey.jpg"), FileType::Jpeg, grey, options), "");
    Image out;
    ASSERT_EQ(ReadImage(dir.file("grey.jpg"), out), "");
    EXPECT_FALSE(out.metadata.jpegSubsampling.chosen());
}

/* Huffman tables made for the image need libjpeg to keep every coefficient
   until the end; past 64 MiB of them the standard tables are used, which
   are coded in one pass.  4:4:4 colour holds six bytes a pixel. */
TEST(JpegSettings, TablesForTheImageOnlyWhileItsCoefficientsAreSmall) {
    ScratchDir dir;
    // The counts of the standard table for luma's DC values. They add up to 12 codes, and a table
    // made for a picture of one flat colour looks different, which is how the two are told apart.
    const std::vector<uint8_t> standardDcBits = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t height : {2700u, 2800u}) {
        Image in;
        in.shape = {4096, height, 3};
        in.pixels.assign(in.shape.rowBytes() * height, 90);
        WriterOptions options;
        options.jpegSubsampling = {1, 1};
        const std::string path = dir.file("large.jpg");
        ASSERT_EQ(WriteImage(path, FileType::Jpeg, in, options), "");
        // 4096 columns are 512 blocks of 8, the height is rounded up to whole blocks, and there
        // are three full-size components. A height of 2700 makes 512 * 338 * 3 = 519168 blocks,
        // one of 2800 makes 537600.
        const uint64_t blocks = 512ull * ((height + 7) / 8) * 3;
        // A block has 64 coefficients of two bytes, 128 bytes. The first height needs 66453504
        // bytes, just under the limit of 67108864, and the second 68812800, just over it.
        const bool optimised = blocks * 128 <= 64ull << 20;
        EXPECT_EQ(optimised, height == 2700u);
        EXPECT_EQ(ReadJpegHeader(path).dcLumaBits == standardDcBits, !optimised) << height;
    }
}

/* The level field of the first IDAT's zlib header. */
int ZlibLevelField(const std::vector<uint8_t> &png) {
    // Finds the chunk by its type. The two bytes of the zlib header follow the four letters, and
    // the top two bits of the second one tell the level class. The -1 for a file without the chunk
    // matches no class.
    for (size_t i = 8; i + 10 <= png.size(); ++i) {
        if (std::memcmp(&png[i], "IDAT", 4) == 0) return png[i + 5] >> 6;
    }
    return -1;
}

TEST(PngSettings, LevelIsPassedToDeflateAndTheDefaultIsSix) {
    ScratchDir dir;
    Image in = Smooth(96, 64, 3);
    // zlib writes a class and not the level itself: 0 and 1 give class 0, 2 to 5 class 1, 6 class
    // 2, and 7 to 9 class 3. Levels 0 and 1 thus look alike here and are told apart by the file
    // sizes.
    const struct { int level, field; } levels[] = {{0, 0}, {1, 0}, {3, 1}, {6, 2}, {9, 3}};
    std::vector<size_t> sizes;
    for (const auto &c : levels) {
        WriterOptions options;
        options.pngLevel = c.level;
        const std::string path = dir.file("level.png");
        ASSERT_EQ(WriteImage(path, FileType::Png, in, options), "");
        std::vector<uint8_t> bytes = ReadBytes(path);
        EXPECT_EQ(ZlibLevelField(bytes), c.field) << c.level;
        sizes.push_back(bytes.size());
        Image out;
        ASSERT_EQ(ReadImage(path, out), "") << c.level;
        EXPECT_EQ(out.pixels, in.pixels) << c.level;
        // The default is checked by whole files: written without the option, the same picture must
        // give the same bytes as level 6.
        if (c.level == 6) {
            ASSERT_EQ(WriteImage(dir.file("default.png"), FileType::Png, in), "");
            EXPECT_EQ(ReadBytes(dir.file("default.png")), bytes);
        }
    }
    // Stored blocks hold every filtered byte; the levels above squeeze more.
    EXPECT_GT(sizes[0], in.pixels.size());
    // The sizes are in the order of the table, so index 4 is level 9, index 3 is level 6 and index
    // 1 is level 1. Levels 9 and 6 may tie on so small a picture, hence the looser comparison.
    EXPECT_LE(sizes[4], sizes[3]);
    EXPECT_LT(sizes[3], sizes[1]);
    WriterOptions bad;
    bad.pngLevel = 10;
    EXPECT_NE(WriteImage(dir.file("bad.png"), FileType::Png, in, bad).find("level 10 is not from 0 to 9"),
              std::string::npos);
}

TEST(TiffSettings, CompressionTagAndPixels) {
    ScratchDir dir;
    const struct {
        TiffCompression compression;
        // The value expected in the file's compression tag. For Deflate it is 8, the registered
        // number, and not the older one that libtiff also knows.
        uint16_t tag;
    } cases[] = {{TiffCompression::None, COMPRESSION_NONE},
                 {TiffCompression::Lzw, COMPRESSION_LZW},
                 {TiffCompression::Deflate, 8},
                 {TiffCompression::Jpeg, COMPRESSION_JPEG}};
    for (const auto &c : cases) {
        for (int channels : {1, 2, 3, 4}) {
            // Neither 45 nor 37 is a multiple of 8, so JPEG compression has to deal with partial
            // blocks at the right and bottom edges.
            Image in = Smooth(45, 37, channels);
            WriterOptions options;
            options.tiffCompression = c.compression;
            const std::string path = dir.file("set.tif");
            ASSERT_EQ(WriteImage(path, FileType::Tiff, in, options), "") << c.tag << " " << channels;
            TIFF *tif = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            // Start at 0, which is neither a compression nor a photometric value expected below,
            // so a tag that cannot be read fails the comparison.
            uint16_t compression = 0, photometric = 0;
            TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
            TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
            TIFFClose(tif);
            EXPECT_EQ(compression, c.tag) << channels;
            // Three-channel JPEG data is stored as YCbCr, while the pixels read back below must be
            // RGB again.
            if (c.compression == TiffCompression::Jpeg && channels == 3) {
                EXPECT_EQ(photometric, PHOTOMETRIC_YCBCR);
            }
            Image out;
            ASSERT_EQ(ReadImage(path, out), "") << c.tag << " " << channels;
            ASSERT_EQ(out.pixels.size(), in.pixels.size());
            // The three compressions that lose nothing are compared exactly, and JPEG goes on to
            // the mean error below.
            if (c.compression != TiffCompression::Jpeg) {
                EXPECT_EQ(out.pixels, in.pixels) << c.tag << " " << channels;
                continue;
            }
            long double sum = 0;
            for (size_t i = 0; i < in.pixels.size(); ++i) sum += std::abs(int(out.pixels[i]) - int(in.pixels[i]));
            EXPECT_LT(sum / in.pixels.size(), 2.5L) << channels;
        }
    }
}

TEST(WebpSettings, LosslessUnlessAQualityIsGiven) {
    ScratchDir dir;
    Image in = Smooth(40, 30, 3);
    for (bool lossless : {true, false}) {
        WriterOptions options;
        options.webpLossless = lossless;
        // Given in both rounds, so it is the lossless flag that decides and not the mere presence
        // of a quality.
        options.webpQuality = 80;
        const std::string path = dir.file("set.webp");
        ASSERT_EQ(WriteImage(path, FileType::Webp, in, options), "");
        std::vector<uint8_t> bytes = ReadBytes(path);
        WebPBitstreamFeatures features;
        ASSERT_EQ(WebPGetFeatures(bytes.data(), bytes.size(), &features), VP8_STATUS_OK);
        // libwebp reports 1 for a lossy bitstream and 2 for a lossless one, which shows the mode
        // from the file itself; the pixels alone could not prove that a file was lossy.
        EXPECT_EQ(features.format, lossless ? 2 : 1);
        Image out;
        ASSERT_EQ(ReadImage(path, out), "");
        if (lossless) {
            EXPECT_EQ(out.pixels, in.pixels);
        }
    }
}

}  // namespace
}  // namespace imageio
