/*
 * The processor model of the fixed-point library: the flag mFlag that
 * chooses between the 32-bit and the 16-bit path of each routine, the
 * processor test that sets it, and the one comparison by which every
 * two-path routine chooses.
 */
#ifndef WINDQ7_FIXM386_PROCESSOR_MODEL_H
#define WINDQ7_FIXM386_PROCESSOR_MODEL_H

#include <atomic>
#include <cstdint>

namespace fixm386 {

/*
 * The processor flag, one for the whole module: 0 untested, 1 the 32-bit
 * path, -1 (0xFFFF) the 16-bit path.  It is written once; an atomic keeps a
 * second writer racing the first (which stores the same value) well defined.
 */
extern std::atomic<int16_t> mFlag;

/* Asks the window system for its flags and stores -1 in mFlag when bit
   0x0002 (an 80286) is set, else 1. */
void FXM_TestModel();

/* The choice of path: one comparison per call; the test runs only while
   mFlag is still 0. */
bool Use32BitPathAfterTest();
inline bool Use32BitPath() {
    // The common case first: a positive flag, one comparison.
    const int16_t flag = mFlag.load(std::memory_order_relaxed);
    if (__builtin_expect(flag > 0, 1)) return true;
    return flag < 0 ? false : Use32BitPathAfterTest();
}

}  // namespace fixm386

#endif
