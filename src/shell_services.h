/*
 * The shell as the effect sees it: the module-wide state of the call in
 * progress, the dispatcher behind the entry point, and the host services a
 * pass uses (cancel test and progress).  The effect reaches the shell
 * through this header and nothing else.
 */
#ifndef WINDQ7_SHELL_SERVICES_H
#define WINDQ7_SHELL_SERVICES_H

#include <cstdint>

#include "windq7/filter.h"

/* Module-wide state of the call in progress: one copy for every caller, for
   as long as the module stays loaded.  The row kernels draw their random
   starts straight from randomState, one draw per start, as Random does. */
extern FilterRecord *gStuff;
extern int16_t gResult;
extern uint32_t randomState;

/* Stores the record in gStuff, clears gResult, runs the selector's handler
   and stores gResult through `result`. */
void Dispatch(int16_t selector, void *stuff, int32_t *data, int16_t *result);

/* Host services: true when the user asked to stop; the row count done so
   far out of the total. */
uint8_t TestAbort();
void UpdateProgress(int32_t done, int32_t total);

#endif
