/*
 * The whole-image engine: the Wind effect over many rows at once, on several
 * threads, with the same bytes and the same final generator state as the
 * plug-in's one-row-per-call protocol.
 *
 * Every row of `width` > 0 columns draws exactly `width` values from the
 * generator, so the state before row k of a run is the starting state
 * advanced by k x width draws.  The engine hands out bands of rows to its
 * threads and jumps the generator to each band's first draw (SkipRandom),
 * so the result does not depend on the thread count.
 */
#ifndef WINDQ7_WINDENGINE_H
#define WINDQ7_WINDENGINE_H

#include <cstddef>
#include <cstdint>

#include "kernels/wind_kernels.h"
#include "windq7/engine.h"

namespace engine {

/* Rows of an image in memory: row y starts at data + y x stride and holds
   `width` pixels of `planes` bytes each. */
struct ImageRows {
    uint8_t *data;
    ptrdiff_t stride;
    int32_t width;
    int32_t height;
    int32_t planes;
};

enum EngineResult : int {
    kEngineOK = 0,
    kEngineBadMethod = -1, /* method or direction outside the six passes */
    kEngineBadGeometry = -2, /* width above WINDQ7_MAX_SIDE, planes outside 1 to WINDQ7_MAX_PLANES, rows outside
                                the image */
};

/* The most threads a job runs (a job that asks for more runs this many). */
constexpr int kMaxThreads = WINDQ7_MAX_THREADS;

enum KernelKind : int { kFastKernels = 0, kReferenceKernels = 1 };

/* What to do: the pass, the kernels to run it with and the number of
   threads (0 or less: one per processor; at most kMaxThreads). */
struct WindJob {
    int16_t method;
    int16_t direction;
    KernelKind kernels;
    int threads;
};

/* Filters rows [firstRow, firstRow + rowCount) in place.  `state` is the
   generator state before the first of these rows and becomes the state
   after the last, as if the rows had been filtered one by one from the top.
   Nothing is changed when the result is not kEngineOK. */
EngineResult FilterRows(const ImageRows &image, int32_t firstRow, int32_t rowCount, const WindJob &job,
                        uint32_t &state);

/* Filters the whole image: FilterRows over all rows. */
EngineResult FilterImage(const ImageRows &image, const WindJob &job, uint32_t &state);

/* The number of threads used for `threads` <= 0: one per processor the
   process may run on. */
int DefaultThreadCount();

}  // namespace engine

#endif
