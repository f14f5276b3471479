/* The host routines a plug-in calls through FilterRecord.abortProc and
   .progressProc. */
#ifndef HOST_HOST_PROCS_H
#define HOST_HOST_PROCS_H

#include <stdint.h>

#include "host/plugin_host.h"

extern "C" {

/* The cancel test: nonzero once a cancel signal arrived (cmdline/cancel.h). */
uint8_t HostAbortProc(void);

/* The progress report: `done` of `total` rows, drawn by progress.h. */
void HostProgressProc(int32_t done, int32_t total);
}

/* Both, as OpenPluginHost takes them. */
constexpr pluginhost::HostProcs kMvhostProcs = {&HostAbortProc, &HostProgressProc};

#endif
