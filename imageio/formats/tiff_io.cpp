/*
 * The TIFF adapter.  It reads strips a scanline at a time (separate planes
 * a band of rows at a time) or tiles (a row of tiles at a time), contiguous
 * samples or separate planes, of 1, 2, 4, 8 or 16 bits (16 reduced to 8
 * when asked): grey, grey+alpha, RGB, RGBA; palette images become RGB, and
 * CMYK ones RGB through their ICC profile (else by the plain formula).  The page read is chosen by
 * ReaderOptions::page.  It writes with deflate, LZW or JPEG.
 *
 * libtiff reports errors through callbacks that return; each file gets its
 * own, which keep the first message for the adapter's error line.
 */
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <tiffio.h>

#include "image_adapters.h"
#include "imageio/cancel.h"
#include "imageio/orient.h"
#include "inks.h"

namespace imageio {

namespace {

/* The longest scanline read: 256 MB, a 16-bit RGBA row of 33 million
   pixels. */
const size_t kMaxScanlineBytes = size_t(1) << 28;

/* Sample `index` of a row of `bits`-bit samples, packed from the high bit
   (libtiff hands 16-bit samples over in this machine's byte order). */
uint32_t SampleAt(const uint8_t *row, size_t index, int bits) {
    if (bits == 8) return row[index];
    if (bits == 16) {
        uint16_t wide;
        std::memcpy(&wide, row + index * 2, 2);
        return wide;
    }
    const size_t bit = index * size_t(bits);
    return (uint32_t(row[bit / 8]) >> (8 - bits - int(bit % 8))) & ((1u << bits) - 1);
}

/* The bytes of a TIFF file as libtiff sees them: a region of a stdio stream
   that starts at `base`, or, for a stream that cannot seek (a pipe), the
   whole file in memory. */
struct TiffStream {
    std::FILE *fp = nullptr;
    off_t base = 0;
    bool inMemory = false;
    std::vector<uint8_t> memory;
    uint64_t position = 0;
    bool failed = false;
    int lastErrno = 0;
};

/* The most StreamRead reads at once: a strip of hundreds of megabytes is
   asked for in one call, and read in pieces of this with a cancel seen
   between them. */
const size_t kReadPiece = size_t(1) << 20;

/* Up to `size` bytes at the stream's position; fewer at the end of the file
   or on an error, whose system error is kept for the message. */
size_t ReadPiece(TiffStream *s, uint8_t *to, size_t size) {
    if (s->inMemory) {
        if (s->position >= s->memory.size()) return 0;
        size_t n = std::min<size_t>(size, s->memory.size() - size_t(s->position));
        std::memcpy(to, s->memory.data() + s->position, n);
        s->position += n;
        return n;
    }
    if (fseeko(s->fp, s->base + off_t(s->position), SEEK_SET) != 0) {
        s->lastErrno = errno;
        return 0;
    }
    size_t n = std::fread(to, 1, size, s->fp);
    if (n < size && std::ferror(s->fp)) {
        s->lastErrno = errno;
    }
    s->position += n;
    return n;
}

tmsize_t StreamRead(thandle_t handle, void *data, tmsize_t size) {
    TiffStream *s = static_cast<TiffStream *>(handle);
    if (size <= 0) return 0;
    // A failed read gives fewer bytes, never -1: libtiff takes a negative
    // count for a length in places (a strip read partly would be cleared
    // from one byte before its buffer).
    uint8_t *to = static_cast<uint8_t *>(data);
    size_t done = 0;
    while (done < size_t(size)) {
        if (Cancelled()) {
            s->lastErrno = EINTR;
            break;
        }
        const size_t want = std::min(kReadPiece, size_t(size) - done);
        const size_t n = ReadPiece(s, to + done, want);
        done += n;
        if (n < want) break;
    }
    return tmsize_t(done);
}

tmsize_t StreamWrite(thandle_t handle, void *data, tmsize_t size) {
    TiffStream *s = static_cast<TiffStream *>(handle);
    if (size <= 0) return 0;
    if (fseeko(s->fp, s->base + off_t(s->position), SEEK_SET) != 0 ||
        std::fwrite(data, 1, size_t(size), s->fp) != size_t(size)) {
        s->failed = true;
        s->lastErrno = errno;
        return -1;
    }
    s->position += uint64_t(size);
    return size;
}

uint64_t StreamSize(thandle_t handle) {
    TiffStream *s = static_cast<TiffStream *>(handle);
    if (s->inMemory) return s->memory.size();
    // The seek writes out what the stream holds; libtiff cannot tell a
    // failure here from an empty file, so it is kept for the end.
    if (fseeko(s->fp, 0, SEEK_END) != 0) {
        s->failed = true;
        s->lastErrno = errno;
        return 0;
    }
    off_t end = ftello(s->fp);
    return end > s->base ? uint64_t(end - s->base) : 0;
}

toff_t StreamSeek(thandle_t handle, toff_t offset, int whence) {
    TiffStream *s = static_cast<TiffStream *>(handle);
    uint64_t origin = 0;
    if (whence == SEEK_CUR) {
        origin = s->position;
    } else if (whence == SEEK_END) {
        origin = StreamSize(handle);
    }
    uint64_t target = origin + uint64_t(offset);
    // Offsets are unsigned; one that wraps past zero or leaves off_t's range
    // is refused rather than taken as a huge position.
    if ((whence != SEEK_SET && int64_t(offset) < 0 && target > origin) || target > uint64_t(INT64_MAX / 2)) {
        return toff_t(-1);
    }
    s->position = target;
    return s->position;
}

int StreamClose(thandle_t) { return 0; }
int StreamMap(thandle_t, void **, toff_t *) { return 0; }
void StreamUnmap(thandle_t, void *, toff_t) {}

/* Keeps libtiff's first error for the error line; warnings (unknown tags)
   are dropped. */
struct TiffMessages {
    std::string name;
    std::string first;
};

int KeepError(TIFF *, void *user, const char *module, const char *format, va_list args) {
    TiffMessages *messages = static_cast<TiffMessages *>(user);
    if (messages && messages->first.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        messages->first = text;
        // Some messages hold line breaks; the error line is one line.
        for (char &c : messages->first) {
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        }
        // Many messages begin with the file's name, which the error line
        // already gives.
        const std::string lead = messages->name + ": ";
        if (messages->first.compare(0, lead.size(), lead) == 0) {
            messages->first.erase(0, lead.size());
        }
        (void)module;
    }
    return 1;
}

int DropWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

/* Opens `stream` for libtiff; with `maxMemory`, no single block libtiff
   takes for it may be larger (a strip's claimed size, a tag's count). */
TIFF *OpenStream(const std::string &name, const char *mode, TiffStream *stream, TiffMessages *messages,
                 uint64_t maxMemory = 0) {
    messages->name = name;
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    if (maxMemory != 0) TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(std::min<uint64_t>(maxMemory, INT64_MAX)));
    TIFFOpenOptionsSetErrorHandlerExtR(opts, KeepError, messages);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, DropWarning, nullptr);
    TIFF *tif = TIFFClientOpenExt(name.c_str(), mode, stream, StreamRead, StreamWrite, StreamSeek, StreamClose,
                                  StreamSize, StreamMap, StreamUnmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

/* libtiff's first message since the last one was taken, or `otherwise`,
   with the stream's system error when there was one. */
std::string TakeMessage(TiffMessages &messages, const TiffStream &stream, const char *otherwise) {
    std::string text = messages.first.empty() ? std::string(otherwise) : messages.first;
    messages.first.clear();
    if (stream.lastErrno != 0) {
        text += std::string(" (") + std::strerror(stream.lastErrno) + ")";
    }
    return text;
}

/* libtiff names the row it read last in some messages, and before the
   first row that is 2^32 - 1; the row being read is the one meant. */
std::string WithRow(std::string text, uint32_t row) {
    const std::string before = "scanline 4294967295";
    size_t at = text.find(before);
    if (at != std::string::npos) text.replace(at, before.size(), "scanline " + std::to_string(row));
    return text;
}

class TiffReader : public RowReader {
public:
    TiffReader(std::FILE *fp, const std::string &name) : RowReader(name), fp_(fp) {}
    ~TiffReader() override { close(); }

    bool open(const FilePrefix &prefix, const ReaderOptions &options) {
        // A file that can seek is read where it lies; a pipe is read whole.
        stream_.fp = fp_;
        off_t here = ftello(fp_);
        if (here >= off_t(prefix.length) && fseeko(fp_, here, SEEK_SET) == 0) {
            stream_.base = here - off_t(prefix.length);
        } else {
            stream_.inMemory = true;
            stream_.memory.assign(prefix.bytes, prefix.bytes + prefix.length);
            if (!ReadRest(fp_, stream_.memory, options.maxMemory)) {
                if (errno == EFBIG) return failMemory(0, options, "a TIFF file from a pipe is read whole");
                return failReading();
            }
        }
        tif_ = OpenStream(name(), "rm", &stream_, &messages_, options.maxMemory);
        if (!tif_) {
            return fail("bad TIFF data: " + TakeMessage(messages_, stream_, "cannot read the header"));
        }
        // A file of several pages gives the one asked for (the first by
        // default), and says that there are more once the page was read
        // whole: a page that fails says only why.
        const unsigned pages = TIFFNumberOfDirectories(tif_);
        const unsigned page = options.page == 0 ? 1 : options.page;
        if (page > pages) {
            return fail("there is no page " + std::to_string(page) + " (the file has " + std::to_string(pages) +
                        (pages == 1 ? " page)" : " pages)"));
        }
        if (page > 1 && !TIFFSetDirectory(tif_, tdir_t(page - 1))) {
            return fail("bad TIFF data: " + TakeMessage(messages_, stream_, "cannot read the page's directory"));
        }
        if (pages > 1) {
            pagesNote_ = "the file has " + std::to_string(pages) + " pages; page " + std::to_string(page) +
                         " is read (--page N reads another)";
        }
        return describe(options);
    }

private:
    bool getRow(uint8_t *row) override {
        const uint32_t y = rowsRead();
        if (!banded_) {
            if (TIFFReadScanline(tif_, scanline_.data(), y, 0) < 0) return failRow(y);
            convert(row, scanline_.data(), 0);
            return true;
        }
        if (!bandLoaded_ || y >= bandStart_ + bandRows_) {
            if (!loadBand(y - y % bandRows_)) return false;
        }
        convert(row, band_.get() + size_t(y - bandStart_) * planeRowBytes_, size_t(bandRows_) * planeRowBytes_);
        return true;
    }

    /* The error line for row `y`, which libtiff could not read. */
    bool failRow(uint32_t y) {
        return fail("bad TIFF data at row " + std::to_string(y) + ": " +
                    WithRow(TakeMessage(messages_, stream_, "cannot read the row"), y));
    }

    /* The band of rows from `start` on: each plane's strip row by row, or
       each plane's tiles across, into planes of bandRows_ rows of planeRowBytes_. */
    bool loadBand(uint32_t start) {
        const uint32_t rows = std::min(bandRows_, shape_.height - start);
        const std::string at = "bad TIFF data at row " + std::to_string(start) + ": ";
        for (uint16_t plane = 0; plane < planes_; ++plane) {
            uint8_t *to = band_.get() + size_t(plane) * bandRows_ * planeRowBytes_;
            if (!tiled_) {
                // A strip may hold a whole plane, seconds of decoding when
                // read in one call; it is read a row at a time instead, a
                // cancel seen between rows.  Each plane's rows come in
                // order, so the codec never starts its strip again.
                for (uint32_t r = 0; r < rows; ++r) {
                    if (Cancelled()) return fail("cancelled");
                    if (TIFFReadScanline(tif_, to + size_t(r) * planeRowBytes_, start + r, plane) < 0) {
                        return failRow(start + r);
                    }
                }
                continue;
            }
            for (uint32_t x = 0; x < shape_.width; x += tileWidth_) {
                if (TIFFReadTile(tif_, tile_.get(), x, start, 0, plane) < 0) {
                    return fail(at + TakeMessage(messages_, stream_, "cannot read the tile"));
                }
                // Tiles are a multiple of 16 pixels wide, so each starts on
                // a byte of the row whatever the sample size.
                const size_t offset = size_t(x) * samplesPerPlane_ * size_t(bits_) / 8;
                const size_t length = std::min(tileRowBytes_, planeRowBytes_ - offset);
                for (uint32_t r = 0; r < rows; ++r) {
                    std::memcpy(to + size_t(r) * planeRowBytes_ + offset, tile_.get() + size_t(r) * tileRowBytes_,
                                length);
                }
            }
        }
        bandStart_ = start;
        bandLoaded_ = true;
        return true;
    }

    bool complete() override {
        close();
        if (!pagesNote_.empty()) warn(pagesNote_);
        return true;
    }

    /* Checks the layout and decides how a scanline becomes a row. */
    bool describe(const ReaderOptions &options) {
        uint32_t width = 0, height = 0;
        uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
        if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric)) {
            return fail("bad TIFF data: the image has no photometric interpretation");
        }
        if (width == 0 || height == 0) {
            return fail("bad TIFF data: the image has no pixels");
        }
        if (!checkClaim(width, height, 0, options, std::string())) {
            return false;
        }
        if (!TIFFIsCODECConfigured(compression)) {
            return fail("TIFF compression " + std::to_string(compression) + " is not supported");
        }
        if (format != SAMPLEFORMAT_UINT) {
            return fail("TIFF images with signed or floating-point samples are not supported");
        }
        if (bits == 16 && !options.depth8) {
            if (!options.reduceWithWarning) {
                return fail("a 16-bit TIFF image is read only when reduced to 8 bits per channel (--depth 8)");
            }
            warnReduced("16-bit samples");
        }
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
            return fail("TIFF images with " + std::to_string(bits) +
                        " bits per sample are not supported (only 1, 2, 4, 8, or 16 reduced to 8)");
        }
        bits_ = bits;
        tiled_ = TIFFIsTiled(tif_) != 0;
        separate_ = planar == PLANARCONFIG_SEPARATE && samples > 1;

