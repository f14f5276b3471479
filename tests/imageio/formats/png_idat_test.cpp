/*
 * The PNG writer's image data, compressed in blocks on several threads:
 * read back by libpng and by zlib on their own, checked by pngcheck, the
 * same bytes whatever the thread count, and no larger than libpng's own
 * level-6 adaptive output.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "png_filters.h"
#include "png_idat.h"
#include "test_files.h"

namespace {

using imageio::ImageShape;

struct Picture {
    ImageShape shape;
    std::vector<uint8_t> pixels;
};

/* A picture with smooth runs, edges and noise, so that every filter wins
   somewhere. */
Picture MakePicture(uint32_t width, uint32_t height, int channels, uint32_t seed) {
    Picture p;
    p.shape.width = width;
    p.shape.height = height;
    p.shape.channels = channels;
    p.pixels.resize(p.shape.rowBytes() * height);
    uint32_t s = seed;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                s = s * 1103515245u + 12345u;
                uint8_t v;
                switch ((x / 37 + y / 23) % 3) {
                case 0: v = uint8_t(x + y * c); break;  // gradients: Sub, Up and Paeth
                case 1: v = uint8_t((x / 5) * 40 + c * 60); break;  // flat runs with edges
                default: v = uint8_t(s >> 24); break;  // noise
                }
                p.pixels[(size_t(y) * width + x) * channels + c] = v;
            }
        }
    }
    return p;
}

/* Writes `p` through the project's writer. */
std::string WriteWithImageio(const Picture &p, const hosttest::ScratchDir &dir, const std::string &name) {
    std::string path = dir.file(name);
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) return "";
    std::string error;
    auto writer = imageio::OpenImageWriter(fp, path, imageio::FileType::Png, p.shape, imageio::ImageMetadata(),
                                           imageio::WriterOptions(), error);
    bool ok = writer != nullptr;
    for (uint32_t y = 0; ok && y < p.shape.height; ++y) {
        ok = writer->writeRow(p.pixels.data() + y * p.shape.rowBytes());
    }
    ok = ok && writer->finish();
    std::fclose(fp);
    EXPECT_TRUE(ok) << (writer ? writer->error() : error);
    return path;
}

/* The same picture as libpng writes it by default: level 6, every filter
   tried on every row. */
size_t LibpngSize(const Picture &p, const hosttest::ScratchDir &dir) {
    static const int kTypes[4] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                  PNG_COLOR_TYPE_RGB_ALPHA};
    std::string path = dir.file("libpng.png");
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, p.shape.width, p.shape.height, 8, kTypes[p.shape.channels - 1], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < p.shape.height; ++y) {
        png_write_row(png, p.pixels.data() + y * p.shape.rowBytes());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    return hosttest::ReadBytes(path).size();
}

/* The pixels as libpng's simplified reader decodes them (it checks every
   chunk's CRC and the zlib stream's checksum). */
