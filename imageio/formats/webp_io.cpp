/*
 * The WebP adapter.  WebP has no row interface: the reader decodes the
 * whole picture at open and hands out its rows; the writer collects the
 * rows and encodes at finish(), losslessly unless told otherwise, keeping
 * even the colour under fully transparent pixels.  ICC, EXIF and XMP travel
 * in the file's RIFF chunks through the mux and demux interfaces.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "image_adapters.h"
#include "imageio/cancel.h"

namespace imageio {

namespace {

// Fits libwebp's whole-picture calls to the row-by-row contract of RowReader and RowWriter. On the
// read side open() does the work: it gathers the stream into one buffer, checks the header against
// the memory limit, decodes into pixels_ and takes the metadata, after which getRow() only copies.
// On the write side putRow() only appends to pixels_, and complete() runs encode(), store() and
// put() in turn, so nothing reaches the stream before the last row is in. Each factory hands out
// its object only once open() has succeeded, and otherwise passes on the object's error text. The
// reader closes its stream, while the writer just flushes it.
const char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

/* The largest width and height a WebP picture can have. */
const uint32_t kMaxWebpSide = 16383;

const char *StatusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OK: return "no error";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "corrupt image data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature this decoder does not support";
    case VP8_STATUS_SUSPENDED: return "decoding suspended";
    case VP8_STATUS_USER_ABORT: return "decoding stopped";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file is truncated";
    }
    return "unknown error";
}

// VP8_ENC_ERROR_LAST only marks the end of the enumeration, so it shares the final text with any
// value not listed here.
const char *EncodeErrorText(WebPEncodingError code) {
    switch (code) {
    case VP8_ENC_OK: return "no error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory for the encoded data";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "missing parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid settings";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "the picture is too large for WebP";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "partition 0 too large";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition too large";
    case VP8_ENC_ERROR_BAD_WRITE: return "write failed";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be too large";
    case VP8_ENC_ERROR_USER_ABORT: return "encoding stopped";
    case VP8_ENC_ERROR_LAST: break;
    }
    return "unknown error";
}

// Copies the first chunk of that name, since libwebp counts chunks from 1. The copy must come
// before the release because the iterator only points at the bytes. With no such chunk, the target
// stays as it was.
void TakeChunk(WebPDemuxer *demux, const char *fourcc, std::vector<uint8_t> &to) {
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) {
        to.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
}

class WebpReader : public RowReader {
public:
    // The reader holds the stream from here on, so when open() fails the destructor still closes
    // it.
    WebpReader(std::FILE *fp, const std::string &name) : RowReader(name), fp_(fp) {}
    ~WebpReader() override { close(); }

