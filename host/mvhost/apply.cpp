/* The apply command: inputs, outputs, parameters, settings and cancel. */
#include "apply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmdline/cancel.h"
#include "cmdline/progress.h"
#include "host/filter_run.h"
#include "host/plugin_host.h"
#include "host_procs.h"
#include "imageio/image_io.h"
#include "imageio/output_file.h"
#include "settings.h"

#include "tui/terminal_dialogs.h"

namespace mvhost {

namespace {

void Say(const std::string &message) { std::fprintf(stderr, "mvhost: %s\n", message.c_str()); }

RunStatus Error(const std::string &message) {
    RunStatus s;
    s.exitCode = kExitError;
    s.message = message;
    return s;
}

RunStatus Cancelled() {
    RunStatus s;
    s.exitCode = kExitCancelled;
    s.message = "cancelled";
    return s;
}

bool IsStdio(const std::string &path) { return path == "-"; }

std::string BaseName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/* One image to filter: where it comes from, where it goes, in which type. */
struct Job {
    std::string in;
    std::string out;
    imageio::FileType outType = imageio::FileType::Unknown;
    /* Set when the job failed before any work (--no-clobber in a batch). */
    std::string refused;
};

/* The output of one image: a temporary file renamed over OUT at the end,
   or standard output. */
class ImageOutput {
public:
    ImageOutput() = default;
    ImageOutput(const ImageOutput &) = delete;
    ImageOutput &operator=(const ImageOutput &) = delete;
    // The file goes before its name leaves the handler, so that no moment
    // is left in which a second Ctrl-C would leave it behind.
    ~ImageOutput() {
        file_.discard();
        SetCancelTempPath(nullptr);
    }

    bool open(const std::string &target, bool noClobber, std::string &error) {
        target_ = target;
        noClobber_ = noClobber;
        if (IsStdio(target)) return true;
        if (!file_.open(target, error)) return false;
        // The second Ctrl-C removes this file from inside the signal handler.
        SetCancelTempPath(file_.tempPath().c_str());
        return true;
    }

    bool toStdout() const { return IsStdio(target_); }
    std::FILE *stream() const { return toStdout() ? stdout : file_.stream(); }

    /* Puts the finished image in place. */
    bool commit(std::string &error) {
        if (toStdout()) {
            if (std::fflush(stdout) != 0) {
                error = std::string("cannot write the standard output: ") + std::strerror(errno);
                return false;
            }
            return true;
        }
        bool ok = noClobber_ ? commitWithoutReplacing(error) : file_.commit(error);
        SetCancelTempPath(nullptr);
        return ok;
    }

private:
    /* Flushes the temporary file, then moves it to the target only if no
       file of that name appeared meanwhile: renameat2 with
       RENAME_NOREPLACE, or where the file system lacks it, link() (which
       never replaces) and unlinking the temporary name. */
    bool commitWithoutReplacing(std::string &error) {
        std::FILE *fp = file_.stream();
        if (std::fflush(fp) != 0 || fsync(fileno(fp)) != 0) {
            error = "cannot write '" + target_ + "': " + std::strerror(errno);
            file_.discard();
            return false;
        }
        std::string temp = file_.tempPath();
        int rc = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) rc = link(temp.c_str(), target_.c_str());
        int savedErrno = errno;
        // Closes the stream and removes the temporary name if it is still there.
        file_.discard();
        if (rc != 0) {
            error = savedErrno == EEXIST ? "'" + target_ + "' exists now; not replaced (--no-clobber)"
                                         : "cannot write '" + target_ + "': " + std::strerror(savedErrno);
            return false;
        }
        return true;
    }

