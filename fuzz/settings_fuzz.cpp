/*
 * Fuzz target: the remembered-settings file as the host reads it, decoded
 * for the module that owns it and for one whose block size the host knows,
 * and the block checked as the host checks it before use.  A file accepted
 * must encode back to the very same bytes.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    const char *modules[2] = {"WINDQ7", "OTHER"};
    const uint32_t sizes[2] = {12, 0};
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> block;
        std::string why;
        if (!mvhost::DecodeSettings(file, modules[i], block, why, sizes[i])) {
            if (why.empty()) __builtin_trap();
            continue;
        }
        if (mvhost::EncodeSettings(modules[i], block) != file) __builtin_trap();
    }
    return 0;
}
