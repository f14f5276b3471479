/* The PNM adapter: netpbm's PBM, PGM and PPM, plain (P1 to P3) and binary
   (P4 to P6), and PAM (P7), maxval 1 to 65535 read as 8-bit samples; it
   writes binary PGM and PPM with maxval 255, PAM (P7) and binary PBM. */
#include <algorithm>
#include <vector>

#include "image_adapters.h"

namespace imageio {

namespace {

/* The file's bytes, beginning with the ones already read to tell its format. */
class ByteSource {
public:
    ByteSource(std::FILE *fp, const FilePrefix &prefix) : fp_(fp), prefix_(prefix) {}

    /* The next byte, or -1 at the end of the file. */
    int get() {
        if (used_ < prefix_.length) {
            return prefix_.bytes[used_++];
        }
        return std::getc(fp_);
    }

    size_t read(uint8_t *out, size_t length) {
        size_t done = 0;
        while (done < length && used_ < prefix_.length) {
            out[done++] = prefix_.bytes[used_++];
        }
        if (done < length) {
            done += std::fread(out + done, 1, length - done, fp_);
        }
        return done;
    }

    bool failed() const { return std::ferror(fp_) != 0; }

private:
    std::FILE *fp_;
    FilePrefix prefix_;
    size_t used_ = 0;
};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/* Skips a comment's bytes, from its '#' to the end of its line; returns the
   byte that ended it. */
int SkipComment(ByteSource &source, int c) {
    while (c != '\n' && c != '\r' && c != -1) {
        c = source.get();
    }
    return c;
}

/* The first byte after white space and comments, starting with `c`. */
int SkipSpaceAndComments(ByteSource &source, int c) {
    for (;;) {
        if (c == '#') {
            c = SkipComment(source, c);
        } else if (IsSpace(c)) {
            c = source.get();
        } else {
            return c;
        }
    }
}

enum class NumberResult { Ok, End, Bad, TooLarge };

/* Skips white space and comments ('#' to the end of the line), then reads a
   decimal number; `after` is the byte that ended it. */
NumberResult ReadNumber(ByteSource &source, uint32_t limit, uint32_t &value, int &after) {
    int c = SkipSpaceAndComments(source, source.get());
    if (c == -1) {
        return NumberResult::End;
    }
    if (c < '0' || c > '9') {
        return NumberResult::Bad;
    }
    uint64_t number = 0;
    while (c >= '0' && c <= '9') {
        number = number * 10 + uint64_t(c - '0');
        if (number > limit) {
            return NumberResult::TooLarge;
        }
        c = source.get();
    }
    // A comment may follow a number directly; it ends at the line's end.
    if (c == '#') {
        c = SkipComment(source, c);
    }
    value = uint32_t(number);
    after = c;
    return NumberResult::Ok;
}

/* How the samples are stored: PBM's bits (plain digits or packed bytes),
   or numbers up to the maxval (plain decimal, or binary of one byte up to
   maxval 255 and two big-endian bytes above). */
enum class Raster { PlainBits, PackedBits, PlainNumbers, Binary };

/* PAM's tuple types and the channels each has; BLACKANDWHITE has maxval 1
   with 1 for white, as its samples scale. */
struct TupleType {
    const char *name;
    int channels;
    bool bitsOnly;
};
const TupleType kTupleTypes[] = {
    {"BLACKANDWHITE", 1, true}, {"BLACKANDWHITE_ALPHA", 2, true},
    {"GRAYSCALE", 1, false},    {"GRAYSCALE_ALPHA", 2, false},
    {"RGB", 3, false},          {"RGB_ALPHA", 4, false},
};

/* The longest PAM header line read; real ones are a few dozen bytes. */
constexpr size_t kMaxPamLine = 4096;

class PnmReader : public RowReader {
public:
    PnmReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix, const ReaderOptions &options)
        : RowReader(name), fp_(fp), source_(fp, prefix), options_(options) {}
    ~PnmReader() override { close(); }

