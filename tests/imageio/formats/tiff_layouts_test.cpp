// The TIFF reader over the layouts files come in: strips and tiles,
// contiguous samples and separate planes, 1 to 16 bits, palette, CMYK; each
// file written by libtiff from random samples and its rows checked against
// the 8-bit values worked out apart in long double.  And the page of a
// multi-page file.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "ink_profile.h"
#include "test_files.h"

namespace imageio {
namespace {

// Writes TIFF files with libtiff from pseudo-random samples, reads them back through
// OpenImageReader and compares the rows with values worked out from the same samples. One Layout
// steers both sides: RandomSamples fills a Stored, WriteLayout and PackRow put it on disk, and
// Expected turns it into 8-bit channels without touching the file. A change to how a layout is
// stored must therefore be made in the writing and the expecting code alike. The ink profile test
// takes its expected pixels from inktest::ThroughProfile instead, and the page test puts three
// layouts into one file.
struct Layout {
    const char *what;
    uint16_t photometric, samples, bits;
    bool tiled;
    uint16_t planar;
    uint16_t compression;
    int channels;  // of the rows read
};

/* The stored samples of an image, sample s of pixel (x, y) at
   (y * width + x) * samples + s. */
struct Stored {
    uint32_t width, height;
    // Held unpacked, one entry per sample at any bit depth, and interleaved even when the file
    // gets separate planes.
    std::vector<uint32_t> samples;
    std::vector<uint16_t> colormap;  // 3 x 2^bits entries for a palette image
};

// The same seed gives the same image on every run, so a failing layout can be repeated.
Stored RandomSamples(const Layout &l, uint32_t width, uint32_t height, uint32_t seed) {
    Stored st{width, height, {}, {}};
    uint32_t state = seed * 2654435761u + 7;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, the lowest simply alternating, which
        // would turn 1-bit samples into a fixed 0, 1 pattern. Dropping eight bits avoids that.
        return state >> 8;
    };
    st.samples.resize(size_t(width) * height * l.samples);
    // Masks to the sample's range, 0 to 15 for 4 bits. For a palette image this also keeps each
    // index inside the colormap.
    for (uint32_t &v : st.samples) v = next() & ((1u << l.bits) - 1);
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        // For 4 bits this is 48 entries: 16 reds, then 16 greens, then 16 blues.
        st.colormap.resize(3u << l.bits);
        for (uint16_t &v : st.colormap) v = uint16_t(next());
    }
    return st;
}

/* Packs one plane's (or all samples') row of `bits`-bit samples from the
   high bit, as TIFF stores them. */
std::vector<uint8_t> PackRow(const Stored &st, const Layout &l, uint32_t y, int plane, size_t bytes) {
    // Must start at zero, because samples under 8 bits are ORed into place.
    std::vector<uint8_t> row(bytes, 0);
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    const int per = separate ? 1 : l.samples;
    for (uint32_t x = 0; x < st.width; ++x) {
        for (int s = 0; s < per; ++s) {
            // With separate planes a row holds one sample per pixel, picked by `plane`; otherwise
            // `s` walks through the pixel's samples and `plane` has no effect.
            const uint32_t v = st.samples[(size_t(y) * st.width + x) * l.samples + size_t(separate ? plane : s)];
            const size_t index = size_t(x) * per + size_t(s);
            if (l.bits == 16) {
                const uint16_t w = uint16_t(v);
                // Copied in the machine's own byte order, which is how libtiff takes 16-bit
                // samples.
                std::memcpy(&row[index * 2], &w, 2);
            } else if (l.bits == 8) {
                row[index] = uint8_t(v);
            } else {
                const size_t bit = index * l.bits;
                // Works for 1, 2 and 4 bits, which divide 8, so no sample crosses a byte. The
                // sixth 2-bit sample (index 5) starts at bit 10: byte 1, shifted left by 8 - 2 - 2
                // = 4, so a 3 becomes 0x30.
                row[bit / 8] |= uint8_t(v << (8 - l.bits - bit % 8));
            }
        }
    }
    return row;
}