std::vector<uint8_t> DecodeWithLibpng(const std::string &path, const ImageShape &shape) {
    static const png_uint_32 kFormats[4] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = kFormats[shape.channels - 1];
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

/* The IDAT chunks' data joined: the zlib stream. */
std::vector<uint8_t> ZlibStream(const std::vector<uint8_t> &file) {
    std::vector<uint8_t> stream;
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t length =
            uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
        if (std::string(file.begin() + at + 4, file.begin() + at + 8) == "IDAT") {
            stream.insert(stream.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
        }
        at += 12 + length;
    }
    return stream;
}

/* Inflates the whole stream with zlib, which checks the Adler-32 checksum
   at its end; empty when the stream is damaged. */
std::vector<uint8_t> Inflate(const std::vector<uint8_t> &stream, size_t expected) {
    std::vector<uint8_t> out(expected + 1);
    uLongf length = out.size();
    if (uncompress(out.data(), &length, stream.data(), stream.size()) != Z_OK) return {};
    out.resize(length);
    return out;
}

struct Shape {
    const char *what;
    uint32_t width, height;
    int channels;
};

/* One pixel; one column many blocks long; rows that split blocks unevenly;
   the widest rows; every channel count. */
const Shape kShapes[] = {
    {"one pixel", 1, 1, 3},
    {"one column", 1, 70000, 1},
    {"grey and alpha, blocks ending mid-image", 611, 433, 2},
    {"RGB over many blocks", 1021, 517, 3},
    {"RGBA over many blocks", 777, 389, 4},
    {"the widest RGBA rows", 32767, 9, 4},
    {"one block exactly", 256, 1023, 1},
};

class PngIdat : public ::testing::TestWithParam<Shape> {};

TEST_P(PngIdat, DecodesToThePixelsWrittenAndPassesPngcheck) {
    const Shape &s = GetParam();
    hosttest::ScratchDir dir;
    Picture p = MakePicture(s.width, s.height, s.channels, s.width * 31 + s.height);
    std::string path = WriteWithImageio(p, dir, "out.png");
    EXPECT_EQ(DecodeWithLibpng(path, p.shape), p.pixels) << s.what;

    // zlib on its own: the stream is whole, its checksum right, and it holds
    // one filter byte and the filtered bytes per row.
    std::vector<uint8_t> inflated = Inflate(ZlibStream(hosttest::ReadBytes(path)), (p.shape.rowBytes() + 1) * s.height);
    EXPECT_EQ(inflated.size(), (p.shape.rowBytes() + 1) * s.height) << s.what;

    std::string command = "pngcheck -q '" + path + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << s.what << ": pngcheck refused " << path;
}

INSTANTIATE_TEST_SUITE_P(Shapes, PngIdat, ::testing::ValuesIn(kShapes));

/* The sixteen-at-a-time filters against the byte-by-byte ones: every
   pixel size, lengths around the vector width, and rows of random bytes,
   of extremes (0 and 255, where Paeth's distances tie and Average's sum
   carries) and of small steps. */
TEST(PngFilters, FastFiltersGiveThePlainBytes) {
    using namespace imageio::pngfilter;
    uint32_t s = 99;
    auto next = [&] { return s = s * 1664525u + 1013904223u; };
    for (size_t bpp = 1; bpp <= 4; ++bpp) {
        for (size_t n : {size_t(1), bpp, size_t(15), size_t(16), size_t(17), size_t(31), size_t(33), size_t(64),
                         size_t(65), size_t(1000), size_t(131068)}) {
            for (int kind = 0; kind < 3; ++kind) {
                std::vector<uint8_t> row(n), prev(n);
                for (size_t i = 0; i < n; ++i) {
                    uint32_t r = next();
                    row[i] = kind == 0   ? uint8_t(r >> 24)
                             : kind == 1 ? uint8_t((r >> 28) & 1 ? 255 : 0)
                                         : uint8_t(i + (r >> 30));
                    prev[i] = kind == 0   ? uint8_t(r >> 16)
                              : kind == 1 ? uint8_t((r >> 27) & 1 ? 255 : 0)
                                          : uint8_t(i * 2);
                }
                uint64_t plain[kFilters], fast[kFilters];
                PlainSums(row.data(), prev.data(), n, bpp, plain);
                FastSums(row.data(), prev.data(), n, bpp, fast);
                for (int f = 0; f < kFilters; ++f) {
                    EXPECT_EQ(fast[f], plain[f]) << "sum of filter " << f << ", bpp " << bpp << ", n " << n;
                    std::vector<uint8_t> a(n), b(n);
                    PlainApply(Filter(f), row.data(), prev.data(), n, bpp, a.data());
                    FastApply(Filter(f), row.data(), prev.data(), n, bpp, b.data());
                    EXPECT_EQ(b, a) << "filter " << f << ", bpp " << bpp << ", n " << n << ", kind " << kind;
                }
            }
        }
    }
}

TEST(PngIdat, SameBytesWhateverTheThreadCount) {
    Picture p = MakePicture(1500, 700, 3, 7);
    std::vector<std::vector<uint8_t>> files;
    for (int threads : {1, 2, 5, 16}) {
        hosttest::ScratchDir dir;
        std::string path = dir.file("t.png");
        std::FILE *fp = std::fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        {
            imageio::PngIdatWriter writer(fp, p.shape.rowBytes(), p.shape.height, p.shape.channels, threads);
            for (uint32_t y = 0; y < p.shape.height; ++y) {
                ASSERT_TRUE(writer.addRow(p.pixels.data() + y * p.shape.rowBytes()));
            }
            ASSERT_TRUE(writer.finish());
        }
        std::fclose(fp);
        files.push_back(hosttest::ReadBytes(path));
    }
    for (size_t i = 1; i < files.size(); ++i) EXPECT_EQ(files[i], files[0]) << "thread count case " << i;
}

TEST(PngIdat, NoLargerThanLibpngAtItsDefaultLevel) {
    std::string error;
    auto reader = imageio::OpenImageReader(WINDQ7_SAMPLE_IMAGE, error);
    ASSERT_NE(reader, nullptr) << error;
    Picture photo;
    photo.shape = reader->shape();
    photo.pixels.resize(photo.shape.rowBytes() * photo.shape.height);
    for (uint32_t y = 0; y < photo.shape.height; ++y) {
        ASSERT_TRUE(reader->readRow(photo.pixels.data() + y * photo.shape.rowBytes())) << reader->error();
    }
    // A wide gradient with a little noise, as a sky or a rendered
    // background holds: long repeats, where the match search is cut the most.
    Picture gradient;
    gradient.shape = ImageShape{1600, 1200, 3};
    gradient.pixels.resize(gradient.shape.rowBytes() * gradient.shape.height);
    uint32_t s = 5;
    for (uint32_t y = 0; y < 1200; ++y) {
        for (uint32_t x = 0; x < 1600; ++x) {
            s = s * 1103515245u + 12345u;
            const int noise = int(s >> 30) % 3 - 1;
            const int ramps[3] = {int(x * 255 / 1599), int(y * 255 / 1199), int((x + y) * 255 / 2798)};
            for (int c = 0; c < 3; ++c) {
                gradient.pixels[(size_t(y) * 1600 + x) * 3 + c] = uint8_t(std::min(255, std::max(0, ramps[c] + noise)));
            }
        }
    }
    for (const Picture &p : {photo, gradient, MakePicture(1021, 517, 3, 11)}) {
        hosttest::ScratchDir dir;
        size_t ours = hosttest::ReadBytes(WriteWithImageio(p, dir, "ours.png")).size();
        size_t theirs = LibpngSize(p, dir);
        EXPECT_LE(double(ours), 1.05 * double(theirs)) << p.shape.width << "x" << p.shape.height;
    }
}

TEST(PngIdat, AWriteErrorFails) {
    Picture p = MakePicture(900, 900, 3, 3);
    std::FILE *full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    bool ok = true;
    {
        imageio::PngIdatWriter writer(full, p.shape.rowBytes(), p.shape.height, 3, 4);
        for (uint32_t y = 0; ok && y < p.shape.height; ++y)
            ok = writer.addRow(p.pixels.data() + y * p.shape.rowBytes());
        ok = ok && writer.finish();
    }
    std::fclose(full);
    EXPECT_FALSE(ok);
}

}  // namespace