    bool open() {
        int magic0 = source_.get();
        int magic1 = source_.get();
        if (magic0 != 'P' || magic1 < '1' || magic1 > '7') {
            return fail("not a PNM image (P1 to P7)");
        }
        if (magic1 == '7') {
            if (!readPamHeader()) return false;
        } else {
            if (!readHeader(magic1)) return false;
        }
        if (maxval_ > 255 && !options_.depth8) {
            if (!options_.reduceWithWarning) {
                return fail("PNM maxval " + std::to_string(maxval_) +
                            " is read only when reduced to 8 bits per channel (--depth 8)");
            }
            warnReduced("samples of maxval " + std::to_string(maxval_));
        }
        // Each sample scaled to 8 bits: v * 255 / maxval, to nearest.
        scale_.resize(size_t(maxval_) + 1);
        for (uint32_t v = 0; v <= maxval_; ++v) {
            scale_[v] = uint8_t((2u * v * 255u + maxval_) / (2u * maxval_));
        }
        return true;
    }

private:
    /* P1 to P6: width, height and (but for bitmaps) maxval, comments
       anywhere between them, and one white-space byte before the samples. */
    bool readHeader(int magic1) {
        const bool bitmap = magic1 == '1' || magic1 == '4';
        const bool plain = magic1 <= '3';
        raster_ =
            bitmap ? (plain ? Raster::PlainBits : Raster::PackedBits) : (plain ? Raster::PlainNumbers : Raster::Binary);
        shape_.channels = (magic1 == '3' || magic1 == '6') ? 3 : 1;

        const char *what[3] = {"width", "height", "maxval"};
        uint32_t values[3] = {0, 0, 1};
        const int count = bitmap ? 2 : 3;
        int after = 0;
        for (int i = 0; i < count; ++i) {
            uint32_t limit = i < 2 ? 0x7FFFFFFFu : 65535u;
            switch (ReadNumber(source_, limit, values[i], after)) {
            case NumberResult::Ok: break;
            case NumberResult::End: return failTruncated(std::string("the PNM header ends before its ") + what[i]);
            case NumberResult::Bad: return fail(std::string("bad PNM header (no ") + what[i] + ")");
            case NumberResult::TooLarge: return fail(std::string("bad PNM header (") + what[i] + " out of range)");
            }
        }
        // One white-space byte separates the header from the samples.
        if (after != -1 && !IsSpace(after)) {
            return fail(std::string("bad PNM header (no white space after the ") + what[count - 1] + ")");
        }
        if (values[0] == 0 || values[1] == 0) {
            return fail("bad PNM header (the image has no pixels)");
        }
        if (values[2] == 0) {
            return fail("bad PNM header (maxval 0)");
        }
        if (after == -1 && !plain) {
            return failTruncated("no pixel data");
        }
        if (!checkClaim(values[0], values[1], 0, options_, std::string())) {
            return false;
        }
        shape_.width = values[0];
        shape_.height = values[1];
        maxval_ = values[2];
        // A bitmap's bits are turned into grey by getRow (1 is black).
        if (bitmap) maxval_ = 1;
        return true;
    }

    /* One line of a PAM header, without its end; false at the end of the
       file or for a line too long to be a header's. */
    bool readPamLine(std::string &line, bool &tooLong) {
        line.clear();
        tooLong = false;
        for (;;) {
            int c = source_.get();
            if (c == -1) return false;
            if (c == '\n') return true;
            if (line.size() == kMaxPamLine) {
                tooLong = true;
                return false;
            }
            line.push_back(char(c));
        }
    }

