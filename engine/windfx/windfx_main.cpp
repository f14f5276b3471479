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
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "cmdline/cancel.h"
#include "cmdline/messages.h"
#include "cmdline/progress.h"
#include "cmdline/run.h"
#include "engine/pipeline.h"
#include "windfx_options.h"

namespace {

using cmdline::Status;
using windfx::Options;

/* The image's rows between the reader, the engine and the writer; the
   progress goes to the bar unless images are filtered side by side. */
class FileRows : public engine::RowStream {
public:
    FileRows(imageio::RowReader &in, imageio::RowWriter &out, bool showProgress)
        : in_(in), out_(out), showProgress_(showProgress) {}

    bool readRow(uint8_t *row) override { return in_.readRow(row); }
    bool writeRow(const uint8_t *row) override {
        // The writer's thread waits on a pipe too: the first signal wakes it.
        cmdline::WakeOnCancel();
        return out_.writeRow(row);
    }
    bool cancelled() override { return cmdline::CancelRequested(); }
    void progress(int32_t done, int32_t total) override {
        if (showProgress_) cmdline::ReportProgress(done, total);
    }

private:
    imageio::RowReader &in_;
    imageio::RowWriter &out_;
    bool showProgress_;
};

/* The generator state of the image being filtered on this thread (images
   may be filtered side by side), from run to run of --repeat. */
thread_local uint32_t tImageState = 1;

/* The engine over the images: each image from --state, or with
   --continue-sequence from the state the last image written ended on
   (an image that failed gives back what it drew).  Several images of a
   batch are filtered side by side, the processors shared among them. */
class EngineFilter : public cmdline::ImageFilter {
public:
    explicit EngineFilter(const Options &options)
        : options_(options), chain_(options.state), imageThreads_(options.threads) {}

    size_t imagesAtOnce(size_t images) override {
        const int processors = options_.threads > 0 ? options_.threads : engine::DefaultThreadCount();
        const size_t atOnce = std::min(images, size_t(processors));
        if (atOnce > 1) {
            sideBySide_ = true;
            imageThreads_ = std::max(1, processors / int(atOnce));
        }
        return atOnce;
    }

    Status startImage() override {
        tImageState = options_.continueSequence ? chain_ : options_.state;
        return Status();
    }

    void filtered() override { chain_ = tImageState; }

    Status filter(imageio::RowReader &in, imageio::RowWriter &out, const cmdline::FilterArea &area) override {
        const imageio::ImageShape &shape = in.shape();
        const engine::StreamShape streamShape{int32_t(shape.width), int32_t(shape.height), shape.channels};
        const engine::StreamArea streamArea{area.top, area.left, area.bottom, area.right};
        const engine::WindJob job{int16_t(cmdline::MethodNumber(options_.method)),
                                  int16_t(cmdline::DirectionNumber(options_.direction)), options_.kernels,
                                  imageThreads_};
        FileRows rows(in, out, !sideBySide_);
        const engine::PipelineResult result =
            engine::FilterPipelined(streamShape, streamArea, job, tImageState, rows);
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
    uint32_t chain_; /* with --continue-sequence: where the next image starts */
    int imageThreads_; /* the engine's threads for one image */
    bool sideBySide_ = false; /* several images at once, no progress bar */
};

int Main(int argc, char **argv) {
    Options options;
    std::string error;
    if (!windfx::ParseCommandLine(argc, argv, options, error)) return cmdline::Report(Status::Usage(error));
    if (options.version) {
        std::printf("windfx %s\n", cmdline::ProgramVersion());
        return cmdline::kExitDone;
    }
    if (options.help) {
        std::fputs(windfx::Help().c_str(), stdout);
        return cmdline::kExitDone;
    }
    EngineFilter filter(options);
    return cmdline::RunFilterCommand(options.arguments, options, filter);
}

}  // namespace

int main(int argc, char **argv) {
    // Set before Main runs, so that it is in place for any message, including the one in the
    // handler below.
    cmdline::SetProgramName("windfx");
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc &) {
        // Ordinary failures come back from Main as exit codes; running out of memory arrives as an
        // exception and becomes an error exit here.
        cmdline::Say("out of memory");
        return cmdline::kExitError;
    }
}
