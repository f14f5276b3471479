/*
 * A PNG's image data written on every processor.
 *
 * The rows arrive one at a time, in order, as the protocol hands them out.
 * They are gathered into blocks of a few hundred kilobytes; each block is
 * filtered and deflated on a worker thread while the next one fills.  The
 * blocks still form one valid zlib stream, as parallel gzip compressors
 * make it: each is deflated on its own, primed with the 32 KiB of filtered
 * data that precede it (so matches may reach back across the seam as a
 * single deflate would), and ended on a byte boundary with an empty stored
 * block; the last one ends the stream.  The Adler-32 checksums of the
 * blocks are combined into the stream's.  Each row gets the filter that
 * libpng's adaptive choice would give it: the one whose output bytes, read
 * as signed, have the smallest sum of magnitudes.
 *
 * The writer puts the zlib stream into IDAT chunks and closes the file
 * with IEND; the chunks before the image data (IHDR, the profile, the
 * metadata) are written by libpng beforehand.
 */
#ifndef IMAGEIO_FORMATS_PNG_IDAT_H
#define IMAGEIO_FORMATS_PNG_IDAT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>

namespace imageio {

class PngIdatWriter {
public:
    /* Rows of `rowBytes` bytes, `height` of them, `bytesPerPixel` bytes a
       pixel (the filters' left neighbour), written to `fp` after what is
       there.  `threads` 0 means one worker per processor; 1 compresses on
       the calling thread.  `level` is zlib's, 0 (stored) to 9. */
    PngIdatWriter(FILE *fp, size_t rowBytes, uint32_t height, int bytesPerPixel, int threads = 0, int level = 6);
    ~PngIdatWriter();
    PngIdatWriter(const PngIdatWriter &) = delete;
    PngIdatWriter &operator=(const PngIdatWriter &) = delete;

    /* Takes the next row (copied).  False once writing failed (errno
       tells why) or out of memory. */
    bool addRow(const uint8_t *row);
    /* Compresses what is left, writes the last IDAT chunk and IEND, and
       flushes the stream.  Called once, after the last row. */
    bool finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace imageio

#endif
