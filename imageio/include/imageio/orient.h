/*
 * Photographs turned upright.
 *
 * Cameras and phones store the rows as the sensor read them and record in
 * the EXIF block (tag 0x0112 of its first directory; TIFF in a tag of its
 * own) how a viewer must turn them:
 *   1 as stored            2 mirrored left to right   3 turned 180 degrees
 *   4 mirrored top to bottom
 *   5 mirrored about the top-left to bottom-right diagonal (transposed)
 *   6 turned 90 degrees clockwise   7 mirrored about the other diagonal
 *   8 turned 90 degrees anticlockwise
 * Orientations 5 to 8 swap width and height.
 */
#ifndef IMAGEIO_ORIENT_H
#define IMAGEIO_ORIENT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imageio/image_io.h"

namespace imageio {

/* The orientation an EXIF block records (1 to 8), 0 when it records none
   or the block is not well formed. */
int ExifOrientation(const std::vector<uint8_t> &exif);

/* Sets the orientation the EXIF block records, in place, in the block's
   own byte order; false (the block unchanged) when it records none. */
bool SetExifOrientation(std::vector<uint8_t> &exif, int orientation);

/* What is wrong with an EXIF block whose first directory cannot be walked
   ("its first directory runs past its end"); empty for a block that is
   well formed or empty.  Such a block records no orientation. */
std::string ExifDamage(const std::vector<uint8_t> &exif);

/* How the rows of an image with this metadata are to be turned: the TIFF
   tag where the file has one, else the EXIF block's, else 1. */
int StoredOrientation(const ImageMetadata &metadata);

/* The stored pixel that an upright image of an orientation shows at
   column x, row y, for a stored image `width` x `height`. */
void StoredPixel(int orientation, uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t &storedX,
                 uint32_t &storedY);

/* A reader of `reader`'s image turned upright, whose metadata records
   orientation 1; `reader` itself when it is upright already.  Mirroring
   left to right goes row by row; the others read the whole picture into
   memory first (once, the image's own bytes), at the first row, growing
   as its rows arrive; a picture of more than `maxMemory` bytes is refused
   with a message naming --max-memory. */
std::unique_ptr<RowReader> TurnUpright(std::unique_ptr<RowReader> reader, const std::string &name,
                                       uint64_t maxMemory = kDefaultMaxMemory);

}  // namespace imageio

#endif