// Fills the current directory only and leaves ending it to the caller, so a caller can set further
// tags first or add more pages after. It returns void because gtest's ASSERT macros need that.
void WriteLayout(TIFF *tif, const Layout &l, const Stored &st) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, st.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, st.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
    // Samples beyond the photometric's own colours are alpha: 5 for CMYK or 4 for RGB leave one.
    // It is declared unassociated, so the colours are not premultiplied and Expected can scale
    // alpha by itself.
    const int colour = l.photometric == PHOTOMETRIC_SEPARATED ? 4 : l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (l.samples > colour) {
        const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    if (!st.colormap.empty()) {
        const size_t n = st.colormap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, st.colormap.data(), st.colormap.data() + n, st.colormap.data() + 2 * n);
    }
    const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    if (!l.tiled) {
        // Does not divide the 21 rows of the main test, so the last strip there holds a single
        // row.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
        // Planes go in the outer loop because each has its own strips, and compressed scanlines
        // must reach a strip in order.
        for (int p = 0; p < planes; ++p) {
            for (uint32_t y = 0; y < st.height; ++y) {
                std::vector<uint8_t> row = PackRow(st, l, y, p, size_t(TIFFScanlineSize(tif)));
                ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, uint16_t(p)), 0);
            }
        }
    } else {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        // Both sizes depend on the tags set above. With separate planes they count one plane's
        // samples, matching what PackRow fills.
        const size_t rowBytes = size_t(TIFFScanlineSize(tif)), tileRow = size_t(TIFFTileRowSize(tif));
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
        for (int p = 0; p < planes; ++p) {
            for (uint32_t ty = 0; ty < st.height; ty += 16) {
                for (uint32_t tx = 0; tx < st.width; tx += 16) {
                    std::fill(tile.begin(), tile.end(), 0xA5);  // what lies past the image's edge
                    // Stops at the image's last row: with 21 rows the tiles at ty = 16 get 5 rows
                    // and keep the filler below them.
                    for (uint32_t r = 0; r < 16 && ty + r < st.height; ++r) {
                        std::vector<uint8_t> row = PackRow(st, l, ty + r, p, rowBytes);
                        // Always a whole byte, since tx is a multiple of 16: at 2 bits and one
                        // sample, tx = 16 gives byte 4.
                        const size_t from = size_t(tx) * (planes > 1 ? 1 : l.samples) * l.bits / 8;
                        // The rightmost tile takes only what is left of the row. For 37 RGB pixels
                        // at 8 bits, rowBytes is 111 and tx = 32 starts at byte 96, so 15 of the
                        // tile row's 48 bytes are copied.
                        std::memcpy(&tile[r * tileRow], &row[from], std::min(tileRow, rowBytes - from));
                    }
                    ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, uint16_t(p)), 0);
                }
            }
        }
    }
}

uint8_t Round(long double v) { return uint8_t(std::lround(v)); }

/* The rows a reader must hand out, worked out in long double. */
std::vector<uint8_t> Expected(const Layout &l, const Stored &st) {
    std::vector<uint8_t> out;
    const long double top = (1u << l.bits) - 1;
    // Full scale maps to 255 at any depth: a 4-bit 5 gives 5 * 255 / 15 = 85.
    auto scaled = [&](uint32_t v) { return Round(v * 255.0L / top); };
    for (size_t i = 0; i < size_t(st.width) * st.height; ++i) {
        const uint32_t *s = &st.samples[i * l.samples];
        if (l.photometric == PHOTOMETRIC_PALETTE) {
            const size_t n = st.colormap.size() / 3;
            // The index is used unscaled, and the 16-bit entry is rounded rather than cut to its
            // high byte: 255 gives 1, not 0.
            for (int c = 0; c < 3; ++c) out.push_back(Round(st.colormap[c * n + s[0]] * 255.0L / 65535));
        } else if (l.photometric == PHOTOMETRIC_SEPARATED) {
            // Inks are rounded to 8 bits before the formula, and its result is rounded again;
            // 16-bit inks depend on that order. With C = 51 and K = 102, red is 204 * 153 / 255 =
            // 122.4, so 122.
            const long double k = scaled(s[3]);
            for (int c = 0; c < 3; ++c) out.push_back(Round((255 - scaled(s[c])) * (255 - k) / 255));
            // Alpha is only scaled; neither the inversion nor the black ink applies to it.
            if (l.samples == 5) out.push_back(scaled(s[4]));
        } else {
            for (int c = 0; c < l.samples; ++c) {
                const uint8_t v = scaled(s[c]);
                // Min-is-white inverts the grey sample alone, so a stored 1-bit 0 comes out as
                // 255.
                out.push_back(l.photometric == PHOTOMETRIC_MINISWHITE && c == 0 ? uint8_t(255 - v) : v);
            }
        }
    }
    return out;
}

