/*
 * The engine's C interface: argument checks and result codes over the C++
 * engine (FilterRows), so that C and every language with a C foreign
 * function interface can filter images in memory.
 */
#include "engine/windengine.h"
#include "windq7/engine.h"

#define WINDQ7_ENGINE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#define WINDQ7_TEXT(x) WINDQ7_TEXT_OF(x)
#define WINDQ7_TEXT_OF(x) #x

/* Checks everything the engine would refuse, and what it cannot check
   itself (null pointers, overlapping rows), before a byte is touched. */
int CheckArguments(const uint8_t *pixels, ptrdiff_t stride, int width, int height, int planes, int firstRow,
                   int rowCount, int method, int direction, const uint32_t *state, int threads) {
    if (method < WINDQ7_WIND || method > WINDQ7_STAGGER || direction < WINDQ7_LEFT || direction > WINDQ7_RIGHT)
        return WINDQ7_ERROR_METHOD;
    if (width < 0 || width > WINDQ7_MAX_WIDTH || height < 0 || planes < 1 || planes > WINDQ7_MAX_PLANES)
        return WINDQ7_ERROR_SIZE;
    if (threads < 0) return WINDQ7_ERROR_THREADS;
    if (firstRow < 0 || rowCount < 0 || firstRow > height - rowCount) return WINDQ7_ERROR_ROWS;
    if (state == nullptr) return WINDQ7_ERROR_NULL;
    if (rowCount == 0 || width == 0) return WINDQ7_OK;
    if (pixels == nullptr) return WINDQ7_ERROR_NULL;
    // Rows that share bytes would be filtered by different threads at once,
    // and the result would depend on the order they ran in.
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width) * planes;
    if (rowCount > 1 && (stride < 0 ? -stride : stride) < rowBytes) return WINDQ7_ERROR_STRIDE;
    return WINDQ7_OK;
}

}  // namespace

WINDQ7_ENGINE_EXPORT int windq7_filter_rows(uint8_t *pixels, ptrdiff_t stride, int width, int height, int planes,
                                            int first_row, int row_count, int method, int direction, uint32_t *state,
                                            int threads) {
    const int checked =
        CheckArguments(pixels, stride, width, height, planes, first_row, row_count, method, direction, state, threads);
    if (checked != WINDQ7_OK) return checked;
    // A band of empty rows still draws nothing and changes nothing, but the
    // engine wants a row pointer; the state is the same either way.
    if (row_count == 0 || width == 0) return WINDQ7_OK;

    const engine::ImageRows image{pixels, stride, width, height, planes};
    const engine::WindJob job{static_cast<int16_t>(method), static_cast<int16_t>(direction), engine::kFastKernels,
                              threads};
    uint32_t next = *state;
    try {
        const engine::EngineResult result = engine::FilterRows(image, first_row, row_count, job, next);
        // The arguments were checked above, so the engine accepts them; any
        // other answer would be a fault of this file, reported, not hidden.
        if (result != engine::kEngineOK)
            return result == engine::kEngineBadMethod ? WINDQ7_ERROR_METHOD : WINDQ7_ERROR_SIZE;
    } catch (...) {
        // Only the engine's set-up allocates, before any row is touched.
        return WINDQ7_ERROR_MEMORY;
    }
    *state = next;
    return WINDQ7_OK;
}

WINDQ7_ENGINE_EXPORT int windq7_filter_image(uint8_t *pixels, ptrdiff_t stride, int width, int height, int planes,
                                             int method, int direction, uint32_t *state, int threads) {
    return windq7_filter_rows(pixels, stride, width, height, planes, 0, height < 0 ? 0 : height, method, direction,
                              state, threads);
}

WINDQ7_ENGINE_EXPORT uint32_t windq7_advance_state(uint32_t state, int width, int64_t rows) {
    if (width <= 0 || rows <= 0) return state;
    // The generator repeats after 2^32 draws, so only the draw count modulo
    // 2^32 matters, and an unsigned product that wraps keeps it.
    return kernels::SkipRandom(state, static_cast<uint64_t>(width) * static_cast<uint64_t>(rows));
}

WINDQ7_ENGINE_EXPORT const char *windq7_error_text(int code) {
    switch (code) {
    case WINDQ7_OK: return "done";
    case WINDQ7_ERROR_METHOD: return "unknown method or direction (method 0 to 2, direction 0 or 1)";
    case WINDQ7_ERROR_SIZE: return "unsupported image size (width 0 to " WINDQ7_TEXT(WINDQ7_MAX_WIDTH) ", height 0 or more, 1 to " WINDQ7_TEXT(
        WINDQ7_MAX_PLANES) " planes)";
    case WINDQ7_ERROR_NULL: return "null pixel or state pointer";
    case WINDQ7_ERROR_STRIDE: return "rows overlap (the stride is smaller than width times planes)";
    case WINDQ7_ERROR_ROWS: return "the rows asked for are not inside the image";
    case WINDQ7_ERROR_THREADS: return "negative thread count";
    case WINDQ7_ERROR_MEMORY: return "out of memory";
    }
    return "unknown result code";
}