    bool open(const FilePrefix &prefix, const ReaderOptions &options) {
        std::vector<uint8_t> file(prefix.bytes, prefix.bytes + prefix.length);
        if (!ReadRest(fp_, file, options.maxMemory)) {
            if (errno == EFBIG) return failMemory(0, options, "a WebP file is read whole");
            return failReading();
        }
        WebPBitstreamFeatures features;
        VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
        if (status != VP8_STATUS_OK) {
            return fail(std::string("bad WebP data: ") + StatusText(status));
        }
        if (features.has_animation) {
            return fail("animated WebP images are not supported");
        }
        const int channels = features.has_alpha ? 4 : 3;
        if (features.width <= 0 || features.height <= 0) {
            return fail("bad WebP data: the image has no pixels");
        }
        // The picture is decoded whole: the file, the rows, and for a
        // lossless picture the decoder's own copy of every pixel.
        const uint64_t rows = uint64_t(features.width) * uint64_t(features.height) * uint64_t(channels);
        const uint64_t decoder = features.format == 2 ? uint64_t(features.width) * uint64_t(features.height) * 4 : 0;
        if (!checkClaim(uint32_t(features.width), uint32_t(features.height), file.size() + rows + decoder, options,
                        "a whole " + std::to_string(features.width) + "x" + std::to_string(features.height) +
                            " WebP picture")) {
            return false;
        }
        metadata_.webpLossy = features.format == 1;
        shape_.width = uint32_t(features.width);
        shape_.height = uint32_t(features.height);
        shape_.channels = channels;
        // Taken but not touched: a file that claims more than it holds
        // fails having used only the pages the decoder wrote.
        pixels_.reset(static_cast<uint8_t *>(std::malloc(rows)));
        if (!pixels_) {
            return fail("out of memory for the WebP picture");
        }
        const VP8StatusCode decoded = decode(file, channels == 4 ? MODE_RGBA : MODE_RGB, size_t(rows));
        if (decoded == VP8_STATUS_USER_ABORT) return fail("cancelled");
        if (decoded != VP8_STATUS_OK) return fail(std::string("bad WebP data: ") + StatusText(decoded));
        WebPData data = {file.data(), file.size()};
        WebPDemuxer *demux = WebPDemux(&data);
        if (demux) {
            TakeChunk(demux, "ICCP", metadata_.icc);
            TakeChunk(demux, "EXIF", metadata_.exif);
            TakeChunk(demux, "XMP ", metadata_.xmp);
            WebPDemuxDelete(demux);
        }
        // Some writers keep JPEG's "Exif\0\0" in front of the block.
        if (metadata_.exif.size() >= sizeof kExifHeader &&
            std::memcmp(metadata_.exif.data(), kExifHeader, sizeof kExifHeader) == 0) {
            metadata_.exif.erase(metadata_.exif.begin(), metadata_.exif.begin() + sizeof kExifHeader);
        }
        warnIfExifDamaged();
        return true;
    }

private:
    /* Decodes `file` into the rows, a piece of the file at a time: a large
       picture takes seconds inside the library, and between pieces a
       cancel is seen.  The decoder is given more of the file each time (it
       reads it where it lies), so that the picture comes out exactly as
       from one call. */
    VP8StatusCode decode(const std::vector<uint8_t> &file, WEBP_CSP_MODE mode, size_t size) {
        // A decoder given the file piece by piece cannot know that it is whole,
        // and would take one cut after the picture's last pixel: the RIFF
        // header tells, as a decoder given all of the file at once checks.
        if (file.size() >= 8 && std::memcmp(file.data(), "RIFF", 4) == 0) {
            const uint32_t riff = uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 |
                                  uint32_t(file[7]) << 24;
            if (riff > file.size() - 8) return VP8_STATUS_NOT_ENOUGH_DATA;
        }
        WebPIDecoder *decoder = WebPINewRGB(mode, pixels_.get(), size, int(shape_.rowBytes()));
        if (!decoder) return VP8_STATUS_OUT_OF_MEMORY;
        VP8StatusCode status = VP8_STATUS_SUSPENDED;
        for (size_t given = 0; status == VP8_STATUS_SUSPENDED;) {
            if (given == file.size()) {
                status = VP8_STATUS_NOT_ENOUGH_DATA;
            } else if (Cancelled()) {
                status = VP8_STATUS_USER_ABORT;
            } else {
                given += std::min(kDecodePiece, file.size() - given);
                status = WebPIUpdate(decoder, file.data(), given);
            }
        }
        WebPIDelete(decoder);
        return status;
    }

    /* The bytes of the file each step of the decoder is given: some 20 ms
       of work for a lossy picture of noise, and few enough steps that a
       lossless picture, which costs more the more steps it is cut into,
       decodes at nearly the speed of one call (64 KiB steps cost a lossless
       picture of noise a third more). */
    static constexpr size_t kDecodePiece = size_t(256) << 10;

    // readRow() raises the count only after this returns, so rowsRead() is the index of the wanted
    // row: with 300-byte rows, the third starts at byte 600.
    bool getRow(uint8_t *row) override {
        std::memcpy(row, pixels_.get() + size_t(rowsRead()) * shape_.rowBytes(), shape_.rowBytes());
        return true;
    }

    // Releases the pixels and the stream as soon as the caller finishes. No later getRow() can
    // reach the freed pixels, since readRow() refuses once finished.
    bool complete() override {
        close();
        return true;
    }

    // Runs from both complete() and the destructor; clearing fp_ keeps the second call from
    // closing the stream again.
    void close() {
        pixels_.reset();
        if (fp_) {
            std::fclose(fp_);
            fp_ = nullptr;
        }
    }