    /* P7: "KEY value" lines up to ENDHDR; comment lines and empty ones
       anywhere among them. */
    bool readPamHeader() {
        raster_ = Raster::Binary;
        std::string line;
        bool tooLong = false;
        // The magic number's line may hold nothing more than white space.
        if (!readPamLine(line, tooLong)) {
            return tooLong ? fail("bad PAM header (a line too long)") : failTruncated("the PAM header ends early");
        }
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            return fail("bad PAM header (text after P7)");
        }
        int64_t width = -1, height = -1, depth = -1, maxval = -1;
        std::string tupleType;
        for (;;) {
            if (!readPamLine(line, tooLong)) {
                return tooLong ? fail("bad PAM header (a line too long)")
                               : failTruncated("the PAM header ends before ENDHDR");
            }
            size_t from = line.find_first_not_of(" \t\r");
            if (from == std::string::npos || line[from] == '#') continue;
            size_t keyEnd = line.find_first_of(" \t\r", from);
            std::string key = line.substr(from, keyEnd == std::string::npos ? std::string::npos : keyEnd - from);
            std::string value;
            if (keyEnd != std::string::npos) {
                size_t valueFrom = line.find_first_not_of(" \t\r", keyEnd);
                size_t valueEnd = line.find_last_not_of(" \t\r");
                if (valueFrom != std::string::npos) value = line.substr(valueFrom, valueEnd + 1 - valueFrom);
            }
            if (key == "ENDHDR") break;
            if (key == "TUPLTYPE") {
                // Several TUPLTYPE lines make one type, joined by spaces.
                tupleType += (tupleType.empty() ? "" : " ") + value;
                continue;
            }
            int64_t *field = key == "WIDTH"    ? &width
                             : key == "HEIGHT" ? &height
                             : key == "DEPTH"  ? &depth
                             : key == "MAXVAL" ? &maxval
                                               : nullptr;
            if (!field) return fail("bad PAM header (unknown line '" + key + "')");
            const int64_t limit = field == &maxval ? 65535 : field == &depth ? 4 : 0x7FFFFFFF;
            int64_t number = 0;
            bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
            for (size_t i = 0; digits && i < value.size() && number <= limit; ++i) {
                number = number * 10 + (value[i] - '0');
            }
            if (!digits) return fail("bad PAM header (" + key + " is not a number)");
            if (number > limit || number == 0) return fail("bad PAM header (" + key + " out of range)");
            *field = number;
        }
        const char *missing = width < 0    ? "WIDTH"
                              : height < 0 ? "HEIGHT"
                              : depth < 0  ? "DEPTH"
                              : maxval < 0 ? "MAXVAL"
                                           : nullptr;
        if (missing) return fail(std::string("bad PAM header (no ") + missing + ")");
        // Without a tuple type the depth tells it: grey, grey and alpha, RGB,
        // RGB and alpha.
        if (!tupleType.empty()) {
            const TupleType *known = nullptr;
            for (const TupleType &t : kTupleTypes) {
                if (tupleType == t.name) known = &t;
            }
            if (!known) {
                return fail("PAM tuple type '" + tupleType +
                            "' is not supported (BLACKANDWHITE, GRAYSCALE, RGB, with _ALPHA or without)");
            }
            if (known->channels != depth) {
                return fail("bad PAM header (" + tupleType + " has depth " + std::to_string(known->channels) +
                            ", not " + std::to_string(depth) + ")");
            }
            if (known->bitsOnly && maxval != 1) {
                return fail("bad PAM header (" + tupleType + " has maxval 1, not " + std::to_string(maxval) + ")");
            }
        }
        if (!checkClaim(uint32_t(width), uint32_t(height), 0, options_, std::string())) {
            return false;
        }
        shape_.width = uint32_t(width);
        shape_.height = uint32_t(height);
        shape_.channels = int(depth);
        maxval_ = uint32_t(maxval);
        return true;
    }

    bool getRow(uint8_t *row) override {
        switch (raster_) {
        case Raster::PackedBits: return getPackedBits(row);
        case Raster::Binary: return getBinary(row);
        default: return getPlain(row);
        }
    }

