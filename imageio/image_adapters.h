/* The format adapters behind image_io.h, for its factory functions. */
#ifndef IMAGEIO_IMAGE_ADAPTERS_H
#define IMAGEIO_IMAGE_ADAPTERS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imageio/image_io.h"

namespace imageio {

/* The bytes of a file that were read to tell its format, handed on to the
   adapter that reads the rest: eight, or twelve for a RIFF file (WebP names
   itself in bytes 8 to 11).  A PNG reader is never handed more than its
   eight-byte signature. */
struct FilePrefix {
    uint8_t bytes[12] = {};
    size_t length = 0;
};

/* The format told by a file's first bytes: PNG's signature, JPEG's
   FF D8 FF, TIFF's "II*\0" / "MM\0*" (and BigTIFF's), WebP's
   "RIFF" .... "WEBP", PNM's "P1" to "P7"; Unknown otherwise.  PNM is told
   as Pnm whatever its kind. */
FileType FileTypeFromSignature(const uint8_t *bytes, size_t length);

/* Each reader takes ownership of `fp` (also on failure).  Readers of TIFF
   and WebP read a stream that cannot seek (a pipe) whole into memory. */
std::unique_ptr<RowReader> OpenPngReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                         const ReaderOptions &options, std::string &error);
/* GIF is read, never written. */
std::unique_ptr<RowReader> OpenGifReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                         const ReaderOptions &options, std::string &error);
std::unique_ptr<RowReader> OpenPnmReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                         const ReaderOptions &options, std::string &error);
std::unique_ptr<RowReader> OpenJpegReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                          const ReaderOptions &options, std::string &error);
std::unique_ptr<RowReader> OpenTiffReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                          const ReaderOptions &options, std::string &error);
std::unique_ptr<RowReader> OpenWebpReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                          const ReaderOptions &options, std::string &error);

/* Writers do not own `fp`.  A block the format cannot hold is left out
   (EXIF in TIFF); one too large for it (EXIF or XMP over 64 KB in JPEG) is
   left out with a warning. */
std::unique_ptr<RowWriter> OpenPngWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                         const ImageMetadata &metadata, const WriterOptions &options,
                                         std::string &error);
/* PPM, PGM and PNM as P6 or P5; PAM as P7 with the tuple type of its
   channels; PBM as P4, a grey image thresholded at 128 (with a warning
   once the rows showed other greys than black and white). */
std::unique_ptr<RowWriter> OpenPnmWriter(std::FILE *fp, const std::string &name, FileType type,
                                         const ImageShape &shape, std::string &error);
std::unique_ptr<RowWriter> OpenJpegWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                          const ImageMetadata &metadata, const WriterOptions &options,
                                          std::string &error);
std::unique_ptr<RowWriter> OpenTiffWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                          const ImageMetadata &metadata, const WriterOptions &options,
                                          std::string &error);
std::unique_ptr<RowWriter> OpenWebpWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                          const ImageMetadata &metadata, const WriterOptions &options,
                                          std::string &error);

/* A writer that composites grey+alpha or RGBA rows of `shape` over white,
   (c * a + 255 * (255 - a)) / 255 rounded to nearest, and hands grey or RGB
   rows to `inner`, whose shape has one channel fewer; `name` is the file's
   name in messages, as for `inner`. */
std::unique_ptr<RowWriter> OpenFlatteningWriter(std::unique_ptr<RowWriter> inner, const std::string &name,
                                                const ImageShape &shape);

/* A 16-bit sample rounded to 8 bits: v * 255 / 65535, to nearest. */
inline uint8_t Reduce16To8(uint32_t v) { return uint8_t((v * 255u + 32767u) / 65535u); }

/* "'name'" for messages. */
std::string Quoted(const std::string &name);

/* The refusal of work that needs more than the memory limit: "'name'
   needs N MB at once (what), more than the memory limit of M MB; raise it
   with --max-memory", or "needs more than" when `needed` is 0. */
std::string MemoryLimitMessage(const std::string &name, uint64_t needed, uint64_t limit, const std::string &what);

/* `text` on one line: line breaks and tabs become spaces, other control
   characters '?'. */
std::string OneLine(std::string text);

/* The rest of `fp` appended to `out`; false with errno set on failure,
   EFBIG when `out` would grow past `limit` bytes. */
bool ReadRest(std::FILE *fp, std::vector<uint8_t> &out, uint64_t limit);

/* The most bytes deflate can make of one byte of its input (a long run
   costs a little over two bits per 258 bytes). */
constexpr uint64_t kDeflateMaxRatio = 1032;

/* The bytes from `fp`'s position to its end, when the stream can tell
   (a regular file, a memory stream); false for a pipe. */
bool BytesLeft(std::FILE *fp, uint64_t &left);

/* `length` bytes at `data` into `to`; nothing for an absent or empty
   block. */
void CopyBlock(std::vector<uint8_t> &to, const uint8_t *data, size_t length);

}  // namespace imageio

#endif
