/*
 * windfx: the Wind effect over image files with the whole-image engine, on
 * all cores, the same bytes as mvhost apply runs the plug-in row by row
 * from generator state 1 (or the state given).
 *
 * The options, files, messages, exit codes, progress bar and cancel signals
 * are the command layer's, the same as mvhost apply's; what windfx adds is
 * the engine's pipelined entry, which reads, filters and writes bands of
 * rows at once, and its --threads, --state and --kernel.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cmdline/cancel.h"
#include "cmdline/limits.h"
#include "cmdline/messages.h"
#include "cmdline/options.h"
#include "cmdline/progress.h"
#include "cmdline/run.h"
#include "engine/pipeline.h"

namespace {

using cmdline::Status;

enum WindfxOption { kOptionThreads = cmdline::kFirstProgramOption, kOptionState, kOptionKernel };

/* --kernel's names. */
const struct {
    const char *name;
    engine::KernelKind kernels;
} kKernels[] = {{"fast", engine::kFastKernels}, {"reference", engine::kReferenceKernels}};

const cmdline::OptionTable kEngineOptions = {
    {kOptionThreads, "threads", "N", "worker threads, or 'all' for one per processor (default all)", 'j', {"all"}},
    {kOptionState, "state", "S",
     "the random generator's state before each image's first row,\ndecimal or 0x hex (default 1, the state of a freshly "
     "loaded\nplug-in); with --continue-sequence, before the first image's"},
    {kOptionKernel, "kernel", "K", "fast (default), or reference: the plain kernels, for timings", 0,
     {kKernels[0].name, kKernels[1].name}},
};

struct Options : cmdline::FilterOptions {
    std::vector<std::string> arguments;
    int threads = 0;
    uint32_t state = 1;
    engine::KernelKind kernels = engine::kFastKernels;
};

std::string Help() {
    return std::string(
               "Usage: windfx IN OUT --method M --direction D [OPTIONS]\n"
               "       windfx IN... --out-dir DIR --method M --direction D [OPTIONS]\n"
               "Filters the image IN into OUT with the whole-image engine, or each IN into\n"
               "DIR under its own file name: the same bytes as the plug-in applied row by\n"
               "row (mvhost apply), read, filtered and written at once on all processors.\n"
               "\n"
               "The filter:\n") +
           cmdline::OptionHelp(cmdline::kChoiceOptions) + "\nFiltering:\n" +
           cmdline::OptionHelp(cmdline::kAreaOptions) + cmdline::OptionHelp(kEngineOptions) + "\n" +
           cmdline::FileOptionsHelp() + cmdline::OptionHelp(cmdline::kProgramOptions) + "\n" + cmdline::FilesHelp();
}

/* A whole number, decimal or 0x hex, no sign, at most `limit`. */
bool ParseNumber(const std::string &text, uint64_t limit, uint64_t &value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    errno = 0;
    char *end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v > limit) return false;
    value = v;
    return true;
}

bool TakeOption(const cmdline::GivenOption &given, Options &options, std::string &error) {
    const std::string &value = given.value;
    uint64_t n = 0;
    switch (given.entry->id) {
    case kOptionThreads:
        if (value == "all") {
            options.threads = 0;
        } else if (ParseNumber(value, engine::kMaxThreads, n) && n >= 1) {
            options.threads = int(n);
        } else {
            error = "--threads takes a number from 1 to " + std::to_string(engine::kMaxThreads) + " or 'all', not '" +
                    value + "'";
            return false;
        }
        return true;
    case kOptionState:
        if (!ParseNumber(value, 0xFFFFFFFFu, n)) {
            error = "--state takes a 32-bit unsigned number, not '" + value + "'";
            return false;
        }
        options.state = uint32_t(n);
        return true;
    case kOptionKernel:
        for (const auto &k : kKernels) {
            if (value == k.name) {
                options.kernels = k.kernels;
                return true;
            }
        }
        error = "unknown kernel '" + value + "' (use " + kKernels[0].name + " or " + kKernels[1].name + ")";
        return false;
    default: return cmdline::TakeSharedOption(given, options, error);
    }
}

