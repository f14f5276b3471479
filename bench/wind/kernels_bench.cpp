/*
 * The row kernels, fast against reference in the same run: every method and
 * direction on the rows of the bundled photograph, on flat rows and on
 * gradient rows.  Throughput is in megapixels per second (the "items" of
 * each benchmark are pixels); the table at the end gives the ratio of the
 * fast kernel's rate to the reference's, from the best of the repetitions
 * (--benchmark_repetitions=N), and the floor each ratio must not fall below,
 * with the rows that do marked.
 *
 *   kernels_bench [--photo FILE.png|.ppm] [benchmark options]
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "best_rate_reporter.h"
#include "fast_row.h"
#include "imageio/image_io.h"
#include "kernels/wind_kernels.h"

#ifndef WINDQ7_SAMPLE_IMAGE
#define WINDQ7_SAMPLE_IMAGE "samples/astronaut.png"
#endif

namespace {

/* The ratio, fast against reference, below which a pass has regressed: on a
   photograph's rows Wind 1.7x, Blast 2.8x, Stagger 4x (method 0, 1, 2), and
   Stagger 150x on flat rows, where every start of the plain walk runs to the
   row's end; 0 where no floor is set.  The shared host moves every ratio by
   a few per cent, so a row just under its floor wants a second run. */
double RatioFloor(const std::string &rows, int method) {
    if (rows == "photo") {
        const double floors[3] = {1.7, 2.8, 4.0};
        return floors[method];
    }
    if (rows == "flat" && method == 2) return 150.0;
    return 0.0;
}

/* A set of rows of one width and plane count, filtered one after the other
   as the protocol does. */
struct RowSet {
    std::string name;
    int width = 0;
    int planes = 0;
    int rows = 0;
    std::vector<uint8_t> bytes;
};

RowSet LoadPhoto(const std::string &path) {
    RowSet set;
    set.name = "photo";
    std::string error;
    std::unique_ptr<imageio::RowReader> reader = imageio::OpenImageReader(path, error);
    if (!reader) {
        std::fprintf(stderr, "kernels_bench: %s\n", error.c_str());
        std::exit(1);
    }
    set.width = static_cast<int>(reader->width());
    set.planes = reader->channels();
    set.rows = static_cast<int>(reader->height());
    set.bytes.resize(reader->shape().rowBytes() * reader->height());
    for (int y = 0; y < set.rows; ++y)
        if (!reader->readRow(set.bytes.data() + reader->shape().rowBytes() * y)) {
            std::fprintf(stderr, "kernels_bench: %s\n", reader->error().c_str());
            std::exit(1);
        }
    return set;
}

/* Rows of one white pixel: every Stagger start walks to the row's end. */
RowSet Flat(int width, int rows) {
    RowSet set{"flat", width, 3, rows, {}};
    set.bytes.assign(static_cast<size_t>(width) * 3 * rows, 255);
    return set;
}

/* Triangle waves of slope one per column and plane: the falling halves give
   Wind walks of up to 255 steps that change nothing, the rising halves
   Stagger walks of the same length. */
RowSet Gradient(int width, int rows) {
    RowSet set{"gradient", width, 3, rows, {}};
    set.bytes.resize(static_cast<size_t>(width) * 3 * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            const int phase = (x + y * 37) % 510;
            const uint8_t v = static_cast<uint8_t>(phase < 255 ? phase : 509 - phase);
            for (int j = 0; j < 3; ++j) set.bytes[(static_cast<size_t>(y) * width + x) * 3 + j] = v;
        }
    return set;
}

const char *kPassNames[2][3] = {{"LWind", "LBlast", "LSmear"}, {"RWind", "RBlast", "RSmear"}};

void RunKernel(benchmark::State &state, const RowSet *set, kernels::RowKernel kernel) {
    std::vector<uint8_t> work(set->bytes.size());
    const size_t rowBytes = static_cast<size_t>(set->width) * static_cast<size_t>(set->planes);
    uint32_t random = 1;
    for (auto _ : state) {
        std::memcpy(work.data(), set->bytes.data(), work.size());
        for (int y = 0; y < set->rows; ++y)
            kernel(work.data() + rowBytes * y, static_cast<int16_t>(set->width), static_cast<int16_t>(set->planes),
                   random);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set->width) * set->rows);
}

}  // namespace

int main(int argc, char **argv) {
    std::string photo = WINDQ7_SAMPLE_IMAGE;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--photo") == 0 && i + 1 < argc) {
            photo = argv[++i];
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    static std::vector<RowSet> sets;
    sets.push_back(LoadPhoto(photo));
    sets.push_back(Flat(4000, 4));
    sets.push_back(Gradient(4000, 8));

    for (const RowSet &set : sets)
        for (int direction = 0; direction < 2; ++direction)
            for (int method = 0; method < 3; ++method)
                for (int kind = 0; kind < 2; ++kind) {
                    const std::string name =
                        set.name + "/" + kPassNames[direction][method] + (kind ? "/reference" : "/fast");
                    const kernels::RowKernel kernel =
                        kind ? kernels::ReferenceKernel(method, direction) : kernels::FastKernel(method, direction);
                    benchmark::RegisterBenchmark(name.c_str(), RunKernel, &set, kernel)->Unit(benchmark::kMillisecond);
                }

    windbench::BestRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nfast kernels on the %s path\n", kernels::fast::InstructionSetPath());
    std::printf("%-10s %-8s %14s %14s %9s %7s\n", "rows", "pass", "fast MP/s", "reference MP/s", "ratio", "floor");
    for (const RowSet &set : sets)
        for (int direction = 0; direction < 2; ++direction)
            for (int method = 0; method < 3; ++method) {
                const std::string base = set.name + "/" + kPassNames[direction][method];
                const double fast = reporter.rate(base + "/fast");
                const double ref = reporter.rate(base + "/reference");
                if (fast <= 0 || ref <= 0) continue;
                const double floor = RatioFloor(set.name, method);
                std::printf("%-10s %-8s %14.2f %14.2f %8.2fx", set.name.c_str(), kPassNames[direction][method],
                            fast / 1e6, ref / 1e6, fast / ref);
                if (floor > 0) std::printf(" %6.2fx%s", floor, fast / ref < floor ? "  below the floor" : "");
                std::printf("\n");
            }
    benchmark::Shutdown();
    return 0;
}
