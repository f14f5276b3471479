/* One run over the images of a command line. */
#include "cmdline/run.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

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

/* A batch's line about one image: its input's name in front, unless the
   message names the input already (a reader's "'in.png': bad PNG data"). */
std::string AboutImage(const Job &job, const std::string &message) {
    return message.find(InputName(job.in)) != std::string::npos ? message : job.in + ": " + message;
}

/* The reader's warnings from the `said`-th on, a line each. */
void SayWarnings(const std::vector<std::string> &warnings, size_t &said) {
    for (; said < warnings.size(); ++said) Say("warning: " + warnings[said]);
}

/* Starts `body` on a thread of its own with every signal blocked, so that
   the cancel handlers run on the caller's thread as they expect; false
   when no thread can be had. */
bool StartQuietThread(std::thread &thread, const std::function<void()> &body) {
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    bool started = true;
    try {
        thread = std::thread(body);
    } catch (const std::system_error &) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return started;
}

/* An image's input as its turn finds it: opened before (the first
   `warningsSaid` of its warnings told then) or not yet.  An open that
   failed left its message in `error`. */
struct OpenedInput {
    bool opened = false;
    std::unique_ptr<imageio::RowReader> reader;
    std::string error;
    size_t warningsSaid = 0;
};

/* The next image's input, opened on a thread of its own while the current
   image is filtered: a regular file is then decoded ahead by its reader
   too, and a turned photograph may be read whole.  Nothing is said from
   the thread; its error and warnings wait for the image's turn. */
class InputAhead {
public:
    InputAhead(const std::string &path, const FilterOptions &options) {
        // No thread to be had: the input is opened at its turn.
        StartQuietThread(thread_, [this, path, options] { reader_ = OpenInput(path, options, error_); });
    }
    InputAhead(const InputAhead &) = delete;
    InputAhead &operator=(const InputAhead &) = delete;
    /* An input not taken (the run was cancelled) is let go once the open
       is over: the reader stops its own decoding thread. */
    ~InputAhead() {
        if (thread_.joinable()) thread_.join();
    }

    /* Waits for the open; an input whose thread never started is not
       opened. */
    OpenedInput take() {
        OpenedInput input;
        if (!thread_.joinable()) return input;
        thread_.join();
        input.opened = true;
        input.reader = std::move(reader_);
        input.error = error_;
        return input;
    }

private:
    std::thread thread_;
    std::unique_ptr<imageio::RowReader> reader_;
    std::string error_;
};

/* Whether `path` (`in`, a regular file) may be the file that `out`
   names.  An existing OUT is the same file when device and inode agree
   (after following links); one that does not exist yet is compared by
   the path it will be created at.  Whatever cannot be told counts as the
   same. */
bool MayBeTheOutput(const std::string &path, const struct stat &in, const std::string &out) {
    if (IsStdio(out)) return false;
    struct stat st;
    if (stat(out.c_str(), &st) == 0) return st.st_dev == in.st_dev && st.st_ino == in.st_ino;
    // A link to a file still to be written would need following to its end:
    // only a name that holds nothing at all is compared further.
    if (errno != ENOENT || lstat(out.c_str(), &st) == 0) return true;
    const size_t slash = out.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
    char resolvedIn[PATH_MAX], resolvedFolder[PATH_MAX];
    if (!realpath(path.c_str(), resolvedIn) || !realpath(folder.c_str(), resolvedFolder)) return true;
    std::string resolvedOut = resolvedFolder;
    if (resolvedOut != "/") resolvedOut += "/";
    resolvedOut += BaseName(out);
    return resolvedOut == resolvedIn;
}

/* Whether `next`'s input may be opened while `current` is filtered: only
   for an image that will be tried (not skipped, no known failure), only a
   regular file (a pipe, device or the standard input could block, or be
   read once only), and never the file `current` writes, which is read
   at its turn, as `current` left it. */