        int colour = 0;
        switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            colour = 1;
            invert_ = photometric == PHOTOMETRIC_MINISWHITE;
            break;
        case PHOTOMETRIC_RGB: colour = 3; break;
        case PHOTOMETRIC_YCBCR:
            // JPEG-compressed YCbCr strips are turned into RGB by the codec.
            if (compression != COMPRESSION_JPEG) {
                return fail("YCbCr TIFF images are supported only with JPEG compression");
            }
            TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            colour = 3;
            break;
        case PHOTOMETRIC_PALETTE:
            if (bits > 8 || samples != 1) {
                return fail("only TIFF palette images of 1, 2, 4 or 8 bits are supported");
            }
            if (!readPalette()) {
                return false;
            }
            colour = 1;
            break;
        case PHOTOMETRIC_SEPARATED: {
            uint16_t inkSet = INKSET_CMYK;
            TIFFGetFieldDefaulted(tif_, TIFFTAG_INKSET, &inkSet);
            if (inkSet != INKSET_CMYK || samples < 4) {
                return fail("TIFF images of separated inks other than CMYK are not supported");
            }
            if (bits < 8) {
                return fail("CMYK TIFF images of fewer than 8 bits per sample are not supported");
            }
            cmyk_ = true;
            colour = 4;
            break;
        }
        default:
            return fail("TIFF photometric interpretation " + std::to_string(photometric) +
                        " is not supported (only grey, RGB, palette and CMYK; no Lab)");
        }
        if (compression == COMPRESSION_JPEG && (separate_ || bits != 8)) {
            return fail("JPEG-compressed TIFF images are supported only with 8-bit contiguous samples");
        }
        if (samples < colour) {
            return fail("bad TIFF data: " + std::to_string(samples) + " samples per pixel for a " +
                        (colour == 1 ? "grey" : "colour") + " image");
        }
        // The first extra sample is alpha when it says so or says nothing;
        // further extra samples are not part of the row.
        bool alpha = false;
        if (samples > colour) {
            uint16_t count = 0;
            uint16_t *kinds = nullptr;
            uint16_t first = EXTRASAMPLE_UNSPECIFIED;
            if (TIFFGetField(tif_, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0 && kinds) {
                first = kinds[0];
            }
            if (first == EXTRASAMPLE_ASSOCALPHA) {
                return fail("TIFF images with premultiplied alpha are not supported");
            }
            alpha = true;
        }
        samples_ = samples;
        shape_.width = width;
        shape_.height = height;
        shape_.channels = (palette_.empty() && !cmyk_ ? colour : 3) + (alpha ? 1 : 0);
        if (alpha && !palette_.empty()) {
            return fail("TIFF palette images with extra samples are not supported");
        }
        planes_ = separate_ ? samples : 1;
        samplesPerPlane_ = separate_ ? 1 : samples;

        tmsize_t size = TIFFScanlineSize(tif_);
        size_t expected = (size_t(width) * samplesPerPlane_ * bits + 7) / 8;
        if (size <= 0 || size_t(size) < expected) {
            return fail("bad TIFF data: unexpected scanline size");
        }
        readMetadata();
        // The profile of a CMYK image describes its inks: it turns them to
        // sRGB, and does not go with the RGB rows handed out.
        if (cmyk_) {
            inks_.open(metadata_.icc, false);
            metadata_.icc.clear();
            inkRow_.assign(size_t(width) * 4, 0);
            rgbRow_.assign(size_t(width) * 3, 0);
        }
        // Contiguous strips are read a scanline at a time; separate planes
        // and tiles a band of rows at a time, each plane of it beside the
        // others.
        banded_ = tiled_ || separate_;
        if (banded_) return setUpBands(size_t(size), options);
        // A damaged header can claim a width of billions of pixels; a row
        // is read whole, so such a width is refused before any memory is
        // taken for it.
        if (size_t(size) > kMaxScanlineBytes) {
            return fail("the image is too wide to read (" + std::to_string(width) + " pixels, " + std::to_string(size) +
                        " bytes a row)");
        }
        // A damaged header can claim a width no memory holds.
        try {
            scanline_.assign(size_t(size), 0);
        } catch (const std::bad_alloc &) {
            return fail("the image is too large to read (" + std::to_string(width) + " pixels wide)");
        }
        return true;
    }

    /* The band's shape and memory, checked against the limit before any
       is taken: a damaged header can claim strips or tiles of any size. */
    bool setUpBands(size_t scanlineBytes, const ReaderOptions &options) {
        planeRowBytes_ = scanlineBytes;
        size_t tileBytes = 0;
        if (tiled_) {
            uint32_t tileLength = 0;
            TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth_);
            TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileLength);
            const tmsize_t tileRow = TIFFTileRowSize(tif_), tile = TIFFTileSize(tif_);
            if (tileWidth_ == 0 || tileLength == 0 || tileWidth_ % 16 != 0 || tileRow <= 0 || tile <= 0) {
                return fail("bad TIFF data: tiles of " + std::to_string(tileWidth_) + "x" + std::to_string(tileLength) +
                            " pixels");
            }
            bandRows_ = tileLength;
            tileRowBytes_ = size_t(tileRow);
            tileBytes = size_t(tile);
        } else {
            uint32_t rowsPerStrip = shape_.height;
            TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            bandRows_ = std::max<uint32_t>(1, std::min(rowsPerStrip, shape_.height));
        }
        // A band of tiles holds the rows below the image's end too.
        const uint64_t bandBytes = uint64_t(planes_) * bandRows_ * planeRowBytes_;
        if (!checkClaim(shape_.width, shape_.height, bandBytes + tileBytes, options,
                        tiled_ ? "a row of its tiles" : "a strip of each of its planes")) {
            return false;
        }
        // Taken but not touched: the band can be most of the picture, and
        // filling it first would be a long step of its own before any row
        // is read.  Only rows read are handed out.
        tile_.reset(new (std::nothrow) uint8_t[tileBytes]);
        band_.reset(new (std::nothrow) uint8_t[size_t(bandBytes)]);
        if (!tile_ || !band_) {
            return failMemory(bandBytes + tileBytes, options, tiled_ ? "a row of its tiles" : "a strip of each plane");
        }
        return true;
    }

    bool readPalette() {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif_, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
            return fail("bad TIFF data: a palette image without its colour map");
        }
        // Colour maps hold 16-bit values, one for each of the 2^bits
        // indices; some old writers put 8-bit ones there, which shows as no
        // entry above 255.
        const int entries = 1 << bits_;
        bool eightBit = true;
        for (int i = 0; i < entries; ++i) {
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
        }
        palette_.assign(256 * 3, 0);
        for (int i = 0; i < entries; ++i) {
            const uint16_t v[3] = {red[i], green[i], blue[i]};
            for (int c = 0; c < 3; ++c) {
                palette_[size_t(i) * 3 + size_t(c)] = eightBit ? uint8_t(v[c]) : Reduce16To8(v[c]);
            }
        }
        return true;
    }

    void readMetadata() {
        uint32_t length = 0;
        void *data = nullptr;
        if (TIFFGetField(tif_, TIFFTAG_ICCPROFILE, &length, &data) && data && length > 0) {
            const uint8_t *bytes = static_cast<const uint8_t *>(data);
            metadata_.icc.assign(bytes, bytes + length);
        }
        length = 0;
        data = nullptr;
        if (TIFFGetField(tif_, TIFFTAG_XMLPACKET, &length, &data) && data && length > 0) {
            const uint8_t *bytes = static_cast<const uint8_t *>(data);
            metadata_.xmp.assign(bytes, bytes + length);
        }
        // The rows come as stored; the tag says how a viewer turns them.
        uint16_t orientation = 0;
        if (TIFFGetField(tif_, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8) {
            metadata_.orientation = orientation;
        }
    }

    /* One row of 8-bit samples, shape_.channels to a pixel, from the row's
       stored samples at `in`; with separate planes, plane p's row is
       p * planeStep bytes on. */
    void convert(uint8_t *row, const uint8_t *in, size_t planeStep) {
        const int channels = shape_.channels;
        const uint32_t top = (1u << bits_) - 1;
        // A sample of fewer than 8 bits is scaled to the full range
        // (v * 255 / top, exact for 1, 2 and 4 bits).
        auto sample = [&](uint32_t x, int s) -> uint32_t {
            const uint32_t v = separate_ ? SampleAt(in + size_t(s) * planeStep, x, bits_)
                                         : SampleAt(in, size_t(x) * samples_ + size_t(s), bits_);
            if (bits_ == 16) return Reduce16To8(v);
            return bits_ == 8 ? v : v * 255 / top;
        };
        for (uint32_t x = 0; x < shape_.width; ++x) {
            uint8_t *out = row + size_t(x) * size_t(channels);
            if (!palette_.empty()) {
                // Palette indices are not scaled.
                const uint32_t index = SampleAt(in, x, bits_);
                std::memcpy(out, &palette_[size_t(index) * 3], 3);
                continue;
            }
            if (cmyk_) {
                // The inks are gathered here and turned to RGB below.
                for (int c = 0; c < 4; ++c) inkRow_[size_t(x) * 4 + size_t(c)] = uint8_t(sample(x, c));
                if (channels == 4) out[3] = uint8_t(sample(x, 4));
                continue;
            }
            for (int c = 0; c < channels; ++c) {
                const uint8_t v = uint8_t(sample(x, c));
                out[c] = (invert_ && c == 0) ? uint8_t(255 - v) : v;
            }
        }
        if (cmyk_) {
            inks_.toRgb(inkRow_.data(), rgbRow_.data(), shape_.width);
            for (uint32_t x = 0; x < shape_.width; ++x) {
                std::memcpy(row + size_t(x) * size_t(channels), &rgbRow_[size_t(x) * 3], 3);
            }
        }
    }

    void close() {
        if (tif_) {
            TIFFClose(tif_);
            tif_ = nullptr;
        }
        if (fp_) {
            std::fclose(fp_);
            fp_ = nullptr;
        }
    }

    std::FILE *fp_;
    TiffStream stream_;
    TiffMessages messages_;
    std::string pagesNote_;  // told once the page was read
    TIFF *tif_ = nullptr;
    std::vector<uint8_t> scanline_;
    std::vector<uint8_t> palette_;  // 256 RGB entries for a palette image
    uint16_t samples_ = 1;
    int bits_ = 8;
    bool invert_ = false;
    bool cmyk_ = false;
    bool tiled_ = false;
    bool separate_ = false;  // each sample in a plane of its own
    // Tiles and separate planes are read a band of rows at a time.
    bool banded_ = false;
    uint16_t planes_ = 1;
    uint16_t samplesPerPlane_ = 1;
    size_t planeRowBytes_ = 0;
    uint32_t bandRows_ = 1;
    uint32_t bandStart_ = 0;
    bool bandLoaded_ = false;
    std::unique_ptr<uint8_t[]> band_;
    uint32_t tileWidth_ = 0;
    size_t tileRowBytes_ = 0;
    std::unique_ptr<uint8_t[]> tile_;
    InkConverter inks_;  // a CMYK image's inks to RGB
    std::vector<uint8_t> inkRow_, rgbRow_;
};

