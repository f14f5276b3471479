/*
 * Image files as rows.
 *
 * For the command line (what each call below does is told beside it):
 *   FileTypeFromFormatName("jpeg")       --format's names: those of kFileFormats
 *   OpenImageReader(path, ReaderOptions{depth8}, error)
 *   OpenImageReader(FILE*, name, type or Unknown, ReaderOptions, error)   stdin: format by signature or given
 *   reader->metadata()                   ICC, EXIF, XMP of the input
 *   OpenImageWriter(stream, name, type, shape, metadata, WriterOptions{flatten...}, error)
 *   FileTypeNeedsWholePicture(type)      true for WebP output (for --help)
 *   FileTypeHolds(type, channels, error) JPEG refuses alpha; the message names --flatten
 * A 16-bit PNG or TIFF, or a PNM with maxval above 255, is refused unless
 * ReaderOptions::depth8 is set (the message names --depth 8), or read
 * reduced with a warning under ReaderOptions::reduceWithWarning.
 *
 * A reader hands out the rows of an image from top to bottom, a writer takes
 * them in the same order; neither holds more than a row or two, except a
 * reader of an interlaced PNG or of a WebP (decoded whole at open), a writer
 * of WebP (encoded whole at finish()), and TIFF on a pipe (read or built in
 * memory, since libtiff seeks).  Samples
 * are 8-bit, the channels of one pixel side by side: 1 grey, 2 grey+alpha,
 * 3 RGB, 4 RGBA.
 *
 * Nothing here throws.  A failed call returns false (or nullptr) and leaves
 * one line in error() that names the file and says what is wrong; the
 * caller adds its program name in front.
 */
#ifndef IMAGEIO_IMAGE_IO_H
#define IMAGEIO_IMAGE_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "windq7/wind.h"

namespace imageio {

/* The file formats, as chosen by a file name's extension. */
enum class FileType { Unknown, Png, Ppm, Pgm, Pnm, Pam, Pbm, Jpeg, Tiff, Webp };

/* A format an image may be written in: its name, which is also the
   extension it gives a file, and the other name that means the same
   format, where there is one. */
struct FileFormat {
    FileType type;
    const char *name;
    const char *otherName; /* nullptr where there is none */
};

/* Every format a writer is opened for, in the order the programs list
   them. */
inline constexpr FileFormat kFileFormats[] = {
    {FileType::Png, "png", nullptr},  {FileType::Ppm, "ppm", nullptr},   {FileType::Pgm, "pgm", nullptr},
    {FileType::Pnm, "pnm", nullptr},  {FileType::Pam, "pam", nullptr},   {FileType::Pbm, "pbm", nullptr},
    {FileType::Jpeg, "jpg", "jpeg"},  {FileType::Tiff, "tif", "tiff"},   {FileType::Webp, "webp", nullptr},
};

/* The names of kFileFormats for messages, each after `prefix`: "png, ppm,
   ... or webp", or with "." the extensions. */
std::string FileFormatNames(const char *prefix = "");

/* The type named by the extension of `path` (case-insensitive), one of
   the names of kFileFormats; Unknown for anything else. */
FileType FileTypeFromName(const std::string &path);

/* The type named by a name of kFileFormats (case-insensitive); Unknown for
   anything else. */
FileType FileTypeFromFormatName(const std::string &name);

/* Whether a file of `type` can hold `channels` channels; when not, `error`
   says so (e.g. "a .ppm file holds 3 channels, the image has 4").  JPEG
   holds grey and RGB, WebP RGB and RGBA (grey is widened to RGB), PNG and
   TIFF 1 to 4 channels. */
bool FileTypeHolds(FileType type, int channels, std::string &error);

/* Whether a writer of `type` keeps the whole picture in memory until
   finish() (WebP, which has no row interface); the others hold a row. */
bool FileTypeNeedsWholePicture(FileType type);

/* JPEG chroma subsampling as the luma samples that share one chroma
   sample, across and down: 4:4:4 is 1x1, 4:2:2 2x1, 4:2:0 2x2, 4:4:0 1x2.
   0x0 is none chosen. */
struct ChromaSubsampling {
    int across = 0;
    int down = 0;