    std::string target_;
    bool noClobber_ = false;
    imageio::ReplacingOutput file_;
};

/* The rows of an intermediate pass live in an unlinked scratch file. */
struct Scratch {
    std::FILE *file = nullptr;
    ~Scratch() {
        if (file) std::fclose(file);
    }
};

/* Whether `type` takes an image of `channels` channels, with --flatten
   taking the alpha away where the type has none. */
bool OutputHolds(imageio::FileType type, int channels, bool flatten, std::string &error) {
    if (imageio::FileTypeHolds(type, channels, error)) return true;
    std::string ignored;
    return flatten && (channels == 2 || channels == 4) && imageio::FileTypeHolds(type, channels - 1, ignored);
}

std::unique_ptr<imageio::RowReader> OpenInput(const std::string &path, const Options &options, std::string &error) {
    imageio::ReaderOptions readerOptions;
    readerOptions.depth8 = options.depth == 8;
    if (!IsStdio(path)) return imageio::OpenImageReader(path, readerOptions, error);
    // The reader owns the stream it is given; stdin stays open for others.
    int fd = dup(STDIN_FILENO);
    std::FILE *in = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!in) {
        if (fd >= 0) close(fd);
        error = std::string("cannot read the standard input: ") + std::strerror(errno);
        return nullptr;
    }
    return imageio::OpenImageReader(in, "standard input", imageio::FileType::Unknown, readerOptions, error);
}

/* Filters one image with the parameters already in `host`. */
RunStatus FilterImage(PluginHost &host, const Job &job, const Options &options,
                      std::unique_ptr<imageio::RowReader> reader) {
    std::string error;
    if (!reader) reader = OpenInput(job.in, options, error);
    if (!reader) return Error(error);
    const imageio::ImageShape shape = reader->shape();
    std::string inName = IsStdio(job.in) ? "standard input" : "'" + job.in + "'";
    if (shape.width > 32767 || shape.height > 32767) {
        return Error(inName + " is " + std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                     " pixels; images wider or taller than 32767 are not supported");
    }
    HostRect filterRect;
    filterRect.top = 0;
    filterRect.left = 0;
    filterRect.bottom = int16_t(shape.height);
    filterRect.right = int16_t(shape.width);
    if (options.hasRect) {
        const int *r = options.rect;
        if (r[0] < 0 || r[1] < 0 || r[2] > int(shape.height) || r[3] > int(shape.width)) {
            return Error("--rect " + options.rectText + " lies outside the " + std::to_string(shape.width) + "x" +
                         std::to_string(shape.height) + " image");
        }
        filterRect.top = int16_t(r[0]);
        filterRect.left = int16_t(r[1]);
        filterRect.bottom = int16_t(r[2]);
        filterRect.right = int16_t(r[3]);
    }
    std::string outName = IsStdio(job.out) ? "the standard output" : "'" + job.out + "'";
    if (!OutputHolds(job.outType, shape.channels, options.flatten, error)) {
        return Error("cannot write " + outName + ": " + error);
    }

    ImageOutput output;
    if (!output.open(job.out, options.noClobber, error)) return Error(error);
    imageio::WriterOptions writerOptions;
    writerOptions.flatten = options.flatten;
    std::unique_ptr<imageio::RowWriter> writer =
        output.toStdout() ? imageio::OpenStdoutWriter(job.outType, shape, reader->metadata(), writerOptions, error)
                          : imageio::OpenImageWriter(output.stream(), job.out, job.outType, shape, reader->metadata(),
                                                     writerOptions, error);
    if (!writer) return Error(error);

    // K runs in a row; every run but the last writes raw rows to a scratch
    // file that the next one reads.
    Scratch scratch[2];
    std::unique_ptr<imageio::RowReader> source = std::move(reader);
    std::string label = IsStdio(job.in) ? std::string("stdin") : BaseName(job.in);
    for (int pass = 0; pass < options.repeat; ++pass) {
        bool last = pass + 1 == options.repeat;
        std::unique_ptr<imageio::RowWriter> rawWriter;
        Scratch &target = scratch[pass % 2];
        if (!last) {
            if (!target.file) target.file = imageio::OpenScratchFile(error);
            if (!target.file) return Error(error);
            std::rewind(target.file);
            rawWriter = imageio::OpenRawWriter(target.file, "scratch file", shape);
        }
        std::string passLabel = label;
        if (options.repeat > 1) passLabel += " " + std::to_string(pass + 1) + "/" + std::to_string(options.repeat);
        RunStatus status;
        {
            ProgressScope progress(passLabel, shape.width, !options.quiet);
            status = RunFilter(host, *source, last ? *writer : *rawWriter, filterRect);
        }
        if (!status.ok()) return status;
        if (CancelRequested()) return Cancelled();
        if (!last) {
            std::rewind(target.file);
            source = imageio::OpenRawReader(target.file, "scratch file", shape);
        }
    }
    if (CancelRequested()) return Cancelled();
    if (!output.commit(error)) return Error(error);
    return RunStatus();
}

