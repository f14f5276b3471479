/* The PNM adapter: PGM and PPM, binary (P5, P6) and plain (P2, P3), maxval 255. */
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

enum class NumberResult { Ok, End, Bad, TooLarge };

/* Skips white space and comments ('#' to the end of the line), then reads a
   decimal number; `after` is the byte that ended it. */
NumberResult ReadNumber(ByteSource &source, uint32_t limit, uint32_t &value, int &after) {
    int c = source.get();
    for (;;) {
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
        number = number * 10 + uint64_t(c - '0');
        if (number > limit) {
            return NumberResult::TooLarge;
        }
        c = source.get();
    }
    // A comment may follow a number directly; it ends at the line's end.
    if (c == '#') {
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
        : RowReader(name), fp_(fp), source_(fp, prefix) {}
    ~PnmReader() override { close(); }

    bool open() {
        int magic0 = source_.get();
        int magic1 = source_.get();
        if (magic0 != 'P' || (magic1 != '2' && magic1 != '3' && magic1 != '5' && magic1 != '6')) {
            return fail("only PGM and PPM images are supported (P2, P3, P5, P6), not P" +
                        std::string(1, char(magic1 < 0 ? '?' : magic1)));
        }
        plain_ = magic1 == '2' || magic1 == '3';
        shape_.channels = (magic1 == '3' || magic1 == '6') ? 3 : 1;

        const char *what[3] = {"width", "height", "maxval"};
        uint32_t values[3] = {0, 0, 0};
        int after = 0;
        for (int i = 0; i < 3; ++i) {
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
            return fail("bad PNM header (no white space after the maxval)");
        }
        if (values[0] == 0 || values[1] == 0) {
            return fail("bad PNM header (the image has no pixels)");
        }
        if (values[2] != 255) {
            return fail("PNM maxval " + std::to_string(values[2]) + " is not supported (only 255, 8 bits per sample)");
        }
        if (after == -1 && !plain_) {
            return failTruncated("no pixel data");
        }
        shape_.width = values[0];
        shape_.height = values[1];
        return true;
    }

private:
    bool getRow(uint8_t *row) override {
        size_t length = shape_.rowBytes();
        if (!plain_) {
            if (source_.read(row, length) != length) {
                return source_.failed() ? failReading() : failTruncated(incompleteRow());
            }
            return true;
        }
        for (size_t i = 0; i < length; ++i) {
            uint32_t value = 0;
            int after = 0;
            NumberResult r = ReadNumber(source_, 255, value, after);
            if (r == NumberResult::End) {
                return failTruncated(incompleteRow());
            }
            if (r != NumberResult::Ok || (after != -1 && !IsSpace(after))) {
                return fail("bad sample in row " + std::to_string(rowsRead()) + " (not a number from 0 to 255)");
            }
            row[i] = uint8_t(value);
        }
        return true;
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
    bool plain_ = false;
};

class PnmWriter : public RowWriter {
public:
    PnmWriter(std::FILE *fp, const std::string &name, const ImageShape &shape) : RowWriter(name, shape), fp_(fp) {}

    bool open() {
        if (shape_.channels != 1 && shape_.channels != 3) {
            return fail("PNM holds 1 or 3 channels");
        }
        if (std::fprintf(fp_, "P%c\n%u %u\n255\n", shape_.channels == 1 ? '5' : '6', unsigned(shape_.width),
                         unsigned(shape_.height)) < 0) {
            return failWriting();
        }
        return true;
    }

private:
    bool putRow(const uint8_t *row) override {
        if (std::fwrite(row, 1, shape_.rowBytes(), fp_) != shape_.rowBytes()) {
            return failWriting();
        }
        return true;
    }

    bool complete() override {
        if (std::fflush(fp_) != 0) {
            return failWriting();
        }
        return true;
    }

    std::FILE *fp_;
};

}  // namespace

std::unique_ptr<RowReader> OpenPnmReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                         std::string &error) {
    std::unique_ptr<PnmReader> reader(new PnmReader(fp, name, prefix));
    if (reader->open()) return reader;
    error = reader->error();
    return nullptr;
}

std::unique_ptr<RowWriter> OpenPnmWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                         std::string &error) {
    std::unique_ptr<PnmWriter> writer(new PnmWriter(fp, name, shape));
    if (writer->open()) return writer;
    error = writer->error();
    return nullptr;
}

}  // namespace imageio
