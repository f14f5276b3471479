/* Row readers and writers: telling and choosing the format, compositing
   alpha away for formats without it, raw scratch rows. */
#include "imageio/image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "formats/glue_cancel.h"
#include "image_adapters.h"
#include "imageio/cancel.h"
#include "imageio/orient.h"

namespace imageio {

namespace {

// FileTypeFromSignature compares all eight bytes; IsStartOfSignature compares as many as a shorter
// file has. Both must use this one array, or a cut-off PNG would be judged by other bytes than a
// whole one.
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The part after the last dot, in lower case, or nothing when the last path component has no dot:
// "scan.tar.GZ" gives "gz", while "photos.d/scan" gives nothing because its dot lies before the
// slash.
std::string LowerExtension(const std::string &path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) {
        // Only ASCII letters are changed, so the result doesn't depend on the locale and bytes of
        // UTF-8 names stay as they are.
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return ext;
}

// The length test must come first: it keeps memcmp from comparing bytes that were never read from
// a short file.
bool StartsWith(const uint8_t *bytes, size_t length, const void *what, size_t whatLength) {
    return length >= whatLength && std::memcmp(bytes, what, whatLength) == 0;
}

/* Whether a file too short to tell its format begins like one of them. */
bool IsStartOfSignature(const uint8_t *bytes, size_t length) {
    static const uint8_t kJpegStart[2] = {0xFF, 0xD8};
    if (length < sizeof kPngSignature && std::memcmp(bytes, kPngSignature, length) == 0) return true;
    // One byte FF or two bytes FF D8 may be the start of a JPEG; from three bytes on,
    // FileTypeFromSignature can decide by itself.
    if (length < 3 && std::memcmp(bytes, kJpegStart, std::min<size_t>(length, 2)) == 0) return true;
    // With three bytes only the byte-order letters are compared; the third byte is not looked at.
    if (length < 4 && (std::memcmp(bytes, "II", std::min<size_t>(length, 2)) == 0 ||
                       std::memcmp(bytes, "MM", std::min<size_t>(length, 2)) == 0)) {
        return true;
    }
    // The bound is 12, not 4, because WebP is told by bytes 8 to 11. A RIFF file that ends after
    // 10 bytes counts as truncated, while one with 12 bytes and another name there is simply no
    // image of ours.
    return length < 12 && std::memcmp(bytes, "RIFF", std::min<size_t>(length, 4)) == 0;
}

// For messages only. The switch has no default label, so a compiler can warn when a new FileType
// is not given a word here.
const char *FormatWord(FileType type) {
    switch (type) {
    case FileType::Png: return "PNG";
    case FileType::Ppm: return "PPM";
    case FileType::Pgm: return "PGM";
    case FileType::Pnm: return "PNM";
    case FileType::Pam: return "PAM";
    case FileType::Pbm: return "PBM";
    case FileType::Jpeg: return "JPEG";
    case FileType::Tiff: return "TIFF";
    case FileType::Webp: return "WebP";
    case FileType::Unknown: break;
    }
    return "known";
}

std::string ChannelWord(int channels) { return std::to_string(channels) + (channels == 1 ? " channel" : " channels"); }

// Reads rows that lie back to back with no header, so the shape must be the one they were written
// with. It starts at the stream's current position, does no seeking, and leaves closing the stream
// to the caller.
class RawReader : public RowReader {
public:
    RawReader(std::FILE *stream, const std::string &name, const ImageShape &shape) : RowReader(name), stream_(stream) {
        shape_ = shape;
    }

private:
    bool getRow(uint8_t *row) override {
        // A short count is a failure whether it comes from a read error or from the end of the
        // file, since a partial row is of no use.
        if (std::fread(row, 1, shape_.rowBytes(), stream_) != shape_.rowBytes()) {
            // readRow raises the count only after getRow succeeds, so the number given here is the
            // row's index from 0.
            return fail("cannot read row " + std::to_string(rowsRead()) + " of the scratch file");
        }
        return true;
    }

    std::FILE *stream_;
};

// The counterpart of RawReader: samples only, no header and no padding. It doesn't close the
// stream, which can therefore be read back afterwards.
class RawWriter : public RowWriter {
public:
    RawWriter(std::FILE *stream, const std::string &name, const ImageShape &shape)
        : RowWriter(name, shape), stream_(stream) {}

private:
    bool putRow(const uint8_t *row) override {
        if (std::fwrite(row, 1, shape_.rowBytes(), stream_) != shape_.rowBytes()) {
            return failWriting();
        }
        return true;
    }

