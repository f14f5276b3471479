/*
 * Photographs turned upright: the orientation read from hand-made EXIF
 * blocks in both byte orders (and from TIFF's own tag), patched in place,
 * and every orientation's pixels checked against the upright image built
 * independently from a quarter turn and the two mirrors.
 */
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/orient.h"
#include "test_files.h"

namespace imageio {
namespace {

/* ---- EXIF blocks --------------------------------------------------------- */

struct Entry {
    // Initialisers in this file list the fields in this order: tag, type, count, value. The value
    // is always written inside the entry's last four bytes, so longer data that would need an
    // offset elsewhere in the block cannot be built here.
    uint16_t tag, type;
    uint32_t count, value;
};

/* A TIFF-structured block: header, then one directory of `entries` (values
   inline), then a next-directory offset of 0. */
std::vector<uint8_t> MakeExif(bool little, const std::vector<Entry> &entries) {
    // The finished block is 8 header bytes, a 2-byte entry count, 12 bytes per entry and a 4-byte
    // next offset. Three entries therefore give 8 + 2 + 36 + 4 = 50 bytes, a size the tests below
    // rely on when they cut blocks short.
    std::vector<uint8_t> b;
    auto put = [&](uint32_t v, int bytes) {
        // Little-endian output starts with the lowest byte, big-endian with the highest: 42 in two
        // bytes comes out as 2A 00 or 00 2A.
        for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * (little ? i : bytes - 1 - i))));
    };
    b.push_back(little ? 'I' : 'M');
    b.push_back(little ? 'I' : 'M');
    put(42, 2);
    // Offset 8 puts the directory straight after the header.
    put(8, 4);
    put(uint32_t(entries.size()), 2);
    for (const Entry &e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        // A SHORT sits in the first two bytes of the value field.
        if (e.type == 3) {
            // Writing the value as four bytes would work only for little-endian: big-endian 6
            // would become 00 00 00 06, and a reader of the first two bytes would see 0.
            put(e.value, 2);
            put(0, 2);
        } else {
            put(e.value, 4);
        }
    }
    put(0, 4);
    return b;
}

/* A camera's block: make and resolution unit around the orientation. */
std::vector<uint8_t> CameraExif(bool little, uint32_t orientation) {
    // The orientation is deliberately the second of three entries, so a lookup has to step over
    // one and leave another alone. Its entry fills bytes 22 to 33, with the value at 30 and 31.
    return MakeExif(little, {{0x010F, 2, 4, 0x00636241}, {0x0112, 3, 1, orientation}, {0x0128, 3, 1, 2}});
}

// The patched block is compared with one freshly built for orientation 1, so a stray write to a
// neighbouring entry, or a value stored in the wrong byte order, fails the test.
TEST(ExifOrientation, ReadFromEitherByteOrderAndPatchedInPlace) {
    for (bool little : {true, false}) {
        for (uint32_t v = 1; v <= 8; ++v) {
            std::vector<uint8_t> exif = CameraExif(little, v);
            EXPECT_EQ(ExifOrientation(exif), int(v)) << little << " " << v;
            std::vector<uint8_t> patched = exif;
            ASSERT_TRUE(SetExifOrientation(patched, 1));
            EXPECT_EQ(patched, CameraExif(little, 1)) << "only the value's bytes change";
            EXPECT_EQ(ExifOrientation(patched), 1);
        }
    }
}

