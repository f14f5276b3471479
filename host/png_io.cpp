/* The PNG adapter: row reader and writer over the plain-C libpng glue. */
#include <cstring>

#include "image_adapters.h"
#include "png_glue.h"

namespace hostimage {

namespace {

class PngReader : public RowReader {
public:
    PngReader(std::FILE *fp, const std::string &name) : fp_(fp), name_(name) { std::memset(&state_, 0, sizeof state_); }
    ~PngReader() override { close(); }

    bool open(const FilePrefix &prefix, std::string &error) {
        int rc = PngReadOpen(&state_, fp_, int(prefix.length));
        if (rc != PNGGLUE_OK) {
            error = Quoted(name_) + (rc == PNGGLUE_UNSUPPORTED ? ": " : ": bad PNG data: ") + state_.message;
            return false;
        }
        shape_.width = state_.width;
        shape_.height = state_.height;
        shape_.channels = state_.channels;
        return true;
    }

    bool readRow(uint8_t *row) override {
        if (!fp_) {
            error_ = Quoted(name_) + ": the file is closed";
            return false;
        }
        if (PngReadRow(&state_, row) != PNGGLUE_OK) {
            error_ = Quoted(name_) + ": bad PNG data at row " + std::to_string(rowsRead_) + ": " + state_.message;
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
        if (rowsRead_ == shape_.height && PngReadEnd(&state_) != PNGGLUE_OK) {
            error_ = Quoted(name_) + ": bad PNG data after the image: " + state_.message;
            ok = false;
        }
        close();
        return ok;
    }

private:
    void close() {
        PngReadDestroy(&state_);
        if (fp_) {
            std::fclose(fp_);
            fp_ = nullptr;
        }
    }

    std::FILE *fp_;
    std::string name_;
    PngReadState state_;
};

class PngWriter : public RowWriter {
public:
    PngWriter(std::FILE *fp, const std::string &name, const ImageShape &shape) : fp_(fp), name_(name) {
        shape_ = shape;
        std::memset(&state_, 0, sizeof state_);
    }
    ~PngWriter() override { PngWriteDestroy(&state_); }

    bool open(std::string &error) {
        if (PngWriteOpen(&state_, fp_, shape_.width, shape_.height, shape_.channels) != PNGGLUE_OK) {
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
        if (PngWriteRow(&state_, row) != PNGGLUE_OK) {
            error_ = "cannot write " + Quoted(name_) + ": " + state_.message;
            return false;
        }
        ++rowsWritten_;
        return true;
    }

    bool finish() override {
        if (rowsWritten_ != shape_.height) {
            error_ = "cannot write " + Quoted(name_) + ": only " + std::to_string(rowsWritten_) + " of " +
                     std::to_string(shape_.height) + " rows were given";
            return false;
        }
        if (PngWriteEnd(&state_) != PNGGLUE_OK) {
            error_ = "cannot write " + Quoted(name_) + ": " + state_.message;
            return false;
        }
        return true;
    }

private:
    std::FILE *fp_;
    std::string name_;
    PngWriteState state_;
};

}  // namespace

std::unique_ptr<RowReader> OpenPngReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                         std::string &error) {
    std::unique_ptr<PngReader> reader(new PngReader(fp, name));
    if (!reader->open(prefix, error)) {
        return nullptr;
    }
    return reader;
}

std::unique_ptr<RowWriter> OpenPngWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                         std::string &error) {
    std::unique_ptr<PngWriter> writer(new PngWriter(fp, name, shape));
    if (!writer->open(error)) {
        return nullptr;
    }
    return writer;
}

}  // namespace hostimage
