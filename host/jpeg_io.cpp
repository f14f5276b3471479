/* The JPEG adapter: row reader and writer over the plain-C libjpeg glue. */
#include <cstring>

#include "image_adapters.h"
#include "jpeg_glue.h"

namespace hostimage {

namespace {

// Adapts the JPEG glue, which reports by return code and a message in its state, to the RowReader
// and RowWriter interfaces. Each factory builds an object, calls its open() and returns it only on
// success; after that come the rows and one finish(). The reader owns its file and closes it in
// finish() or its destructor, while the writer leaves its stream open. On opening, the reader
// copies the ICC, EXIF and XMP blocks out of the glue state into its metadata, and a null or empty
// block leaves the target as it was.
void CopyBlock(std::vector<uint8_t> &to, const uint8_t *data, size_t length) {
    if (data && length > 0) {
        to.assign(data, data + length);
    }
}

class JpegReader : public RowReader {
public:
    JpegReader(std::FILE *fp, const std::string &name) : fp_(fp), name_(name) {
        // The destructor hands this plain C struct to JpegReadDestroy even when open() failed, so
        // its contents must be defined from the start.
        std::memset(&state_, 0, sizeof state_);
    }
    ~JpegReader() override { close(); }

    // Must succeed before any row is read, since it sets the shape that readRow() counts against.
    // On failure the factory drops the reader, whose destructor closes the file.
    bool open(const FilePrefix &prefix, std::string &error) {
        int rc = JpegReadOpen(&state_, fp_, prefix.bytes, prefix.length);
        if (rc != JPEGGLUE_OK) {
            // An unsupported file is not called damaged: its message follows the name directly,
            // while other failures get "bad JPEG data" in front.
            error = Quoted(name_) + (rc == JPEGGLUE_UNSUPPORTED ? ": " : ": bad JPEG data: ") + state_.message;
            return false;
        }
        shape_.width = state_.width;
        shape_.height = state_.height;
        shape_.channels = state_.channels;
        CopyBlock(metadata_.icc, state_.icc, state_.iccLength);
        CopyBlock(metadata_.exif, state_.exif, state_.exifLength);
        CopyBlock(metadata_.xmp, state_.xmp, state_.xmpLength);
        return true;
    }

    bool readRow(uint8_t *row) override {
        // A null `fp_` means finish() has already closed the file, so the glue state must not be
        // used again.
        if (!fp_ || rowsRead_ >= shape_.height) {
            error_ = Quoted(name_) + ": no rows left";
            return false;
        }
        if (JpegReadRow(&state_, row) != JPEGGLUE_OK) {
            // Rows are numbered from zero: after ten good rows a failure is reported at row 10.
            error_ = Quoted(name_) + ": bad JPEG data at row " + std::to_string(rowsRead_) + ": " + state_.message;
            return false;
        }
        ++rowsRead_;
        return true;
    }

    bool finish() override {
        if (!fp_) {
            return true;
        }
        bool ok = true;
        if (JpegReadEnd(&state_) != JPEGGLUE_OK) {
            error_ = Quoted(name_) + ": bad JPEG data after the image: " + state_.message;
            ok = false;
        }
        // The file is closed whether or not the end was good. The message was copied to `error_`
        // first, because close() destroys the state that holds it.
        close();
        return ok;
    }

private:
    void close() {
        JpegReadDestroy(&state_);
        if (fp_) {
            std::fclose(fp_);
            // Clearing the pointer keeps the destructor from closing the file a second time after
            // finish().
            fp_ = nullptr;
        }
    }

    std::FILE *fp_;
    std::string name_;
    JpegReadState state_;
};

class JpegWriter : public RowWriter {
public:
    JpegWriter(std::FILE *fp, const std::string &name, const ImageShape &shape) : fp_(fp), name_(name) {
        shape_ = shape;
        std::memset(&state_, 0, sizeof state_);
    }
    // Releases the glue state only; `fp_` is not closed here or in finish().
    ~JpegWriter() override { JpegWriteDestroy(&state_); }

    bool open(const ImageMetadata &metadata, int quality, std::string &error) {
        // data() of an empty vector need not be null, so a missing block is passed explicitly as a
        // null pointer with length 0.
        auto data = [](const std::vector<uint8_t> &block) { return block.empty() ? nullptr : block.data(); };
        if (JpegWriteOpen(&state_, fp_, shape_.width, shape_.height, shape_.channels, quality, data(metadata.icc),
                          metadata.icc.size(), data(metadata.exif), metadata.exif.size(), data(metadata.xmp),
                          metadata.xmp.size()) != JPEGGLUE_OK) {
            error = "cannot write " + Quoted(name_) + ": " + state_.message;
            return false;
        }
        return true;
    }

    bool writeRow(const uint8_t *row) override {
        if (rowsWritten_ >= shape_.height) {
            error_ = "cannot write " + Quoted(name_) + ": more rows than the image has";
            return false;
        }
        if (JpegWriteRow(&state_, row) != JPEGGLUE_OK) {
            error_ = "cannot write " + Quoted(name_) + ": " + state_.message;
            return false;
        }
        ++rowsWritten_;
        return true;
    }

    bool finish() override {
        // An incomplete image is refused before the glue is asked to end it: 99 rows for a height
        // of 100 give "only 99 of 100 rows were given".
        if (rowsWritten_ != shape_.height) {
            error_ = "cannot write " + Quoted(name_) + ": only " + std::to_string(rowsWritten_) + " of " +
                     std::to_string(shape_.height) + " rows were given";
            return false;
        }
        if (JpegWriteEnd(&state_) != JPEGGLUE_OK) {
            error_ = "cannot write " + Quoted(name_) + ": " + state_.message;
            return false;
        }
        return true;
    }

private:
    std::FILE *fp_;
    std::string name_;
    JpegWriteState state_;
};

}  // namespace

std::unique_ptr<RowReader> OpenJpegReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                          std::string &error) {
    std::unique_ptr<JpegReader> reader(new JpegReader(fp, name));
    if (!reader->open(prefix, error)) {
        return nullptr;
    }
    return reader;
}

std::unique_ptr<RowWriter> OpenJpegWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                          const ImageMetadata &metadata, const WriterOptions &options,
                                          std::string &error) {
    // Grey+alpha (2) and RGBA (4) are refused before a writer exists, so JpegWriteOpen is not
    // reached and nothing is written to the stream.
    if (shape.channels == 2 || shape.channels == 4) {
        error = "cannot write " + Quoted(name) + ": JPEG has no alpha channel and this image has one";
        return nullptr;
    }
    std::unique_ptr<JpegWriter> writer(new JpegWriter(fp, name, shape));
    if (!writer->open(metadata, options.jpegQuality, error)) {
        return nullptr;
    }
    return writer;
}

}  // namespace hostimage