class TiffWriter : public RowWriter {
public:
    TiffWriter(std::FILE *fp, const std::string &name, const ImageShape &shape) : RowWriter(name, shape), fp_(fp) {}
    ~TiffWriter() override {
        if (tif_) TIFFClose(tif_);
        if (spool_) std::fclose(spool_);
    }

    bool open(const ImageMetadata &metadata, const WriterOptions &options) {
        if (shape_.channels < 1 || shape_.channels > 4) {
            return fail("TIFF holds 1 to 4 channels here, not " + std::to_string(shape_.channels));
        }
        // libtiff seeks back to fill in offsets; a stream that cannot seek
        // gets the file built in an unnamed scratch file, copied out at the
        // end, so that memory stays a strip whatever the image's size.
        stream_.fp = fp_;
        off_t here = ftello(fp_);
        if (here >= 0 && fseeko(fp_, here, SEEK_SET) == 0) {
            stream_.base = here;
        } else {
            std::string error;
            spool_ = OpenScratchFile(error);
            if (!spool_) return failAs("cannot write " + Quoted(name()) + ": " + error);
            stream_.fp = spool_;
        }
        // Classic TIFF offsets are 32 bits; an image whose samples alone
        // come near 4 GB is written as BigTIFF.
        const bool big = uint64_t(shape_.rowBytes()) * shape_.height > 0xF0000000ull;
        tif_ = OpenStream(name(), big ? "w8" : "w", &stream_, &messages_);
        if (!tif_) {
            return fail(TakeMessage(messages_, stream_, "cannot start the file"));
        }
        const int channels = shape_.channels;
        const bool grey = channels <= 2;
        const bool alpha = channels == 2 || channels == 4;
        constexpr uint16_t kCompressionDeflate = 8;
        uint16_t compression = COMPRESSION_NONE;
        // Compression code 8 is zlib's Deflate, the code readers know best.
        if (options.tiffCompression == TiffCompression::Deflate) compression = kCompressionDeflate;
        if (options.tiffCompression == TiffCompression::Lzw) compression = COMPRESSION_LZW;
        if (options.tiffCompression == TiffCompression::Jpeg) compression = COMPRESSION_JPEG;
        const bool jpeg = compression == COMPRESSION_JPEG;
        if (jpeg && (options.jpegQuality < 1 || options.jpegQuality > 100)) {
            return fail("JPEG quality " + std::to_string(options.jpegQuality) + " is not from 1 to 100");
        }
        // Colour without alpha goes into JPEG as YCbCr with 2x2 chroma, as
        // photographs are kept; the codec converts the RGB rows itself.
        const bool ycbcr = jpeg && channels == 3;
        uint16_t photometric = grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
        if (ycbcr) photometric = PHOTOMETRIC_YCBCR;
        // The orientation the input's viewer would apply, kept as it was
        // given (1 unless the rows were left as stored).
        const int orientation = StoredOrientation(metadata);
        bool ok = TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, shape_.width) &&
                  TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, shape_.height) &&
                  TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, 8) &&
                  TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, channels) &&
                  TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, photometric) &&
                  TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(tif_, TIFFTAG_ORIENTATION, uint16_t(orientation)) &&
                  TIFFSetField(tif_, TIFFTAG_COMPRESSION, compression);
        if (ok && jpeg) {
            ok = TIFFSetField(tif_, TIFFTAG_JPEGQUALITY, options.jpegQuality);
            if (ok && ycbcr) {
                ok = TIFFSetField(tif_, TIFFTAG_YCBCRSUBSAMPLING, 2, 2) &&
                     TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            }
        } else if (ok && compression != COMPRESSION_NONE) {
            // Differences along the row compress photographs far better.
            ok = TIFFSetField(tif_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        }
        if (ok && alpha) {
            uint16_t kinds[1] = {EXTRASAMPLE_UNASSALPHA};
            ok = TIFFSetField(tif_, TIFFTAG_EXTRASAMPLES, 1, kinds);
        }
        if (ok) {
            ok = TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif_, 0));
        }
        if (ok && !metadata.icc.empty()) {
            ok = TIFFSetField(tif_, TIFFTAG_ICCPROFILE, uint32_t(metadata.icc.size()), metadata.icc.data());
        }
        if (ok && !metadata.xmp.empty()) {
            ok = TIFFSetField(tif_, TIFFTAG_XMLPACKET, uint32_t(metadata.xmp.size()), metadata.xmp.data());
        }
        if (!ok) {
            return fail(TakeMessage(messages_, stream_, "cannot set up the image"));
        }
        return true;
    }

