/*
 * The test program's own GlobalAlloc, GlobalLock, GlobalFree, LocalInit,
 * UnlockSegment and GetWinFlags: each counts or fails the call as the test
 * asked and otherwise calls KERNEL's routine of the same name, found after
 * this program in the look-up order.
 */
#include "kernel_testing.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include "platform/kernel.h"

namespace {

std::atomic<int> gFailAlloc{0}, gFailLock{0}, gFailLocalInit{0};
std::atomic<int> gLiveBlocks{0};
std::atomic<int> gLocalInitCalls{0}, gUnlockSegmentCalls{0}, gWinFlagsCalls{0};

std::atomic<int> *FailureCounter(int what) {
    switch (what) {
    case KERNEL_FAIL_ALLOC: return &gFailAlloc;
    case KERNEL_FAIL_LOCK: return &gFailLock;
    case KERNEL_FAIL_LOCALINIT: return &gFailLocalInit;
    default: return nullptr;
    }
}

/* True when a failure of this kind is pending; uses it up. */
bool TakeFailure(std::atomic<int> &pending) {
    int left = pending.load();
    while (left > 0) {
        if (pending.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

/* KERNEL's routine of this name; a program without it cannot test. */
template <typename Fn>
Fn Next(const char *name) {
    void *fn = dlsym(RTLD_NEXT, name);
    if (fn == nullptr) {
        fprintf(stderr, "KERNEL_testing: KERNEL has no %s\n", name);
        abort();
    }
    return reinterpret_cast<Fn>(fn);
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(uint16_t flags, uint32_t bytes) {
    static const auto next = Next<HGLOBAL (*)(uint16_t, uint32_t)>("GlobalAlloc");
    if (TakeFailure(gFailAlloc)) return 0;
    HGLOBAL h = next(flags, bytes);
    if (h != 0) ++gLiveBlocks;
    return h;
}

void *GlobalLock(HGLOBAL h) {
    static const auto next = Next<void *(*)(HGLOBAL)>("GlobalLock");
    // Only a lock that could succeed is made to fail.
    if (GlobalSize(h) != 0 && TakeFailure(gFailLock)) return nullptr;
    return next(h);
}

HGLOBAL GlobalFree(HGLOBAL h) {
    static const auto next = Next<HGLOBAL (*)(HGLOBAL)>("GlobalFree");
    HGLOBAL left = next(h);
    // 0 is the answer for a freed block, and for handle 0, which is none.
    if (h != 0 && left == 0) --gLiveBlocks;
    return left;
}

BOOL LocalInit(uint16_t segment, uint16_t start, uint16_t end) {
    static const auto next = Next<BOOL (*)(uint16_t, uint16_t, uint16_t)>("LocalInit");
    ++gLocalInitCalls;
    if (TakeFailure(gFailLocalInit)) return FALSE;
    return next(segment, start, end);
}

void UnlockSegment(uint16_t segment) {
    static const auto next = Next<void (*)(uint16_t)>("UnlockSegment");
    ++gUnlockSegmentCalls;
    next(segment);
}

uint32_t GetWinFlags(void) {
    static const auto next = Next<uint32_t (*)(void)>("GetWinFlags");
    ++gWinFlagsCalls;
    return next();
}

void KernelFailNext(int what, int count) {
    std::atomic<int> *pending = FailureCounter(what);
    if (pending != nullptr) pending->store(count > 0 ? count : 0);
}

int GlobalBlockCount(void) { return gLiveBlocks.load(); }
int KernelLocalInitCalls(void) { return gLocalInitCalls.load(); }
int KernelUnlockSegmentCalls(void) { return gUnlockSegmentCalls.load(); }
int KernelWinFlagsCalls(void) { return gWinFlagsCalls.load(); }

}  // extern "C"
