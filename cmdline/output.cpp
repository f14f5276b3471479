/* Jobs, inputs, checks and the temporary output. */
#include "cmdline/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "cmdline/cancel.h"
#include "imageio/orient.h"
#include "imageio/pipeline.h"
#include "windq7/wind.h"

namespace cmdline {

namespace {

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/* --format wins over OUT's extension, but a name that says another format
   (out.jpg written as PNG) is told: other programs go by the name. */
void WarnOfOtherExtension(const Job &job, const std::string &format) {
    using imageio::FileType;
    auto family = [](FileType type) { return type == FileType::Ppm || type == FileType::Pgm ? FileType::Pnm : type; };
    const FileType named = IsStdio(job.out) ? FileType::Unknown : imageio::FileTypeFromName(job.out);
    if (named == FileType::Unknown || job.outType == FileType::Unknown || family(named) == family(job.outType)) {
        return;
    }
    Say("warning: '" + job.out + "' is written as " + format + " (--format), not as its extension says");
}

/* The first job whose output is an existing file that is also one of the
   run's inputs (by name, link or inode), and that input; false when none
   is.  Skipped jobs replace nothing. */
bool FindReplacedInput(const std::vector<Job> &jobs, const Job *&job, std::string &input) {
    struct File {
        dev_t device;
        ino_t inode;
        const std::string *path;
    };
    std::vector<File> inputs;
    for (const Job &j : jobs) {
        struct stat st;
        if (!IsStdio(j.in) && stat(j.in.c_str(), &st) == 0) inputs.push_back(File{st.st_dev, st.st_ino, &j.in});
    }
    for (const Job &j : jobs) {
        struct stat st;
        if (!j.skipped.empty() || IsStdio(j.out) || stat(j.out.c_str(), &st) != 0) continue;
        for (const File &in : inputs) {
            if (in.device == st.st_dev && in.inode == st.st_ino) {
                job = &j;
                input = *in.path;
                return true;
            }
        }
    }
    return false;
}

/* An encoder's setting that no output of the run can use is told, once:
   --quality for JPEG, WebP and JPEG inside TIFF, --subsampling for JPEG,
   --png-level for PNG, --tiff-compression for TIFF. */
void WarnOfUnusedEncoderSettings(const std::vector<Job> &jobs, const FilterOptions &options) {
    using imageio::FileType;
    const bool tiffJpeg = options.writer.tiffCompression == imageio::TiffCompression::Jpeg;
    const struct {
        const char *setting;
        const char *formats;
        bool (*uses)(FileType type, bool tiffJpeg);
    } kSettings[] = {
        {"quality", "JPEG, WebP or JPEG-compressed TIFF",
         [](FileType t, bool tj) { return t == FileType::Jpeg || t == FileType::Webp || (t == FileType::Tiff && tj); }},
        {"subsampling", "JPEG", [](FileType t, bool) { return t == FileType::Jpeg; }},
        {"png-level", "PNG", [](FileType t, bool) { return t == FileType::Png; }},
        {"tiff-compression", "TIFF", [](FileType t, bool) { return t == FileType::Tiff; }},
    };
    for (const auto &s : kSettings) {
        if (std::find(options.encoderSettings.begin(), options.encoderSettings.end(), s.setting) ==
            options.encoderSettings.end()) {
            continue;
        }
        bool used = false;
        for (const Job &job : jobs) used = used || s.uses(job.outType, tiffJpeg);
        if (!used) Say(std::string("warning: --") + s.setting + " has no effect: no output is " + s.formats);
    }
}

/* Whether `path` ends in .gif (in any case). */
bool NamesGif(const std::string &path) {
    return path.size() > 4 && LowerCase(path.substr(path.size() - 4)) == ".gif";
}

/* GIF is read but not written: its 256 colours would lose the streaks'
   blends; PNG keeps every colour and the transparency. */
std::string GifRefused(const std::string &out) {
    return "'" + out + "': GIF is not written; use PNG (.png), which keeps every colour and the transparency";
}

}  // namespace

bool IsStdio(const std::string &path) { return path == "-"; }

std::string BaseName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string OutputFileName(const std::string &in, const std::string &format) {
    std::string name = BaseName(in);
    if (format.empty()) return name;
    // The extension is the format's; a name without one (or only a leading
    // dot) gets it added.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + "." + format;
}

bool MakeFolder(const std::string &path, std::string &error) {
    // Each missing part of the path is made in turn, as mkdir -p does.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot make the folder '" + part + "': " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "--out-dir '" + path + "' is not a folder";
        return false;
    }
    return true;
}

