/* The engine's C interface compiled as C: the header must need nothing of
   C++, and the calls must link from a C translation unit. */
#include "c_api_from_c.h"

#include "windq7/engine.h"

int FilterFromC(uint8_t *pixels, ptrdiff_t stride, int width, int height, int planes, int method, int direction,
                uint32_t *state, int threads) {
    return windq7_filter_image(pixels, stride, width, height, planes, method, direction, state, threads);
}

const char *ErrorTextFromC(int code) { return windq7_error_text(code); }