/* The inputs and outputs of the command line, checked before any work:
   false with the exit code and message for a usage error or an output
   that --no-clobber keeps. */
bool PlanJobs(const Options &options, std::vector<Job> &jobs, RunStatus &status) {
    auto usage = [&](const std::string &message) {
        status.exitCode = kExitUsage;
        status.message = message;
        return false;
    };
    jobs.clear();
    if (options.outDir.empty()) {
        Job job;
        job.in = options.arguments[0];
        job.out = options.arguments[1];
        if (!options.format.empty()) {
            job.outType = imageio::FileTypeFromFormatName(options.format);
        } else if (IsStdio(job.out)) {
            return usage("writing to the standard output ('-') needs --format (" + std::string(kFormatNames) + ")");
        } else {
            job.outType = imageio::FileTypeFromName(job.out);
        }
        if (job.outType == imageio::FileType::Unknown) {
            return usage("cannot tell the format of '" + job.out +
                         "' (use .png, .ppm, .pgm, .pnm, .jpg, .tif or "
                         ".webp, or --format)");
        }
        if (IsStdio(job.out) && isatty(STDOUT_FILENO)) {
            return usage("will not write an image to a terminal; redirect the standard output or name OUT");
        }
        jobs.push_back(job);
    } else {
        if (!options.format.empty()) {
            return usage("--format is for '-'; with --out-dir each output keeps its input's file name");
        }
        std::map<std::string, std::string> taken;
        for (const std::string &in : options.arguments) {
            Job job;
            job.in = in;
            job.out = options.outDir + "/" + BaseName(in);
            job.outType = imageio::FileTypeFromName(job.out);
            if (BaseName(in).empty()) return usage("'" + in + "' names no file");
            if (job.outType == imageio::FileType::Unknown) {
                return usage("cannot tell the format of '" + in +
                             "' from its name (use .png, .ppm, .pgm, .pnm, .jpg, "
                             ".tif or .webp)");
            }
            auto seen = taken.emplace(job.out, in);
            if (!seen.second) {
                return usage("'" + seen.first->second + "' and '" + in + "' would both be written to '" + job.out +
                             "'");
            }
            jobs.push_back(job);
        }
        if (!IsFolder(options.outDir)) {
            status.exitCode = kExitError;
            status.message = "--out-dir '" + options.outDir + "' is not a folder";
            return false;
        }
    }
    if (options.noClobber) {
        // One image refuses its own output; in a batch the others go on.
        for (Job &job : jobs) {
            if (!IsStdio(job.out) && Exists(job.out)) {
                job.refused = "'" + job.out + "' exists; not replaced (--no-clobber)";
            }
        }
        if (jobs.size() == 1 && !jobs[0].refused.empty()) {
            status.exitCode = kExitError;
            status.message = jobs[0].refused;
            return false;
        }
    }
    return true;
}

/* The size of the parameter block a module makes, where the host knows it:
   WINDQ7 keeps a TParameters record.  A block of another size would make
   its Continue refuse every run, so such a file counts as damaged. */
uint32_t KnownBlockSize(const std::string &module) { return module == "WINDQ7" ? uint32_t(sizeof(TParameters)) : 0; }

