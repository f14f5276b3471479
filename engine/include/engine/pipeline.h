/*
 * The engine's pipelined entry: an image filtered while it streams through,
 * read, filtered and written at the same time, in memory for a few bands of
 * rows instead of the whole picture.
 *
 * The calling thread reads bands of rows from the top; worker threads
 * filter each band as soon as it is read, the generator jumped to the state
 * the one-row-per-call protocol has before the band's first row; a writer
 * thread hands the bands on in order.  The bytes and the final state are
 * FilterImage's for any thread count.  Reading stays on the calling thread
 * so that a signal the caller takes can interrupt a read that waits on a
 * pipe.
 */
#ifndef WINDQ7_ENGINE_PIPELINE_H
#define WINDQ7_ENGINE_PIPELINE_H

#include <cstdint>

#include "engine/windengine.h"

namespace engine {

/* Where a pipelined run takes its rows and gives them back.  readRow() is
   called on the calling thread only, writeRow() and progress() on one
   thread at a time, cancelled() from any of them. */
class RowStream {
public:
    virtual ~RowStream() = default;
    /* Reads the next row from the top (width x planes bytes); false stops
       the run. */
    virtual bool readRow(uint8_t *row) = 0;
    /* Takes the next filtered row, in order from the top; false stops the
       run. */
    virtual bool writeRow(const uint8_t *row) = 0;
    /* Asked before every row is read or written: true stops the run. */
    virtual bool cancelled() { return false; }
    /* Before each row is written: `done` of `total` rows are, as the
       plug-in reports its progress before each row. */
    virtual void progress(int32_t done, int32_t total) {}
};

enum class PipelineResult {
    kDone,
    kBadJob, /* the pass or the geometry is one FilterRows refuses */
    kReadFailed, /* readRow() said false */
    kWriteFailed, /* writeRow() said false */
    kCancelled, /* cancelled() said true */
    kNoMemory, /* the bands' buffers could not be had */
};

/* The shape of a streamed image. */
struct StreamShape {
    int32_t width;
    int32_t height;
    int32_t planes;
};

/* The part of a streamed image to filter: rows `top` to `bottom` - 1,
   columns `left` to `right` - 1; the other rows and columns pass through
   unchanged.  Each of its rows draws right - left values, as the
   plug-in's rows do over a filter rectangle. */
struct StreamArea {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
};

/* Rows per band of a pipelined run. */
constexpr int32_t kPipelineBandRows = 16;

/* The bands a run with `threads` workers holds at most: one being read,
   one being written and two for each worker, so that no worker waits for
   the reader while another band is still being written. */
int32_t PipelineBands(int threads);

/* Filters the image `rows` streams, with `state` the generator state
   before its first row and, when the result is kDone, the state after its
   last; job.threads as for FilterRows.  On any other result the run stopped
   early: the rows written so far are the first rows of the filtered image,
   and `state` is unchanged. */
PipelineResult FilterPipelined(const StreamShape &shape, const WindJob &job, uint32_t &state, RowStream &rows);

/* The same over `area` only, which must lie inside the image (kBadJob
   otherwise); `state` advances by the area's draws. */
PipelineResult FilterPipelined(const StreamShape &shape, const StreamArea &area, const WindJob &job, uint32_t &state,
                               RowStream &rows);

/* A short English text for a pipeline result. */
const char *PipelineResultText(PipelineResult result);

}  // namespace engine

#endif
