/*
 * Inputs and outputs of the programs that filter image files: which file
 * goes where in which format, the standard input and output ('-'), the
 * checks an image must pass before any work, and the output file itself,
 * written to a temporary file that only a finished run puts in place.
 */
#ifndef CMDLINE_OUTPUT_H
#define CMDLINE_OUTPUT_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cmdline/messages.h"
#include "cmdline/options.h"
#include "imageio/image_io.h"
#include "imageio/output_file.h"

namespace cmdline {

/* '-' stands for the standard input (as IN) or output (as OUT). */
bool IsStdio(const std::string &path);

/* The last part of a path, after its last '/'. */
std::string BaseName(const std::string &path);

/* The file name of IN's output under --out-dir: IN's own, or with
   --format its extension replaced by the format's name. */
std::string OutputFileName(const std::string &in, const std::string &format);

/* Makes the folder `path` and any missing parents (as mkdir -p); false
   with one line in `error`. */
bool MakeFolder(const std::string &path, std::string &error);

/* How messages name a file: 'path', or the standard input or output. */
std::string InputName(const std::string &path);
std::string OutputName(const std::string &path);

/* The file arguments as usage allows them: IN and OUT, or with --out-dir
   one IN or more (none of them '-').  `command` goes in front of the
   messages ("apply " for mvhost's command, "" for a program of its own). */
bool CheckFileArguments(const std::vector<std::string> &arguments, const FilterOptions &options,
                        const std::string &command, std::string &error);

/* One image to filter: where it comes from, where it goes, in which type. */
struct Job {
    std::string in;
    std::string out;
    imageio::FileType outType = imageio::FileType::Unknown;
    /* Set when --no-clobber keeps an existing OUT: the note saying so. */
    std::string skipped;
    /* Set when OUT cannot be written whatever IN holds: the reason. */
    std::string failure;
};

/* The jobs of checked file arguments, before any work: a usage error
   (exit 2) for a single OUT whose format cannot be told, two inputs that
   would be written to one file or an image for the terminal; an error
   (exit 1) for a single OUT that is a folder, an --out-dir that exists and
   is no folder, and, unless --in-place, for an output that would replace one of
   the run's inputs (the same file by name, link or inode).  With --out-dir,
   an output whose format cannot be told fails alone (Job::failure);
   --no-clobber marks each job whose output exists as skipped. */
Status PlanJobs(const std::vector<std::string> &arguments, const FilterOptions &options, std::vector<Job> &jobs);

/* Opens IN: a file, or the standard input (whose descriptor stays open for
   others: the reader gets a copy). */
std::unique_ptr<imageio::RowReader> OpenInput(const std::string &path, const FilterOptions &options,
                                              std::string &error);

/* Whether an image of `shape` from `job.in` can be filtered into
   `job.out`: no side above the limit, and channels the output's type
   holds (with --flatten taking the alpha away where the type has none). */
Status CheckImage(const Job &job, const imageio::ImageShape &shape, const FilterOptions &options);

/* The output of one image: a temporary file renamed over OUT at the end,
   or the standard output.  While the temporary file exists, a second
   cancel signal removes it from inside the signal handler; destroying the
   object without commit() removes it too. */
class ImageOutput {
public:
    ImageOutput() = default;
    ImageOutput(const ImageOutput &) = delete;
    ImageOutput &operator=(const ImageOutput &) = delete;
    ~ImageOutput();

    /* Creates the temporary file for `job.out` (nothing for '-') and the
       writer of the job's type on it, for an image of `shape`. */
    bool open(const Job &job, const imageio::ImageShape &shape, const imageio::ImageMetadata &metadata,
              const FilterOptions &options, std::string &error);

    imageio::RowWriter &writer() { return *writer_; }

    /* Puts the finished image in place (after the writer's finish()):
       renames the temporary file over OUT, or with --no-clobber only if no
       file of that name appeared meanwhile; flushes the standard output. */
    bool commit(std::string &error);

private:
    std::string target_;
    bool noClobber_ = false;
    imageio::ReplacingOutput file_;
    std::unique_ptr<imageio::RowWriter> writer_;
};

}  // namespace cmdline

#endif