struct Read {
    std::string error;
    ImageShape shape;
    std::vector<uint8_t> pixels;
    std::vector<std::string> warnings;
};

// Pages count from 1. If opening fails, only `error` is filled; if a row fails, `pixels` keeps its
// full size with zeros where nothing was read.
Read ReadFile(const std::string &path, unsigned page = 1) {
    Read r;
    ReaderOptions options;
    options.depth8 = true;
    options.page = page;
    std::unique_ptr<RowReader> reader = OpenImageReader(path, options, r.error);
    if (!reader) return r;
    r.shape = reader->shape();
    r.pixels.resize(r.shape.rowBytes() * r.shape.height);
    bool ok = true;
    for (uint32_t y = 0; ok && y < r.shape.height; ++y) ok = reader->readRow(&r.pixels[y * r.shape.rowBytes()]);
    // finish() is called only after the last row was read, so its error cannot hide that of an
    // earlier row.
    if (ok) ok = reader->finish();
    if (!ok) r.error = reader->error();
    r.warnings = reader->warnings();
    return r;
}

TEST(TiffLayouts, EveryLayoutGivesTheSamplesItStores) {
    const uint16_t kContig = PLANARCONFIG_CONTIG, kPlanes = PLANARCONFIG_SEPARATE;
    // 8 is TIFF's code for Deflate compression.
    const uint16_t kNone = COMPRESSION_NONE, kLzw = COMPRESSION_LZW, kDeflate = 8;
    const Layout layouts[] = {
        {"bilevel strips", PHOTOMETRIC_MINISBLACK, 1, 1, false, kContig, kNone, 1},
        {"fax-like min-is-white", PHOTOMETRIC_MINISWHITE, 1, 1, false, kContig, COMPRESSION_PACKBITS, 1},
        {"2-bit grey tiles", PHOTOMETRIC_MINISBLACK, 1, 2, true, kContig, kDeflate, 1},
        {"4-bit grey and alpha", PHOTOMETRIC_MINISBLACK, 2, 4, false, kContig, kLzw, 2},
        {"4-bit grey and alpha in planes", PHOTOMETRIC_MINISBLACK, 2, 4, true, kPlanes, kNone, 2},
        {"1-bit palette", PHOTOMETRIC_PALETTE, 1, 1, false, kContig, kNone, 3},
        {"2-bit palette", PHOTOMETRIC_PALETTE, 1, 2, false, kContig, kLzw, 3},
        {"4-bit palette tiles", PHOTOMETRIC_PALETTE, 1, 4, true, kContig, kDeflate, 3},
        {"8-bit palette tiles", PHOTOMETRIC_PALETTE, 1, 8, true, kContig, kNone, 3},
        {"RGB in planes", PHOTOMETRIC_RGB, 3, 8, false, kPlanes, kLzw, 3},
        {"RGB tiles", PHOTOMETRIC_RGB, 3, 8, true, kContig, kDeflate, 3},
        {"RGBA tiles in planes", PHOTOMETRIC_RGB, 4, 8, true, kPlanes, kLzw, 4},
        {"16-bit RGB tiles in planes", PHOTOMETRIC_RGB, 3, 16, true, kPlanes, kDeflate, 3},
        {"CMYK strips", PHOTOMETRIC_SEPARATED, 4, 8, false, kContig, kLzw, 3},
        {"CMYK tiles in planes", PHOTOMETRIC_SEPARATED, 4, 8, true, kPlanes, kNone, 3},
        {"CMYK and alpha", PHOTOMETRIC_SEPARATED, 5, 8, false, kContig, kDeflate, 4},
        {"16-bit CMYK in planes", PHOTOMETRIC_SEPARATED, 4, 16, false, kPlanes, kLzw, 3},
    };
    hosttest::ScratchDir dir;
    uint32_t seed = 1;
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.what);
        // 37 x 21: partial tiles and strips, rows that end inside a byte.
        const Stored st = RandomSamples(l, 37, 21, seed++);
        const std::string path = dir.file("layout.tif");
        TIFF *tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        WriteLayout(tif, l, st);
        // Closing writes out the directory and pending data, so it has to come before the file is
        // read.
        TIFFClose(tif);

        Read r = ReadFile(path);
        // Fatal, because the shape and pixels mean nothing after a failed read.
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.shape.width, 37u);
        EXPECT_EQ(r.shape.height, 21u);
        ASSERT_EQ(r.shape.channels, l.channels);
        EXPECT_EQ(r.pixels, Expected(l, st));
        EXPECT_TRUE(r.warnings.empty());
    }
}

