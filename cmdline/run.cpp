/* One run over the images of a command line. */
#include "cmdline/run.h"

#include <cstdio>
#include <memory>

#include "cmdline/cancel.h"
#include "cmdline/progress.h"

namespace cmdline {

namespace {

/* A failure that follows a cancel signal is the cancel: the signal
   interrupted a read or a write, or the filter stopped on it. */
Status UnlessCancelled(Status status) {
    if (!status.ok() && CancelRequested()) return Status::Cancelled();
    return status;
}

/* What became of the images of a command line. */
struct BatchTally {
    int written = 0;
    int skipped = 0;
    int failed = 0;

    /* After several images, one line says how they went (unless --quiet);
       any failed image makes the exit status 1. */
    int Finish(bool batch, const FilterOptions &options) const {
        if (batch && !options.quiet) {
            Say(std::to_string(written + skipped + failed) + " images: " + std::to_string(written) + " written, " +
                std::to_string(skipped) + " skipped, " + std::to_string(failed) + " failed");
        }
        return failed == 0 ? kExitDone : kExitError;
    }
};

/* The reader's warnings from the `said`-th on, a line each. */
void SayWarnings(const std::vector<std::string> &warnings, size_t &said) {
    for (; said < warnings.size(); ++said) Say("warning: " + warnings[said]);
}

/* One image, with its reader when it was opened before (and the first
   `warningsSaid` of its warnings told then). */
Status FilterOne(const Job &job, const FilterOptions &options, ImageFilter &filter,
                 std::unique_ptr<imageio::RowReader> reader, size_t warningsSaid) {
    std::string error;
    if (!reader) reader = OpenInput(job.in, options, error);
    if (!reader) return Status::Error(error);
    if (!job.failure.empty()) return Status::Error(job.failure);
    SayWarnings(reader->warnings(), warningsSaid);
    const imageio::ImageShape shape = reader->shape();
    Status status = CheckImage(job, shape, options);
    if (!status.ok()) return status;
    FilterArea area;
    status = AreaOf(options, shape, area);
    if (!status.ok()) return status;

    ImageOutput output;
    if (!output.open(job, shape, reader->metadata(), options, error)) return Status::Error(error);
    size_t writerWarningsSaid = 0;
    SayWarnings(output.writer().warnings(), writerWarningsSaid);
    const std::string label = IsStdio(job.in) ? std::string("stdin") : BaseName(job.in);
    status = RunRepeated(filter, *reader, output.writer(), area, options, label);
    // What the end of the file showed (a missing end marker) is told once
    // the progress line is gone.
    SayWarnings(reader->warnings(), warningsSaid);
    if (!status.ok()) return status;
    if (CancelRequested()) return Status::Cancelled();
    if (!output.commit(error)) return Status::Error(error);
    return Status();
}

/* The rows of an intermediate run live in an unlinked scratch file. */
struct Scratch {
    std::FILE *file = nullptr;
    ~Scratch() {
        if (file) std::fclose(file);
    }
};

}  // namespace

Status AreaOf(const FilterOptions &options, const imageio::ImageShape &shape, FilterArea &area) {
    area = FilterArea{0, 0, int(shape.height), int(shape.width)};
    if (!options.hasRect) return Status();
    const int *r = options.rect;
    if (r[0] < 0 || r[1] < 0 || r[2] > int(shape.height) || r[3] > int(shape.width)) {
        return Status::Error("--rect " + options.rectText + " lies outside the " + std::to_string(shape.width) + "x" +
                             std::to_string(shape.height) + " image");
    }
    area = FilterArea{r[0], r[1], r[2], r[3]};
    return Status();
}

Status RunRepeated(ImageFilter &filter, imageio::RowReader &in, imageio::RowWriter &out, const FilterArea &area,
                   const FilterOptions &options, const std::string &label) {
    const imageio::ImageShape shape = in.shape();
    Scratch scratch[2];
    std::unique_ptr<imageio::RowReader> between;
    imageio::RowReader *source = &in;
    std::string error;
    for (int pass = 0; pass < options.repeat; ++pass) {
        const bool last = pass + 1 == options.repeat;
        std::unique_ptr<imageio::RowWriter> rawWriter;
        Scratch &target = scratch[pass % 2];
        if (!last) {
            if (!target.file) target.file = imageio::OpenScratchFile(error);
            if (!target.file) return Status::Error(error);
            std::rewind(target.file);
            rawWriter = imageio::OpenRawWriter(target.file, "scratch file", shape);
        }
        std::string passLabel = label;
        if (options.repeat > 1) passLabel += " " + std::to_string(pass + 1) + "/" + std::to_string(options.repeat);
        Status status;
        {
            ProgressScope progress(passLabel, shape.width, !options.quiet);
            status = filter.filter(*source, last ? out : *rawWriter, area);
        }
        if (!status.ok()) return status;
        if (!last) {
            std::rewind(target.file);
            between = imageio::OpenRawReader(target.file, "scratch file", shape);
            source = between.get();
        }
    }
    return Status();
}

int RunFilterCommand(const std::vector<std::string> &arguments, const FilterOptions &options, ImageFilter &filter) {
    std::vector<Job> jobs;
    Status status = PlanJobs(arguments, options, jobs);
    if (!status.ok()) return Report(status);
    InstallCancelHandlers();
    const bool batch = jobs.size() > 1;
    BatchTally tally;
    size_t toDo = 0;
    for (const Job &job : jobs) {
        if (job.skipped.empty()) {
            ++toDo;
            continue;
        }
        Say(batch ? job.in + ": " + job.skipped : job.skipped);
        ++tally.skipped;
    }
    // Nothing to write: no dialog, no module, no folder.
    if (toDo == 0) return tally.Finish(batch, options);

    // A single image is opened and checked before the filter is set up, so
    // that a bad file is reported before any dialog is shown.
    std::unique_ptr<imageio::RowReader> firstReader;
    size_t firstWarningsSaid = 0;
    if (jobs.size() == 1) {
        std::string error;
        firstReader = OpenInput(jobs[0].in, options, error);
        if (!firstReader) return Report(UnlessCancelled(Status::Error(error)));
        if (!jobs[0].failure.empty()) return Report(Status::Error(jobs[0].failure));
        SayWarnings(firstReader->warnings(), firstWarningsSaid);
        status = CheckImage(jobs[0], firstReader->shape(), options);
        if (!status.ok()) return Report(status);
    }

    status = UnlessCancelled(filter.begin());
    if (status.ok() && CancelRequested()) status = Status::Cancelled();
    if (!status.ok()) return Report(status);

    // The folder is made only once the run is sure to write into it.
    std::string error;
    if (!options.outDir.empty() && !MakeFolder(options.outDir, error)) return Report(Status::Error(error));

    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].skipped.empty()) continue;
        status = UnlessCancelled(FilterOne(jobs[i], options, filter, i == 0 ? std::move(firstReader) : nullptr,
                                           i == 0 ? firstWarningsSaid : 0));
        if (!status.ok()) {
            Say(batch ? jobs[i].in + ": " + status.message : status.message);
            if (status.exitCode == kExitCancelled) return kExitCancelled;
            ++tally.failed;
            continue;
        }
        ++tally.written;
        filter.filtered();
    }
    return tally.Finish(batch, options);
}

}  // namespace cmdline
