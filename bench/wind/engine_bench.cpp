/*
 * The whole-image engine on a 12.6-megapixel photograph-like image (the
 * sample photograph tiled to 4096 x 3072, every other tile mirrored), by
 * thread count: megapixels per second of wall time, and at the end the
 * speed-up over one thread for each pass.
 *
 *   engine_bench [benchmark options]
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image_io.h"
#include "windengine.h"

#ifndef WINDQ7_SAMPLE_IMAGE
#define WINDQ7_SAMPLE_IMAGE "samples/astronaut.png"
#endif

namespace {

constexpr int kWidth = 4096, kHeight = 3072;

std::vector<uint8_t> TiledPhoto() {
    std::string error;
    std::unique_ptr<hostimage::RowReader> reader = hostimage::OpenImageReader(WINDQ7_SAMPLE_IMAGE, error);
    if (!reader || reader->channels() != 3) {
        std::fprintf(stderr, "engine_bench: %s\n", reader ? "the sample is not RGB" : error.c_str());
        std::exit(1);
    }
    const int sw = static_cast<int>(reader->width()), sh = static_cast<int>(reader->height());
    std::vector<uint8_t> sample(static_cast<size_t>(sw) * sh * 3);
    for (int y = 0; y < sh; ++y) reader->readRow(sample.data() + static_cast<size_t>(y) * sw * 3);
    std::vector<uint8_t> photo(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int sx = ((x / sw) % 2) ? sw - 1 - x % sw : x % sw;
            const int sy = ((y / sh) % 2) ? sh - 1 - y % sh : y % sh;
            std::memcpy(&photo[(static_cast<size_t>(y) * kWidth + x) * 3], &sample[(static_cast<size_t>(sy) * sw + sx) * 3], 3);
        }
    return photo;
}

const std::vector<uint8_t> &Photo() {
    static const std::vector<uint8_t> photo = TiledPhoto();
    return photo;
}

void FilterPhoto(benchmark::State &state, int16_t method, int16_t direction, int threads) {
    std::vector<uint8_t> work(Photo().size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), Photo().data(), work.size());
        state.ResumeTiming();
        uint32_t random = 1;
        windfx::ImageRows rows{work.data(), kWidth * 3, kWidth, kHeight, 3};
        windfx::FilterImage(rows, windfx::WindJob{method, direction, windfx::kFastKernels, threads}, random);
        benchmark::DoNotOptimize(random);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kWidth) * kHeight);
}

class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) continue;
            double &best = rates[run.run_name.function_name];
            if (it->second.value > best) best = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const int cores = windfx::DefaultThreadCount();
    std::vector<int> counts = {1, 2, 4, 8};
    if (cores > 8) counts.push_back(cores);
    const char *names[3] = {"wind", "blast", "stagger"};
    for (int method = 0; method < 3; ++method)
        for (int threads : counts) {
            const std::string name = std::string(names[method]) + "/right/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(name.c_str(), FilterPhoto, static_cast<int16_t>(method), windfx::kRight, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%u processors\n%-8s %8s %12s %9s\n", std::thread::hardware_concurrency(), "pass", "threads", "MP/s",
                "speed-up");
    for (int method = 0; method < 3; ++method) {
        const double one = reporter.rates[std::string(names[method]) + "/right/threads:1"];
        for (int threads : counts) {
            const double rate = reporter.rates[std::string(names[method]) + "/right/threads:" + std::to_string(threads)];
            if (rate > 0 && one > 0)
                std::printf("%-8s %8d %12.1f %8.1fx\n", names[method], threads, rate / 1e6, rate / one);
        }
    }
    benchmark::Shutdown();
    return 0;
}