/* Hands the plug-in its remembered block, or tells why there is none. */
bool UseRememberedSettings(PluginHost &host, const std::string &module, const Options &options, RunStatus &status) {
    std::string error;
    if (options.reset) {
        if (!ForgetSettings(module, error)) Say(error);
        return true;
    }
    LoadedSettings loaded = LoadSettings(module, KnownBlockSize(module));
    if (loaded.state == SettingsState::Damaged) {
        Say("ignoring damaged settings file '" + loaded.path + "' (" + loaded.why + ")");
    } else if (loaded.state == SettingsState::Loaded && !SetParameterData(host, loaded.data)) {
        status = Error("out of memory for the remembered parameter block");
        return false;
    }
    if (options.last && loaded.state != SettingsState::Loaded) {
        status = Error("no remembered settings for " + module + "; run once without --last");
        return false;
    }
    return true;
}

/* The Parameters call: from the terminal when there is one and no choice
   was given on the command line, else driven by script. */
RunStatus AskParameters(PluginHost &host, const Options &options) {
    user::DialogInputSource *terminal = nullptr;
    std::unique_ptr<tui::TerminalDialogs> dialogs;
    if (options.method.empty() && options.direction.empty() && tui::TerminalDialogs::Available()) {
        dialogs.reset(new tui::TerminalDialogs());
        if (dialogs->ok()) terminal = dialogs.get();
    }
    return RunParameters(host, options.method, options.direction, terminal);
}

}  // namespace

int RunApplyCommand(const Options &options) {
    std::vector<Job> jobs;
    RunStatus planned;
    if (!PlanJobs(options, jobs, planned)) {
        Say(planned.message);
        return planned.exitCode;
    }
    InstallCancelHandlers();
    int failures = 0;
    for (const Job &job : jobs) {
        if (job.refused.empty()) continue;
        Say(job.in + ": " + job.refused);
        ++failures;
    }
    if (failures == int(jobs.size())) return kExitError;

    // A single image is opened before the plug-in, so that a bad file is
    // reported before any dialog is shown.
    std::string error;
    std::unique_ptr<imageio::RowReader> firstReader;
    if (jobs.size() == 1) {
        firstReader = OpenInput(jobs[0].in, options, error);
        if (!firstReader) {
            Say(error);
            return kExitError;
        }
        const imageio::ImageShape &shape = firstReader->shape();
        if (shape.width <= 32767 && shape.height <= 32767 &&
            !OutputHolds(jobs[0].outType, shape.channels, options.flatten, error)) {
            Say("cannot write " +
                (IsStdio(jobs[0].out) ? std::string("the standard output") : "'" + jobs[0].out + "'") + ": " + error);
            return kExitError;
        }
    }

    PluginHost host;
    std::string folder = PluginsFolder(options.pluginsDir);
    if (!OpenPluginHost(ModulePath(options.plugin, folder), kMvhostProcs, host, error)) {
        Say(error);
        return kExitError;
    }
    struct Closer {
        PluginHost &host;
        ~Closer() { ClosePluginHost(host); }
    } closer{host};

    std::string module = PluginModuleName(host);
    if (module.empty()) module = BaseName(options.plugin);
    RunStatus status;
    if (!UseRememberedSettings(host, module, options, status)) {
        Say(status.message);
        return status.exitCode;
    }
    if (!options.last) {
        // The dialog source is gone (and the terminal restored) by the time
        // RunParameters returns, so messages print on a normal screen.
        status = AskParameters(host, options);
        if (!status.ok()) {
            Say(status.message);
            return status.exitCode;
        }
    }
    if (CancelRequested()) {
        Say("cancelled");
        return kExitCancelled;
    }

    bool remembered = false;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].refused.empty()) continue;
        status = FilterImage(host, jobs[i], options, i == 0 ? std::move(firstReader) : nullptr);
        if (status.exitCode == kExitCancelled) {
            Say(jobs.size() > 1 ? jobs[i].in + ": " + status.message : status.message);
            return kExitCancelled;
        }
        if (!status.ok()) {
            Say(jobs.size() > 1 ? jobs[i].in + ": " + status.message : status.message);
            ++failures;
            continue;
        }
        // The block does not change after Parameters; once is enough.
        std::vector<uint8_t> data;
        if (!remembered && GetParameterData(host, data)) {
            remembered = true;
            if (!SaveSettings(module, data, error)) Say("warning: " + error);
        }
    }
    return failures == 0 ? kExitDone : kExitError;
}

}  // namespace mvhost
