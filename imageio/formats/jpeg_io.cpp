/* The JPEG adapter: row reader and writer over the plain-C libjpeg glue. */
#include <cstring>

#include "image_adapters.h"
#include "inks.h"
#include "jpeg_glue.h"

namespace imageio {

// The glue header is plain C and carries its own copy of the scan limit. Changing one constant
// alone stops the build here.
static_assert(kMaxJpegScans == JPEGGLUE_MAX_SCANS, "the scan limit is told once to the programs");

namespace {

// Turns the glue's return codes into fail() messages. open() reads the header into shape_ and
// metadata_, getRow() then pulls one row at a time, and complete() reads the tail and closes the
// file. All of them share state_, so nothing may use it after close().
class JpegReader : public RowReader {
public:
    JpegReader(std::FILE *fp, const std::string &name) : RowReader(name), fp_(fp) {
        // The destructor passes state_ to JpegReadDestroy even if open() never ran, so its
        // pointers must start out null.
        std::memset(&state_, 0, sizeof state_);
    }
    ~JpegReader() override { close(); }

    bool open(const FilePrefix &prefix, const ReaderOptions &options) {
        int rc = JpegReadOpen(&state_, fp_, prefix.bytes, prefix.length, options.maxSide, options.maxMemory);
        // The glue has already filled in width, height and needBytes, from which checkClaim
        // reports the limit that was passed. The general message is reached only if checkClaim
        // accepts what the glue refused.
        if (rc == JPEGGLUE_TOO_LARGE) {
            return checkClaim(state_.width, state_.height, state_.needBytes, options,
                              "a progressive " + std::to_string(state_.width) + "x" + std::to_string(state_.height) +
                                  " JPEG is decoded whole") &&
                   fail("the image is too large to read");
        }
        if (rc != JPEGGLUE_OK) {
            // An unsupported file is a valid JPEG, so its message goes out without the "bad JPEG
            // data" prefix.
            return fail(std::string(rc == JPEGGLUE_UNSUPPORTED ? "" : "bad JPEG data: ") + state_.message);
        }
        shape_.width = state_.width;
        shape_.height = state_.height;
        shape_.channels = state_.channels;
        CopyBlock(metadata_.icc, state_.icc, state_.iccLength);
        // A CMYK file's profile describes its inks: it turns them to sRGB,
        // and does not go with the RGB rows handed out.
        if (state_.cmyk) {
            // The converter must get the profile before the next line empties it.
            inks_.open(metadata_.icc, state_.inverted != 0);
            metadata_.icc.clear();
            inkRow_.assign(size_t(state_.width) * 4, 0);
        }
        CopyBlock(metadata_.exif, state_.exif, state_.exifLength);
        warnIfExifDamaged();
        CopyBlock(metadata_.xmp, state_.xmp, state_.xmpLength);
        metadata_.jpegSubsampling.across = state_.samplingAcross;
        metadata_.jpegSubsampling.down = state_.samplingDown;
        return true;
    }

private:
    // CMYK rows take a detour through inkRow_, because the glue writes four bytes a pixel and
    // `row` has room for three: at 100 pixels, 400 bytes against 300.
    bool getRow(uint8_t *row) override {
        if (state_.cmyk) {
            if (JpegReadRow(&state_, inkRow_.data()) != JPEGGLUE_OK) {
                return fail("bad JPEG data at row " + std::to_string(rowsRead()) + ": " + state_.message);
            }
            inks_.toRgb(inkRow_.data(), row, shape_.width);
            return true;
        }
        if (JpegReadRow(&state_, row) != JPEGGLUE_OK) {
            return fail("bad JPEG data at row " + std::to_string(rowsRead()) + ": " + state_.message);
        }
        return true;
    }

    // A missing end marker only warns, since every row was read. The message and endMissing are
    // used before close() destroys the state.
    bool complete() override {
        bool ok = true;
        if (JpegReadEnd(&state_) != JPEGGLUE_OK) {
            ok = fail(std::string("bad JPEG data after the image: ") + state_.message);
        }
        if (ok && state_.endMissing) warn("the file ends without its end marker (EOI); read as it is");
        close();
        return ok;
    }

    // Runs from complete() and again from the destructor. Clearing fp_ prevents a second fclose,
    // and JpegReadDestroy has to accept a state it has already destroyed.
    void close() {
        JpegReadDestroy(&state_);
        if (fp_) {
            std::fclose(fp_);
            fp_ = nullptr;
        }
    }

