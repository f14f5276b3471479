// The netpbm reader: every kind from P1 to P7, maxvals from 1 to 65535
// scaled to 8 bits, comments where netpbm allows them, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/image_io.h"

namespace imageio {
namespace {

struct Read {
    std::string error;  // "" when every row and the end were read
    ImageShape shape;
    std::vector<uint8_t> pixels;
};

/* Reads a whole image from `bytes`, as a stream would hand them over. */
Read ReadBytes(const std::string &bytes, bool depth8 = false) {
    Read out;
    std::FILE *fp = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
    if (!fp) {
        out.error = "fmemopen failed";
        return out;
    }
    ReaderOptions options;
    options.depth8 = depth8;
    options.maxSide = 65536;  // one row of every 16-bit value
    std::unique_ptr<RowReader> reader = OpenImageReader(fp, "in.pnm", FileType::Unknown, options, out.error);
    if (!reader) return out;
    out.shape = reader->shape();
    out.pixels.resize(out.shape.rowBytes() * out.shape.height);
    for (uint32_t y = 0; y < out.shape.height; ++y) {
        if (!reader->readRow(out.pixels.data() + size_t(y) * out.shape.rowBytes())) {
            out.error = reader->error();
            return out;
        }
    }
    if (!reader->finish()) out.error = reader->error();
    return out;
}

/* A sample's 8-bit value worked out in long double, apart from the
   reader's integer arithmetic. */
uint8_t Scaled(uint32_t v, uint32_t maxval) { return uint8_t(std::lround(v * 255.0L / maxval)); }

std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(char(b));
    return s;
}

/* Every sample value of a maxval in one row of each kind that holds
   numbers: binary and plain grey, binary RGB and PAM, each against
   independent rounding. */
TEST(PnmReader, ScalesEveryValueOfEveryMaxvalToNearest) {
    for (uint32_t maxval : {1u, 2u, 3u, 7u, 15u, 100u, 254u, 255u, 256u, 1000u, 4095u, 65534u, 65535u}) {
        const uint32_t width = maxval + 1;
        std::string raw, plain;
        std::vector<uint8_t> expect;
        for (uint32_t v = 0; v <= maxval; ++v) {
            if (maxval > 255) raw.push_back(char(v >> 8));
            raw.push_back(char(v & 0xFF));
            plain += std::to_string(v) + (v % 17 == 16 ? "\n" : " ");
            expect.push_back(Scaled(v, maxval));
        }
        const std::string size = std::to_string(width) + " 1\n" + std::to_string(maxval) + "\n";
        const std::string pam = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT 1\nDEPTH 1\nMAXVAL " +
                                std::to_string(maxval) + "\nTUPLTYPE GRAYSCALE\nENDHDR\n";
        // Three copies of a sample make the RGB row.
        std::string rawRgb;
        std::vector<uint8_t> expectRgb;
        const size_t sampleBytes = maxval > 255 ? 2 : 1;
        for (uint32_t v = 0; v <= maxval; ++v) {
            for (int c = 0; c < 3; ++c) {
                rawRgb.append(raw, v * sampleBytes, sampleBytes);
                expectRgb.push_back(expect[v]);
            }
        }
        const struct {
            std::string file;
            int channels;
            const std::vector<uint8_t> &pixels;
        } kinds[] = {
            {"P5\n" + size + raw, 1, expect},
            {"P2\n" + size + plain, 1, expect},
            {"P6\n" + size + rawRgb, 3, expectRgb},
            {pam + raw, 1, expect},
        };
        for (const auto &kind : kinds) {
            SCOPED_TRACE("maxval " + std::to_string(maxval) + ": " + kind.file.substr(0, 2));
            Read got = ReadBytes(kind.file, true);
            ASSERT_EQ(got.error, "");
            EXPECT_EQ(got.shape.width, width);
            EXPECT_EQ(got.shape.channels, kind.channels);
            EXPECT_EQ(got.pixels, kind.pixels);
        }
    }
}

/* Small files of each kind, written by hand, with comments wherever netpbm
   allows them: between the header's numbers, right after one, and among a
   plain file's samples; PAM's comment and empty lines. */
TEST(PnmReader, ReadsEveryKindWithItsComments) {
    const struct {
        const char *what;
        std::string file;
        ImageShape shape;
        std::vector<uint8_t> pixels;
    } cases[] = {
        // Plain bits need no space between them; 1 is black.
        {"plain bitmap", "P1\n# a bitmap\n3#width\n2\n0 1 0 # first row\n110\n", {3, 2, 1}, {255, 0, 255, 0, 0, 255}},
        // Ten pixels take two bytes a row; the bits after them are padding.
        {"packed bitmap", "P4 10 2\n" + Bytes({0xA5, 0xFF, 0x00, 0x40}), {10, 2, 1}, {0,   255, 0,   255, 255, 0,   255,
                                                                                      0,   0,   0,   255, 255, 255, 255,
                                                                                      255, 255, 255, 255, 255, 0}},
        {"plain grey, maxval 15", "P2\n2 2\n15\n0 # black\n15\n# a row\n5 10\n", {2, 2, 1}, {0, 255, 85, 170}},
        {"plain colour, comment after maxval", "P3 1 1 255#max\n1 2 3\n", {1, 1, 3}, {1, 2, 3}},
        {"binary colour, maxval 3",
         "P6\n# c\n2 1\n3\n" + Bytes({0, 1, 2, 3, 3, 0}),
         {2, 1, 3},
         {0, 85, 170, 255, 255, 0}},
        {"PAM black and white",
         "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" + Bytes({0, 1, 0}),
         {3, 1, 1},
         {0, 255, 0}},
        {"PAM grey and alpha",
         "P7\n# made by hand\nWIDTH 2\n\nHEIGHT 1\n  DEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
             Bytes({10, 255, 20, 0}),
         {2, 1, 2},
         {10, 255, 20, 0}},
        {"PAM RGB, 16 bits",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 1023\nTUPLTYPE RGB\nENDHDR\n" + Bytes({0, 0, 0x03, 0xFF, 0x02, 0x00}),
         {1, 1, 3},
         {0, 255, Scaled(512, 1023)}},
        {"PAM RGB and alpha",
         "P7\nWIDTH 1\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + Bytes({1, 2, 3, 4, 5, 6, 7, 8}),
         {1, 2, 4},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        // Without a tuple type the depth tells the channels.
        {"PAM without a tuple type",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n" + Bytes({9, 8, 7}),
         {1, 1, 3},
         {9, 8, 7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Read got = ReadBytes(c.file, true);
        ASSERT_EQ(got.error, "");
        EXPECT_EQ(got.shape.width, c.shape.width);
        EXPECT_EQ(got.shape.height, c.shape.height);
        EXPECT_EQ(got.shape.channels, c.shape.channels);
        EXPECT_EQ(got.pixels, c.pixels);
    }
}

/* What is refused, each with one line that says why. */
TEST(PnmReader, RefusesWhatNetpbmDoesNotDefine) {
    const struct {
        const char *what;
        std::string file;
        const char *expect;
    } cases[] = {
        {"16 bits without --depth 8", "P5 1 1 65535\n" + Bytes({1, 2}), "(--depth 8)"},
        {"PAM, 16 bits without --depth 8", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 256\nENDHDR\n" + Bytes({0, 1}),
         "(--depth 8)"},
        {"binary sample above the maxval", "P5 2 1 15\n" + Bytes({3, 16}), "above the maxval 15"},
        {"16-bit sample above the maxval", "P5 1 1 1000\n" + Bytes({0x03, 0xE9}), "above the maxval 1000"},
        {"plain sample above the maxval", "P2 2 1 100\n5 101\n", "not a number from 0 to 100"},
        {"plain bit that is not one", "P1 2 1\n0 2\n", "not 0 or 1"},
        {"maxval 0", "P5 1 1 0\n" + Bytes({0}), "maxval 0"},
        {"maxval over 65535", "P5 1 1 65536\n" + Bytes({0}), "maxval out of range"},
        {"packed bitmap cut short", "P4 9 1\n" + Bytes({0xFF}), "row 0 of 1 is incomplete"},
        {"16-bit row cut short", "P6 1 1 300\n" + Bytes({0, 1, 0, 2, 0}), "row 0 of 1 is incomplete"},
        {"unknown tuple type",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n" + Bytes({0, 0, 0, 0}),
         "tuple type 'CMYK' is not supported"},
        {"tuple type of another depth",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + Bytes({0}), "RGB has depth 3, not 1"},
        {"black and white above maxval 1",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" + Bytes({0}),
         "maxval 1, not 255"},
        {"PAM depth 5", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n" + Bytes({0, 0, 0, 0, 0}),
         "DEPTH out of range"},
        {"PAM without its height", "P7\nWIDTH 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n" + Bytes({0}), "no HEIGHT"},
        {"PAM width that is not a number", "P7\nWIDTH 1x\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n",
         "WIDTH is not a number"},
        {"PAM header without its end", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\n", "ends before ENDHDR"},
        {"PAM header with an unknown line", "P7\nWIDTH 1\nSIZE 1\n", "unknown line 'SIZE'"},
        {"PAM header line without end", "P7\nWIDTH 1\n# " + std::string(5000, 'x'), "a line too long"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Read got = ReadBytes(c.file, c.expect != std::string("(--depth 8)"));
        ASSERT_NE(got.error, "");
        EXPECT_NE(got.error.find(c.expect), std::string::npos) << got.error;
        EXPECT_NE(got.error.find("'in.pnm'"), std::string::npos) << got.error;
        EXPECT_EQ(got.error.find('\n'), std::string::npos) << got.error;
    }
}

}  // namespace
}  // namespace imageio
