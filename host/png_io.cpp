/* The PNG adapter: row reader and writer over the plain-C libpng glue, with
   the metadata blocks and 16-bit input reduced to 8 bits. */
#include <cstring>

#include "image_adapters.h"
#include "png_glue.h"

namespace hostimage {

namespace {

// Adapts the C functions of the PNG glue to the RowReader and RowWriter interfaces. A reader or
// writer is opened by its factory, moves one row per call while counting them, and is ended by
// finish, with messages kept in error_. The state struct carries libpng's side between calls. ICC,
// Exif and XMP blocks are copied out of the glue when reading and only lent to it when writing; a
// block that is absent leaves its vector unchanged.
void TakeBlock(std::vector<uint8_t> &to, const uint8_t *data, size_t length) {
    if (data && length > 0) {
        to.assign(data, data + length);
    }
}

// Owns the FILE it is given and closes it in finish or in the destructor, whichever comes first.
class PngReader : public RowReader {
public:
    PngReader(std::FILE *fp, const std::string &name) : fp_(fp), name_(name) {
        std::memset(&state_, 0, sizeof state_);
    }
    ~PngReader() override { close(); }

    bool open(size_t prefixLength, const ReaderOptions &options, std::string &error) {
        PngMetaBlocks blocks;
        int rc = PngReadOpen(&state_, fp_, int(prefixLength), options.depth8 ? 1 : 0, &blocks);
        // The blocks are copied and then freed before rc is looked at, so a failed opening
        // releases them as well.
        TakeBlock(metadata_.icc, blocks.icc, blocks.iccLength);
        TakeBlock(metadata_.exif, blocks.exif, blocks.exifLength);
        TakeBlock(metadata_.xmp, blocks.xmp, blocks.xmpLength);
        PngMetaBlocksFree(&blocks);
        if (rc != PNGGLUE_OK) {
            // An unsupported image may be perfectly valid PNG, so only other failures are reported
            // as bad data.
            error = Quoted(name_) + (rc == PNGGLUE_UNSUPPORTED ? ": " : ": bad PNG data: ") + state_.message;
            return false;
        }
        shape_.width = state_.width;
        shape_.height = state_.height;
        shape_.channels = state_.channels;
        return true;
    }

    bool readRow(uint8_t *row) override {
        // fp_ is null once finish has run, so a late call is refused here instead of reaching the
        // destroyed state. With a height of 3, rows 0 to 2 are read and a fourth call fails.
        if (!fp_ || rowsRead_ >= shape_.height) {
            error_ = Quoted(name_) + ": no rows left";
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
        // What follows the image is read only when every row was taken. A caller that stops early
        // gets no error for the rest, and the file is closed either way.
        if (rowsRead_ == shape_.height && PngReadEnd(&state_) != PNGGLUE_OK) {
            error_ = Quoted(name_) + ": bad PNG data after the image: " + state_.message;
            ok = false;
        }
        close();
        return ok;
    }

private:
    void close() {
        // The libpng state goes before the file it reads from. Clearing fp_ keeps the destructor
        // from closing the file again after finish.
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

// Unlike the reader, it never closes the FILE: the destructor releases only the libpng state, and
// the file stays with the caller.
class PngWriter : public RowWriter {
public:
    PngWriter(std::FILE *fp, const std::string &name, const ImageShape &shape) : fp_(fp), name_(name) {
        shape_ = shape;
        std::memset(&state_, 0, sizeof state_);
    }
    ~PngWriter() override { PngWriteDestroy(&state_); }

    bool open(const ImageMetadata &metadata, std::string &error) {
        // libpng copies what it keeps; the blocks are only lent.
        PngMetaBlocks blocks;
        std::memset(&blocks, 0, sizeof blocks);
        // An empty vector is lent as null with length 0. The cast is there because PngMetaBlocks
        // has non-const pointers; the vectors keep their memory, so PngMetaBlocksFree must not be
        // called on these blocks.
        auto lend = [](const std::vector<uint8_t> &block) {
            return block.empty() ? nullptr : const_cast<uint8_t *>(block.data());
        };
        blocks.icc = lend(metadata.icc);
        blocks.iccLength = metadata.icc.size();
        blocks.exif = lend(metadata.exif);
        blocks.exifLength = metadata.exif.size();
        blocks.xmp = lend(metadata.xmp);
        blocks.xmpLength = metadata.xmp.size();
        if (PngWriteOpen(&state_, fp_, shape_.width, shape_.height, shape_.channels, &blocks) != PNGGLUE_OK) {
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
        // Every row is required here, whereas the reader may stop early: with 99 of 100 rows
        // written, the image is reported as incomplete and PngWriteEnd is not called.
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

// The reader takes over fp at once. When opening fails, its destructor closes the file, so the
// caller must not close it in either case.
std::unique_ptr<RowReader> OpenPngReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                         const ReaderOptions &options, std::string &error) {
    std::unique_ptr<PngReader> reader(new PngReader(fp, name));
    if (!reader->open(prefix.length, options, error)) {
        return nullptr;
    }
    return reader;
}

// A failed opening destroys the writer but leaves fp open for the caller to deal with.
std::unique_ptr<RowWriter> OpenPngWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                             const ImageMetadata &metadata, std::string &error) {
    std::unique_ptr<PngWriter> writer(new PngWriter(fp, name, shape));
    if (!writer->open(metadata, error)) {
        return nullptr;
    }
    return writer;
}

}  // namespace hostimage