/* A CMYK TIFF with its ink profile is turned to sRGB through it (not by
   the plain formula), and the profile is not handed on. */
TEST(CmykProfiles, InksGoThroughTheFilesProfile) {
    hosttest::ScratchDir dir;
    const std::vector<uint8_t> profile = hosttest::ReadBytes(WINDQ7_CMYK_PROFILE);
    // An ICC profile starts with a 128-byte header, so a usable one must be longer.
    ASSERT_GT(profile.size(), 128u);
    const Layout cmyk{"cmyk", PHOTOMETRIC_SEPARATED, 4, 8, false, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 3};
    Stored st = RandomSamples(cmyk, 19, 7, 21);
    // No ink at all in the first pixel: paper white.
    for (int c = 0; c < 4; ++c) st.samples[size_t(c)] = 0;
    // Taken after the first pixel was cleared, so these are the very inks the file gets; at 8 bits
    // the narrowing loses nothing.
    std::vector<uint8_t> inks(st.samples.begin(), st.samples.end());

    const std::string tiff = dir.file("cmyk.tif");
    TIFF *tif = TIFFOpen(tiff.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.data());
    WriteLayout(tif, cmyk, st);
    TIFFClose(tif);
    Read r = ReadFile(tiff);
    ASSERT_EQ(r.error, "");
    const std::vector<uint8_t> want = inktest::ThroughProfile(profile, inks, false);
    EXPECT_EQ(r.pixels, want);
    // Without this, a profile that happened to agree with the plain formula would let the test
    // pass with the profile ignored.
    EXPECT_NE(r.pixels, Expected(cmyk, st));  // not the plain formula
    // Paper white through a profile need not be 255, so the three channels only have to average
    // 230.
    EXPECT_GE(int(r.pixels[0]) + r.pixels[1] + r.pixels[2], 3 * 230);
}

TEST(TiffLayouts, PageChosenFromAMultiPageFile) {
    hosttest::ScratchDir dir;
    const Layout grey{"grey", PHOTOMETRIC_MINISBLACK, 1, 8, false, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 1};
    const Layout rgb{"rgb", PHOTOMETRIC_RGB, 3, 8, true, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 3};
    // The pages differ in size, and the middle one also in channels and tiling, so reading the
    // wrong page shows up.
    const Stored pages[] = {RandomSamples(grey, 9, 4, 11), RandomSamples(rgb, 20, 18, 12),
                            RandomSamples(grey, 3, 30, 13)};
    const std::string path = dir.file("pages.tif");
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    for (int p = 0; p < 3; ++p) {
        WriteLayout(tif, p == 1 ? rgb : grey, pages[p]);
        // Ends this page and starts an empty directory, which is why WriteLayout sets all its tags
        // again for the next one.
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);

    for (unsigned page = 1; page <= 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        Read r = ReadFile(path, page);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.shape.width, pages[page - 1].width);
        EXPECT_EQ(r.pixels, Expected(page == 2 ? rgb : grey, pages[page - 1]));
        // The warning is expected on page 1 too, though that is what ReadFile asks for by default.
        ASSERT_EQ(r.warnings.size(), 1u);
        EXPECT_EQ(r.warnings[0], "'" + path + "': the file has 3 pages; page " + std::to_string(page) +
                                     " is read (--page N reads another)");
    }
    Read none = ReadFile(path, 4);
    EXPECT_EQ(none.error, "'" + path + "': there is no page 4 (the file has 3 pages)");

    // One page: no warning; another format has no second page.
    const std::string single = dir.file("single.tif");
    tif = TIFFOpen(single.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    WriteLayout(tif, grey, pages[0]);
    TIFFClose(tif);
    EXPECT_TRUE(ReadFile(single).warnings.empty());
    EXPECT_EQ(ReadFile(single, 2).error, "'" + single + "': there is no page 2 (the file has 1 page)");
    const std::string pgm = dir.file("one.pgm");
    hosttest::WriteText(pgm, "P5 1 1 255\n\x07");
    EXPECT_EQ(ReadFile(pgm, 1).error, "");
    EXPECT_EQ(ReadFile(pgm, 2).error, "'" + pgm + "' is a PNM image, which has one page (--page 2)");
}

}  // namespace
}  // namespace imageio
