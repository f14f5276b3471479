/* The cancel flag and the signal handler behind it. */
#include "cmdline/cancel.h"

#include <unistd.h>
#include <climits>
#include <csignal>
#include <cstring>

namespace mvhost {

namespace {

volatile sig_atomic_t gSignals = 0;

/* The temporary file's path, for the handler.  It reads the buffer only
   while gTempPathReady is set, and the writer clears that flag (with the
   signals blocked) before it touches the buffer. */
char gTempPath[PATH_MAX];
volatile sig_atomic_t gTempPathReady = 0;

void OnCancelSignal(int sig) {
    if (gSignals == 0) {
        gSignals = 1;
        return;
    }
    gSignals = 2;
    // The second signal: only async-signal-safe calls from here on.
    if (gTempPathReady) unlink(gTempPath);
    struct sigaction defaults;
    std::memset(&defaults, 0, sizeof defaults);
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(sig, &defaults, nullptr);
    // The signal is blocked while its handler runs; it arrives on return.
    raise(sig);
}

void BlockCancelSignals(bool block, sigset_t &saved) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (block) {
        sigprocmask(SIG_BLOCK, &set, &saved);
    } else {
        sigprocmask(SIG_SETMASK, &saved, nullptr);
    }
}

}  // namespace

void InstallCancelHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // A read or write the signal interrupts (a pipe on stdin or stdout)
    // resumes; the flag is looked at by the next cancel test.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool CancelRequested() { return gSignals != 0; }

int CancelSignalCount() { return int(gSignals); }

void SetCancelTempPath(const char *path) {
    sigset_t saved;
    BlockCancelSignals(true, saved);
    gTempPathReady = 0;
    size_t n = path ? std::strlen(path) : 0;
    if (n > 0 && n < sizeof gTempPath) {
        std::memcpy(gTempPath, path, n + 1);
        gTempPathReady = 1;
    }
    BlockCancelSignals(false, saved);
}

}  // namespace mvhost
