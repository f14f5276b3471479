/*
 * Hooks into KERNEL for tests, from outside it: the test program defines
 * GlobalAlloc, GlobalLock, GlobalFree, LocalInit, UnlockSegment and
 * GetWinFlags itself (kernel_testing.cpp), counts and, when asked, fails the
 * calls, and hands the rest on to KERNEL's own routines.  The program's
 * definitions come first for every library in the process (the module
 * under test, USER), so their calls are seen too.  KERNEL itself holds
 * nothing for tests.
 */
#ifndef TESTS_SUPPORT_KERNEL_TESTING_H
#define TESTS_SUPPORT_KERNEL_TESTING_H

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds of call that can be made to fail. */
#define KERNEL_FAIL_ALLOC 1 /* GlobalAlloc answers 0 */
#define KERNEL_FAIL_LOCK 2 /* GlobalLock of a live block answers NULL */
#define KERNEL_FAIL_LOCALINIT 3 /* LocalInit answers FALSE */
/* Makes the next `count` calls of the named kind fail (count 0 clears). */
void KernelFailNext(int what, int count);

/* Global blocks allocated and not yet freed since the program started. */
int GlobalBlockCount(void);

/* Calls to LocalInit, UnlockSegment and GetWinFlags since the program
   started. */
int KernelLocalInitCalls(void);
int KernelUnlockSegmentCalls(void);
int KernelWinFlagsCalls(void);

#ifdef __cplusplus
}
#endif

#endif
