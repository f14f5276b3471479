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
    cmdline::SetProgramName("windfx");
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc &) {
        cmdline::Say("out of memory");
        return cmdline::kExitError;
    }
}
