/*
 * The run of a program that filters image files, the same for mvhost apply
 * and windfx: the jobs planned before any work, a single image opened and
 * checked before the filter is set up (so that a bad file is reported
 * before any dialog), then every image read, filtered, written and put in
 * place, a failed image reported and the others going on, and a cancel
 * signal ending the whole run with exit 130 and nothing left behind.
 */
#ifndef CMDLINE_RUN_H
#define CMDLINE_RUN_H

#include <string>
#include <vector>

#include "cmdline/messages.h"
#include "cmdline/options.h"
#include "cmdline/output.h"
#include "imageio/image_io.h"

namespace cmdline {

/* What a program does in the run. */
class ImageFilter {
public:
    virtual ~ImageFilter() = default;

    /* Sets the filter up, once, before the first image is filtered (the
       plug-in and its parameters). */
    virtual Status begin() { return Status(); }

    /* Whether this image can be filtered, after the shared checks and
       before its output is created. */
    virtual Status check(const imageio::ImageShape &shape) { return Status(); }

    /* Filters every row of `in` into `out` and finishes both; `label`
       names the image for the progress bar. */
    virtual Status filter(imageio::RowReader &in, imageio::RowWriter &out, const std::string &label) = 0;

    /* Called after an image was put in place. */
    virtual void filtered() {}
};

/* Runs the jobs of `arguments` (already checked by CheckFileArguments)
   through `filter`; the messages go to stderr, one line each, and the
   result is the exit code: 0 when every image was written, 1 when any
   failed, 2 for bad usage, 130 when cancelled. */
int RunFilterCommand(const std::vector<std::string> &arguments, const FilterOptions &options, ImageFilter &filter);

}  // namespace cmdline

#endif
