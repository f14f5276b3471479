/*
 * The engine's C interface (windq7/engine.h) for C++ programs: typed
 * methods and directions, the generator state passed in and returned, and
 * errors as exceptions.  Header only, over the same shared library.
 */
#ifndef WINDQ7_ENGINE_HPP
#define WINDQ7_ENGINE_HPP

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "windq7/engine.h"

namespace windq7 {

enum class Method : int { Wind = WINDQ7_WIND, Blast = WINDQ7_BLAST, Stagger = WINDQ7_STAGGER };
enum class Direction : int { Left = WINDQ7_LEFT, Right = WINDQ7_RIGHT };

/* The state of a freshly loaded plug-in's generator. */
constexpr uint32_t kInitialState = 1;

/* A call refused; code() is the C interface's result code. */
class EngineError : public std::runtime_error {
public:
    explicit EngineError(int code) : std::runtime_error(windq7_error_text(code)), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

/* An image in memory: row y starts at pixels + y * stride and holds
   `width` pixels of `planes` bytes each. */
struct ImageView {
    uint8_t *pixels;
    std::ptrdiff_t stride;
    int width;
    int height;
    int planes;
};

/* Filters the whole image in place and returns the generator state after
   its last row.  Throws EngineError, with nothing changed, on bad
   arguments. */
inline uint32_t FilterImage(const ImageView &image, Method method, Direction direction, uint32_t state = kInitialState,
                            int threads = 0) {
    const int code = windq7_filter_image(image.pixels, image.stride, image.width, image.height, image.planes,
                                         static_cast<int>(method), static_cast<int>(direction), &state, threads);
    if (code != WINDQ7_OK) throw EngineError(code);
    return state;
}

/* Filters rows [firstRow, firstRow + rowCount) in place; `state` is the
   state before row firstRow, and the state after the band is returned. */
inline uint32_t FilterRows(const ImageView &image, int firstRow, int rowCount, Method method, Direction direction,
                           uint32_t state, int threads = 0) {
    const int code =
        windq7_filter_rows(image.pixels, image.stride, image.width, image.height, image.planes, firstRow, rowCount,
                           static_cast<int>(method), static_cast<int>(direction), &state, threads);
    if (code != WINDQ7_OK) throw EngineError(code);
    return state;
}

/* The state `rows` rows of `width` pixels after `state`. */
inline uint32_t AdvanceState(uint32_t state, int width, int64_t rows) {
    return windq7_advance_state(state, width, rows);
}

}  // namespace windq7

#endif /* WINDQ7_ENGINE_HPP */