bool ParseCommandLine(int argc, const char *const *argv, Options &options, std::string &error) {
    cmdline::SplitLine line;
    if (!cmdline::SplitCommandLine(argc, argv,
                                   {&cmdline::kProgramOptions, &cmdline::kChoiceOptions, &cmdline::kAreaOptions,
                                    &kEngineOptions, &cmdline::kFileOptions},
                                   line, error)) {
        return false;
    }
    for (const cmdline::GivenOption &given : line.options) {
        if (!TakeOption(given, options, error)) return false;
    }
    if (options.help || options.version) return true;
    options.arguments = line.arguments;
    if (!cmdline::CheckFileArguments(options.arguments, options, "", error)) return false;
    // There is no dialog and no remembered choice: the pass must be named.
    if (options.method.empty()) {
        error = "needs --method wind|blast|stagger";
        return false;
    }
    if (options.direction.empty()) {
        error = "needs --direction left|right";
        return false;
    }
    return true;
}

/* The image's rows between the reader, the engine and the writer. */
class FileRows : public engine::RowStream {
public:
    FileRows(imageio::RowReader &in, imageio::RowWriter &out) : in_(in), out_(out) {}

    bool readRow(uint8_t *row) override { return in_.readRow(row); }
    bool writeRow(const uint8_t *row) override {
        // The writer's thread waits on a pipe too: the first signal wakes it.
        cmdline::WakeOnCancel();
        return out_.writeRow(row);
    }
    bool cancelled() override { return cmdline::CancelRequested(); }
    void progress(int32_t done, int32_t total) override { cmdline::ReportProgress(done, total); }

private:
    imageio::RowReader &in_;
    imageio::RowWriter &out_;
};

/* The engine over the images: each image from --state, or with
   --continue-sequence the state running on from one image to the next,
   an image that failed giving back what it drew. */
class EngineFilter : public cmdline::ImageFilter {
public:
    explicit EngineFilter(const Options &options) : options_(options), state_(options.state) {}

    Status startImage() override {
        if (!options_.continueSequence) state_ = options_.state;
        imageStart_ = state_;
        return Status();
    }

    void imageFailed() override { state_ = imageStart_; }

    Status filter(imageio::RowReader &in, imageio::RowWriter &out, const cmdline::FilterArea &area) override {
        const imageio::ImageShape &shape = in.shape();
        const engine::StreamShape streamShape{int32_t(shape.width), int32_t(shape.height), shape.channels};
        const engine::StreamArea streamArea{area.top, area.left, area.bottom, area.right};
        const engine::WindJob job{int16_t(cmdline::MethodNumber(options_.method)),
                                  int16_t(cmdline::DirectionNumber(options_.direction)), options_.kernels,
                                  options_.threads};
        FileRows rows(in, out);
        const engine::PipelineResult result = engine::FilterPipelined(streamShape, streamArea, job, state_, rows);
        switch (result) {
        case engine::PipelineResult::kDone: break;
        case engine::PipelineResult::kReadFailed: return Status::Error(in.error());
        case engine::PipelineResult::kWriteFailed: return Status::Error(out.error());
        case engine::PipelineResult::kCancelled: return Status::Cancelled();
        case engine::PipelineResult::kBadJob:
        case engine::PipelineResult::kNoMemory: return Status::Error(engine::PipelineResultText(result));
        }
        if (!in.finish()) return Status::Error(in.error());
        if (!out.finish()) return Status::Error(out.error());
        return Status();
    }

private:
    const Options &options_;
    uint32_t state_;
    uint32_t imageStart_ = 1; /* state_ as the current image began */
};

int Main(int argc, char **argv) {
    Options options;
    std::string error;
    if (!ParseCommandLine(argc, argv, options, error)) return cmdline::Report(Status::Usage(error));
    if (options.version) {
        std::printf("windfx %s\n", cmdline::ProgramVersion());
        return cmdline::kExitDone;
    }
    if (options.help) {
        std::fputs(Help().c_str(), stdout);
        return cmdline::kExitDone;
    }
    EngineFilter filter(options);
    return cmdline::RunFilterCommand(options.arguments, options, filter);
}

}  // namespace

int main(int argc, char **argv) {
    cmdline::SetProgramName("windfx");
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc &) {
        cmdline::Say("out of memory");
        return cmdline::kExitError;
    }
}