TEST(ExifOrientation, NoneInBlocksThatDoNotHoldOne) {
    std::vector<uint8_t> truncated = CameraExif(true, 6);
    // 50 - 18 leaves 32 bytes. The value at bytes 30 and 31 is still present, but its entry should
    // run to byte 33, and an incomplete entry must not be used.
    truncated.resize(truncated.size() - 18);  // the directory ends inside the orientation entry
    std::vector<uint8_t> farDirectory = CameraExif(false, 6);
    // In a big-endian block the offset's lowest byte is the last of bytes 4 to 7, so this makes
    // the offset 200 in a block of 50 bytes.
    farDirectory[7] = 200;  // the directory offset points past the end
    std::vector<uint8_t> badMagic = CameraExif(true, 6);
    badMagic[2] = 43;
    const struct {
        const char *what;
        std::vector<uint8_t> exif;
        // Reading and patching have different conditions. An entry of type SHORT and count 1 can
        // be rewritten even if it holds 0 or 9, while reading it still gives 0. With another type
        // or count, patching is refused too.
        bool hasEntry;  // an entry whose value is no orientation
    } cases[] = {
        {"empty", {}, false},
        {"header only", {'I', 'I', 42, 0, 8, 0, 0, 0}, false},
        {"no orientation entry", MakeExif(true, {{0x010F, 2, 4, 0x00636241}}), false},
        {"value out of range", CameraExif(true, 9), true},
        {"value zero", CameraExif(false, 0), true},
        {"stored as LONG", MakeExif(true, {{0x0112, 4, 1, 6}}), false},
        {"two values", MakeExif(false, {{0x0112, 3, 2, 6}}), false},
        {"truncated", truncated, false},
        {"directory beyond the end", farDirectory, false},
        {"not TIFF-structured", badMagic, false},
        {"JPEG's header left on", {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExifOrientation(c.exif), 0) << c.what;
        std::vector<uint8_t> copy = c.exif;
        EXPECT_EQ(SetExifOrientation(copy, 1), c.hasEntry) << c.what;
        if (!c.hasEntry) {
            EXPECT_EQ(copy, c.exif) << c.what;
        }
        ImageMetadata m;
        m.exif = c.exif;
        // Where ExifOrientation answers 0 for "none", StoredOrientation answers 1, so its callers
        // get a usable orientation even from an unusable block.
        EXPECT_EQ(StoredOrientation(m), 1) << c.what;
    }
    ImageMetadata tiff;
    tiff.orientation = 8;
    // The two sources disagree on purpose, 8 against 3, so the result shows which one was used.
    tiff.exif = CameraExif(true, 3);
    EXPECT_EQ(StoredOrientation(tiff), 8) << "a TIFF's own tag comes first";
}

/* Blocks whose first directory cannot be walked.  Each is an exact-size
   copy, so that a walk past its end is a read outside the allocation
   (caught under AddressSanitizer); none records an orientation, none is
   changed by the rewrite, and each says what is wrong with it. */
TEST(ExifOrientation, DamagedBlocksRecordNoneAndSaySo) {
    // Builds a header and a 16-bit entry count, then cuts or pads the block to `size`. Size 8
    // removes the count, 9 leaves half of it, and anything above 10 adds filler where entries
    // would be.
    auto withCount = [](bool little, size_t size, uint32_t count) {
        std::vector<uint8_t> b = little ? std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0}
                                        : std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8};
        b.push_back(uint8_t(little ? count : count >> 8));
        b.push_back(uint8_t(little ? count >> 8 : count));
        // A filled entry reads as tag 0x1212, which is not the orientation's 0x0112, so padding is
        // never mistaken for an orientation.
        b.resize(size, 0x12);
        return b;
    };
    std::vector<uint8_t> lastEntryCut = CameraExif(true, 6);
    // This keeps 45 bytes, one short of the third entry's end. The orientation entry before it is
    // whole, yet the block must count as having none: the directory has to fit completely before
    // any of its entries is used.
    lastEntryCut.resize(8 + 2 + 3 * 12 - 1);
    std::vector<uint8_t> farOffset = CameraExif(true, 6);
    // With an offset this large, adding the count's two bytes in 32-bit arithmetic wraps round to
    // 1, which would pass a bounds check done after the addition.
    farOffset[4] = farOffset[5] = farOffset[6] = farOffset[7] = 0xFF;
    std::vector<uint8_t> offsetAtLastByte = CameraExif(false, 6);
    // Offset 49 in a block of 50 bytes is inside the block, but leaves one byte for a two-byte
    // count.
    offsetAtLastByte[7] = uint8_t(offsetAtLastByte.size() - 1);
    const struct {
        const char *what;
        std::vector<uint8_t> exif;
        // A piece of the message expected from ExifDamage, which tells a short header, a bad
        // header, a misplaced directory and an overlong directory apart.
        const char *damage;
    } cases[] = {
        {"header cut short", {'I', 'I', 42, 0, 8}, "shorter than"},
        {"header without its count", withCount(true, 8, 0), "lies outside"},
        {"half a count", withCount(true, 9, 0), "lies outside"},
        {"count of 65535, block of 10", withCount(true, 10, 0xFFFF), "runs past"},
        {"count of 65535, block of 11", withCount(true, 11, 0xFFFF), "runs past"},
        {"count of 1, block of 11", withCount(true, 11, 1), "runs past"},
        {"count of 1, block of 21 (one byte short)", withCount(false, 21, 1), "runs past"},
        {"big-endian count of 65535", withCount(false, 10, 0xFFFF), "runs past"},
        {"last entry cut", lastEntryCut, "runs past"},
        {"directory offset 2^32 - 1", farOffset, "lies outside"},
        {"directory at the last byte", offsetAtLastByte, "lies outside"},
        {"directory inside the header", {'I', 'I', 42, 0, 4, 0, 0, 0, 0, 0}, "lies outside"},
        {"not TIFF-structured", {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}, "TIFF header"},
        {"mixed byte order", {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}, "TIFF header"},
        {"no 42", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, "TIFF header"},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> exact = c.exif;
        // Spare capacity after the last byte could hide a read past the end from the sanitizer.
        exact.shrink_to_fit();
        EXPECT_EQ(ExifOrientation(exact), 0) << c.what;
        EXPECT_FALSE(SetExifOrientation(exact, 1)) << c.what;
        EXPECT_EQ(exact, c.exif) << c.what;
        EXPECT_NE(ExifDamage(exact).find(c.damage), std::string::npos) << c.what << ": " << ExifDamage(exact);
    }
    // Well-formed blocks, with or without an orientation, are not damaged.
    for (const std::vector<uint8_t> &fine :
         {std::vector<uint8_t>(), CameraExif(true, 6), CameraExif(false, 0), withCount(true, 10, 0),
          withCount(false, 22, 1), MakeExif(true, {{0x010F, 2, 4, 0x00636241}})}) {
        // An empty block counts as undamaged, and so does an orientation of 0. The 22-byte block
        // ends right after its single entry (8 + 2 + 12), so a missing next-directory offset is
        // accepted too; one byte less is damage, as tested above.
        EXPECT_EQ(ExifDamage(fine), "");
    }
}

