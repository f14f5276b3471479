/*
 * Fuzz target: the dialog template parser on arbitrary bytes.  The input is
 * copied to a block of exactly its size, so that any read past the
 * template's end is caught.
 */
#include <cstdint>
#include <cstring>
#include <memory>

#include "user_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    user_internal::DialogTemplate parsed;
    user_internal::ParseDialogTemplate(copy.get(), uint32_t(size), parsed);
    return 0;
}