std::string InputName(const std::string &path) { return IsStdio(path) ? "standard input" : "'" + path + "'"; }

std::string OutputName(const std::string &path) { return IsStdio(path) ? "the standard output" : "'" + path + "'"; }

bool CheckFileArguments(const std::vector<std::string> &arguments, const FilterOptions &options,
                        const std::string &command, std::string &error) {
    const size_t n = arguments.size();
    if (!options.outDir.empty()) {
        if (n < 1) {
            error = command + "--out-dir needs at least one IN";
            return false;
        }
        for (const std::string &in : arguments) {
            if (IsStdio(in)) {
                error = command + "--out-dir cannot name an output after stdin ('-')";
                return false;
            }
        }
        return true;
    }
    if (n != 2) {
        error = command + (n < 2 ? "needs IN and OUT (or IN... --out-dir DIR)"
                                 : "takes one IN and one OUT (several inputs need --out-dir DIR)");
        return false;
    }
    return true;
}

Status PlanJobs(const std::vector<std::string> &arguments, const FilterOptions &options, std::vector<Job> &jobs) {
    jobs.clear();
    if (options.outDir.empty()) {
        Job job;
        job.in = arguments[0];
        job.out = arguments[1];
        struct stat st;
        if (!IsStdio(job.out) && stat(job.out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return Status::Error("'" + job.out + "' is a folder; give --out-dir");
        }
        if (!options.format.empty()) {
            job.outType = imageio::FileTypeFromFormatName(options.format);
            WarnOfOtherExtension(job, options.format);
        } else if (IsStdio(job.out)) {
            return Status::Usage("writing to the standard output ('-') needs --format (" + FormatNames() + ")");
        } else {
            job.outType = imageio::FileTypeFromName(job.out);
        }
        if (job.outType == imageio::FileType::Unknown) {
            if (NamesGif(job.out)) return Status::Usage(GifRefused(job.out));
            return Status::Usage("cannot tell the format of '" + job.out + "' (use " + FormatNames(".") +
                                 ", or --format)");
        }
        if (IsStdio(job.out) && isatty(STDOUT_FILENO)) {
            return Status::Usage("will not write an image to a terminal; redirect the standard output or name OUT");
        }
        jobs.push_back(job);
    } else {
        std::map<std::string, std::string> taken;
        for (const std::string &in : arguments) {
            Job job;
            job.in = in;
            if (BaseName(in).empty()) return Status::Usage("'" + in + "' names no file");
            job.out = options.outDir + "/" + OutputFileName(in, options.format);
            // An output whose format its name does not tell fails alone, after
            // its input was tried (a GIF is reported as the file it is).
            job.outType = options.format.empty() ? imageio::FileTypeFromName(job.out)
                                                 : imageio::FileTypeFromFormatName(options.format);
            if (job.outType == imageio::FileType::Unknown) {
                job.failure = NamesGif(job.out) ? GifRefused(job.out) + " (or --format png)"
                                                : "cannot tell the format of '" + job.out + "' from its name (use " +
                                                      FormatNames(".") + ", or --format)";
            }
            auto seen = taken.emplace(job.out, in);
            if (!seen.second) {
                return Status::Usage("'" + seen.first->second + "' and '" + in + "' would both be written to '" +
                                     job.out + "'");
            }
            jobs.push_back(job);
        }
        // A missing folder is made when the first image is written.
        struct stat st;
        if (stat(options.outDir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            return Status::Error("--out-dir '" + options.outDir + "' is not a folder");
        }
    }
    if (options.noClobber) {
        // An existing output is skipped, which is what was asked for.
        for (Job &job : jobs) {
            if (!IsStdio(job.out) && Exists(job.out)) {
                job.skipped = "'" + job.out + "' exists; not replaced (--no-clobber)";
            }
        }
    }
    WarnOfUnusedEncoderSettings(jobs, options);
    // An input is replaced only when asked for, and then only once it was
    // read whole: its output is renamed over it at the end.
    const Job *replacing = nullptr;
    std::string input;
    if (!options.inPlace && FindReplacedInput(jobs, replacing, input)) {
        const std::string what = replacing->out == input ? "the input" : "the input '" + input + "'";
        return Status::Error("'" + replacing->out + "' would replace " + what +
                             "; nothing written (--in-place allows it)");
    }
    return Status();
}

std::unique_ptr<imageio::RowReader> OpenInput(const std::string &path, const FilterOptions &options,
                                              std::string &error) {
    imageio::ReaderOptions readerOptions;
    // A 16-bit image is read reduced, with a warning unless --depth 8.
    readerOptions.depth8 = options.depth == 8;
    readerOptions.reduceWithWarning = true;
    // A photograph stored turned or mirrored is filtered as a viewer shows
    // it, unless asked to keep it as stored.
    auto upright = [&](std::unique_ptr<imageio::RowReader> reader, const std::string &name) {
        if (!reader || options.noAutoOrient) return reader;
        return imageio::TurnUpright(std::move(reader), name, options.maxMemory);
    };
    readerOptions.maxMemory = options.maxMemory;
    readerOptions.page = options.page;
    if (!IsStdio(path)) {
        std::unique_ptr<imageio::RowReader> reader =
            upright(imageio::OpenImageReader(path, readerOptions, error), path);
        // A regular file is decoded on a thread of its own, ahead of the
        // filter; a pipe or device is read as the rows are wanted.
        struct stat st;
        if (reader && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            return imageio::ReadAhead(std::move(reader), path);
        }
        return reader;
    }
    // The reader owns the stream it is given; stdin stays open for others.
    int fd = dup(STDIN_FILENO);
    std::FILE *in = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!in) {
        if (fd >= 0) close(fd);
        error = std::string("cannot read the standard input: ") + std::strerror(errno);
        return nullptr;
    }
    return upright(imageio::OpenImageReader(in, "standard input", imageio::FileType::Unknown, readerOptions, error),
                   "standard input");
}

Status CheckImage(const Job &job, const imageio::ImageShape &shape, const FilterOptions &options) {
    if (shape.width > uint32_t(WINDQ7_MAX_SIDE) || shape.height > uint32_t(WINDQ7_MAX_SIDE)) {
        return Status::Error(InputName(job.in) + " is " + std::to_string(shape.width) + "x" +
                             std::to_string(shape.height) + " pixels; images wider or taller than " +
                             std::to_string(WINDQ7_MAX_SIDE) + " are not supported");
    }
    std::string error;
    if (imageio::FileTypeHolds(job.outType, shape.channels, error)) return Status();
    std::string ignored;
    if (options.writer.flatten && (shape.channels == 2 || shape.channels == 4) &&
        imageio::FileTypeHolds(job.outType, shape.channels - 1, ignored)) {
        return Status();
    }
    return Status::Error("cannot write " + OutputName(job.out) + ": " + error);
}

ImageOutput::~ImageOutput() {
    writer_.reset();
    // The file goes before its name leaves the handler, so that no moment
    // is left in which a second signal would leave it behind.
    file_.discard();
    SetCancelTempPath(nullptr);
}

bool ImageOutput::open(const Job &job, const imageio::ImageShape &shape, const imageio::ImageMetadata &metadata,
                       const FilterOptions &options, std::string &error) {
    target_ = job.out;
    noClobber_ = options.noClobber;
    imageio::WriterOptions writerOptions = options.writer;
    // A writer that holds the whole picture stays under the same limit as
    // the readers.
    writerOptions.maxMemory = options.maxMemory;
    if (IsStdio(job.out)) {
        if (!file_.openStandardOutput(OutputName(job.out), error)) return false;
        writer_ = imageio::OpenImageWriter(file_.stream(), "standard output", job.outType, shape, metadata,
                                           writerOptions, error);
        return writer_ != nullptr;
    }
    if (!file_.open(job.out, error)) return false;
    // The second signal removes this file from inside the signal handler.
    SetCancelTempPath(file_.tempPath().c_str());
    writer_ = imageio::OpenImageWriter(file_.stream(), job.out, job.outType, shape, metadata, writerOptions, error);
    // The temporary file is encoded on a thread of its own, behind the filter.
    if (writer_) writer_ = imageio::WriteBehind(std::move(writer_), job.out);
    return writer_ != nullptr;
}

bool ImageOutput::commit(std::string &error) {
    // With --no-clobber a file that appeared meanwhile is kept.
    bool ok = file_.commit(error, !noClobber_);
    if (!ok && file_.appeared()) error += " (--no-clobber)";
    SetCancelTempPath(nullptr);
    return ok;
}

}  // namespace cmdline