    // The pixels come from malloc, so they must go back through free and not delete.
    struct Free {
        void operator()(uint8_t *p) const { std::free(p); }
    };

    std::FILE *fp_;
    std::unique_ptr<uint8_t, Free> pixels_;
};

class WebpWriter : public RowWriter {
public:
    WebpWriter(std::FILE *fp, const std::string &name, const ImageShape &shape, const ImageMetadata &metadata,
               const WriterOptions &options)
        : RowWriter(name, shape), fp_(fp), metadata_(metadata), options_(options) {
        // Grey is widened to RGB: WebP has no grey pictures.
        outChannels_ = (shape.channels == 2 || shape.channels == 4) ? 4 : 3;
        // A lossy input stays lossy, as a JPEG keeps its subsampling.
        if (metadata.webpLossy) options_.webpLossless = false;
    }

    bool open() {
        if (shape_.channels < 1 || shape_.channels > 4) {
            return fail("WebP holds grey, RGB and RGBA images, not " + std::to_string(shape_.channels) + " channels");
        }
        if (shape_.width > kMaxWebpSide || shape_.height > kMaxWebpSide) {
            return fail("WebP pictures are at most " + std::to_string(kMaxWebpSide) +
                        " pixels wide and high; this one is " + std::to_string(shape_.width) + " x " +
                        std::to_string(shape_.height));
        }
        if (!options_.webpLossless && (options_.webpQuality < 0 || options_.webpQuality > 100)) {
            return fail("WebP quality " + std::to_string(options_.webpQuality) + " is not from 0 to 100");
        }
        // The encoder holds the picture several times over (as RGB here, as
        // its own ARGB or YUV picture, and its working copies): measured
        // at 37.5 bytes a pixel for lossless, 19.5 for lossy (6144 x 6144).
        const uint64_t pixels = uint64_t(shape_.width) * shape_.height;
        const uint64_t need = pixels * (options_.webpLossless ? kLosslessBytesPerPixel : kLossyBytesPerPixel);
        if (need > options_.maxMemory) {
            return failMemory(need, options_.maxMemory,
                              "a whole " + std::to_string(shape_.width) + "x" + std::to_string(shape_.height) +
                                  " WebP picture is encoded");
        }
        // Every row goes into this, so writeRow never allocates.
        try {
            pixels_.reserve(size_t(shape_.width) * shape_.height * size_t(outChannels_));
        } catch (const std::bad_alloc &) {
            return fail("out of memory for the WebP picture");
        }
        return true;
    }

private:
    bool putRow(const uint8_t *row) override {
        const int in = shape_.channels;
        // Equal counts mean RGB or RGBA, which go in unchanged. The other branch repeats the grey
        // sample, so grey 90 with alpha 128 becomes 90, 90, 90, 128.
        if (in == outChannels_) {
            pixels_.insert(pixels_.end(), row, row + shape_.rowBytes());
        } else {
            for (uint32_t x = 0; x < shape_.width; ++x) {
                const uint8_t *p = row + size_t(x) * size_t(in);
                pixels_.push_back(p[0]);
                pixels_.push_back(p[0]);
                pixels_.push_back(p[0]);
                if (in == 2) pixels_.push_back(p[1]);
            }
        }
        return true;
    }

    // The encoded bytes are cleared only after store() has read them, and on failure too, when
    // they may hold part of a picture.
    bool complete() override {
        WebPMemoryWriter encoded;
        WebPMemoryWriterInit(&encoded);
        bool ok = encode(encoded);
        if (ok) {
            ok = store(encoded.mem, encoded.size);
        }
        WebPMemoryWriterClear(&encoded);
        pixels_.clear();
        pixels_.shrink_to_fit();
        return ok;
    }