    bool chosen() const { return across > 0 && down > 0; }
};

/* Metadata carried from an input file to an output file, as opaque bytes.
   PNG, JPEG and WebP carry all three; TIFF carries the ICC profile (tag
   34675) and XMP (tag 700) but not EXIF, which it keeps in a directory of
   its own; PNM carries none.  Only blocks stored before the image data are
   read (a PNG's chunks after it come too late for the writer). */
struct ImageMetadata {
    std::vector<uint8_t> icc;  // the ICC profile's own bytes
    std::vector<uint8_t> exif;  // TIFF-structured ("II*\0" / "MM\0*"), without JPEG's "Exif\0\0"
    std::vector<uint8_t> xmp;  // the XMP packet, UTF-8 XML
    /* A TIFF's own Orientation tag (1 to 8), 0 when the file has none; the
       other formats keep the orientation in the EXIF block (imageio/orient.h
       reads either). */
    int orientation = 0;
    /* The subsampling of a colour JPEG input, which a JPEG output keeps
       unless told otherwise; none chosen for other inputs. */
    ChromaSubsampling jpegSubsampling;
    /* A WebP input coded lossy, which a WebP output keeps (at the writer's
       quality) rather than growing it losslessly. */
    bool webpLossy = false;

    bool empty() const { return icc.empty() && exif.empty() && xmp.empty(); }
};

/* The most scans a JPEG may have: progressive encoders write about ten,
   the most thorough a few dozen.  Each scan costs a pass over the whole
   image, so a file of thousands is refused as its scan past this begins. */
constexpr int kMaxJpegScans = 300;

/* The default memory limit of a reader: 1 GiB, several times what a
   100-megapixel photograph decoded whole takes. */
constexpr uint64_t kDefaultMaxMemory = uint64_t(1) << 30;

struct ReaderOptions {
    /* Read a 16-bit PNG or TIFF rounded to 8 bits, v * 255 / 65535 to
       nearest (a PNM above maxval 255: v * 255 / maxval); without it such
       images are refused. */
    bool depth8 = false;
    /* Read such images reduced all the same, with a warning saying so
       (depth8 is then the quiet form). */
    bool reduceWithWarning = false;
    /* The most memory a reader may take for what it must hold at once: a
       picture its format decodes whole (an interlaced PNG, a progressive
       JPEG, a WebP) or a file read whole from a pipe (TIFF, WebP).  More is
       refused with a message naming --max-memory.  The default is more than
       any real photograph needs. */
    uint64_t maxMemory = kDefaultMaxMemory;
    /* The widest and tallest image read (by default the filter's limit); a
       larger claim is refused before anything is allocated for it. */
    uint32_t maxSide = WINDQ7_MAX_SIDE;
    /* The page of a multi-page TIFF, from 1; the other formats have only
       page 1. */
    unsigned page = 1;
};

/* Deflate and LZW with horizontal prediction; JPEG at WriterOptions'
   jpegQuality. */
enum class TiffCompression { Deflate, Lzw, None, Jpeg };

struct WriterOptions {
    /* For a type without alpha (JPEG, PPM, PGM): composite grey+alpha or
       RGBA over white and write grey or RGB.  Without it such images are
       refused. */
    bool flatten = false;
    int jpegQuality = 92;  // 1 to 100, also for JPEG inside TIFF
    /* A colour JPEG's subsampling; when none is chosen, the input's
       (ImageMetadata::jpegSubsampling), else 4:2:0. */
    ChromaSubsampling jpegSubsampling;
    bool webpLossless = true;  // exact pixels, also under transparent ones
    int webpQuality = 90;  // for lossy WebP, 0 to 100
    int pngLevel = 6;  // zlib's compression level, 0 (stored) to 9
    TiffCompression tiffCompression = TiffCompression::Deflate;
    /* The most memory a writer that holds the whole picture (WebP) may take
       for it and its encoder; more is refused at the open with a message
       naming --max-memory. */
    uint64_t maxMemory = kDefaultMaxMemory;
};

struct ImageShape {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;

