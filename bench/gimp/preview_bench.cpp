/*
 * The GIMP preview's redraw on a 12.6-megapixel image (4096 x 3072, RGB):
 * the filter area's full rows in a 400 x 400 view filtered from the state
 * the run reaches there, at the top, the middle and the bottom of the
 * image, for each method (direction right; left costs the same).  The
 * target is a tenth of a second.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gimp/wind_preview.h"

namespace {

constexpr int kWidth = 4096, kHeight = 3072, kPlanes = 3, kView = 400;

void Redraw(benchmark::State &state) {
    const int method = int(state.range(0)), top = int(state.range(1));
    gimp::FilterArea area;
    area.width = kWidth;
    area.height = kHeight;
    area.planes = kPlanes;
    const GeglRectangle view = {kWidth / 2 - kView / 2, top, kView, kView};
    std::vector<uint8_t> source(size_t(kWidth) * kView * kPlanes);
    uint32_t s = 7;
    for (size_t i = 0; i < source.size(); ++i) {
        s = s * 1103515245u + 12345u;
        source[i] = uint8_t(((i / kPlanes) % kWidth) * 255 / kWidth / 2 + ((s >> 16) & 0x7F));
    }
    std::vector<uint8_t> rows, pixels(size_t(kView) * kView * kPlanes);
    for (auto _ : state) {
        rows = source;
        if (!gimp::FilterShownRows(area, view, method, 1, rows, pixels)) state.SkipWithError("the engine refused");
        benchmark::DoNotOptimize(pixels.data());
    }
}

BENCHMARK(Redraw)
    ->ArgsProduct({{0, 1, 2}, {0, kHeight / 2 - kView / 2, kHeight - kView}})
    ->ArgNames({"method", "top"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
