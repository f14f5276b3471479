/* Drawing the progress bar. */
#include "cmdline/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace cmdline {

namespace {

using Clock = std::chrono::steady_clock;

struct Display {
    bool enabled = false;
    bool drawn = false;
    std::string label;
    uint32_t width = 0;
    Clock::time_point start;
    Clock::time_point lastDraw;
};

Display gDisplay;

/* Whether a bar is on the screen, for a signal handler to read. */
std::atomic<bool> gLineDrawn{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads it");

/* The erase that ends a bar: back to the line's start, clear to its end. */
constexpr char kEraseLine[] = "\r\033[K";

/* Redraws closer together than this are skipped. */
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

int TerminalColumns() {
    struct winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
    return 80;
}

void WriteAll(const std::string &text) {
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, p, left);
        if (n <= 0) return;
        p += n;
        left -= size_t(n);
    }
}

std::string Duration(double seconds) {
    long s = long(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

}  // namespace

std::string FormatProgressLine(const std::string &label, int64_t done, int64_t total, double seconds, uint32_t width,
                               int columns) {
    if (total <= 0) total = 1;
    if (done < 0) done = 0;
    if (done > total) done = total;
    char head[16];
    std::snprintf(head, sizeof head, "%3d%%", int(done * 100 / total));

    // The rate and the time left need some rows and some time to mean much.
    std::string rate = "--", left = "--:--";
    if (done > 0 && seconds >= 0.05) {
        double rowsPerSecond = double(done) / seconds;
        char text[32];
        if (width >= 1000) {
            std::snprintf(text, sizeof text, "%.1f MP/s", rowsPerSecond * double(width) / 1e6);
        } else {
            std::snprintf(text, sizeof text, rowsPerSecond < 10 ? "%.1f rows/s" : "%.0f rows/s", rowsPerSecond);
        }
        rate = text;
        left = Duration(double(total - done) / rowsPerSecond);
    }
    std::string tail = " " + rate + "  " + left + " left";
    std::string front = label.empty() ? std::string(head) : label + " " + head;

    // The bar takes what is left of the line, between 10 and 50 cells.
    int room = columns - 1 - int(front.size()) - int(tail.size()) - 3;
    if (room < 10) {
        // Too narrow for a bar: drop the label first.
        front = head;
        room = columns - 1 - int(front.size()) - int(tail.size()) - 3;
    }
    std::string line = front;
    if (room >= 10) {
        int cells = room > 50 ? 50 : room;
        int full = int(done * cells / total);
        line += " [" + std::string(size_t(full), '#') + std::string(size_t(cells - full), '.') + "]";
    }
    line += tail;
    if (int(line.size()) > columns - 1) line.resize(size_t(columns > 1 ? columns - 1 : 1));
    return line;
}

void BeginProgress(const std::string &label, uint32_t width, bool enabled) {
    EndProgress();
    gDisplay.enabled = enabled && isatty(STDERR_FILENO);
    gDisplay.label = label;
    gDisplay.width = width;
    gDisplay.start = Clock::now();
    gDisplay.lastDraw = gDisplay.start - kRedrawInterval;
}

void ReportProgress(int32_t done, int32_t total) {
    if (!gDisplay.enabled) return;
    Clock::time_point now = Clock::now();
    if (now - gDisplay.lastDraw < kRedrawInterval) return;
    gDisplay.lastDraw = now;
    double seconds = std::chrono::duration<double>(now - gDisplay.start).count();
    WriteAll("\r" + FormatProgressLine(gDisplay.label, done, total, seconds, gDisplay.width, TerminalColumns()) +
             "\033[K");
    gDisplay.drawn = true;
    gLineDrawn.store(true);
}

void EndProgress() {
    if (gDisplay.drawn) WriteAll(kEraseLine);
    gDisplay.drawn = false;
    gDisplay.enabled = false;
    gLineDrawn.store(false);
}

void EraseProgressLineFromSignal() {
    if (!gLineDrawn.load()) return;
    const int savedErrno = errno;
    // One write(2), which a signal handler may call; a short one is left.
    const ssize_t written = write(STDERR_FILENO, kEraseLine, sizeof kEraseLine - 1);
    static_cast<void>(written);
    errno = savedErrno;
}

}  // namespace cmdline