    bool getPackedBits(uint8_t *row) {
        // Eight pixels a byte, the first in the high bit; each row starts on
        // a byte of its own.
        const size_t length = (size_t(shape_.width) + 7) / 8;
        buffer_.resize(length);
        if (source_.read(buffer_.data(), length) != length) {
            return source_.failed() ? failReading() : failTruncated(incompleteRow());
        }
        for (uint32_t x = 0; x < shape_.width; ++x) {
            row[x] = (buffer_[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        }
        return true;
    }

    bool getBinary(uint8_t *row) {
        const size_t count = shape_.rowBytes();
        if (maxval_ <= 255) {
            if (source_.read(row, count) != count) {
                return source_.failed() ? failReading() : failTruncated(incompleteRow());
            }
            // The common file needs neither a check nor a scale: every byte
            // is a sample already.
            if (maxval_ == 255) return true;
            for (size_t i = 0; i < count; ++i) {
                if (row[i] > maxval_) return sampleAboveMaxval();
                row[i] = scale_[row[i]];
            }
            return true;
        }
        buffer_.resize(count * 2);
        if (source_.read(buffer_.data(), count * 2) != count * 2) {
            return source_.failed() ? failReading() : failTruncated(incompleteRow());
        }
        for (size_t i = 0; i < count; ++i) {
            uint32_t v = uint32_t(buffer_[2 * i]) << 8 | buffer_[2 * i + 1];
            if (v > maxval_) return sampleAboveMaxval();
            row[i] = scale_[v];
        }
        return true;
    }

    bool getPlain(uint8_t *row) {
        const size_t count = shape_.rowBytes();
        for (size_t i = 0; i < count; ++i) {
            uint32_t value = 0;
            if (raster_ == Raster::PlainBits) {
                // Plain bits are single digits; white space between them
                // is allowed but not needed.
                int c = SkipSpaceAndComments(source_, source_.get());
                if (c == -1) return failTruncated(incompleteRow());
                if (c != '0' && c != '1')
                    return fail("bad sample in row " + std::to_string(rowsRead()) + " (not 0 or 1)");
                row[i] = c == '1' ? 0 : 255;
                continue;
            }
            int after = 0;
            NumberResult r = ReadNumber(source_, maxval_, value, after);
            if (r == NumberResult::End) {
                return failTruncated(incompleteRow());
            }
            if (r != NumberResult::Ok || (after != -1 && !IsSpace(after))) {
                return fail("bad sample in row " + std::to_string(rowsRead()) + " (not a number from 0 to " +
                            std::to_string(maxval_) + ")");
            }
            row[i] = scale_[value];
        }
        return true;
    }

    bool sampleAboveMaxval() {
        return fail("bad sample in row " + std::to_string(rowsRead()) + " (above the maxval " +
                    std::to_string(maxval_) + ")");
    }

    std::string incompleteRow() const {
        return "row " + std::to_string(rowsRead()) + " of " + std::to_string(shape_.height) + " is incomplete";
    }

    bool complete() override {
        close();
        return true;
    }

    void close() {
        if (fp_) {
            std::fclose(fp_);
            fp_ = nullptr;
        }
    }

    std::FILE *fp_;
    ByteSource source_;
    ReaderOptions options_;
    Raster raster_ = Raster::Binary;
    uint32_t maxval_ = 255;
    std::vector<uint8_t> scale_;  // a sample's 8-bit value, for 0 to maxval
    std::vector<uint8_t> buffer_;  // a row's stored bytes, where they differ from its samples
};

class PnmWriter : public RowWriter {
public:
    PnmWriter(std::FILE *fp, const std::string &name, FileType type, const ImageShape &shape)
        : RowWriter(name, shape), fp_(fp), type_(type) {}

    bool open() {
        const unsigned width = unsigned(shape_.width), height = unsigned(shape_.height);
        int written;
        if (type_ == FileType::Pam) {
            const TupleType *tuple = std::find_if(std::begin(kTupleTypes), std::end(kTupleTypes), [&](const TupleType &t) {
                return t.channels == shape_.channels && !t.bitsOnly;
            });
            if (tuple == std::end(kTupleTypes)) return fail("PAM holds 1 to 4 channels here");
            written = std::fprintf(fp_, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", width,
                                   height, shape_.channels, tuple->name);
        } else if (type_ == FileType::Pbm) {
            if (shape_.channels != 1) return fail("PBM holds 1 channel");
            bits_.resize((shape_.width + 7) / 8);
            written = std::fprintf(fp_, "P4\n%u %u\n", width, height);
        } else {
            if (shape_.channels != 1 && shape_.channels != 3) return fail("PNM holds 1 or 3 channels");
            written = std::fprintf(fp_, "P%c\n%u %u\n255\n", shape_.channels == 1 ? '5' : '6', width, height);
        }
        return written >= 0 || failWriting();
    }

private:
    bool putRow(const uint8_t *row) override {
        if (type_ == FileType::Pbm) return putBits(row);
        return std::fwrite(row, 1, shape_.rowBytes(), fp_) == shape_.rowBytes() || failWriting();
    }

    /* A bitmap's 1 is black: a grey below 128 becomes 1, the rest 0, eight
       pixels a byte from the most significant bit, the row's last byte
       padded with 0. */
    bool putBits(const uint8_t *row) {
        std::fill(bits_.begin(), bits_.end(), uint8_t(0));
        for (size_t x = 0; x < size_t(shape_.width); ++x) {
            if (row[x] < 128) bits_[x / 8] |= uint8_t(0x80u >> (x % 8));
            if (row[x] != 0 && row[x] != 255) greys_ = true;
        }
        return std::fwrite(bits_.data(), 1, bits_.size(), fp_) == bits_.size() || failWriting();
    }

    bool complete() override {
        if (std::fflush(fp_) != 0) return failWriting();
        if (greys_) warn("the image is not black and white; its greys were thresholded at 128");
        return true;
    }

    std::FILE *fp_;
    FileType type_;
    std::vector<uint8_t> bits_;  // a bitmap row, packed
    bool greys_ = false;        // a bitmap's row held a grey between black and white
};

}  // namespace

std::unique_ptr<RowReader> OpenPnmReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                         const ReaderOptions &options, std::string &error) {
    std::unique_ptr<PnmReader> reader(new PnmReader(fp, name, prefix, options));
    if (reader->open()) return reader;
    error = reader->error();
    return nullptr;
}

std::unique_ptr<RowWriter> OpenPnmWriter(std::FILE *fp, const std::string &name, FileType type,
                                         const ImageShape &shape, std::string &error) {
    std::unique_ptr<PnmWriter> writer(new PnmWriter(fp, name, type, shape));
    if (writer->open()) return writer;
    error = writer->error();
    return nullptr;
}

}  // namespace imageio
