/* Processor flags and their override, the local heap and segment calls. */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "kernel_testing.h"
#include "platform/kernel.h"

namespace {

// The value counts only when the whole string is a decimal or 0x number that fits 32 bits:
// 4294967295 is taken and 4294967296 is not. Spaces, signs and trailing letters make it fall back
// to the real flags, while a plain 0 is a valid override.
TEST(WinFlags, EnvironmentOverridesOnlyWithANumber) {
    const uint32_t real = WF_PMODE | WF_CPU486 | WF_ENHANCED | WF_80x87;
    struct Case {
        const char *value;  // nullptr: not set
        uint32_t expected;
    } cases[] = {
        {nullptr, real},
        {"2", 2},
        {"0x2", 2},
        {"0X2", 2},
        {"0x0429", 0x0429},
        {"0x0421", 0x0421},
        {"1061", 1061},
        {"0", 0},
        {"4294967295", 0xFFFFFFFFu},
        {"0xFFFFFFFF", 0xFFFFFFFFu},
        {"junk", real},
        {"", real},
        {"12junk", real},
        {" 2", real},
        {"2 ", real},
        {"-1", real},
        {"+2", real},
        {"0x", real},
        {"0x1G", real},
        {"4294967296", real},
        {"0x100000000", real},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        if (c.value == nullptr)
            unsetenv("WINFLAGS");
        else
            setenv("WINFLAGS", c.value, 1);
        // The counter goes up by one per call whether the override or the real value is returned.
        // It runs on across the cases, so the difference is checked.
        int calls = KernelWinFlagsCalls();
        EXPECT_EQ(GetWinFlags(), c.expected);
        EXPECT_EQ(KernelWinFlagsCalls(), calls + 1);
    }
    // Left set, it would reach later tests in the same process.
    unsetenv("WINFLAGS");
}

TEST(WinFlags, TheRealProcessorIsA32BitOneWithAFloatingPointUnit) {
    unsetenv("WINFLAGS");
    uint32_t flags = GetWinFlags();
    EXPECT_TRUE(flags & WF_PMODE);
    EXPECT_TRUE(flags & WF_CPU486);
    EXPECT_TRUE(flags & WF_ENHANCED);
    EXPECT_TRUE(flags & WF_80x87);
    EXPECT_FALSE(flags & (WF_CPU286 | WF_STANDARD));
}

TEST(LocalHeap, LocalInitSucceedsUnlessAFailureIsInjectedAndCallsAreCounted) {
    KernelFailNext(KERNEL_FAIL_LOCALINIT, 0);
    int inits = KernelLocalInitCalls(), unlocks = KernelUnlockSegmentCalls();
    EXPECT_EQ(LocalInit(0x30, 0, 1024), TRUE);
    // The next two calls fail and the third succeeds again. The count below includes the failed
    // ones.
    KernelFailNext(KERNEL_FAIL_LOCALINIT, 2);
    EXPECT_EQ(LocalInit(0x30, 0, 1024), FALSE);
    EXPECT_EQ(LocalInit(0x30, 0, 1024), FALSE);
    EXPECT_EQ(LocalInit(0x30, 0, 1024), TRUE);
    EXPECT_EQ(KernelLocalInitCalls(), inits + 4);
    UnlockSegment(0xFFFF);
    UnlockSegment(0x30);
    EXPECT_EQ(KernelUnlockSegmentCalls(), unlocks + 2);
    // Other kinds of injected failure leave LocalInit alone.
    KernelFailNext(KERNEL_FAIL_ALLOC, 1);
    KernelFailNext(KERNEL_FAIL_LOCK, 1);
    EXPECT_EQ(LocalInit(0x30, 0, 16), TRUE);
    // Cancelled by hand, as LocalInit does not use these up and they would otherwise stay pending
    // for a later test.
    KernelFailNext(KERNEL_FAIL_ALLOC, 0);
    KernelFailNext(KERNEL_FAIL_LOCK, 0);
    KernelFailNext(99, 5);  // an unknown kind is ignored
    EXPECT_EQ(LocalInit(0x30, 0, 16), TRUE);
}

}  // namespace
