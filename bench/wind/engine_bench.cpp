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
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "best_rate_reporter.h"
#include "engine/windengine.h"
#include "tiled_photo.h"

#ifndef WINDQ7_SAMPLE_IMAGE
#define WINDQ7_SAMPLE_IMAGE "samples/astronaut.png"
#endif

namespace {

constexpr int kWidth = 4096, kHeight = 3072;

// Tiled once, on the first call, and shared by every benchmark after that; a sample that cannot be
// loaded ends the process with status 1.
const std::vector<uint8_t> &Photo() {
    static const std::vector<uint8_t> photo = [] {
        std::vector<uint8_t> tiled;
        std::string error;
        if (!windbench::TiledPhoto(WINDQ7_SAMPLE_IMAGE, kWidth, kHeight, tiled, error)) {
            std::fprintf(stderr, "engine_bench: %s\n", error.c_str());
            std::exit(1);
        }
        return tiled;
    }();
    return photo;
}

void FilterPhoto(benchmark::State &state, int16_t method, int16_t direction, int threads) {
    // The engine is handed this private copy, 4096 * 3072 * 3 = 37748736 bytes, so the shared
    // photograph stays unfiltered. Calling Photo() here also keeps the tiling out of the timed
    // loop.
    std::vector<uint8_t> work(Photo().size());
    for (auto _ : state) {
        // Each iteration must start from the unfiltered pixels, and restoring them is not part of
        // the measured time.
        state.PauseTiming();
        std::memcpy(work.data(), Photo().data(), work.size());
        state.ResumeTiming();
        // Reset in each iteration so that all thread counts start from the same random state.
        uint32_t random = 1;
        engine::ImageRows rows{work.data(), kWidth * 3, kWidth, kHeight, 3};
        engine::FilterImage(rows, engine::WindJob{method, direction, engine::kFastKernels, threads}, random);
        benchmark::DoNotOptimize(random);
    }
    // Items are pixels, 12582912 per iteration; the reporter reads the resulting items_per_second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kWidth) * kHeight);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const int cores = engine::DefaultThreadCount();
    std::vector<int> counts = {1, 2, 4, 8};
    // With 16 threads by default the list becomes 1, 2, 4, 8, 16; with 8 or fewer it stays as it
    // is, so no count is registered twice.
    if (cores > 8) counts.push_back(cores);
    const char *names[3] = {"wind", "blast", "stagger"};
    for (int method = 0; method < 3; ++method)
        for (int threads : counts) {
            // The table below looks rates up by this exact string, so both must change together.
            const std::string name = std::string(names[method]) + "/right/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(name.c_str(), FilterPhoto, static_cast<int16_t>(method), kernels::kRight,
                                         threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    windbench::BestRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%u processors\n%-8s %8s %12s %9s\n", std::thread::hardware_concurrency(), "pass", "threads", "MP/s",
                "speed-up");
    for (int method = 0; method < 3; ++method) {
        // Zero if a benchmark filter left out the one-thread run; the pass then prints no rows,
        // which also avoids dividing by zero.
        const double one = reporter.rate(std::string(names[method]) + "/right/threads:1");
        for (int threads : counts) {
            const double rate = reporter.rate(std::string(names[method]) + "/right/threads:" + std::to_string(threads));
            if (rate > 0 && one > 0)
                std::printf("%-8s %8d %12.1f %8.1fx\n", names[method], threads, rate / 1e6, rate / one);
        }
    }
    benchmark::Shutdown();
    return 0;
}
