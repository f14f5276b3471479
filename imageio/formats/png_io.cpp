/* The PNG adapter: row reader and writer over the plain-C libpng glue, with
   the metadata blocks and 16-bit input reduced to 8 bits. */
#include <cstring>

#include "image_adapters.h"
#include "png_glue.h"
#include "png_idat.h"

namespace imageio {

namespace {

// Reads a PNG through the glue's state_, which open(), getRow() and complete() share, so they must
// run in that order. open() takes the header and metadata, checks the claimed size and fills
// shape_; getRow() then decodes one row a call, and complete() checks the file's end. The reader
// owns fp_ and closes it in complete() or, failing that, in the destructor.
class PngReader : public RowReader {
public:
    PngReader(std::FILE *fp, const std::string &name) : RowReader(name), fp_(fp) {
        // The destructor hands state_ to PngReadDestroy even if open() never ran, so it needs
        // defined contents from the start.
        std::memset(&state_, 0, sizeof state_);
    }
    ~PngReader() override { close(); }

    bool open(size_t prefixLength, const ReaderOptions &options) {
        PngMetaBlocks blocks;
        int rc = PngReadOpen(&state_, fp_, int(prefixLength), options.depth8 || options.reduceWithWarning ? 1 : 0,
                             &blocks);
        // The blocks are copied and freed before rc is looked at, so a failed open releases them
        // too.
        CopyBlock(metadata_.icc, blocks.icc, blocks.iccLength);
        CopyBlock(metadata_.exif, blocks.exif, blocks.exifLength);
        warnIfExifDamaged();
        CopyBlock(metadata_.xmp, blocks.xmp, blocks.xmpLength);
        PngMetaBlocksFree(&blocks);
        if (rc != PNGGLUE_OK) {
            return fail(std::string(rc == PNGGLUE_UNSUPPORTED ? "" : "bad PNG data: ") + state_.message);
        }
        // An interlaced image is read whole before its first row: its claim
        // must fit what the rest of the file can hold (deflate makes at most
        // 1032 bytes of each byte it is given) and the memory limit.
        const bool whole = state_.passes > 1;
        // This check covers every image and names no memory need, since a picture that is not
        // interlaced is decoded row by row.
        if (!checkClaim(state_.width, state_.height, 0, options, std::string())) {
            return false;
        }
        uint64_t left = 0;
        // With 1000 bytes left, at most 1,032,000 stored bytes are believable. If BytesLeft
        // returns false, only the memory limit below applies.
        if (whole && BytesLeft(fp_, left) && state_.storedBytes > left * kDeflateMaxRatio) {
            return fail("bad PNG data: the header claims " + std::to_string(state_.width) + "x" +
                        std::to_string(state_.height) + " pixels, more than the file's remaining " +
                        std::to_string(left) + " bytes can hold");
        }
        // The cast keeps the product from wrapping at 32 bits: 40000 x 40000 RGBA takes 160000 *
        // 40000 = 6.4 billion bytes.
        if (whole && !checkClaim(state_.width, state_.height, uint64_t(state_.rowBytes) * state_.height, options,
                                 "an interlaced " + std::to_string(state_.width) + "x" + std::to_string(state_.height) +
                                     " PNG is decoded whole")) {
            return false;
        }
        // Either option has the glue reduce the samples, but a caller who asked for depth8 expects
        // it and gets no warning.
        if (state_.reduced16 && !options.depth8) warnReduced("16-bit samples");
        shape_.width = state_.width;
        shape_.height = state_.height;
        shape_.channels = state_.channels;
        return true;
    }

private:
    bool getRow(uint8_t *row) override {
        if (PngReadRow(&state_, row) != PNGGLUE_OK) {
            return fail("bad PNG data at row " + std::to_string(rowsRead()) + ": " + state_.message);
        }
        return true;
    }

    bool complete() override {
        bool ok = true;
        // The end is read only after the last row; a caller that stopped early gets no verdict on
        // the rest.
        const int rc = rowsRead() == shape_.height ? PngReadEnd(&state_) : PNGGLUE_OK;
        if (rc == PNGGLUE_NO_END) {
            warn("the file ends without its end chunk (IEND); read as it is");
        } else if (rc != PNGGLUE_OK) {
            ok = fail(std::string("bad PNG data after the image: ") + state_.message);
        }
        close();
        return ok;
    }

    void close() {
        // Runs a second time from the destructor after complete(); the null fp_ then prevents a
        // double fclose.
        PngReadDestroy(&state_);
        if (fp_) {
            std::fclose(fp_);
            fp_ = nullptr;
        }
    }

    std::FILE *fp_;
    PngReadState state_;
};

// Writes a PNG in two stages on one stream: open() has libpng write the chunks before the image
// data, then idat_ appends the compressed rows and the end chunk. Unlike the reader, this class
// does not close fp_.
class PngWriter : public RowWriter {
public:
    PngWriter(std::FILE *fp, const std::string &name, const ImageShape &shape) : RowWriter(name, shape), fp_(fp) {
        std::memset(&state_, 0, sizeof state_);
    }
    ~PngWriter() override { PngWriteDestroy(&state_); }

    bool open(const ImageMetadata &metadata, int level) {
        // Checked before PngWriteOpen, so a bad level fails with nothing written.
        if (level < 0 || level > 9)
            return fail("PNG compression level " + std::to_string(level) + " is not from 0 to 9");
        // libpng copies what it keeps; the blocks are only lent.
        PngMetaBlocks blocks;
        std::memset(&blocks, 0, sizeof blocks);
        // The glue's struct takes non-const pointers, hence the cast; an empty block is lent as
        // null with length 0.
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
            return fail(state_.message);
        }
        // A refused profile costs only a warning, and the image is still written.
        if (state_.iccLeftOut) {
            warn("the ICC profile (" + std::to_string(metadata.icc.size()) + " bytes) is left out: libpng finds it " +
                 "damaged or unfit for " + (shape_.channels <= 2 ? "a grey" : "a colour") + " image");
        }
        // libpng wrote the chunks before the image data; the rows are
        // compressed on every processor and written after them.
        idat_.reset(new PngIdatWriter(fp_, shape_.rowBytes(), shape_.height, shape_.channels, 0, level));
        return true;
    }

private:
    bool putRow(const uint8_t *row) override { return idat_->addRow(row) || failWriting(); }
    // finish() writes IEND itself, so state_ is only destroyed afterwards, never asked to end the
    // file.
    bool complete() override { return idat_->finish() || failWriting(); }

    std::FILE *fp_;
    PngWriteState state_;
    // Null until open() succeeds, so no row may be put before that.
    std::unique_ptr<PngIdatWriter> idat_;
};

}  // namespace

std::unique_ptr<RowReader> OpenPngReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                         const ReaderOptions &options, std::string &error) {
    std::unique_ptr<PngReader> reader(new PngReader(fp, name));
    if (reader->open(prefix.length, options)) return reader;
    // The text must be copied out before the reader is destroyed on return, which also closes fp.
    error = reader->error();
    return nullptr;
}

std::unique_ptr<RowWriter> OpenPngWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                         const ImageMetadata &metadata, const WriterOptions &options,
                                         std::string &error) {
    std::unique_ptr<PngWriter> writer(new PngWriter(fp, name, shape));
    if (writer->open(metadata, options.pngLevel)) return writer;
    // Here fp stays open after a failure, and closing it is left to the caller.
    error = writer->error();
    return nullptr;
}

}  // namespace imageio
