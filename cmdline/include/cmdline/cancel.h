/*
 * Ctrl-C while filtering.
 *
 * The first SIGINT or SIGTERM only raises a flag: the plug-in's next cancel
 * test answers "stop", the run ends with resultCancelled, the host removes
 * its temporary file and exits 130.  A second signal ends the program at
 * once: the handler removes the temporary file named by SetCancelTempPath,
 * restores the default action and raises the signal again.
 */
#ifndef HOST_CANCEL_H
#define HOST_CANCEL_H

namespace mvhost {

/* Installs the handlers for SIGINT and SIGTERM (once per process). */
void InstallCancelHandlers();

/* True once a cancel signal arrived. */
bool CancelRequested();

/* Signals received so far (0, 1, ...; the second one ends the program). */
int CancelSignalCount();

/* The temporary file the handler removes on the second signal; nullptr or
   "" for none.  Paths longer than the handler's buffer are not kept. */
void SetCancelTempPath(const char *path);

}  // namespace mvhost

#endif
