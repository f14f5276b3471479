/*
 * Fuzz target: the fast row kernels against the reference kernels on
 * arbitrary rows.  The first bytes of the input choose the pass, the plane
 * count and the generator state; the rest is the row.  Each row is
 * filtered twice in a row, the state carried on, as consecutive rows of an
 * image would be, and both the bytes and the state must match.  The target
 * is built once for each instruction-set path of the fast kernels and says
 * at start-up which one it runs.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fast_row.h"
#include "kernels/wind_kernels.h"
#include "windq7/wind.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::fprintf(stderr, "kernel_fuzz: fast kernels on the %s path\n", kernels::fast::InstructionSetPath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 7) return 0;
    const int16_t method = static_cast<int16_t>(data[0] % 3);
    const int16_t direction = static_cast<int16_t>(data[1] % 2);
    /* Mostly the common plane counts, sometimes any count up to 128. */
    const int16_t planes = static_cast<int16_t>(data[2] < 192 ? 1 + data[2] % 5 : 1 + data[2] % 128);
    uint32_t state;
    std::memcpy(&state, data + 3, 4);
    data += 7;
    size -= 7;
    size_t width = size / static_cast<size_t>(planes);
    if (width > WINDQ7_MAX_SIDE) width = WINDQ7_MAX_SIDE;
    const size_t bytes = width * static_cast<size_t>(planes);

    std::vector<uint8_t> expected(data, data + bytes), actual(data, data + bytes);
    uint32_t expectedState = state, actualState = state;
    const kernels::RowKernel reference = kernels::ReferenceKernel(method, direction);
    const kernels::RowKernel fast = kernels::FastKernel(method, direction);
    for (int row = 0; row < 2; ++row) {
        reference(expected.data(), static_cast<int16_t>(width), planes, expectedState);
        fast(actual.data(), static_cast<int16_t>(width), planes, actualState);
        if (actual != expected || actualState != expectedState) {
            static const char *kPasses[2][3] = {{"LWind", "LBlast", "LSmear"}, {"RWind", "RBlast", "RSmear"}};
            const char *pass = kPasses[direction][method];
            std::fprintf(stderr,
                         "kernel_fuzz: Fast%s differs from Reference%s in the %s on the %s path (width %zu, planes %d, "
                         "row %d)\n",
                         pass, pass, actual != expected ? "row's bytes" : "generator state",
                         kernels::fast::InstructionSetPath(), width, planes, row);
            std::abort();
        }
    }
    return 0;
}
