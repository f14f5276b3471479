/*
 * The files of latency.sh, each a long step for its reader: an interlaced
 * PNG, a progressive JPEG of 300 scans, a noisy lossy WebP, and a TIFF of
 * grey and alpha planes in one LZMA strip each.  Writes them into DIR and
 * prints a line for each: its name, and the processor time in milliseconds
 * the reader takes to its first row (the whole step).
 *
 *   signal_bench_images DIR
 */
#include <cstdio>
#include <string>
#include <vector>

#include "slow_images.h"

namespace {

bool Write(const std::string &path, const std::vector<uint8_t> &bytes) {
    hosttest::WriteBytes(path, bytes);
    return !bytes.empty();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: signal_bench_images DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct {
        const char *name;
        bool (*write)(const std::string &);
    } files[] = {
        {"interlaced.png", [](const std::string &p) { return Write(p, hosttest::InterlacedPng(8000)); }},
        {"many-scans.jpg", [](const std::string &p) { return Write(p, hosttest::ScanBombJpeg(2048, 300)); }},
        {"noisy.webp", [](const std::string &p) { return Write(p, hosttest::NoisyWebp(4000)); }},
        {"planes.tif",
         [](const std::string &p) {
             return hosttest::WriteOneStripTiff(p, 3000, COMPRESSION_LZMA, hosttest::TiffStrip::kPlanes);
         }},
    };
    for (const auto &file : files) {
        const std::string path = dir + "/" + file.name;
        const double seconds = file.write(path) ? hosttest::ReaderStepSeconds(path) : -1;
        if (seconds < 0) {
            std::fprintf(stderr, "signal_bench_images: cannot make %s\n", path.c_str());
            return 1;
        }
        std::printf("%s %.0f\n", file.name, seconds * 1000);
    }
    return 0;
}
