/*
 * Reading ahead and writing behind: a reader or writer whose decoding or
 * encoding runs on a thread of its own, a few bands of rows ahead of (or
 * behind) the caller, so that a run costs about its slowest stage instead
 * of the sum of its stages.  The caller still takes or gives one row at a
 * time, in order, and sees the same rows, errors and end checks as with the
 * reader or writer inside.
 *
 * Meant for regular files: a read of a pipe or terminal could block the
 * thread past the end of a run.  The thread blocks the process's signals,
 * so Ctrl-C and its kin reach the caller's thread.
 */
#ifndef IMAGEIO_PIPELINE_H
#define IMAGEIO_PIPELINE_H

#include <memory>
#include <string>

#include "imageio/image_io.h"

namespace imageio {

/* Decodes `inner`'s rows, then its end, on a thread while the caller takes
   rows; `name` is the file's name for messages. */
std::unique_ptr<RowReader> ReadAhead(std::unique_ptr<RowReader> inner, const std::string &name);

/* Encodes the rows given into `inner`, and finishes it, on a thread. */
std::unique_ptr<RowWriter> WriteBehind(std::unique_ptr<RowWriter> inner, const std::string &name);

}  // namespace imageio

#endif
