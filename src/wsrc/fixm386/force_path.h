/*
 * Setting the processor flag by hand, for the programs that compare the two
 * paths of the library (its tests, its benchmark, its accuracy tool, the
 * Python binding that offers each path).  Not part of any installed header:
 * a program that uses the library gets the path its processor calls for.
 */
#ifndef WINDQ7_FIXM386_FORCE_PATH_H
#define WINDQ7_FIXM386_FORCE_PATH_H

#include <cstdint>

#include "processor_model.h"

namespace fixm386 {

/* The sign of mFlag: 0 untested, positive 32-bit path, negative 16-bit path. */
inline int16_t Model() { return mFlag.load(std::memory_order_relaxed); }

/* Forces the path: +1 (any positive value) the 32-bit path, -1 (any
   negative value) the 16-bit path, 0 back to untested. */
inline void SetModel(int16_t flag) {
    mFlag.store(flag > 0 ? int16_t{1} : flag < 0 ? int16_t{-1} : int16_t{0}, std::memory_order_relaxed);
}

/* Back to untested, so that the next routine that chooses runs the test. */
inline void ResetModel() { SetModel(0); }

}  // namespace fixm386

#endif
