/*
 * The name of the instruction-set path the fast kernels take.
 */
#include "fast_row.h"

namespace kernels {
namespace fast {

const char *InstructionSetPath() {
#if defined(WINDKERNELS_SSSE3)
    if (kHasByteShuffle) return "SSE2+SSSE3";
#endif
#if defined(__SSE2__)
    return "SSE2";
#else
    return "scalar";
#endif
}

}  // namespace fast
}  // namespace kernels
