/*
 * One image file filtered into another, as windfx filters each image of a
 * batch: read (turned upright unless asked not to), filtered with the
 * pipelined engine from the given generator state, written in the format
 * the output's name tells, with the input's metadata, to a temporary file
 * that only a finished run puts in place.  Used by windq7.dask on the
 * workers of a cluster, each image standing alone.
 */
#ifndef PYTHON_FILE_FILTER_H
#define PYTHON_FILE_FILTER_H

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/image_io.h"

namespace python {

struct FileJob {
    std::string in;
    std::string out;
    int method = 0;
    int direction = 0;
    uint32_t state = 1;
    int threads = 1;
    imageio::ReaderOptions reader;
    imageio::WriterOptions writer;
    bool autoOrient = true;
    /* Never replace a file that appears at `out` while the image is made. */
    bool noClobber = false;
};

/* What became of a job: done, or the one-line error (naming the file);
   the warnings of the reader and the writer, one line each, either way. */
struct FileOutcome {
    bool done = false;
    std::string error;
    std::vector<std::string> warnings;
};

/* Runs the job; nothing is left at `out` unless it is done. */
FileOutcome FilterFile(const FileJob &job);

}  // namespace python

#endif
