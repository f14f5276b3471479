/*
 * What KERNEL offers its tests and nobody else: injected failures of the
 * calls a caller must be ready to see fail, the number of live global
 * blocks for leak checks, and counters of the calls whose number matters.
 * KERNEL exports these routines, but they are in none of its public headers
 * and are not installed; tests reach this header through the
 * KERNEL_testing target.
 */
#ifndef PLATFORM_KERNEL_TESTING_H
#define PLATFORM_KERNEL_TESTING_H

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds of call that can be made to fail. */
#define KERNEL_FAIL_ALLOC 1 /* GlobalAlloc answers 0 */
#define KERNEL_FAIL_LOCK 2 /* GlobalLock answers NULL */
#define KERNEL_FAIL_LOCALINIT 3 /* LocalInit answers FALSE */
/* Makes the next `count` calls of the named kind fail (count 0 clears). */
void KernelFailNext(int what, int count);

/* Number of live global blocks. */
int GlobalBlockCount(void);

/* Calls to LocalInit, UnlockSegment and GetWinFlags since the process
   started. */
int KernelLocalInitCalls(void);
int KernelUnlockSegmentCalls(void);
int KernelWinFlagsCalls(void);

#ifdef __cplusplus
}
#endif

#endif
