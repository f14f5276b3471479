/* The host's cancel test and progress report, handed to plug-ins. */
#include "host_procs.h"

#include "cmdline/cancel.h"
#include "cmdline/progress.h"

extern "C" {

uint8_t HostAbortProc(void) { return cmdline::CancelRequested() ? 1 : 0; }

void HostProgressProc(int32_t done, int32_t total) { cmdline::ReportProgress(done, total); }
}
