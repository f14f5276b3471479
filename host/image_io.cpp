/* Row readers and writers: choosing the format, raw scratch rows. */
#include "image_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "image_adapters.h"

namespace hostimage {

namespace {

// Chooses the adapter for an image file and supplies raw row streams for the passes in between.
// Reading goes by content: OpenImageReader takes up to eight bytes, compares them with this
// signature or a PNM mark, and hands the file and those bytes to the adapter. Writing goes by
// type, which FileTypeFromName takes from the extension and OpenImageWriter checks through
// FileTypeHolds. For scratch rows, OpenScratchFile gives the stream, RawWriter fills it and
// RawReader reads it back; neither seeks, so the caller must reposition the stream between writing
// and reading.
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::string LowerExtension(const std::string &path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.d/file" has no extension, while
    // "a.d/file.PNG" gives "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) {
        // Only ASCII letters are folded, so the result does not depend on the locale.
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return ext;
}

std::string ChannelWord(int channels) {
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

class RawReader : public RowReader {
public:
    RawReader(std::FILE *stream, const std::string &name, const ImageShape &shape) : stream_(stream), name_(name) {
        shape_ = shape;
    }
    bool readRow(uint8_t *row) override {
        // The stream may hold more than this image, so the row count, not the end of the file,
        // ends the reading.
        if (rowsRead_ >= shape_.height) {
            error_ = Quoted(name_) + ": no rows left";
            return false;
        }
        // A short read fails whether it came from the end of the file or an I/O error; rowsRead_
        // is still the zero-based number of the failing row.
        if (std::fread(row, 1, shape_.rowBytes(), stream_) != shape_.rowBytes()) {
            error_ = Quoted(name_) + ": cannot read row " + std::to_string(rowsRead_) + " of the scratch file";
            return false;
        }
        ++rowsRead_;
        return true;
    }
    bool finish() override { return true; }

private:
    std::FILE *stream_;
    std::string name_;
};

class RawWriter : public RowWriter {
public:
    RawWriter(std::FILE *stream, const std::string &name, const ImageShape &shape) : stream_(stream), name_(name) {
        shape_ = shape;
    }
    bool writeRow(const uint8_t *row) override {
        if (std::fwrite(row, 1, shape_.rowBytes(), stream_) != shape_.rowBytes()) {
            error_ = "cannot write " + Quoted(name_) + ": " + std::strerror(errno);
            return false;
        }
        ++rowsWritten_;
        return true;
    }
    bool finish() override {
        // fwrite may only have filled the stream's buffer, so an error such as a full disk can
        // first show up here. The stream stays open for the caller.
        if (std::fflush(stream_) != 0) {
            error_ = "cannot write " + Quoted(name_) + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    std::FILE *stream_;
    std::string name_;
};

}  // namespace

std::string Quoted(const std::string &name) { return "'" + name + "'"; }

FileType FileTypeFromName(const std::string &path) {
    std::string ext = LowerExtension(path);
    if (ext == "png") return FileType::Png;
    if (ext == "ppm") return FileType::Ppm;
    if (ext == "pgm") return FileType::Pgm;
    if (ext == "pnm") return FileType::Pnm;
    return FileType::Unknown;
}

// Leaves `error` untouched when the type fits. Unknown leaves the switch and gets the message that
// lists the usable extensions.
bool FileTypeHolds(FileType type, int channels, std::string &error) {
    switch (type) {
    case FileType::Png:
        if (channels >= 1 && channels <= 4) return true;
        error = "a .png file holds 1 to 4 channels; this image has " + ChannelWord(channels);
        return false;
    case FileType::Ppm:
        if (channels == 3) return true;
        error = "a .ppm file holds RGB images (3 channels); this image has " + ChannelWord(channels);
        return false;
    case FileType::Pgm:
        if (channels == 1) return true;
        error = "a .pgm file holds grey images (1 channel); this image has " + ChannelWord(channels);
        return false;
    case FileType::Pnm:
        if (channels == 1 || channels == 3) return true;
        error = "a .pnm file holds grey or RGB images (1 or 3 channels); this image has " + ChannelWord(channels);
        return false;
    case FileType::Unknown:
        break;
    }
    error = "unknown output format (use .png, .ppm, .pgm or .pnm)";
    return false;
}

std::unique_ptr<RowReader> OpenImageReader(const std::string &path, std::string &error) {
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) {
        error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    FilePrefix prefix;
    // These bytes are now consumed and are not pushed back, so the adapter must take them from
    // `prefix` before it reads on from `fp`.
    prefix.length = std::fread(prefix.bytes, 1, sizeof prefix.bytes, fp);
    // An empty file must be refused here, because a comparison over zero bytes below would count
    // as a PNG match.
    if (prefix.length == 0) {
        error = std::ferror(fp) ? "cannot read " + Quoted(path) + ": " + std::strerror(errno)
                                : Quoted(path) + " is empty";
        std::fclose(fp);
        return nullptr;
    }
    // A PNG is told by its eight-byte signature, a PNM by "P" and a digit.
    if (std::memcmp(prefix.bytes, kPngSignature, prefix.length) == 0) {
        if (prefix.length < sizeof kPngSignature) {
            error = Quoted(path) + " is truncated (no complete PNG signature)";
            std::fclose(fp);
            return nullptr;
        }
        // From here the adapter owns `fp`, even if it fails, so this path must not close it.
        return OpenPngReader(fp, path, prefix, error);
    }
    if (prefix.length >= 2 && prefix.bytes[0] == 'P' && prefix.bytes[1] >= '1' && prefix.bytes[1] <= '7') {
        return OpenPnmReader(fp, path, prefix, error);
    }
    error = Quoted(path) + " is not a PNG or PNM image";
    std::fclose(fp);
    return nullptr;
}

std::unique_ptr<RowWriter> OpenImageWriter(std::FILE *stream, const std::string &name, FileType type,
                                           const ImageShape &shape, std::string &error) {
    if (!FileTypeHolds(type, shape.channels, error)) {
        return nullptr;
    }
    if (shape.width == 0 || shape.height == 0) {
        error = "cannot write " + Quoted(name) + ": the image has no pixels";
        return nullptr;
    }
    if (type == FileType::Png) {
        return OpenPngWriter(stream, name, shape, error);
    }
    // FileTypeHolds has already refused Unknown, so only Ppm, Pgm and Pnm get here.
    return OpenPnmWriter(stream, name, shape, error);
}

std::unique_ptr<RowReader> OpenRawReader(std::FILE *stream, const std::string &name, const ImageShape &shape) {
    return std::unique_ptr<RowReader>(new RawReader(stream, name, shape));
}

std::unique_ptr<RowWriter> OpenRawWriter(std::FILE *stream, const std::string &name, const ImageShape &shape) {
    return std::unique_ptr<RowWriter>(new RawWriter(stream, name, shape));
}

std::FILE *OpenScratchFile(std::string &error) {
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/mvhost-scratch-XXXXXX";
    // mkstemp replaces the X's inside `pattern` itself, so it needs a writable buffer, and unlink
    // below then sees the real name.
    int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        // Cutting at the last slash leaves the folder: with TMPDIR=/var/tmp the message names
        // '/var/tmp'.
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
        // Without a stream nothing else would close the descriptor. The message is built first
        // because close may change errno.
        close(fd);
    }
    return fp;
}

}  // namespace hostimage
