/*
 * Processor flags, the local heap and segment locks.
 *
 * This machine runs 32-bit code in protected mode with a floating-point
 * unit, so it reports itself as a 486 in enhanced mode.  The environment
 * variable WINFLAGS, when it holds a number, is reported instead: it lets a
 * run choose which processor the callers see (the fixed-point library picks
 * its 16-bit or 32-bit path from it).
 */
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "kernel_internal.h"
#include "kernel_testing.h"
#include "platform/kernel.h"

namespace {

constexpr uint32_t kProcessorFlags = WF_PMODE | WF_CPU486 | WF_ENHANCED | WF_80x87;

std::atomic<int> gWinFlagsCalls{0};
std::atomic<int> gLocalInitCalls{0};
std::atomic<int> gUnlockSegmentCalls{0};

/* Decimal digits, or 0x (0X) and hexadecimal digits, the whole text, at
   most 32 bits.  Anything else is not a number. */
bool ParseFlags(const char *text, uint32_t *out) {
    if (text == nullptr || *text == '\0') return false;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
        if (*text == '\0') return false;
    }
    uint64_t value = 0;
    for (; *text != '\0'; ++text) {
        unsigned char c = static_cast<unsigned char>(*text);
        int digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::toupper(c) - 'A' + 10;
        else
            return false;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFull) return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

extern "C" {

uint32_t GetWinFlags(void) {
    ++gWinFlagsCalls;
    uint32_t flags = 0;
    if (ParseFlags(std::getenv("WINFLAGS"), &flags)) return flags;
    return kProcessorFlags;
}

BOOL LocalInit(uint16_t segment, uint16_t start, uint16_t end) {
    ++gLocalInitCalls;
    return kernel_internal::TakeInjectedFailure(KERNEL_FAIL_LOCALINIT) ? FALSE : TRUE;
}

void UnlockSegment(uint16_t segment) { ++gUnlockSegmentCalls; }

int KernelLocalInitCalls(void) { return gLocalInitCalls.load(); }
int KernelUnlockSegmentCalls(void) { return gUnlockSegmentCalls.load(); }
int KernelWinFlagsCalls(void) { return gWinFlagsCalls.load(); }

}  // extern "C"