/* ---- Pixels -------------------------------------------------------------- */

struct Picture {
    // Rows run from the top down with channels interleaved and no padding between rows, so one row
    // is width * channels bytes.
    uint32_t width = 0, height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;

    // There is no bounds check, so callers must keep x and y inside the picture. The pointer is
    // good only until `pixels` is resized or grows.
    const uint8_t *at(uint32_t x, uint32_t y) const {
        return pixels.data() + (size_t(y) * width + x) * size_t(channels);
    }
};

Picture Numbered(uint32_t width, uint32_t height, int channels) {
    Picture p{width, height, channels, {}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // The steps for row, column and channel differ, so swapped axes, mirrored rows and
            // exchanged channels change the bytes. Sums above 255 wrap.
            for (int c = 0; c < channels; ++c) p.pixels.push_back(uint8_t(y * 31 + x * 7 + uint32_t(c) * 100));
        }
    }
    return p;
}

/* The picture turned a quarter clockwise: its left column becomes the top
   row, read from the bottom up. */
Picture QuarterTurn(const Picture &in) {
    // Width and height change places. Both loops run over the output, so pixels can be appended in
    // their final order.
    Picture out{in.height, in.width, in.channels, {}};
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            // For a 7x4 input the output is 4x7, and its top left pixel comes from (0, 3), the
            // input's bottom left.
            const uint8_t *p = in.at(y, in.height - 1 - x);
            out.pixels.insert(out.pixels.end(), p, p + in.channels);
        }
    }
    return out;
}

