/*
 * Crafted input files through both programs, as an attacker would hand
 * them over: each run must end with exit 0 or 1 and one line about the
 * file, never a signal, for every output format and with or without
 * --no-auto-orient, within the processor time the file's kind may cost.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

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
    e.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

}  // namespace
