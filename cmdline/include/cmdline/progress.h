/*
 * The progress bar on stderr while an image is filtered: percent done, a bar,
 * the rate (rows/s, or MP/s for wide images) and the time left.  Shown only
 * when stderr is a terminal and --quiet was not given; redrawn at most ten
 * times a second and cleared when the run ends.
 */
#ifndef CMDLINE_PROGRESS_H
#define CMDLINE_PROGRESS_H

#include <cstdint>
#include <string>

namespace cmdline {

/* Starts showing progress for one run over rows `width` pixels wide.
   `label` goes in front of the bar (the file's name, the pass). */
void BeginProgress(const std::string &label, uint32_t width, bool enabled);

/* `done` of `total` rows, as the filter reports them (from one thread at a
   time). */
void ReportProgress(int32_t done, int32_t total);

/* Clears the bar, if one is drawn.  Safe to call more than once. */
void EndProgress();

/* Clears a drawn bar from inside a signal handler (async-signal-safe). */
void EraseProgressLineFromSignal();

/* The bar's text for a terminal `columns` wide (without the carriage
   return and the erase-to-end-of-line around it): `done` of `total` rows
   after `seconds`. */
std::string FormatProgressLine(const std::string &label, int64_t done, int64_t total, double seconds, uint32_t width,
                               int columns);

/* Ends the progress display when the object goes away. */
struct ProgressScope {
    ProgressScope(const std::string &label, uint32_t width, bool enabled) { BeginProgress(label, width, enabled); }
    ~ProgressScope() { EndProgress(); }
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;
};

}  // namespace cmdline

#endif
