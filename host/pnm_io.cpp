/* The PNM adapter: PGM and PPM, binary (P5, P6) and plain (P2, P3), maxval 255. */
#include <cerrno>
#include <cstring>
#include <vector>

#include "image_adapters.h"

namespace hostimage {

namespace {

/* The file's bytes, beginning with the ones already read to tell its format. */
class ByteSource {
public:
    // The file must stand just past the prefix bytes, because reads go on from fp as soon as the
    // prefix is used up.
    ByteSource(std::FILE *fp, const FilePrefix &prefix) : fp_(fp), prefix_(prefix) {}

    /* The next byte, or -1 at the end of the file. */
    int get() {
        if (used_ < prefix_.length) {
            return prefix_.bytes[used_++];
        }
        return std::getc(fp_);
    }

    // Takes what is left of the prefix first, then the file. With the header "P5\n4 4\n255\n" (11
    // bytes) and a prefix of 16, row 0 takes 4 prefix bytes, and row 1 takes the last one and 3
    // from the file. A count below `length` means the end of the file or a read error; failed()
    // tells which.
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

// -1 is no white space, so loops that skip blanks stop at the end of the file.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// End means the file ran out before any digit; a number cut off by the end of the file is still
// Ok. `value` and `after` are set only for Ok.
enum class NumberResult { Ok, End, Bad, TooLarge };

/* Skips white space and comments ('#' to the end of the line), then reads a
   decimal number; `after` is the byte that ended it. */
NumberResult ReadNumber(ByteSource &source, uint32_t limit, uint32_t &value, int &after) {
    int c = source.get();
    for (;;) {
        // The comment loop stops on the line end without consuming more; the next turn skips it as
        // white space, or leaves the outer loop on -1.
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != -1) {
                c = source.get();
            }
        } else if (IsSpace(c)) {
            c = source.get();
        } else {
            break;
        }
    }
    if (c == -1) {
        return NumberResult::End;
    }
    if (c < '0' || c > '9') {
        return NumberResult::Bad;
    }
    uint64_t number = 0;
    while (c >= '0' && c <= '9') {
        // The limit is tested after each digit, so the 64-bit number cannot overflow however long
        // the digits run. With limit 255, "256" goes 2, 25, 256 and stops as TooLarge.
        number = number * 10 + uint64_t(c - '0');
        if (number > limit) {
            return NumberResult::TooLarge;
        }
        c = source.get();
    }
    // A comment may follow a number directly; it ends at the line's end.
    if (c == '#') {
        // The line end that closes the comment becomes `after`, so "255#note" and a newline counts
        // as a number followed by white space.
        while (c != '\n' && c != '\r' && c != -1) {
            c = source.get();
        }
    }
    value = uint32_t(number);
    after = c;
    return NumberResult::Ok;
}

class PnmReader : public RowReader {
public:
    PnmReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix)
        : fp_(fp), name_(name), source_(fp, prefix) {}
    ~PnmReader() override { close(); }

    // Parses the header through the same source that readRow() uses, so on success the source
    // stands at the first sample. It must succeed before any row is read, since it sets shape_ and
    // plain_.
    bool open(std::string &error) {
        int magic0 = source_.get();
        int magic1 = source_.get();
        if (magic0 != 'P' || (magic1 != '2' && magic1 != '3' && magic1 != '5' && magic1 != '6')) {
            error = Quoted(name_) + ": only PGM and PPM images are supported (P2, P3, P5, P6), not P" +
                    std::string(1, char(magic1 < 0 ? '?' : magic1));
            return false;
        }
        plain_ = magic1 == '2' || magic1 == '3';
        shape_.channels = (magic1 == '3' || magic1 == '6') ? 3 : 1;

        const char *what[3] = {"width", "height", "maxval"};
        uint32_t values[3] = {0, 0, 0};
        int after = 0;
        for (int i = 0; i < 3; ++i) {
            // Maxval may parse up to 65535 so that a 16-bit file gets the clearer "not supported"
            // message below; 70000 is "out of range" instead.
            uint32_t limit = i < 2 ? 0x7FFFFFFFu : 65535u;
            switch (ReadNumber(source_, limit, values[i], after)) {
            case NumberResult::Ok:
                break;
            case NumberResult::End:
                error = Quoted(name_) + " is truncated (the PNM header ends before its " + what[i] + ")";
                return false;
            case NumberResult::Bad:
                error = Quoted(name_) + ": bad PNM header (no " + what[i] + ")";
                return false;
            case NumberResult::TooLarge:
                error = Quoted(name_) + ": bad PNM header (" + what[i] + " out of range)";
                return false;
            }
        }
        // One white-space byte separates the header from the samples.
        if (after != -1 && !IsSpace(after)) {
            error = Quoted(name_) + ": bad PNM header (no white space after the maxval)";
            return false;
        }
        if (values[0] == 0 || values[1] == 0) {
            error = Quoted(name_) + ": bad PNM header (the image has no pixels)";
            return false;
        }
        if (values[2] != 255) {
            error = Quoted(name_) + ": PNM maxval " + std::to_string(values[2]) +
                    " is not supported (only 255, 8 bits per sample)";
            return false;
        }
        // A plain file that ends here passes, and the first readRow() reports the missing samples.
        if (after == -1 && !plain_) {
            error = Quoted(name_) + " is truncated (no pixel data)";
            return false;
        }
        shape_.width = values[0];
        shape_.height = values[1];
        return true;
    }

