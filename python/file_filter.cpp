/* One image file filtered into another. */
#include "file_filter.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/pipeline.h"
#include "imageio/orient.h"
#include "imageio/output_file.h"

namespace python {

namespace {

/* The image's rows between the reader, the engine and the writer. */
class FileRows : public engine::RowStream {
public:
    // Keeps references only, so the reader and the writer must outlive this object. A false from
    // either row call carries no reason with it; Run fetches the text from the reader or writer
    // afterwards.
    FileRows(imageio::RowReader &in, imageio::RowWriter &out) : in_(in), out_(out) {}
    bool readRow(uint8_t *row) override { return in_.readRow(row); }
    bool writeRow(const uint8_t *row) override { return out_.writeRow(row); }

private:
    imageio::RowReader &in_;
    imageio::RowWriter &out_;
};

// `taken` stays with the caller between calls, so the same list can be offered again as it grows:
// with two warnings after opening and three after the last row, the second call appends just the
// third.
void TakeWarnings(const std::vector<std::string> &warnings, size_t &taken, FileOutcome &outcome) {
    for (; taken < warnings.size(); ++taken) outcome.warnings.push_back(warnings[taken]);
}

/* Puts the finished file in place only if no file named `target` exists
   by then. */
bool CommitWithoutReplacing(imageio::ReplacingOutput &file, const std::string &target, std::string &error) {
    if (file.commit(error, false)) return true;
    // Other commit failures keep the text that commit gave.
    if (file.appeared()) error = "'" + target + "' exists now; not replaced (no-clobber)";
    return false;
}

bool Run(const FileJob &job, FileOutcome &outcome) {
    std::string &error = outcome.error;
    std::unique_ptr<imageio::RowReader> reader = imageio::OpenImageReader(job.in, job.reader, error);
    // The reader is moved into TurnUpright, so the shape, metadata and warnings used from here on
    // are those of the reader it returns.
    if (reader && job.autoOrient) reader = imageio::TurnUpright(std::move(reader), job.in, job.reader.maxMemory);
    if (!reader) return false;
    size_t readerWarnings = 0;
    TakeWarnings(reader->warnings(), readerWarnings, outcome);

    // The output's format, from its name, once the input is known to be an
    // image (so that an input of another kind is reported as what it is).
    const imageio::FileType type = imageio::FileTypeFromName(job.out);
    if (type == imageio::FileType::Unknown) {
        error = "cannot tell the format of '" + job.out + "' from its name (use " + imageio::FileFormatNames(".") +
                ", or --format)";
        return false;
    }
    const imageio::ImageShape shape = reader->shape();
    std::string ignored;
    // With flatten, two or four channels also pass if the format holds one fewer: 4 is tried as 3,
    // 2 as 1. That second test writes to `ignored`, so a refusal still reports the first test's
    // reason.
    if (!imageio::FileTypeHolds(type, shape.channels, error) &&
        !(job.writer.flatten && (shape.channels == 2 || shape.channels == 4) &&
          imageio::FileTypeHolds(type, shape.channels - 1, ignored))) {
        error = "cannot write '" + job.out + "': " + error;
        return false;
    }

    // Opened after the checks above, so a refused job never touches the output. Declared before
    // the writer, it is also destroyed after it, and the stream outlasts its user.
    imageio::ReplacingOutput file;
    if (!file.open(job.out, error)) return false;
    std::unique_ptr<imageio::RowWriter> writer =
        imageio::OpenImageWriter(file.stream(), job.out, type, shape, reader->metadata(), job.writer, error);
    if (!writer) return false;
    size_t writerWarnings = 0;
    TakeWarnings(writer->warnings(), writerWarnings, outcome);

    const engine::StreamShape streamShape{int32_t(shape.width), int32_t(shape.height), shape.channels};
    const engine::WindJob wind{int16_t(job.method), int16_t(job.direction), engine::kFastKernels, job.threads};
    uint32_t state = job.state;
    FileRows rows(*reader, *writer);
    const engine::PipelineResult result = engine::FilterPipelined(streamShape, wind, state, rows);
    switch (result) {
    case engine::PipelineResult::kDone: break;
    case engine::PipelineResult::kReadFailed: error = reader->error(); return false;
    case engine::PipelineResult::kWriteFailed: error = writer->error(); return false;
    default: error = engine::PipelineResultText(result); return false;
    }
    // Both ends must finish before the commit below, since a failure found after the last row
    // still has to keep the file from being put in place.
    if (!reader->finish()) {
        error = reader->error();
        return false;
    }
    TakeWarnings(reader->warnings(), readerWarnings, outcome);
    if (!writer->finish()) {
        error = writer->error();
        return false;
    }
    return job.noClobber ? CommitWithoutReplacing(file, job.out, error) : file.commit(error);
}

}  // namespace

FileOutcome FilterFile(const FileJob &job) {
    FileOutcome outcome;
    outcome.done = Run(job, outcome);
    // A flattened image can succeed with the text of the failed first format test still in
    // `error`.
    if (outcome.done) outcome.error.clear();
    return outcome;
}

}  // namespace python