    bool complete() override {
        // fwrite may only have filled the stream's buffer, so a full disk can first show here.
        // Without the flush, finish() could report success for rows that never reached the file.
        if (std::fflush(stream_) != 0) {
            return failWriting();
        }
        return true;
    }

    std::FILE *stream_;
};

/* Composites each pixel over white: c * a / 255 + 255 * (255 - a) / 255,
   rounded to nearest, in exact integers.  It counts rows under the same
   name and height as the inner writer, so a count error reads the same
   from either. */
class FlatteningWriter : public RowWriter {
public:
    // `shape` is the shape with alpha, as the caller's rows have it; `inner` must have been opened
    // for one channel fewer.
    FlatteningWriter(std::unique_ptr<RowWriter> inner, const std::string &name, const ImageShape &shape)
        : RowWriter(name, shape), inner_(std::move(inner)) {
        // Picks up what the inner writer warned of while it was opened; the caller sees only this
        // outer writer.
        takeWarnings(*inner_);
        // One row without alpha, reused for each row. The factors are widened first so that the
        // product is not formed in 32 bits.
        flat_.resize(size_t(shape.width) * size_t(shape.channels - 1));
    }

private:
    bool putRow(const uint8_t *row) override {
        // Alpha is the last sample of a pixel, so the number of colour samples is also its index.
        const int colour = shape_.channels - 1;
        for (uint32_t x = 0; x < shape_.width; ++x) {
            const uint8_t *p = row + size_t(x) * size_t(shape_.channels);
            const uint32_t a = p[colour];
            for (int c = 0; c < colour; ++c) {
                // For a sample of 100 with alpha 128, v is 12800 + 32385 = 45185, and (45185 +
                // 127) / 255 gives 177. Alpha 255 gives the sample back unchanged and alpha 0
                // gives 255 whatever the sample. The largest v is 65025, far within 32 bits.
                uint32_t v = uint32_t(p[c]) * a + 255u * (255u - a);
                flat_[size_t(x) * size_t(colour) + size_t(c)] = uint8_t((v + 127u) / 255u);
            }
        }
        // The inner error already names the file, so it is taken over with failAs; fail would put
        // the "cannot write" and the name in front a second time.
        if (!inner_->writeRow(flat_.data())) {
            return failAs(inner_->error());
        }
        return true;
    }

    bool complete() override {
        // The result is kept rather than returned at once, so that warnings are collected even
        // when finishing fails.
        const bool finished = inner_->finish();
        takeWarnings(*inner_);  // what the end of the file showed
        return finished || failAs(inner_->error());
    }

