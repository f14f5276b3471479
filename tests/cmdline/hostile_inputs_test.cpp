/*
 * Crafted input files through both programs, as an attacker would hand
 * them over: each run must end with exit 0 or 1 and one line about the
 * file, never a signal, for every output format and with or without
 * --no-auto-orient, within the processor time the file's kind may cost.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <string>
#include <tuple>
#include <vector>

#include "both_programs.h"
#include "hostile_images.h"
#include "imageio/image_io.h"
#include "program_run.h"
#include "test_files.h"

namespace {

using hosttest::kPrograms;
using hosttest::Program;
using hosttest::ScratchDir;

struct Ended {
    hosttest::Outcome outcome;
    int signal = 0;
    double cpuSeconds = 0;  // user and system time of the child
};

/* Runs `program` on `args` (after its command word) and waits for it,
   taking its processor time from the kernel's account of the child. */
Ended RunAndMeasure(const Program &program, const std::vector<std::string> &args) {
    std::vector<std::string> line = program.lead;
    line.insert(line.end(), args.begin(), args.end());
    hosttest::Child child = hosttest::StartProgram(program.exe, line);
    int status = 0;
    rusage usage = {};
    wait4(child.pid, &status, 0, &usage);
    Ended e;
    e.outcome = hosttest::Ended(child, status, &e.signal);
    e.cpuSeconds = hosttest::CpuSeconds(usage);
    return e;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start) + "(no newline)");
    return lines;
}

/* Whether `path` reads back whole as an image. */
bool ReadsBack(const std::string &path) {
    std::string error;
    auto reader = imageio::OpenImageReader(path, error);
    if (!reader) return false;
    std::vector<uint8_t> row(reader->shape().rowBytes());
    for (uint32_t y = 0; y < reader->height(); ++y) {
        if (!reader->readRow(row.data())) return false;
    }
    return reader->finish();
}

const std::vector<std::string> kChoice = {"--method", "wind", "--direction", "left"};

/* ---- Damaged EXIF blocks ---------------------------------------------------- */

/* An EXIF block that ends after its directory's entry count, in each
   container that carries one: the orientation's reader (and the TIFF
   writer, which reads the stored orientation even with --no-auto-orient)
   must find no orientation in it and say so once. */
class DamagedExif : public ::testing::TestWithParam<std::tuple<Program, const char *>> {};

TEST_P(DamagedExif, IsNoOrientationWithOneWarning) {
    const Program &program = std::get<0>(GetParam());
    const std::string extension = std::get<1>(GetParam());
    const std::vector<uint8_t> exif = hosttest::ExifEndingAtItsCount();
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } inputs[] = {
        {"exif.png", hosttest::PngWithExif(exif)},
        {"exif.jpg", hosttest::JpegWithExif(exif)},
        {"exif.webp", hosttest::WebpWithExif(exif)},
    };
    ScratchDir dir;
    for (const auto &input : inputs) {
        const std::string in = dir.file(input.name);
        hosttest::WriteBytes(in, input.bytes);
        for (bool keepStored : {false, true}) {
            const std::string out = dir.file("out" + extension);
            std::vector<std::string> args = {in, out};
            args.insert(args.end(), kChoice.begin(), kChoice.end());
            if (keepStored) args.push_back("--no-auto-orient");
            const std::string what = std::string(input.name) + " to " + extension + (keepStored ? " as stored" : "");
            const Ended e = RunAndMeasure(program, args);
            ASSERT_EQ(e.signal, 0) << what << ": " << e.outcome.err;
            EXPECT_EQ(e.outcome.exitCode, 0) << what << ": " << e.outcome.err;
            const std::vector<std::string> lines = Lines(e.outcome.err);
            ASSERT_EQ(lines.size(), 1u) << what << ": " << e.outcome.err;
            EXPECT_NE(lines[0].find("the EXIF block is damaged"), std::string::npos) << what << ": " << lines[0];
            EXPECT_NE(lines[0].find(input.name), std::string::npos) << what << ": " << lines[0];
            EXPECT_TRUE(ReadsBack(out)) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, DamagedExif,
                         ::testing::Combine(::testing::ValuesIn(kPrograms),
                                            ::testing::Values(".png", ".jpg", ".tif", ".webp", ".ppm", ".pnm")),
                         [](const ::testing::TestParamInfo<DamagedExif::ParamType> &param) {
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    (std::get<1>(param.param) + 1);
                         });

/* ---- A multi-page TIFF -------------------------------------------------------- */

/* A TIFF of two RGBA pages of 4 x 4.  Read whole, a page says once that
   there are more; a page that cannot be written says only why. */
void WriteTwoRgbaPages(const std::string &path) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    const uint16_t alpha[1] = {EXTRASAMPLE_UNASSALPHA};
    for (int page = 0; page < 2; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(4));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(4));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, alpha);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        std::vector<uint8_t> row(16, uint8_t(0x40 * page + 0x20));
        for (uint32_t y = 0; y < 4; ++y) ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
}

