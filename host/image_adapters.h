/* The format adapters behind image_io.h, for its factory functions. */
#ifndef HOST_IMAGE_ADAPTERS_H
#define HOST_IMAGE_ADAPTERS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "image_io.h"

namespace hostimage {

/* The bytes of a file that were read to tell its format, handed on to the
   adapter that reads the rest. */
struct FilePrefix {
    uint8_t bytes[8] = {};
    size_t length = 0;
};

/* Each takes ownership of `fp` (also on failure). */
std::unique_ptr<RowReader> OpenPngReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                         std::string &error);
std::unique_ptr<RowReader> OpenPnmReader(std::FILE *fp, const std::string &name, const FilePrefix &prefix,
                                         std::string &error);

std::unique_ptr<RowWriter> OpenPngWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                         std::string &error);
std::unique_ptr<RowWriter> OpenPnmWriter(std::FILE *fp, const std::string &name, const ImageShape &shape,
                                         std::string &error);

/* "'name'" for messages. */
std::string Quoted(const std::string &name);

}  // namespace hostimage

#endif