    std::unique_ptr<RowWriter> inner_;
    std::vector<uint8_t> flat_;
};

/* The program's cancel test, read from any thread. */
std::atomic<bool (*)()> gCancelTest{nullptr};

}  // namespace

// A null pointer takes the test away again. The function given may be called from several threads
// at once and must allow for that.
void SetCancelTest(bool (*test)()) { gCancelTest.store(test); }

bool Cancelled() {
    // Loaded once into a local, so the pointer that is tested is the one that is called, even if
    // another thread replaces it with null in between.
    bool (*test)() = gCancelTest.load();
    return test && test();
}

std::string Quoted(const std::string &name) { return "'" + name + "'"; }

std::string OneLine(std::string text) {
    // A library's text or a file name may hold line breaks and other
    // control characters; an error is one line on a terminal.
    for (char &c : text) {
        // The cast to unsigned char in the second test matters where char is signed: bytes of
        // UTF-8 text from 0x80 up would be negative there, count as below 0x20 and turn into '?'.
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        } else if ((unsigned char)c < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return text;
}

// The public step around a format's getRow: it guards the row count, so getRow is not called after
// finish() or past the last row. A failed row is not counted.
bool RowReader::readRow(uint8_t *row) {
    if (finished_ || rowsRead_ >= shape_.height) {
        return fail("no rows left");
    }
    if (!getRow(row)) {
        return false;
    }
    ++rowsRead_;
    return true;
}

// Unlike a writer, a reader may be finished before all its rows are read. The flag is set before
// complete() runs, so complete() runs at most once and its result is reported by the first call
// alone; later calls return true.
bool RowReader::finish() {
    if (finished_) {
        return true;
    }
    finished_ = true;
    return complete();
}

// Stores the message as it stands, so it must already be a whole single-line sentence that names
// the file. The result is false, as for the other fail functions, so that a caller can return the
// call itself.
bool RowReader::failAs(const std::string &message) {
    error_ = message;
    return false;
}

bool RowReader::fail(const std::string &why) {
    error_ = OneLine(Quoted(name_) + ": " + why);
    return false;
}

void RowReader::warn(const std::string &why) { warnings_.push_back(Quoted(name_) + ": " + why); }

// Must run after the reader has filled metadata_.exif. An empty answer from ExifDamage means there
// is nothing to report; damage is only a warning, because the pixels can still be read.
void RowReader::warnIfExifDamaged() {
    const std::string damage = ExifDamage(metadata_.exif);
    if (!damage.empty()) warn("the EXIF block is damaged (" + damage + "); no orientation is read from it");
}

bool RowReader::failTruncated(const std::string &what) {
    error_ = OneLine(Quoted(name_) + " is truncated (" + what + ")");
    return false;
}

bool RowReader::failReading() {
    // errno is saved before any string is built, since an allocation may change it. For the same
    // reason this must be called right after the read that failed.
    const int code = errno;
    error_ = OneLine("cannot read " + Quoted(name_) + ": " + std::strerror(code));
    return false;
}

// Judges the size a file claims, so a reader should call it before it allocates for that size.
// Both limits are inclusive: a side equal to maxSide and a need equal to maxMemory pass.
bool RowReader::checkClaim(uint32_t width, uint32_t height, uint64_t wholeBytes, const ReaderOptions &options,
                           const std::string &what) {
    if (width > options.maxSide || height > options.maxSide) {
        error_ = Quoted(name_) + " is " + std::to_string(width) + "x" + std::to_string(height) +
                 " pixels; images wider or taller than " + std::to_string(options.maxSide) + " are not supported";
        error_ = OneLine(error_);
        return false;
    }
    if (wholeBytes > options.maxMemory) return failMemory(wholeBytes, options, what);
    return true;
}

bool RowReader::failMemory(uint64_t needed, const ReaderOptions &options, const std::string &what) {
    return failAs(MemoryLimitMessage(name_, needed, options.maxMemory, what));
}

// The need is rounded up and the limit down, so the message can't show the same number for both.
// With a limit of 256 MB and a need one byte larger, it says 257 MB against 256 MB.
std::string MemoryLimitMessage(const std::string &name, uint64_t needed, uint64_t limit, const std::string &what) {
    const uint64_t mb = uint64_t(1) << 20;
    const std::string limitText = std::to_string(limit / mb) + " MB";
    if (needed == 0) {
        return OneLine(Quoted(name) + " needs more than the memory limit of " + limitText + " (" + what +
                       "); raise it with --max-memory");
    }
    return OneLine(Quoted(name) + " needs " + std::to_string((needed + mb - 1) / mb) + " MB at once (" + what +
                   "), more than the memory limit of " + limitText + "; raise it with --max-memory");
}

// A row counts only once putRow has taken it, and finish() compares that count with the height.
// Rows beyond the height are refused before they reach the format's code.
bool RowWriter::writeRow(const uint8_t *row) {
    if (closed()) {
        return fail("the file is closed");
    }
    if (rowsWritten_ >= shape_.height) {
        return fail("more rows than the image has");
    }
    if (!putRow(row)) {
        return false;
    }
    ++rowsWritten_;
    return true;
}

bool RowWriter::finish() {
    // The count is checked before complete(), so a format's closing code runs only when it has
    // been given every row; with rows missing it is not called at all.
    if (rowsWritten_ != shape_.height) {
        return fail("only " + std::to_string(rowsWritten_) + " of " + std::to_string(shape_.height) +
                    " rows were given");
    }
    if (closed()) {
        return fail("the file is closed");
    }
    return complete();
}

bool RowWriter::failMemory(uint64_t needed, uint64_t limit, const std::string &what) {
    return failAs(MemoryLimitMessage(name_, needed, limit, what));
}

void RowWriter::warn(const std::string &why) { warnings_.push_back(Quoted(name_) + ": " + why); }

bool RowWriter::fail(const std::string &why) { return failAs("cannot write " + Quoted(name_) + ": " + why); }

bool RowWriter::failWriting() {
    // Taken first, because building the message may change errno.
    const int code = errno;
    return fail(std::strerror(code));
}

// Errors set through fail, failWriting and failMemory all pass here, so this one call to OneLine
// keeps them to a single line.
bool RowWriter::failAs(const std::string &message) {
    error_ = OneLine(message);
    return false;
}

// The limit covers what `out` held on entry as well as what is added. After a failure `out` keeps
// the bytes appended so far.
bool ReadRest(std::FILE *fp, std::vector<uint8_t> &out, uint64_t limit) {
    uint8_t buffer[65536];
    size_t n;
    try {
        while ((n = std::fread(buffer, 1, sizeof buffer, fp)) > 0) {
            // A stream that never ends must not take all memory.
            if (out.size() + n > limit) {
                errno = EFBIG;
                return false;
            }
            out.insert(out.end(), buffer, buffer + n);
        }
    } catch (const std::bad_alloc &) {
        // Running out of memory is turned into an errno value, so a caller can report it in the
        // same way as a failed read.
        errno = ENOMEM;
        return false;
    }
    // fread returns 0 both at the end of the stream and on an error; only ferror tells them apart.
    return !std::ferror(fp);
}

// `left` is set only on success. At position 8 of a 100-byte file it becomes 92.
bool BytesLeft(std::FILE *fp, uint64_t &left) {
    // A pipe has no end to seek to; a regular file or a memory stream does.
    const int fd = fileno(fp);
    struct stat st;
    // A memory stream has no descriptor and fileno gives -1, so it skips this test and is judged
    // by seeking alone. With a descriptor, anything but a regular file is turned away before a
    // seek is tried.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) return false;
    const off_t here = ftello(fp);
    if (here < 0 || fseeko(fp, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(fp);
    // The position must be put back, because the caller goes on reading from where it was; if that
    // fails, the size is not reported either.
    if (fseeko(fp, here, SEEK_SET) != 0 || end < here) return false;
    left = uint64_t(end - here);
    return true;
}

void CopyBlock(std::vector<uint8_t> &to, const uint8_t *data, size_t length) {
    // `to` keeps its old content when there is no block; otherwise assign replaces it rather than
    // appending.
    if (data && length > 0) {
        to.assign(data, data + length);
    }
}

// The extension is looked up as a format name, so file names and format names given by the user
// accept the same words.
FileType FileTypeFromName(const std::string &path) { return FileTypeFromFormatName(LowerExtension(path)); }

FileType FileTypeFromFormatName(const std::string &name) {
    std::string lower = name;
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    for (const FileFormat &format : kFileFormats) {
        // otherName is a second spelling and may be null, so it is tested before the comparison.
        if (lower == format.name || (format.otherName && lower == format.otherName)) return format.type;
    }
    return FileType::Unknown;
}

// Lists the main names only, not the second spellings. For three formats a, b and c and the prefix
// "." the text is ".a, .b or .c".
std::string FileFormatNames(const char *prefix) {
    std::string text;
    for (const FileFormat &format : kFileFormats) {
        // The separator goes before each entry but the first; the entry's address tells whether it
        // is the first or the last.
        if (&format != kFileFormats) text += &format == std::end(kFileFormats) - 1 ? " or " : ", ";
        text += std::string(prefix) + format.name;
    }
    return text;
}

namespace {

/* The channel counts each written format takes (bit c for c channels), as
   its messages say them. */
struct FormatHolds {
    FileType type;
    unsigned channels;
    const char *holds;
};

// The channel count is itself the bit number and bit 0 stays unused: 2 + 4 + 8 + 16 = 30 here, and
// 2 + 8 = 10 for grey or RGB.
constexpr unsigned kOneToFour = 1u << 1 | 1u << 2 | 1u << 3 | 1u << 4;
constexpr unsigned kGreyOrRgb = 1u << 1 | 1u << 3;

// A type that can be written needs a row here, or FileTypeHolds refuses it as an unknown output
// format. The text completes the sentence "a .x file holds ...".
constexpr FormatHolds kFormatHolds[] = {
    {FileType::Png, kOneToFour, "1 to 4 channels"},
    {FileType::Ppm, 1u << 3, "RGB images (3 channels)"},
    {FileType::Pgm, 1u << 1, "grey images (1 channel)"},
    {FileType::Pnm, kGreyOrRgb, "grey or RGB images (1 or 3 channels)"},
    {FileType::Pam, kOneToFour, "1 to 4 channels here"},
    {FileType::Pbm, 1u << 1, "black-and-white images (1 channel)"},
    {FileType::Jpeg, kGreyOrRgb, "grey or RGB images (1 or 3 channels)"},
    {FileType::Tiff, kOneToFour, "1 to 4 channels here"},
    {FileType::Webp, kOneToFour, "grey (as RGB), RGB and RGBA images"},
};

// The range is checked before the shift, because shifting by a negative or too large count is
// undefined. For the set 10, three channels give 10 >> 3 = 1 and are taken; two give 10 >> 2 = 2,
// whose lowest bit is 0, and are not.
bool TakesChannels(unsigned set, int channels) { return channels >= 1 && channels <= 4 && (set >> channels & 1u); }

const char *FormatName(FileType type) {
    for (const FileFormat &format : kFileFormats) {
        if (format.type == type) return format.name;
    }
    return "";
}

}  // namespace

// `error` is written only when the answer is false. OpenImageWriter also uses this to ask whether
// an image would fit once its alpha is gone.
bool FileTypeHolds(FileType type, int channels, std::string &error) {
    for (const FormatHolds &format : kFormatHolds) {
        if (format.type != type) continue;
        if (TakesChannels(format.channels, channels)) return true;
        // An alpha channel where the format has none: without it the image
        // would fit.
        const bool flattenFits = (channels == 2 || channels == 4) && TakesChannels(format.channels, channels - 1);
        if (type == FileType::Jpeg && flattenFits) {
            error = "a .jpg file has no alpha channel and this image has one (--flatten composites it over white)";
            return false;
        }
        error = std::string("a .") + FormatName(type) + " file holds " + format.holds + "; this image has " +
                ChannelWord(channels);
        if (flattenFits) error += " (--flatten composites the alpha over white)";
        return false;
    }
    // Reached for FileType::Unknown, or for a type with no row in the table.
    error = "unknown output format (use " + FileFormatNames(".") + ")";
    return false;
}

bool FileTypeNeedsWholePicture(FileType type) { return type == FileType::Webp; }

// The answer for PNM is one type for all its kinds, so a caller that was told PPM or PGM has to
// accept Pnm as a match. GIF has no result here and must be recognised before.
FileType FileTypeFromSignature(const uint8_t *bytes, size_t length) {
    static const uint8_t kJpeg[3] = {0xFF, 0xD8, 0xFF};
    // "II" files store the low byte first and "MM" files the high byte first, so the same number,
    // 42 or 43 for BigTIFF, appears in both orders.
    static const uint8_t kTiff[4][4] = {{'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
    if (StartsWith(bytes, length, kPngSignature, sizeof kPngSignature)) return FileType::Png;
    if (StartsWith(bytes, length, kJpeg, sizeof kJpeg)) return FileType::Jpeg;
    for (const auto &tiff : kTiff) {
        if (StartsWith(bytes, length, tiff, sizeof tiff)) return FileType::Tiff;
    }
    // Bytes 4 to 7 are the RIFF size, which differs from file to file, and are not compared.
    if (length >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0) {
        return FileType::Webp;
    }
    if (length >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return FileType::Pnm;
    return FileType::Unknown;
}

std::unique_ptr<RowReader> OpenImageReader(const std::string &path, std::string &error) {
    return OpenImageReader(path, ReaderOptions(), error);
}

// The path serves only to open the file and for messages; FileType::Unknown is passed on, so the
// content decides the format, not the extension.
std::unique_ptr<RowReader> OpenImageReader(const std::string &path, const ReaderOptions &options, std::string &error) {
    // Opened without waiting: a FIFO with no writer would block a plain
    // open for ever.  A FIFO is then read like a pipe (with no writer it is
    // simply empty); a terminal is no image file and is refused.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = OneLine("cannot open " + Quoted(path) + ": " + std::strerror(errno));
        return nullptr;
    }
    if (isatty(fd)) {
        close(fd);
        error = OneLine("cannot read " + Quoted(path) + ": it is a terminal, not an image file");
        return nullptr;
    }
    // O_NONBLOCK was wanted only for the open. Left set, a read from a FIFO whose writer is slow
    // would fail with EAGAIN instead of waiting.
    const int flags = fcntl(fd, F_GETFL);
    std::FILE *fp = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!fp) {
        // The message is built before close, which may change errno. No stream owns the descriptor
        // at this point, so it is closed by hand.
        error = OneLine("cannot open " + Quoted(path) + ": " + std::strerror(errno));
        close(fd);
        return nullptr;
    }
    return OpenImageReader(fp, path, FileType::Unknown, options, error);
}

// Takes ownership of `fp`: each refusal here closes it, and once a format's reader is called, that
// reader owns it even if it fails. `type` is what the caller expects, or Unknown to accept any
// format.
std::unique_ptr<RowReader> OpenImageReader(std::FILE *fp, const std::string &name, FileType type,
                                           const ReaderOptions &options, std::string &error) {
    // Eight bytes tell every format but WebP, whose name sits in bytes 8 to
    // 11 of its RIFF header; a PNG reader must not be handed more than its
    // signature.
    FilePrefix prefix;
    // A pipe can't be rewound, so the bytes used up here travel on in `prefix`. Fewer than eight
    // are no error yet; a tiny PNM file may be that short.
    prefix.length = std::fread(prefix.bytes, 1, 8, fp);
    if (prefix.length == 8 && std::memcmp(prefix.bytes, "RIFF", 4) == 0) {
        prefix.length += std::fread(prefix.bytes + 8, 1, 4, fp);
    }
    // Tested before the length, so a failed first read is reported as such and not as an empty
    // file.
    if (std::ferror(fp)) {
        error = OneLine("cannot read " + Quoted(name) + ": " + std::strerror(errno));
        std::fclose(fp);
        return nullptr;
    }
    if (prefix.length == 0) {
        error = OneLine(Quoted(name) + " is empty");
        std::fclose(fp);
        return nullptr;
    }
    // GIF is an input only, so it has no FileType of its own.
    if (type == FileType::Unknown && options.page == 1 && prefix.length >= 6 &&
        (std::memcmp(prefix.bytes, "GIF87a", 6) == 0 || std::memcmp(prefix.bytes, "GIF89a", 6) == 0)) {
        // Returned before FileTypeFromSignature is asked, which would answer Unknown for a GIF.
        return OpenGifReader(fp, name, prefix, options, error);
    }
    FileType found = FileTypeFromSignature(prefix.bytes, prefix.length);
    if (found == FileType::Unknown) {
        error = OneLine(IsStartOfSignature(prefix.bytes, prefix.length)
                            ? Quoted(name) + " is truncated (no complete signature)"
                            : Quoted(name) + " is not a PNG, JPEG, TIFF, WebP, GIF or PNM image");
        std::fclose(fp);
        return nullptr;
    }
    // A format given by name must be the one the file's first bytes tell.
    bool pnmGiven = type == FileType::Ppm || type == FileType::Pgm || type == FileType::Pnm || type == FileType::Pam ||
                    type == FileType::Pbm;
    // Names within the PNM family are interchangeable: a P6 file opened as PGM passes this test,
    // since the signature tells only Pnm.
    if (type != FileType::Unknown && type != found && !(pnmGiven && found == FileType::Pnm)) {
        error = OneLine(Quoted(name) + " is not a " + FormatWord(type) + " image (its first bytes say " +
                        FormatWord(found) + ")");
        std::fclose(fp);
        return nullptr;
    }
    // Only TIFF holds pages; asking another format for a later one is an
    // error rather than a quiet first page.
    if (options.page > 1 && found != FileType::Tiff) {
        error = Quoted(name) + " is a " + FormatWord(found) + " image, which has one page (--page " +
                std::to_string(options.page) + ")";
        std::fclose(fp);
        return nullptr;
    }
    switch (found) {
    case FileType::Png: return OpenPngReader(fp, name, prefix, options, error);
    case FileType::Jpeg: return OpenJpegReader(fp, name, prefix, options, error);
    case FileType::Tiff: return OpenTiffReader(fp, name, prefix, options, error);
    case FileType::Webp: return OpenWebpReader(fp, name, prefix, options, error);
    // Only Pnm is left here: Unknown has returned above, and FileTypeFromSignature gives no other
    // type.
    default: return OpenPnmReader(fp, name, prefix, options, error);
    }
}

std::unique_ptr<RowWriter> OpenImageWriter(std::FILE *stream, const std::string &name, FileType type,
                                           const ImageShape &shape, std::string &error) {
    return OpenImageWriter(stream, name, type, shape, ImageMetadata(), WriterOptions(), error);
}

// May call itself once for flattening. The second call has a channel count the type holds, so it
// passes the first test and goes on to the format's writer; an image without pixels is caught
// there too.
std::unique_ptr<RowWriter> OpenImageWriter(std::FILE *stream, const std::string &name, FileType type,
                                           const ImageShape &shape, const ImageMetadata &metadata,
                                           const WriterOptions &options, std::string &error) {
    // Alpha the type cannot hold is composited away when asked; the rows
    // then reach the format's writer with one channel fewer.
    std::string holdError;
    if (!FileTypeHolds(type, shape.channels, holdError)) {
        std::string flatError;
        // For RGBA into JPEG, 4 channels fail and 3 fit: the inner writer is opened for 3, and the
        // caller goes on giving rows of 4.
        bool flatten = options.flatten && (shape.channels == 2 || shape.channels == 4) &&
                       FileTypeHolds(type, shape.channels - 1, flatError);
        if (!flatten) {
            // The first message is the one returned, as it speaks of the caller's own channel
            // count; flatError is dropped.
            error = holdError;
            return nullptr;
        }
        ImageShape flat = shape;
        flat.channels = shape.channels - 1;
        std::unique_ptr<RowWriter> inner = OpenImageWriter(stream, name, type, flat, metadata, options, error);
        if (!inner) return nullptr;
        return OpenFlatteningWriter(std::move(inner), name, shape);
    }
    if (shape.width == 0 || shape.height == 0) {
        error = "cannot write " + Quoted(name) + ": the image has no pixels";
        return nullptr;
    }
    switch (type) {
    case FileType::Png: return OpenPngWriter(stream, name, shape, metadata, options, error);
    case FileType::Jpeg: return OpenJpegWriter(stream, name, shape, metadata, options, error);
    case FileType::Tiff: return OpenTiffWriter(stream, name, shape, metadata, options, error);
    case FileType::Webp: return OpenWebpWriter(stream, name, shape, metadata, options, error);
    // The type is passed on because one writer makes all the PNM kinds. Metadata and options are
    // not, so they have no effect on these files.
    default: return OpenPnmWriter(stream, name, type, shape, error);
    }
}

// Rows written through OpenRawWriter can be read back on the same stream, but the caller must
// finish the writer and seek to the first row in between; neither class moves the position.
std::unique_ptr<RowReader> OpenRawReader(std::FILE *stream, const std::string &name, const ImageShape &shape) {
    return std::unique_ptr<RowReader>(new RawReader(stream, name, shape));
}

std::unique_ptr<RowWriter> OpenRawWriter(std::FILE *stream, const std::string &name, const ImageShape &shape) {
    return std::unique_ptr<RowWriter>(new RawWriter(stream, name, shape));
}

// The caller owns the stream and closes it, which also frees the space. On failure the result is
// null and `error` is set.
std::FILE *OpenScratchFile(std::string &error) {
    const char *dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the files would be sought at the root of the file
    // system.
    const std::string folder = dir && *dir ? dir : "/tmp";
    // A file with no name at all where the file system has them: nothing
    // is left behind however the program ends.
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Failure here is not reported, as not every file system supports O_TMPFILE; the named file
    // below is tried instead.
    if (fd >= 0) {
        std::FILE *fp = fdopen(fd, "w+b");
        if (fp) return fp;
        close(fd);
    }
    std::string pattern = folder + "/mvhost-scratch-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs the string's own writable buffer;
    // unlink then uses that name.
    fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        error = "cannot create a scratch file in " + Quoted(pattern.substr(0, pattern.find_last_of('/'))) + ": " +
                std::strerror(errno);
        return nullptr;
    }
    // Unlinked at once: the space is given back when the stream is closed,
    // however the program ends.
    unlink(pattern.c_str());
    std::FILE *fp = fdopen(fd, "w+b");
    if (!fp) {
        error = std::string("cannot open a scratch file: ") + std::strerror(errno);
        close(fd);
    }
    return fp;
}

std::unique_ptr<RowWriter> OpenFlatteningWriter(std::unique_ptr<RowWriter> inner, const std::string &name,
                                                const ImageShape &shape) {
    return std::unique_ptr<RowWriter>(new FlatteningWriter(std::move(inner), name, shape));
}

}  // namespace imageio

// The same test as Cancelled(), outside the namespace and with a plain int result, 1 for cancelled
// and 0 for not.
int GlueCancelled(void) { return imageio::Cancelled() ? 1 : 0; }