bool MayOpenAhead(const Job &current, const Job &next) {
    if (!next.skipped.empty() || !next.failure.empty() || IsStdio(next.in)) return false;
    struct stat st;
    if (stat(next.in.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return !MayBeTheOutput(next.in, st, current.out);
}

/* One image, from `input` when it was opened before; `filterStarts` is
   called as the filter begins its work on the image, and `started` set
   once the filter's startImage() was called; a progress bar only with
   `showProgress`. */
Status FilterOne(const Job &job, const FilterOptions &options, ImageFilter &filter, OpenedInput input,
                 const std::function<void()> &filterStarts, bool showProgress, bool &started) {
    if (!input.opened) input.reader = OpenInput(job.in, options, input.error);
    std::unique_ptr<imageio::RowReader> reader = std::move(input.reader);
    size_t warningsSaid = input.warningsSaid;
    if (!reader) return Status::Error(input.error);
    if (!job.failure.empty()) return Status::Error(job.failure);
    SayWarnings(reader->warnings(), warningsSaid);
    const imageio::ImageShape shape = reader->shape();
    Status status = CheckImage(job, shape, options);
    if (!status.ok()) return status;
    FilterArea area;
    status = AreaOf(options, shape, area);
    if (!status.ok()) return status;

    ImageOutput output;
    std::string error;
    if (!output.open(job, shape, reader->metadata(), options, error)) return Status::Error(error);
    size_t writerWarningsSaid = 0;
    SayWarnings(output.writer().warnings(), writerWarningsSaid);
    const std::string label = IsStdio(job.in) ? std::string("stdin") : BaseName(job.in);
    filterStarts();
    started = true;
    status = filter.startImage();
    if (!status.ok()) return status;
    status = RunRepeated(filter, *reader, output.writer(), area, options, showProgress ? label : std::string());
    // What the end of the file showed (a missing end marker) is told once
    // the progress line is gone.
    SayWarnings(reader->warnings(), warningsSaid);
    if (!status.ok()) return status;
    SayWarnings(output.writer().warnings(), writerWarningsSaid);
    if (CancelRequested()) return Status::Cancelled();
    if (!output.commit(error)) return Status::Error(error);
    return Status();
}

/* Whether the images of `jobs` may be filtered side by side: a batch whose
   images stand alone (no sequence running through them), none replacing
   an input (so that none reads what another writes), inputs that are
   regular files (a pipe or device could block, or be read once only),
   outputs that are no FIFO or device, and no progress bar, which shows
   one image at a time. */
bool MayGoSideBySide(const std::vector<Job> &jobs, const FilterOptions &options) {
    if (jobs.size() < 2 || options.continueSequence || options.inPlace) return false;
    if (!options.quiet && isatty(STDERR_FILENO)) return false;
    for (const Job &job : jobs) {
        if (!job.skipped.empty()) continue;
        struct stat st;
        if (stat(job.in.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        // A folder in the way fails at once; a FIFO or a device could block.
        if (stat(job.out.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) : errno != ENOENT) {
            return false;
        }
    }
    return true;
}

/* The images of `jobs` filtered `atOnce` at a time, each on a worker
   thread that says nothing itself: its lines are kept and told, with its
   result, at the image's turn in the order of the batch.  An image that
   failed beside others is tried again alone at its turn, the workers
   waiting, so that what the others took (room on a full disk, memory)
   does not fail an image that one at a time would have written. */
int RunSideBySide(const std::vector<Job> &jobs, const FilterOptions &options, ImageFilter &filter, size_t atOnce,
                  BatchTally &tally, bool batch) {
    struct Turn {
        bool done = false;
        Status status;
        std::string said;
    };
    auto tryImage = [&](size_t i) {
        Turn turn;
        if (CancelRequested()) {
            turn.status = Status::Cancelled();
            return turn;
        }
        MessageCapture capture(turn.said);
        bool started = false;
        try {
            turn.status = UnlessCancelled(FilterOne(jobs[i], options, filter, OpenedInput(), [] {}, false, started));
        } catch (const std::bad_alloc &) {
            turn.status = Status::Error("out of memory");
        }
        if (!turn.status.ok() && started) filter.imageFailed();
        return turn;
    };
    std::vector<Turn> turns(jobs.size());
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0;
    size_t busy = 0; /* images being filtered by the workers */
    bool alone = false; /* an image is tried again alone: no new ones */
    auto work = [&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return !alone; });
            while (next < jobs.size() && !jobs[next].skipped.empty()) ++next;
            if (next == jobs.size()) return;
            const size_t i = next++;
            ++busy;
            guard.unlock();
            Turn turn = tryImage(i);
            guard.lock();
            --busy;
            turn.done = true;
            turns[i] = std::move(turn);
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers(atOnce);
    size_t running = 0;
    for (std::thread &worker : workers) running += StartQuietThread(worker, work) ? 1 : 0;
    // Without a thread of its own the batch is filtered here, in order.
    if (running == 0) work();

    bool cancelled = false;
    for (size_t i = 0; i < jobs.size() && !cancelled; ++i) {
        if (!jobs[i].skipped.empty()) continue;
        Turn turn;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return turns[i].done; });
            turn = std::move(turns[i]);
            if (!turn.status.ok() && turn.status.exitCode != kExitCancelled && running > 0) {
                alone = true;
                changed.wait(guard, [&] { return busy == 0; });
                guard.unlock();
                turn = tryImage(i);
                guard.lock();
                alone = false;
                changed.notify_all();
            }
        }
        SayCaptured(turn.said);
        if (turn.status.exitCode == kExitCancelled) {
            cancelled = true;
        } else if (!turn.status.ok()) {
            Say(batch ? AboutImage(jobs[i], turn.status.message) : turn.status.message);
            ++tally.failed;
        } else {
            ++tally.written;
            filter.filtered();
        }
    }
    for (std::thread &worker : workers) {
        if (worker.joinable()) worker.join();
    }
    if (cancelled || CancelRequested()) return Report(Status::Cancelled());
    return tally.Finish(batch, options);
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
        if (label.empty()) {
            status = filter.filter(*source, last ? out : *rawWriter, area);
        } else {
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

    const size_t atOnce = MayGoSideBySide(jobs, options) ? filter.imagesAtOnce(toDo) : 1;
    if (atOnce > 1) return RunSideBySide(jobs, options, filter, atOnce, tally, batch);

    // While an image is filtered, the next one to be tried is opened and
    // decoded on a thread of its own.  Only one image is ahead at a time, so
    // memory stays a few bands of rows per stage (the reader's bands ahead
    // of its filter, plus the next image's).
    std::unique_ptr<InputAhead> ahead;
    size_t aheadJob = jobs.size();
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].skipped.empty()) continue;
        OpenedInput input;
        if (i == 0 && firstReader) {
            input.opened = true;
            input.reader = std::move(firstReader);
            input.warningsSaid = firstWarningsSaid;
        } else if (ahead && aheadJob == i) {
            input = ahead->take();
            ahead.reset();
        }
        size_t next = i + 1;
        while (next < jobs.size() && !jobs[next].skipped.empty()) ++next;
        auto openNext = [&] {
            if (next == jobs.size() || !MayOpenAhead(jobs[i], jobs[next])) return;
            ahead.reset(new InputAhead(jobs[next].in, options));
            aheadJob = next;
        };
        bool started = false;
        status = UnlessCancelled(FilterOne(jobs[i], options, filter, std::move(input), openNext, true, started));
        if (!status.ok()) {
            Say(batch ? AboutImage(jobs[i], status.message) : status.message);
            if (status.exitCode == kExitCancelled) return kExitCancelled;
            ++tally.failed;
            if (started) filter.imageFailed();
            continue;
        }
        ++tally.written;
        filter.filtered();
    }
    return tally.Finish(batch, options);
}

}  // namespace cmdline