    size_t rowBytes() const { return size_t(width) * size_t(channels); }
};

/* The row-count checks, the closing and the form of the error line live
   here, once: readRow(), finish() and writeRow() check and count, and hand
   the format's own work to the hooks below. */
class RowReader {
public:
    virtual ~RowReader() = default;
    const ImageShape &shape() const { return shape_; }
    uint32_t width() const { return shape_.width; }
    uint32_t height() const { return shape_.height; }
    int channels() const { return shape_.channels; }
    /* Rows handed out so far. */
    uint32_t rowsRead() const { return rowsRead_; }

    /* Reads the next row, shape().rowBytes() bytes, into `row`; fails with
       "'name': no rows left" after the last row or after finish(). */
    bool readRow(uint8_t *row);
    /* Reads what follows the last row (checks the file's end) and closes it.
       Called once all rows were read; a second call does nothing. */
    bool finish();
    const std::string &error() const { return error_; }
    /* The metadata blocks found before the image data. */
    const ImageMetadata &metadata() const { return metadata_; }
    /* What was wrong with the file without stopping it being read, one
       line each ("'name': why"), in the order noticed: at the open, and
       (for a missing end marker) by finish(). */
    const std::vector<std::string> &warnings() const { return warnings_; }

protected:
    explicit RowReader(const std::string &name) : name_(name) {}
    const std::string &name() const { return name_; }

    /* Reads row rowsRead() into `row`; called only while rows are left and
       before finish(). */
    virtual bool getRow(uint8_t *row) = 0;
    /* finish()'s work, done once. */
    virtual bool complete() { return true; }

    /* Each sets error() and returns false: "'name': why";
       "'name' is truncated (what)"; "cannot read 'name': " and errno's
       text. */
    bool fail(const std::string &why);
    bool failTruncated(const std::string &what);
    bool failReading();
    /* Sets error() to `message` as it stands, and returns false. */
    bool failAs(const std::string &message);
    /* Adds "'name': why" to warnings(). */
    void warn(const std::string &why);
    /* Adds one warning when metadata_.exif is damaged: it then records no
       orientation, and is kept as it is. */
    void warnIfExifDamaged();
    /* The warning of an image read reduced to 8 bits: `what` ("16-bit
       samples") and how to say it quietly. */
    void warnReduced(const std::string &what) {
        warn(what + " reduced to 8 bits per channel (--depth 8 says so quietly)");
    }
    /* For a reader that hands on the rows of `inner`: its warnings so far
       become this reader's. */
    void takeWarnings(const RowReader &inner) { warnings_ = inner.warnings_; }

    /* Checks a header's claim before anything is allocated for it: a side
       above options.maxSide is refused, and so is a claim that needs more
       than options.maxMemory bytes held at once (`wholeBytes`: 0 for a
       format read a row at a time).  `what` says what must be held. */
    bool checkClaim(uint32_t width, uint32_t height, uint64_t wholeBytes, const ReaderOptions &options,
                    const std::string &what);
    /* "'name' needs N MB at once (what), more than the memory limit of M MB;
       raise it with --max-memory". */
    bool failMemory(uint64_t needed, const ReaderOptions &options, const std::string &what);

    ImageShape shape_;
    ImageMetadata metadata_;

private:
    std::string name_;
    uint32_t rowsRead_ = 0;
    bool finished_ = false;
    std::string error_;
    std::vector<std::string> warnings_;
};

class RowWriter {
public:
    virtual ~RowWriter() = default;
    const ImageShape &shape() const { return shape_; }
    uint32_t rowsWritten() const { return rowsWritten_; }

