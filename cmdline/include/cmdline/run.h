/*
 * The run of a program that filters image files, the same for mvhost apply
 * and windfx: the jobs planned before any work, a single image opened and
 * checked before the filter is set up (so that a bad file is reported
 * before any dialog), then every image read, filtered, written and put in
 * place, a failed image reported and the others going on, and a cancel
 * signal ending the whole run with exit 130 and nothing left behind.
 * While one image is filtered, the next one's input is opened and decoded
 * on a thread of its own (a regular file that the current image does not
 * write); what it says is told at its own turn.  A filter that can take
 * several images at once gets a batch of regular files side by side when
 * no progress bar is shown, each image's lines told at its turn in order.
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

/* The part of an image the filter works on: --rect, or the whole image.
   Rows run from `top` to `bottom` - 1 and columns from `left` to
   `right` - 1. */
struct FilterArea {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

/* The area for an image of `shape`: an error when --rect lies outside it. */
Status AreaOf(const FilterOptions &options, const imageio::ImageShape &shape, FilterArea &area);

/* What a program does in the run. */
class ImageFilter {
public:
    virtual ~ImageFilter() = default;

    /* Sets the filter up, once, before the first image is filtered (the
       plug-in and its parameters). */
    virtual Status begin() { return Status(); }

    /* Told, before the first image, how many images are to be filtered:
       how many of them the filter can work on side by side, each on a
       thread of its own (startImage(), filter() and imageFailed() of one
       image all on that thread, filtered() on the caller's).  One, the
       default, keeps them one after the other. */
    virtual size_t imagesAtOnce(size_t images) { return 1; }

    /* Called before the first run over each image.  The image's random
       sequence starts here: afresh, as if the image were filtered alone,
       or with options.continueSequence where the image before left it. */
    virtual Status startImage() { return Status(); }

    /* One run of the filter over `area`: every row of `in` into `out`,
       the rows and columns outside the area unchanged; finishes both.  The
       progress goes to cmdline/progress.h. */
    virtual Status filter(imageio::RowReader &in, imageio::RowWriter &out, const FilterArea &area) = 0;

    /* Called after an image was put in place. */
    virtual void filtered() {}

    /* Called when an image failed after startImage(): with
       options.continueSequence the next image starts where this one
       began, as though it had never been tried. */
    virtual void imageFailed() {}
};

/* --repeat K: K runs of `filter` in a row from `in` into `out`, every run
   but the last writing raw rows to a scratch file that the next one
   reads, each under a progress bar named `label` (and "k/K"); with no
   label, no bar at all (the progress display is then not touched, so that
   images may be filtered side by side). */
Status RunRepeated(ImageFilter &filter, imageio::RowReader &in, imageio::RowWriter &out, const FilterArea &area,
                   const FilterOptions &options, const std::string &label);

/* Runs the jobs of `arguments` (already checked by CheckFileArguments)
   through `filter`; the messages go to stderr, one line each, and the
   result is the exit code: 0 when every image was written, 1 when any
   failed, 2 for bad usage, 130 when cancelled. */
int RunFilterCommand(const std::vector<std::string> &arguments, const FilterOptions &options, ImageFilter &filter);

}  // namespace cmdline

#endif
