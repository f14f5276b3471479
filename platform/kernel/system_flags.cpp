/*
 * Processor flags, the local heap and segment locks.
 *
 * This machine runs 32-bit code in protected mode with a floating-point
 * unit, so it reports itself as a 486 in enhanced mode.  The environment
 * variable WINFLAGS, when it holds a number, is reported instead: it lets a
 * run choose which processor the callers see (the fixed-point library picks
 * its 16-bit or 32-bit path from it).
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel_internal.h"
#include "platform/kernel.h"

namespace {

constexpr uint32_t kProcessorFlags = WF_PMODE | WF_CPU486 | WF_ENHANCED | WF_80x87;

}  // namespace

extern "C" {

uint32_t GetWinFlags(void) {
    uint32_t flags = 0;
    const char *text = std::getenv("WINFLAGS");
    if (text != nullptr && kernel_internal::ParseNumber(text, std::strlen(text), 0xFFFFFFFFu, &flags)) return flags;
    return kProcessorFlags;
}

/* Segments and local heaps are the original system's way of giving a
   module its data; here the loader gives it memory of its own, so there is
   nothing to set up and nothing to unlock. */
BOOL LocalInit(uint16_t segment, uint16_t start, uint16_t end) { return TRUE; }

void UnlockSegment(uint16_t segment) {}

}  // extern "C"
