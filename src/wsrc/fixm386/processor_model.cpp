/* The processor flag and its test. */
#include "processor_model.h"

#include "platform/kernel.h"

namespace fixm386 {

std::atomic<int16_t> mFlag{0};

void FXM_TestModel() {
    // Only the 80286 bit decides; every other processor bit is ignored.
    const uint32_t flags = GetWinFlags();
    mFlag.store((flags & WF_CPU286) != 0 ? int16_t{-1} : int16_t{1}, std::memory_order_relaxed);
}

/* The flag was 0: run the test, then read the flag again. */
bool Use32BitPathAfterTest() {
    FXM_TestModel();
    return mFlag.load(std::memory_order_relaxed) > 0;
}

}  // namespace fixm386
