/*
 * Stopping a run on Ctrl-C, SIGTERM or SIGHUP.
 *
 * The first of these signals only raises a flag: the filter's next cancel
 * test answers "stop", the run ends, the program removes its temporary
 * files, says "cancelled" and exits 130.  The handlers are installed without
 * SA_RESTART, so a read, write or open that is blocked (a pipe or a FIFO
 * that gives nothing) fails at once, and the failure is taken as the
 * cancel.  Threads that do such blocking calls register with
 * WakeOnCancel(): the first signal interrupts them too, wherever the
 * kernel delivered it, and so does a timer every second after it, for a
 * call that began to wait only after the signal came (SIGALRM is the
 * timer's; a program on this layer uses no alarm of its own).  A second
 * signal ends the program at once: the handler removes the temporary files
 * named by SetCancelTempPath, restores the default action and raises the
 * signal again.  SIGXFSZ is ignored: a file past the size limit fails its
 * write like a full disk.
 */
#ifndef CMDLINE_CANCEL_H
#define CMDLINE_CANCEL_H

namespace cmdline {

/* Installs the handlers (once per process) and registers the calling
   thread with WakeOnCancel(). */
void InstallCancelHandlers();

/* True once a cancel signal arrived. */
bool CancelRequested();

/* Registers the calling thread until it ends: the first cancel signal
   interrupts a blocking call it is in.  Calling it again does nothing.
   False when all places are taken (the thread then sees the flag only at
   its next test). */
bool WakeOnCancel();

/* The calling thread's temporary file, which the handler removes on the
   second signal; nullptr or "" for none.  Each thread (up to 64) has one;
   paths longer than the handler's buffer are not kept. */
void SetCancelTempPath(const char *path);

}  // namespace cmdline

#endif