private:
    bool putRow(const uint8_t *row) override {
        // libtiff's predictor works in place, so it gets a copy of the row.
        buffer_.assign(row, row + shape_.rowBytes());
        if (TIFFWriteScanline(tif_, buffer_.data(), rowsWritten(), 0) < 0) {
            return fail(TakeMessage(messages_, stream_, "cannot write the row"));
        }
        return true;
    }

    /* Closed once finish() wrote the directory, whether or not that worked. */
    bool closed() const override { return tif_ == nullptr; }

    bool complete() override {
        bool ok = TIFFWriteDirectory(tif_) != 0 && !stream_.failed;
        TIFFClose(tif_);
        tif_ = nullptr;
        if (!ok || stream_.failed) {
            return fail(TakeMessage(messages_, stream_, "cannot complete the file"));
        }
        if (spool_) {
            if (!copySpool()) return false;
        } else if (fseeko(fp_, 0, SEEK_END) != 0) {
            return failWriting();
        }
        // A write that failed inside a flush libtiff never saw leaves only
        // the stream's error flag.
        if (std::fflush(fp_) != 0 || std::ferror(fp_)) {
            return failWriting();
        }
        return true;
    }

    /* The spooled file onto the stream, a megabyte at a time. */
    bool copySpool() {
        if (std::fflush(spool_) != 0 || std::ferror(spool_) || fseeko(spool_, 0, SEEK_SET) != 0) {
            return fail(std::string("cannot spool the file: ") + std::strerror(errno));
        }
        std::vector<uint8_t> piece(size_t(1) << 20);
        size_t n;
        while ((n = std::fread(piece.data(), 1, piece.size(), spool_)) > 0) {
            if (std::fwrite(piece.data(), 1, n, fp_) != n) return failWriting();
        }
        if (std::ferror(spool_)) return fail(std::string("cannot read back the spooled file: ") + std::strerror(errno));
        return true;
    }

    std::FILE *fp_;
    std::FILE *spool_ = nullptr;  // the file built for a stream that cannot seek
    TiffStream stream_;
    TiffMessages messages_;
    TIFF *tif_ = nullptr;
    std::vector<uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<RowReader> OpenTiffReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                          const ReaderOptions &options, std::string &error) {
    std::unique_ptr<TiffReader> reader(new TiffReader(fp, name));
    if (reader->open(prefix, options)) return reader;
    error = reader->error();
    return nullptr;
}

std::unique_ptr<RowWriter> OpenTiffWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                          const ImageMetadata &metadata, const WriterOptions &options,
                                          std::string &error) {
    std::unique_ptr<TiffWriter> writer(new TiffWriter(fp, name, shape));
    if (writer->open(metadata, options)) return writer;
    error = writer->error();
    return nullptr;
}

}  // namespace imageio
