// The processor flag and its test.
#include "fixm386.h"

#include "platform/kernel.h"

namespace windq7::fixed {

std::atomic<int16_t> mFlag{0};

void FXM_TestModel() {
    // Only the 80286 bit decides; every other processor bit is ignored.
    const uint32_t flags = GetWinFlags();
    mFlag.store((flags & WF_CPU286) != 0 ? int16_t{-1} : int16_t{1}, std::memory_order_relaxed);
}

// The flag was 0: run the test, then read the flag again.
bool Use32BitPathAfterTest() {
    FXM_TestModel();
    return mFlag.load(std::memory_order_relaxed) > 0;
}

int16_t Model() { return mFlag.load(std::memory_order_relaxed); }

void SetModel(int16_t flag) {
    mFlag.store(flag > 0 ? int16_t{1} : flag < 0 ? int16_t{-1} : int16_t{0}, std::memory_order_relaxed);
}

void ResetModel() { mFlag.store(0, std::memory_order_relaxed); }

}  // namespace windq7::fixed
