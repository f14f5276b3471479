/* The host's cancel test and progress report, handed to plug-ins. */
#include "host_procs.h"

extern "C" {

uint8_t HostAbortProc(void) { return 0; }

void HostProgressProc(int32_t done, int32_t total) {
    (void)done;
    (void)total;
}
}
