/* Calls of the engine's C interface made from a C translation unit. */
#ifndef WINDQ7_TESTS_C_API_FROM_C_H
#define WINDQ7_TESTS_C_API_FROM_C_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int FilterFromC(uint8_t *pixels, ptrdiff_t stride, int width, int height, int planes, int method, int direction,
                uint32_t *state, int threads);
const char *ErrorTextFromC(int code);

#ifdef __cplusplus
}
#endif

#endif