    /* Writes the next row, shape().rowBytes() bytes; fails once
       shape().height rows were written. */
    bool writeRow(const uint8_t *row);
    /* Completes the file once every row was written and flushes the stream
       (which the writer does not own and does not close); fails when rows
       are missing. */
    bool finish();
    const std::string &error() const { return error_; }
    /* What the file could not hold and was left out, one line each
       ("'name': why"), noticed at the open or by finish(). */
    const std::vector<std::string> &warnings() const { return warnings_; }

protected:
    RowWriter(const std::string &name, const ImageShape &shape) : shape_(shape), name_(name) {}
    const std::string &name() const { return name_; }

    /* Writes row rowsWritten(); called only for the rows the shape has. */
    virtual bool putRow(const uint8_t *row) = 0;
    /* finish()'s work once every row was given. */
    virtual bool complete() = 0;
    /* Whether the file was closed already (rows and finish() then fail
       with "the file is closed"). */
    virtual bool closed() const { return false; }

    /* Each sets error() and returns false: "cannot write 'name': why";
       the same with errno's text; `message` as it stands. */
    bool fail(const std::string &why);
    bool failWriting();
    bool failAs(const std::string &message);
    /* Adds "'name': why" to warnings(). */
    void warn(const std::string &why);
    /* "'name' needs N MB at once (what), more than the memory limit of M MB;
       raise it with --max-memory". */
    bool failMemory(uint64_t needed, uint64_t limit, const std::string &what);
    /* For a writer that hands its rows on to `inner`: its warnings become
       this writer's. */
    void takeWarnings(const RowWriter &inner) { warnings_ = inner.warnings_; }

    ImageShape shape_;

private:
    std::string name_;
    uint32_t rowsWritten_ = 0;
    std::string error_;
    std::vector<std::string> warnings_;
};

/* Opens an image file; its format is told by its first bytes (PNG, JPEG,
   TIFF, WebP, or PNM: PBM, PGM, PPM plain or binary and PAM, maxval 1 to
   65535, samples scaled to 8 bits as v * 255 / maxval to nearest),
   whatever its name. */
std::unique_ptr<RowReader> OpenImageReader(const std::string &path, std::string &error);
std::unique_ptr<RowReader> OpenImageReader(const std::string &path, const ReaderOptions &options, std::string &error);

/* A reader on a stream that is already open (stdin); `name` is used in
   messages.  With `type` Unknown the format is told by the first bytes;
   otherwise they must agree with `type`.  Takes ownership of `stream`: it
   is closed by finish() or when the reader goes (also on failure).  A
   stream that cannot seek is fine; TIFF and WebP are then read whole into
   memory first. */
std::unique_ptr<RowReader> OpenImageReader(std::FILE *stream, const std::string &name, FileType type,
                                           const ReaderOptions &options, std::string &error);

/* A writer of `type` on `stream`; `name` is the file name used in
   messages.  Fails when the type cannot hold the shape's channels (unless
   options.flatten takes the alpha away).  The stream need not seek: a TIFF
   for a pipe is built in memory and written at finish(). */
std::unique_ptr<RowWriter> OpenImageWriter(std::FILE *stream, const std::string &name, FileType type,
                                           const ImageShape &shape, std::string &error);
std::unique_ptr<RowWriter> OpenImageWriter(std::FILE *stream, const std::string &name, FileType type,
                                           const ImageShape &shape, const ImageMetadata &metadata,
                                           const WriterOptions &options, std::string &error);

/* Raw rows on a scratch stream, for intermediate passes: a writer appends
   rows from the stream's current position; a reader reads `shape` rows from
   its current position.  Neither owns the stream. */
std::unique_ptr<RowReader> OpenRawReader(std::FILE *stream, const std::string &name, const ImageShape &shape);
std::unique_ptr<RowWriter> OpenRawWriter(std::FILE *stream, const std::string &name, const ImageShape &shape);

/* An unlinked scratch file in the folder named by TMPDIR (else /tmp); it
   disappears when closed.  nullptr with `error` set on failure. */
std::FILE *OpenScratchFile(std::string &error);

}  // namespace imageio

#endif
