/*
 * The whole-image engine: bands of rows handed to worker threads, each band
 * starting from the generator state the protocol would have reached there.
 */
#include "engine/windengine.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace engine {
namespace {

/* Draws per row: one per column, none for an empty row. */
uint64_t DrawsPerRow(int32_t width) { return width > 0 ? static_cast<uint64_t>(width) : 0u; }

/* Rows of one band, filtered from the top with the kernel. */
void FilterBand(const ImageRows &image, int32_t first, int32_t end, kernels::RowKernel kernel, uint32_t state) {
    const int16_t mcount = static_cast<int16_t>(image.width);
    const int16_t pc = static_cast<int16_t>(image.planes);
    for (int32_t y = first; y < end; ++y)
        kernel(image.data + static_cast<ptrdiff_t>(y) * image.stride, mcount, pc, state);
}

}  // namespace

int DefaultThreadCount() {
    // The processors this process may run on (taskset, a container's
    // cpuset), not all the machine has: threads beyond them only queue.
    // WebAssembly has no affinity: there the count is the browser's.
#if !defined(__EMSCRIPTEN__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

EngineResult FilterRows(const ImageRows &image, int32_t firstRow, int32_t rowCount, const WindJob &job,
                        uint32_t &state) {
    const kernels::RowKernel kernel = job.kernels == kReferenceKernels
                                          ? kernels::ReferenceKernel(job.method, job.direction)
                                          : kernels::FastKernel(job.method, job.direction);
    if (kernel == nullptr) return kEngineBadMethod;
    if (image.width < 0 || image.width > WINDQ7_MAX_SIDE || image.planes < 1 || image.planes > WINDQ7_MAX_PLANES ||
        image.height < 0 || firstRow < 0 || rowCount < 0 || firstRow > image.height - rowCount)
        return kEngineBadGeometry;
    if (rowCount == 0) return kEngineOK;
    if (image.data == nullptr) return kEngineBadGeometry;

    const uint32_t start = state;
    const uint64_t draws = DrawsPerRow(image.width);
    const uint32_t finish = kernels::SkipRandom(start, draws * static_cast<uint64_t>(rowCount));

    int threads = job.threads > 0 ? std::min(job.threads, kMaxThreads) : DefaultThreadCount();
    threads = std::min(threads, rowCount);
    if (threads <= 1 || draws == 0) {
        FilterBand(image, firstRow, firstRow + rowCount, kernel, start);
        state = finish;
        return kEngineOK;
    }

    /* Bands of a few rows, taken from a shared counter, so that threads that
       meet cheap rows take more of them; about eight bands per thread and at
       most 64 rows each. */
    const int32_t bandRows = std::max<int32_t>(1, std::min<int32_t>(64, rowCount / (threads * 8)));
    const int32_t bands = (rowCount + bandRows - 1) / bandRows;
    std::atomic<int32_t> next{0};
    auto worker = [&]() {
        for (;;) {
            const int32_t band = next.fetch_add(1, std::memory_order_relaxed);
            if (band >= bands) return;
            const int32_t first = band * bandRows;
            const int32_t end = std::min(rowCount, first + bandRows);
            const uint32_t bandState = kernels::SkipRandom(start, draws * static_cast<uint64_t>(first));
            FilterBand(image, firstRow + first, firstRow + end, kernel, bandState);
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads - 1));
    try {
        for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    } catch (...) {
        /* Fewer threads than asked for: the ones that did start and this
           one still finish every band. */
    }
    worker();
    for (std::thread &t : pool) t.join();
    state = finish;
    return kEngineOK;
}

EngineResult FilterImage(const ImageRows &image, const WindJob &job, uint32_t &state) {
    return FilterRows(image, 0, image.height, job, state);
}

}  // namespace engine