    // Rows come in file order. On failure rowsRead_ stays as it was, but the source has moved on
    // and `row` may be partly filled, so the call cannot be retried.
    bool readRow(uint8_t *row) override {
        if (!fp_ || rowsRead_ >= shape_.height) {
            error_ = Quoted(name_) + ": no rows left";
            return false;
        }
        size_t length = shape_.rowBytes();
        if (!plain_) {
            size_t got = source_.read(row, length);
            if (got != length) {
                error_ = source_.failed() ? "cannot read " + Quoted(name_) + ": " + std::strerror(errno)
                                          : Quoted(name_) + " is truncated (row " + std::to_string(rowsRead_) +
                                                " of " + std::to_string(shape_.height) + " is incomplete)";
                return false;
            }
        } else {
            // Plain samples are counted, not lines: a row may span several text lines, or share
            // one with the next row.
            for (size_t i = 0; i < length; ++i) {
                uint32_t value = 0;
                int after = 0;
                NumberResult r = ReadNumber(source_, 255, value, after);
                if (r == NumberResult::End) {
                    error_ = Quoted(name_) + " is truncated (row " + std::to_string(rowsRead_) + " of " +
                             std::to_string(shape_.height) + " is incomplete)";
                    return false;
                }
                // The last sample may end with the file, but "12x" is refused, as is 256.
                if (r != NumberResult::Ok || (after != -1 && !IsSpace(after))) {
                    error_ = Quoted(name_) + ": bad sample in row " + std::to_string(rowsRead_) +
                             " (not a number from 0 to 255)";
                    return false;
                }
                row[i] = uint8_t(value);
            }
        }
        ++rowsRead_;
        return true;
    }

    // Does not ask whether every row was read, so a caller may stop early.
    bool finish() override {
        close();
        return true;
    }

private:
    void close() {
        if (fp_) {
            // Clearing fp_ keeps the destructor from closing twice after finish(). It also makes
            // readRow() refuse, which matters because source_ still holds the old pointer.
            std::fclose(fp_);
            fp_ = nullptr;
        }
    }

    std::FILE *fp_;
    std::string name_;
    ByteSource source_;
    bool plain_ = false;
};

// Writes the binary forms only. It has no destructor that closes fp_, so closing the file stays
// with the caller.
class PnmWriter : public RowWriter {
public:
    PnmWriter(std::FILE *fp, const std::string &name, const ImageShape &shape) : fp_(fp), name_(name) {
        shape_ = shape;
    }

    bool open(std::string &error) {
        // Any channel count but 1 gives P6, so OpenPnmWriter must have refused all but 1 and 3. A
        // 640 x 480 colour image starts "P6\n640 480\n255\n".
        if (std::fprintf(fp_, "P%c\n%u %u\n255\n", shape_.channels == 1 ? '5' : '6', unsigned(shape_.width),
                         unsigned(shape_.height)) < 0) {
            error = "cannot write " + Quoted(name_) + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    bool writeRow(const uint8_t *row) override {
        if (rowsWritten_ >= shape_.height) {
            error_ = "cannot write " + Quoted(name_) + ": more rows than the image has";
            return false;
        }
        if (std::fwrite(row, 1, shape_.rowBytes(), fp_) != shape_.rowBytes()) {
            error_ = "cannot write " + Quoted(name_) + ": " + std::strerror(errno);
            return false;
        }
        ++rowsWritten_;
        return true;
    }

    bool finish() override {
        // The header has already promised shape_.height rows, so fewer would leave a truncated
        // image.
        if (rowsWritten_ != shape_.height) {
            error_ = "cannot write " + Quoted(name_) + ": only " + std::to_string(rowsWritten_) + " of " +
                     std::to_string(shape_.height) + " rows were given";
            return false;
        }
        // fwrite may only have filled the stream's buffer, so an error such as a full disk can
        // first show here.
        if (std::fflush(fp_) != 0) {
            error_ = "cannot write " + Quoted(name_) + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    std::FILE *fp_;
    std::string name_;
};

}  // namespace

// The reader owns fp from its construction: when open() fails, its destructor closes the file
// before nullptr is returned, so the caller must not close it again.
std::unique_ptr<RowReader> OpenPnmReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                         std::string &error) {
    std::unique_ptr<PnmReader> reader(new PnmReader(fp, name, prefix));
    if (!reader->open(error)) {
        return nullptr;
    }
    return reader;
}

// Unlike the reader, a failure here leaves fp open. The channel check comes before anything is
// written.
std::unique_ptr<RowWriter> OpenPnmWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                         std::string &error) {
    if (shape.channels != 1 && shape.channels != 3) {
        error = "cannot write " + Quoted(name) + ": PNM holds 1 or 3 channels";
        return nullptr;
    }
    std::unique_ptr<PnmWriter> writer(new PnmWriter(fp, name, shape));
    if (!writer->open(error)) {
        return nullptr;
    }
    return writer;
}

}  // namespace hostimage