class MultiPageTiff : public ::testing::TestWithParam<Program> {};

TEST_P(MultiPageTiff, SaysItsPagesOnceOrOnlyWhyItFailed) {
    ScratchDir dir;
    const std::string in = dir.file("pages.tif");
    WriteTwoRgbaPages(in);
    const struct {
        const char *out;
        int exitCode;
        const char *line;
    } cases[] = {
        {"out.png", 0, "the file has 2 pages; page 1 is read"},
        {"out.jpg", 1, "has no alpha channel"},
        {"out.ppm", 1, "holds RGB images"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {in, dir.file(c.out)};
        args.insert(args.end(), kChoice.begin(), kChoice.end());
        const Ended e = RunAndMeasure(GetParam(), args);
        EXPECT_EQ(e.outcome.exitCode, c.exitCode) << c.out << ": " << e.outcome.err;
        const std::vector<std::string> lines = Lines(e.outcome.err);
        ASSERT_EQ(lines.size(), 1u) << c.out << ": " << e.outcome.err;
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << c.out << ": " << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, MultiPageTiff, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program> &p) { return std::string(p.param.name); });

/* ---- Processor time --------------------------------------------------------- */

/* Files small on disk that ask for much work: each may cost at most its
   bound of processor time in either program (the user and system time of
   the child, so that a loaded machine does not count; the bounds are
   generous, a limit on what the file can make the program do, not a speed
   test).  Under the sanitizers everything costs several times as much. */
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlower = 8;
#else
constexpr double kSlower = 1;
#endif

struct CostlyCase {
    const char *name;
    std::vector<uint8_t> (*make)();
    int exitCode;
    const char *message;  // a part of the one line on stderr; none for a clean run
    double cpuSeconds;
};

std::ostream &operator<<(std::ostream &os, const CostlyCase &c) { return os << c.name; }

class CostlyFile : public ::testing::TestWithParam<std::tuple<Program, CostlyCase>> {};

TEST_P(CostlyFile, TakesNoMoreProcessorTimeThanItsBound) {
    const Program &program = std::get<0>(GetParam());
    const CostlyCase &c = std::get<1>(GetParam());
    ScratchDir dir;
    const std::string in = dir.file(c.name), out = dir.file("out.png");
    hosttest::WriteBytes(in, c.make());
    std::vector<std::string> args = {in, out};
    args.insert(args.end(), kChoice.begin(), kChoice.end());
    const Ended e = RunAndMeasure(program, args);
    ASSERT_EQ(e.signal, 0) << e.outcome.err;
    EXPECT_EQ(e.outcome.exitCode, c.exitCode) << e.outcome.err;
    EXPECT_LE(e.cpuSeconds, c.cpuSeconds * kSlower) << e.outcome.err;
    if (c.message) {
        const std::vector<std::string> lines = Lines(e.outcome.err);
        ASSERT_EQ(lines.size(), 1u) << e.outcome.err;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        EXPECT_FALSE(hosttest::Exists(out));
    } else {
        EXPECT_EQ(e.outcome.err, "");
        EXPECT_TRUE(ReadsBack(out));
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, CostlyFile,
    ::testing::Combine(
        ::testing::ValuesIn(kPrograms),
        ::testing::Values(
            // 2048 x 2048 with 20 000 scans: about a minute without the limit.
            CostlyCase{"scan-bomb.jpg", [] { return hosttest::ScanBombJpeg(2048, 20000); }, 1,
                       "more than 300 scans", 10},
            CostlyCase{"scans-at-the-limit.jpg", [] { return hosttest::ScanBombJpeg(256, 300); }, 0, nullptr, 5},
            CostlyCase{"tiny-idats.png", [] { return hosttest::TinyIdatsPng(200000); }, 0, nullptr, 5},
            CostlyCase{"many-text-chunks.png", [] { return hosttest::ManyTextPng(50000); }, 0, nullptr, 5},
            CostlyCase{"strip-reused.tif", [] { return hosttest::StripReusingTiff(256, 32767); }, 0, nullptr, 10},
            CostlyCase{"long-comments.pgm", [] { return hosttest::LongCommentPgm(4 << 20); }, 0, nullptr, 5})),
    [](const ::testing::TestParamInfo<CostlyFile::ParamType> &param) {
        std::string name = std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
        for (char &ch : name) {
            if (ch == '.' || ch == '-') ch = '_';
        }
        return name;
    });

}  // namespace