Picture MirrorLeftRight(const Picture &in) {
    // The copy supplies the size; each pixel is then overwritten. Reading from `in` rather than
    // `out` keeps already mirrored pixels from being used as sources.
    Picture out = in;
    for (uint32_t y = 0; y < in.height; ++y) {
        for (uint32_t x = 0; x < in.width; ++x) {
            std::copy(in.at(in.width - 1 - x, y), in.at(in.width - 1 - x, y) + in.channels,
                      out.pixels.begin() + std::ptrdiff_t((size_t(y) * in.width + x) * size_t(in.channels)));
        }
    }
    return out;
}

Picture MirrorTopBottom(const Picture &in) {
    Picture out = in;
    const size_t rowBytes = size_t(in.width) * size_t(in.channels);
    for (uint32_t y = 0; y < in.height; ++y) {
        std::copy(in.at(0, in.height - 1 - y), in.at(0, in.height - 1 - y) + rowBytes,
                  out.pixels.begin() + std::ptrdiff_t(y * rowBytes));
    }
    return out;
}

/* What a viewer shows for a stored picture of this orientation. */
Picture Upright(const Picture &stored, int orientation) {
    // Orientations 5 to 8 swap width and height. For 5 and 7 the turn comes before the mirror, and
    // the order matters: 5 works out as upright (x, y) = stored (y, x), while mirroring left to
    // right first would give the result for 7. Orientation 1 takes the default.
    switch (orientation) {
    case 2: return MirrorLeftRight(stored);
    case 3: return QuarterTurn(QuarterTurn(stored));
    case 4: return MirrorTopBottom(stored);
    case 5: return MirrorLeftRight(QuarterTurn(stored));
    case 6: return QuarterTurn(stored);
    case 7: return MirrorTopBottom(QuarterTurn(stored));
    case 8: return QuarterTurn(QuarterTurn(QuarterTurn(stored)));
    default: return stored;
    }
}

using TempDir = hosttest::ScratchDir;

// The ASSERT macros need a function returning void. A failure ends only this helper, and the
// calling test carries on with the failure recorded.
void Write(const std::string &path, FileType type, const Picture &p, const ImageMetadata &metadata) {
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::string error;
    ImageShape shape{p.width, p.height, p.channels};
    std::unique_ptr<RowWriter> w = OpenImageWriter(fp, path, type, shape, metadata, WriterOptions(), error);
    ASSERT_NE(w, nullptr) << error;
    for (uint32_t y = 0; y < p.height; ++y) ASSERT_TRUE(w->writeRow(p.at(0, y))) << w->error();
    ASSERT_TRUE(w->finish()) << w->error();
    std::fclose(fp);
}

/* Every row of `reader`, which is finished. */
Picture ReadAll(RowReader &reader) {
    Picture p{reader.width(), reader.height(), reader.channels(), {}};
    p.pixels.resize(size_t(p.width) * p.height * size_t(p.channels));
    // EXPECT is used because this function returns a value, which rules out ASSERT. A failed row
    // is recorded and reading goes on.
    for (uint32_t y = 0; y < p.height; ++y) {
        EXPECT_TRUE(reader.readRow(p.pixels.data() + size_t(y) * p.width * size_t(p.channels))) << reader.error();
    }
    EXPECT_TRUE(reader.finish()) << reader.error();
    return p;
}

class EveryOrientation : public ::testing::TestWithParam<int> {};

/* PNG, WebP and JPEG keep the block in a chunk or segment of their own: the
   rows come upright, the block comes out patched (and nothing else of it
   changed) and goes on into the next file so. */
