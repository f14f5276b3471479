/*
 * Image files as rows.
 *
 * A reader hands out the rows of an image from top to bottom, a writer takes
 * them in the same order; neither holds more than a row or two (except a
 * reader of an interlaced PNG, which must decode the whole image).  Samples
 * are 8-bit, the channels of one pixel side by side: 1 grey, 2 grey+alpha,
 * 3 RGB, 4 RGBA.
 *
 * Nothing here throws.  A failed call returns false (or nullptr) and leaves
 * one line in error() that names the file and says what is wrong; the
 * caller adds its program name in front.
 */
#ifndef HOST_IMAGE_IO_H
#define HOST_IMAGE_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace hostimage {

/* The file formats, as chosen by a file name's extension. */
enum class FileType { Unknown, Png, Ppm, Pgm, Pnm };

/* The type named by the extension of `path` (case-insensitive):
   .png, .ppm, .pgm, .pnm; Unknown for anything else. */
FileType FileTypeFromName(const std::string &path);

/* Whether a file of `type` can hold `channels` channels; when not, `error`
   says so (e.g. "a .ppm file holds 3 channels, the image has 4"). */
bool FileTypeHolds(FileType type, int channels, std::string &error);

struct ImageShape {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;

    size_t rowBytes() const { return size_t(width) * size_t(channels); }
};

class RowReader {
public:
    virtual ~RowReader() = default;
    const ImageShape &shape() const { return shape_; }
    uint32_t width() const { return shape_.width; }
    uint32_t height() const { return shape_.height; }
    int channels() const { return shape_.channels; }
    /* Rows handed out so far. */
    uint32_t rowsRead() const { return rowsRead_; }

    /* Reads the next row, shape().rowBytes() bytes, into `row`. */
    virtual bool readRow(uint8_t *row) = 0;
    /* Reads what follows the last row (checks the file's end) and closes it.
       Called once all rows were read. */
    virtual bool finish() = 0;
    const std::string &error() const { return error_; }

protected:
    ImageShape shape_;
    uint32_t rowsRead_ = 0;
    std::string error_;
};

class RowWriter {
public:
    virtual ~RowWriter() = default;
    const ImageShape &shape() const { return shape_; }
    uint32_t rowsWritten() const { return rowsWritten_; }

    /* Writes the next row, shape().rowBytes() bytes. */
    virtual bool writeRow(const uint8_t *row) = 0;
    /* Completes the file once every row was written and flushes the stream
       (which the writer does not own and does not close). */
    virtual bool finish() = 0;
    const std::string &error() const { return error_; }

protected:
    ImageShape shape_;
    uint32_t rowsWritten_ = 0;
    std::string error_;
};

/* Opens an image file; its format is told by its first bytes (PNG, or PNM:
   P5 / P6 binary and P2 / P3 plain, maxval 255), whatever its name. */
std::unique_ptr<RowReader> OpenImageReader(const std::string &path, std::string &error);

/* A writer of `type` on `stream`; `name` is the file name used in
   messages.  Fails when the type cannot hold the shape's channels. */
std::unique_ptr<RowWriter> OpenImageWriter(std::FILE *stream, const std::string &name, FileType type,
                                           const ImageShape &shape, std::string &error);

/* Raw rows on a scratch stream, for intermediate passes: a writer appends
   rows from the stream's current position; a reader reads `shape` rows from
   its current position.  Neither owns the stream. */
std::unique_ptr<RowReader> OpenRawReader(std::FILE *stream, const std::string &name, const ImageShape &shape);
std::unique_ptr<RowWriter> OpenRawWriter(std::FILE *stream, const std::string &name, const ImageShape &shape);

/* An unlinked scratch file in the folder named by TMPDIR (else /tmp); it
   disappears when closed.  nullptr with `error` set on failure. */
std::FILE *OpenScratchFile(std::string &error);

}  // namespace hostimage

#endif
