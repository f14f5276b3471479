/* The host's cancel test and progress report, handed to plug-ins. */
#include "host_procs.h"

#include <unistd.h>
#include <cstdlib>
#include <ctime>

#include "cmdline/cancel.h"
#include "cmdline/progress.h"

namespace {

/* A whole number from the environment, or -1. */
long EnvNumber(const char *name) {
    const char *text = std::getenv(name);
    if (!text || !*text) return -1;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    return *end == '\0' && v >= 0 ? v : -1;
}

/* The test pause: lets a test send its signals at a known point of a run. */
void TestPause(long testsSoFar) {
    static const long pauseAfter = EnvNumber("MVHOST_TEST_PAUSE_AFTER_ROWS");
    static bool paused = false;
    if (pauseAfter < 0 || paused || testsSoFar != pauseAfter) return;
    paused = true;
    long wanted = EnvNumber("MVHOST_TEST_PAUSE_SIGNALS");
    if (wanted < 1) wanted = 1;
    static const char note[] = "mvhost: test pause\n";
    if (write(STDERR_FILENO, note, sizeof note - 1) < 0) return;
    struct timespec step = {0, 5 * 1000 * 1000};
    for (int i = 0; i < 6000 && mvhost::CancelSignalCount() < wanted; ++i) nanosleep(&step, nullptr);
}

}  // namespace

extern "C" {

uint8_t HostAbortProc(void) {
    static long tests = 0;
    TestPause(tests++);
    return mvhost::CancelRequested() ? 1 : 0;
}

void HostProgressProc(int32_t done, int32_t total) { mvhost::ReportProgress(done, total); }
}