TEST_P(EveryOrientation, ExifInputsComeUprightAndSayOrientationOne) {
    const int orientation = GetParam();
    TempDir dir;
    const struct {
        FileType type;
        const char *name;
        std::vector<int> channels;
        // JPEG is lossy, so only its dimensions and metadata are compared, not its pixels.
        bool exact;
    } formats[] = {{FileType::Png, "in.png", {1, 2, 3, 4}, true},
                   {FileType::Webp, "in.webp", {3, 4}, true},
                   {FileType::Jpeg, "in.jpg", {1, 3}, false}};
    for (const auto &f : formats) {
        for (int channels : f.channels) {
            for (bool little : {true, false}) {
                SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(channels) + " channels, " +
                             (little ? "II" : "MM"));
                // A size that is not square lets the width and height checks catch a missing swap:
                // orientations 5 to 8 must give 16x24.
                const Picture stored = Numbered(24, 16, channels);
                ImageMetadata metadata;
                metadata.exif = CameraExif(little, uint32_t(orientation));
                const std::string path = dir.file(f.name);
                Write(path, f.type, stored, metadata);

                std::string error;
                std::unique_ptr<RowReader> reader = TurnUpright(OpenImageReader(path, error), path);
                ASSERT_NE(reader, nullptr) << error;
                const Picture want = Upright(stored, orientation);
                EXPECT_EQ(reader->width(), want.width);
                EXPECT_EQ(reader->height(), want.height);
                // Checked before any row is read, so the patched block has to be available as soon
                // as the reader is turned.
                EXPECT_EQ(reader->metadata().exif, CameraExif(little, 1));
                const Picture got = ReadAll(*reader);
                if (f.exact) {
                    EXPECT_EQ(got.pixels, want.pixels);
                }
                // The widest row here is 24 pixels of 4 channels, 96 bytes, so the buffer would
                // hold a row even if one were wrongly delivered.
                uint8_t row[128];
                EXPECT_FALSE(reader->readRow(row));

                const std::string out = dir.file(std::string("out-") + f.name);
                Write(out, f.type, got, reader->metadata());
                std::unique_ptr<RowReader> again = OpenImageReader(out, error);
                ASSERT_NE(again, nullptr) << error;
                EXPECT_EQ(ExifOrientation(again->metadata().exif), 1);
            }
        }
    }
}

TEST_P(EveryOrientation, TiffTagComesUprightAndIsWrittenBack) {
    const int orientation = GetParam();
    TempDir dir;
    const Picture stored = Numbered(6, 4, 3);
    const std::string path = dir.file("in.tif");
    // The input is written with libtiff directly, so the tag and the pixels do not depend on the
    // writer under test. Setting the orientation tag does not make libtiff rearrange the rows.
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, stored.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, stored.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // Contiguous samples make a scanline 6 * 3 = 18 interleaved bytes, the same layout as a
    // Picture row.
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    for (uint32_t y = 0; y < stored.height; ++y) {
        ASSERT_EQ(TIFFWriteScanline(tif, const_cast<uint8_t *>(stored.at(0, y)), y, 0), 1);
    }
    TIFFClose(tif);

    // A file without the tag answers 1, TIFF's default. One that cannot be opened answers 0, which
    // matches no orientation expected here.
    auto tagOf = [](const std::string &file) {
        TIFF *t = TIFFOpen(file.c_str(), "r");
        uint16_t value = 0;
        if (t) {
            TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &value);
            TIFFClose(t);
        }
        return int(value);
    };
    std::string error;
    // As stored, the tag goes on to the output.
    std::unique_ptr<RowReader> plain = OpenImageReader(path, error);
    ASSERT_NE(plain, nullptr) << error;
    EXPECT_EQ(plain->metadata().orientation, orientation);
    Picture asStored = ReadAll(*plain);
    EXPECT_EQ(asStored.pixels, stored.pixels);
    Write(dir.file("kept.tif"), FileType::Tiff, asStored, plain->metadata());
    EXPECT_EQ(tagOf(dir.file("kept.tif")), orientation);

    // The file is opened again because ReadAll has already used up and finished the first reader.
    std::unique_ptr<RowReader> upright = TurnUpright(OpenImageReader(path, error), path);
    ASSERT_NE(upright, nullptr) << error;
    Picture got = ReadAll(*upright);
    EXPECT_EQ(got.pixels, Upright(stored, orientation).pixels);
    EXPECT_EQ(StoredOrientation(upright->metadata()), 1);
    Write(dir.file("upright.tif"), FileType::Tiff, got, upright->metadata());
    EXPECT_EQ(tagOf(dir.file("upright.tif")), 1);
}

