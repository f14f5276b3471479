/* The cancel flag, the signal handlers behind it and the threads they wake. */
#include "cmdline/cancel.h"

#include "cmdline/progress.h"
#include "imageio/cancel.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace cmdline {

namespace {

/* The signals that ask the program to stop. */
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

/* Signals received so far.  Counted with one atomic step, so that of two
   signals taken at the same moment by two threads exactly one is first. */
std::atomic<int> gSignals{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler counts the signals");

/* The temporary files' paths, for the handler: a slot per thread that
   writes an output (images may be written side by side).  The handler
   reads a slot's buffer only after taking it from kReady to kRemoving,
   which it never gives back (the program then ends); a thread writes its
   buffer only after taking its slot from kEmpty or kReady to kWriting. */
enum TempSlotState { kEmpty, kReady, kWriting, kRemoving };
constexpr int kTempSlots = 64;
struct TempSlot {
    std::atomic<bool> taken{false};
    std::atomic<int> state{kEmpty};
    char path[PATH_MAX];
};
TempSlot gTempSlots[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");

/* The calling thread's slot, given back when the thread ends. */
struct TempSlotClaim {
    int slot = -1;
    ~TempSlotClaim() {
        if (slot < 0) return;
        gTempSlots[slot].state.store(kEmpty);
        gTempSlots[slot].taken.store(false);
    }
};
thread_local TempSlotClaim tTempSlot;

/* From inside a handler: removes every temporary file named. */
void RemoveTempFiles() {
    for (TempSlot &slot : gTempSlots) {
        int ready = kReady;
        if (slot.state.compare_exchange_strong(ready, kRemoving)) unlink(slot.path);
    }
}

/* The threads to interrupt on the first signal, by kernel thread id: a
   slot holds 0 when free.  A thread id that outlived its thread costs at
   most a wake signal to whoever has the number now, which the wake
   handler ignores. */
constexpr int kWakeSlots = 16;
std::atomic<pid_t> gWakeThreads[kWakeSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free, "the handler reads the slots");

/* The wake signal: a real-time signal of the process's own, whose handler
   does nothing; its only effect is the EINTR of a blocked call. */
int WakeSignal() { return SIGRTMIN; }

pid_t ThreadId() { return pid_t(syscall(SYS_gettid)); }

void WakeRegisteredThreads() {
    const pid_t self = ThreadId(), process = getpid();
    for (std::atomic<pid_t> &slot : gWakeThreads) {
        pid_t thread = slot.load(std::memory_order_acquire);
        if (thread != 0 && thread != self) syscall(SYS_tgkill, process, thread, WakeSignal());
    }
}

void OnWakeSignal(int) {}

/* After the first signal, a call that starts blocking only then (the
   signal came just before it) would wait on: the registered threads are
   woken again every second until the program ends. */
void OnWakeTimer(int) {
    const int savedErrno = errno;
    WakeRegisteredThreads();
    alarm(1);
    errno = savedErrno;
}

/* From inside the handler of `sig`: its default action again, and the
   signal raised, which (blocked while the handler runs) arrives on return
   and ends the program. */
void EndBySignal(int sig) {
    struct sigaction defaults;
    std::memset(&defaults, 0, sizeof defaults);
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(sig, &defaults, nullptr);
    raise(sig);
}

void OnCancelSignal(int sig) {
    const int savedErrno = errno;
    if (gSignals.fetch_add(1) == 0) {
        // The thread that took the signal has its own call interrupted; the
        // others are told with the wake signal.
        WakeRegisteredThreads();
        alarm(1);
        errno = savedErrno;
        return;
    }
    // The second signal: only async-signal-safe calls from here on.
    RemoveTempFiles();
    EndBySignal(sig);
    errno = savedErrno;
}

/* A reader that closed its end of the output pipe ends the program the
   way it ends GNU tools: by SIGPIPE itself, with nothing said.  Before
   that the progress bar is wiped, so that the terminal is left with a
   clean line, and the temporary file goes as on a second cancel signal. */
void OnBrokenPipe(int sig) {
    EraseProgressLineFromSignal();
    RemoveTempFiles();
    EndBySignal(sig);
}

void BlockCancelSignals(bool block, sigset_t &saved) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCancelSignals) sigaddset(&set, sig);
    sigaddset(&set, SIGPIPE);
    if (block) {
        pthread_sigmask(SIG_BLOCK, &set, &saved);
    } else {
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
}

/* A thread's place among the ones to wake, given back when it ends. */
struct WakeRegistration {
    int slot = -1;
    ~WakeRegistration() {
        if (slot >= 0) gWakeThreads[slot].store(0, std::memory_order_release);
    }
};

thread_local WakeRegistration tRegistration;

void InstallHandler(int sig, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int blocked : kCancelSignals) sigaddset(&action.sa_mask, blocked);
    // No SA_RESTART: a blocked read, write or open returns EINTR, so that a
    // run waiting on a pipe ends as cancelled instead of waiting on.
    action.sa_flags = 0;
    sigaction(sig, &action, nullptr);
}

}  // namespace

void InstallCancelHandlers() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        InstallHandler(WakeSignal(), OnWakeSignal);
        InstallHandler(SIGALRM, OnWakeTimer);
        for (int sig : kCancelSignals) InstallHandler(sig, OnCancelSignal);
        // Also where the parent left SIGPIPE ignored: a write error on every
        // later row would only say the same thing again.
        InstallHandler(SIGPIPE, OnBrokenPipe);
        // A file grown past the size limit (ulimit -f) fails its write with
        // EFBIG, so the run says which file, rather than the signal ending it
        // with its temporary file left.
        signal(SIGXFSZ, SIG_IGN);
        // Long decodes and encodes inside the image libraries stop on it too.
        imageio::SetCancelTest(CancelRequested);
    }
    WakeOnCancel();
}

bool CancelRequested() { return gSignals.load() != 0; }

bool WakeOnCancel() {
    if (tRegistration.slot >= 0) return true;
    const pid_t self = ThreadId();
    for (int i = 0; i < kWakeSlots; ++i) {
        pid_t expected = 0;
        if (gWakeThreads[i].compare_exchange_strong(expected, self, std::memory_order_acq_rel)) {
            tRegistration.slot = i;
            return true;
        }
    }
    return false;
}

void SetCancelTempPath(const char *path) {
    if (tTempSlot.slot < 0) {
        for (int i = 0; i < kTempSlots && tTempSlot.slot < 0; ++i) {
            bool free = false;
            if (gTempSlots[i].taken.compare_exchange_strong(free, true)) tTempSlot.slot = i;
        }
        if (tTempSlot.slot < 0) return;
    }
    TempSlot &slot = gTempSlots[tTempSlot.slot];
    sigset_t saved;
    BlockCancelSignals(true, saved);
    // A slot the handler is removing stays so: the program is ending.
    for (int state = slot.state.load(); !slot.state.compare_exchange_weak(state, kWriting);) {
        if (state == kRemoving) {
            BlockCancelSignals(false, saved);
            return;
        }
    }
    size_t n = path ? std::strlen(path) : 0;
    if (n > 0 && n < sizeof slot.path) {
        std::memcpy(slot.path, path, n + 1);
        slot.state.store(kReady);
    } else {
        slot.state.store(kEmpty);
    }
    BlockCancelSignals(false, saved);
}

}  // namespace cmdline