    bool encode(WebPMemoryWriter &encoded) {
        WebPConfig config;
        if (!WebPConfigInit(&config)) {
            return fail("the WebP library does not match its headers");
        }
        if (options_.webpLossless) {
            config.lossless = 1;
            config.exact = 1;
            config.quality = 75;  // effort, for lossless
            config.method = 4;
        } else {
            config.quality = float(options_.webpQuality);
        }
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) {
            return fail("the WebP library does not match its headers");
        }
        picture.width = int(shape_.width);
        picture.height = int(shape_.height);
        picture.use_argb = options_.webpLossless ? 1 : 0;
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &encoded;
        // The picture is encoded inside one call, which reports its progress
        // as it goes: there a cancel stops it.
        picture.progress_hook = [](int, const WebPPicture *) { return Cancelled() ? 0 : 1; };
        const int stride = int(size_t(shape_.width) * size_t(outChannels_));
        int imported = outChannels_ == 4 ? WebPPictureImportRGBA(&picture, pixels_.data(), stride)
                                         : WebPPictureImportRGB(&picture, pixels_.data(), stride);
        if (!imported) {
            WebPPictureFree(&picture);
            return fail("out of memory for the WebP picture");
        }
        int done = WebPEncode(&config, &picture);
        WebPEncodingError code = picture.error_code;
        WebPPictureFree(&picture);
        if (!done) {
            return fail(EncodeErrorText(code));
        }
        return true;
    }

    /* Writes the encoded picture, wrapped with the metadata chunks when
       there are any. */
    bool store(const uint8_t *bytes, size_t size) {
        // The encoder's output is already a complete WebP file, so with no metadata it goes out as
        // it is.
        if (metadata_.empty()) {
            return put(bytes, size);
        }
        WebPMux *mux = WebPMuxNew();
        if (!mux) {
            return fail("out of memory");
        }
        WebPData image = {bytes, size};
        // The final 0 means the mux refers to our bytes without copying, so the picture and the
        // metadata blocks must stay alive until WebPMuxAssemble has run.
        bool ok = WebPMuxSetImage(mux, &image, 0) == WEBP_MUX_OK;
        struct {
            const char *fourcc;
            const std::vector<uint8_t> *block;
        } chunks[3] = {{"ICCP", &metadata_.icc}, {"EXIF", &metadata_.exif}, {"XMP ", &metadata_.xmp}};
        for (const auto &chunk : chunks) {
            if (ok && !chunk.block->empty()) {
                WebPData data = {chunk.block->data(), chunk.block->size()};
                ok = WebPMuxSetChunk(mux, chunk.fourcc, &data, 0) == WEBP_MUX_OK;
            }
        }
        WebPData assembled;
        // Initialised up front so that the clear on the failure path works even when assembling
        // never ran.
        WebPDataInit(&assembled);
        if (ok) {
            ok = WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
        }
        WebPMuxDelete(mux);
        if (!ok) {
            WebPDataClear(&assembled);
            return fail("cannot add the metadata chunks to the WebP file");
        }
        ok = put(assembled.bytes, assembled.size);
        WebPDataClear(&assembled);
        return ok;
    }

    bool put(const uint8_t *bytes, size_t size) {
        // fwrite may only fill the stream's buffer, so a full disk can first show up at the flush.
        if (std::fwrite(bytes, 1, size, fp_) != size || std::fflush(fp_) != 0) {
            return failWriting();
        }
        return true;
    }

    /* What encoding takes for each pixel of the picture, with a margin
       over what was measured. */
    static constexpr uint64_t kLosslessBytesPerPixel = 40;
    static constexpr uint64_t kLossyBytesPerPixel = 21;

    std::FILE *fp_;
    ImageMetadata metadata_;
    WriterOptions options_;
    int outChannels_ = 3;
    std::vector<uint8_t> pixels_;
};

}  // namespace

std::unique_ptr<RowReader> OpenWebpReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                          const ReaderOptions &options, std::string &error) {
    // If open() fails, destroying the reader closes the stream, so the caller must not close it
    // again.
    std::unique_ptr<WebpReader> reader(new WebpReader(fp, name));
    if (reader->open(prefix, options)) return reader;
    error = reader->error();
    return nullptr;
}

std::unique_ptr<RowWriter> OpenWebpWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                          const ImageMetadata &metadata, const WriterOptions &options,
                                          std::string &error) {
    std::unique_ptr<WebpWriter> writer(new WebpWriter(fp, name, shape, metadata, options));
    if (writer->open()) return writer;
    error = writer->error();
    return nullptr;
}

}  // namespace imageio