    // Owned by the reader, which closes it.
    std::FILE *fp_;
    JpegReadState state_;
    InkConverter inks_;  // a CMYK file's inks to RGB
    // Four bytes a pixel for one row; stays empty unless the file is CMYK.
    std::vector<uint8_t> inkRow_;
};

// Passes rows straight to the glue: open() writes the header and metadata, putRow() one row,
// complete() the end of the image. Unlike the reader, it never closes fp_.
class JpegWriter : public RowWriter {
public:
    JpegWriter(std::FILE *fp, const std::string &name, const ImageShape &shape) : RowWriter(name, shape), fp_(fp) {
        std::memset(&state_, 0, sizeof state_);
    }
    // Frees the glue's state without calling JpegWriteEnd, so an image is finished only through
    // complete().
    ~JpegWriter() override { JpegWriteDestroy(&state_); }

    bool open(const ImageMetadata &metadata, const WriterOptions &options) {
        // Two channels are grey with alpha and four are RGB with alpha; both are refused before
        // anything is written.
        if (shape_.channels == 2 || shape_.channels == 4) {
            return fail("JPEG has no alpha channel and this image has one");
        }
        // The subsampling asked for, else the input's, else libjpeg's.
        ChromaSubsampling sampling =
            options.jpegSubsampling.chosen() ? options.jpegSubsampling : metadata.jpegSubsampling;
        if (!sampling.chosen()) sampling = ChromaSubsampling();
        // EXIF and XMP each fit one marker segment; a larger block is left
        // out, said in a warning, rather than refuse the whole image.
        size_t exifLength = metadata.exif.size(), xmpLength = metadata.xmp.size();
        // A block of exactly 65527 bytes is kept and one of 65528 is dropped. Zeroing the length
        // is enough, as the call below then passes a null pointer.
        if (exifLength > JPEGGLUE_MAX_EXIF) {
            warn("the EXIF block (" + std::to_string(exifLength) + " bytes) is left out: a JPEG file holds at most " +
                 std::to_string(JPEGGLUE_MAX_EXIF) + " bytes");
            exifLength = 0;
        }
        if (xmpLength > JPEGGLUE_MAX_XMP) {
            warn("the XMP packet (" + std::to_string(xmpLength) + " bytes) is left out: a JPEG file holds at most " +
                 std::to_string(JPEGGLUE_MAX_XMP) + " bytes");
            xmpLength = 0;
        }
        if (JpegWriteOpen(&state_, fp_, shape_.width, shape_.height, shape_.channels, options.jpegQuality,
                          sampling.across, sampling.down, metadata.icc.empty() ? nullptr : metadata.icc.data(),
                          metadata.icc.size(), exifLength ? metadata.exif.data() : nullptr, exifLength,
                          xmpLength ? metadata.xmp.data() : nullptr, xmpLength) != JPEGGLUE_OK) {
            return fail(state_.message);
        }
        return true;
    }

private:
    bool putRow(const uint8_t *row) override {
        if (JpegWriteRow(&state_, row) != JPEGGLUE_OK) {
            return fail(state_.message);
        }
        return true;
    }

    // JpegWriteEnd also flushes the stream, so a write error held back by buffering, such as a
    // full disk, can first show up here.
    bool complete() override {
        if (JpegWriteEnd(&state_) != JPEGGLUE_OK) {
            return fail(state_.message);
        }
        return true;
    }

    std::FILE *fp_;
    JpegWriteState state_;
};

}  // namespace

// The reader takes over `fp` at once: on failure its destructor closes the file, so the caller
// must not close it again. The error text is copied out before that happens.
std::unique_ptr<RowReader> OpenJpegReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                          const ReaderOptions &options, std::string &error) {
    std::unique_ptr<JpegReader> reader(new JpegReader(fp, name));
    if (reader->open(prefix, options)) return reader;
    error = reader->error();
    return nullptr;
}

// On failure `fp` is still open and remains the caller's to close, unlike in OpenJpegReader.
std::unique_ptr<RowWriter> OpenJpegWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                          const ImageMetadata &metadata, const WriterOptions &options,
                                          std::string &error) {
    std::unique_ptr<JpegWriter> writer(new JpegWriter(fp, name, shape));
    if (writer->open(metadata, options)) return writer;
    error = writer->error();
    return nullptr;
}

}  // namespace imageio
