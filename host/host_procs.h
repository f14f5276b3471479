/* The host routines a plug-in calls through FilterRecord.abortProc and
   .progressProc. */
#ifndef HOST_HOST_PROCS_H
#define HOST_HOST_PROCS_H

#include <stdint.h>

extern "C" {

/* The cancel test: nonzero when the user asked to stop.  For now nothing
   asks to stop, so it answers 0. */
uint8_t HostAbortProc(void);

/* The progress report: `done` of `total` rows.  For now nothing is shown. */
void HostProgressProc(int32_t done, int32_t total);
}

#endif