// Range leaves out its end, so this covers 1 to 8. The suffix may hold only letters, digits and
// underscores, giving names such as Orientation6.
INSTANTIATE_TEST_SUITE_P(Orientations, EveryOrientation, ::testing::Range(1, 9),
                         [](const ::testing::TestParamInfo<int> &p) {
                             return "Orientation" + std::to_string(p.param);
                         });

/* A picture larger than one of the reader's bands (4 MiB of rows): a row
   fetched from the wrong band, or at the wrong place in one, shows. */
TEST(TurnUpright, PicturesSpanningSeveralBands) {
    TempDir dir;
    // A row is 4500 bytes, so 4 MiB holds about 932 of them and 2100 rows need a third band.
    Picture stored{1500, 2100, 3, {}};
    for (uint32_t y = 0; y < stored.height; ++y) {
        for (uint32_t x = 0; x < stored.width; ++x) {
            // The y * 13 term repeats every 256 rows once cut to a byte. The y >> 8 term keeps
            // rows that are 256 apart from being identical.
            for (uint32_t c = 0; c < 3; ++c) stored.pixels.push_back(uint8_t((x * 7 + c * 85) ^ (y * 13) ^ (y >> 8)));
        }
    }
    // All four take stored rows from the bottom up. For 3 and 4 an output row comes from a single
    // stored row; for 6 and 7 it crosses every stored row, and so every band.
    for (int orientation : {3, 4, 6, 7}) {
        ImageMetadata metadata;
        metadata.exif = CameraExif(false, uint32_t(orientation));
        const std::string path = dir.file("large.png");
        Write(path, FileType::Png, stored, metadata);
        std::string error;
        std::unique_ptr<RowReader> reader = TurnUpright(OpenImageReader(path, error), path);
        ASSERT_NE(reader, nullptr) << error;
        // Comparing to a plain bool keeps millions of pixel bytes out of the failure report, which
        // names just the orientation.
        EXPECT_TRUE(ReadAll(*reader).pixels == Upright(stored, orientation).pixels) << orientation;
    }
}

/* The index arithmetic the reader uses, on a size with no symmetry to
   hide a swapped axis. */
TEST(StoredPixel, AgreesWithTheTurnsAndMirrors) {
    // At this size all 28 values differ, the largest being 3 * 31 + 6 * 7 = 135, so a wrong
    // position cannot match by chance.
    const Picture stored = Numbered(7, 4, 1);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const Picture want = Upright(stored, orientation);
        for (uint32_t y = 0; y < want.height; ++y) {
            for (uint32_t x = 0; x < want.width; ++x) {
                uint32_t sx = 0, sy = 0;
                // The mapping goes from an upright position back to the stored one. For
                // orientation 6, upright (0, 0) must give stored (0, 3), whose value is 93.
                StoredPixel(orientation, stored.width, stored.height, x, y, sx, sy);
                // These must stop the test before `at` is called, since it would form a pointer
                // outside the pixels.
                ASSERT_LT(sx, stored.width);
                ASSERT_LT(sy, stored.height);
                EXPECT_EQ(*stored.at(sx, sy), *want.at(x, y)) << orientation << " at " << x << "," << y;
            }
        }
    }
}

/* A stored image cut short fails at the first row when it is read whole,
   with the inner reader's message, and not as a success. */
TEST(TurnUpright, DamageInTheStoredImageIsReported) {
    TempDir dir;
    const Picture stored = Numbered(40, 30, 3);
    ImageMetadata metadata;
    // With orientation 6 the first upright row is the stored left column, so it needs every stored
    // row, including those lost in the cut.
    metadata.exif = CameraExif(true, 6);
    const std::string path = dir.file("cut.png");
    Write(path, FileType::Png, stored, metadata);
    // The cut has to leave enough for the reader to open, as asserted below, but not all of the
    // pixel data.
    ASSERT_EQ(truncate(path.c_str(), 200), 0);
    std::string error;
    std::unique_ptr<RowReader> reader = TurnUpright(OpenImageReader(path, error), path);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<uint8_t> row(reader->shape().rowBytes());
    EXPECT_FALSE(reader->readRow(row.data()));
    EXPECT_NE(reader->error().find(path), std::string::npos) << reader->error();
}

}  // namespace
}  // namespace imageio
