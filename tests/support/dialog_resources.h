/*
 * The dialog templates of a compiled resource file (.res), for tests and
 * fixtures that run dialogs from the bytes a resource compiler wrote
 * instead of writing templates of their own.
 */
#ifndef TESTS_SUPPORT_DIALOG_RESOURCES_H
#define TESTS_SUPPORT_DIALOG_RESOURCES_H

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <vector>

namespace testsupport {

/* The RT_DIALOG resources of a compiled resource file, by number.  Each
   entry: DWORD data size, DWORD header size, type, name, padding to a
   DWORD, then version, flags, language, version, characteristics; the data
   follows the header and is padded to a DWORD. */
inline std::map<uint16_t, std::vector<uint8_t>> LoadDialogResources(const char *path) {
    std::map<uint16_t, std::vector<uint8_t>> dialogs;
    FILE *f = fopen(path, "rb");
    if (f == nullptr) return dialogs;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    auto dword = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                     (static_cast<uint32_t>(bytes[at + 3]) << 24));
    };
    auto word = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
    size_t pos = 0;
    while (pos + 8 <= bytes.size()) {
        uint32_t dataSize = dword(pos);
        uint32_t headerSize = dword(pos + 4);
        if (headerSize < 16 || pos + headerSize + dataSize > bytes.size()) break;
        // Numbered type and name only: 0xFFFF, number.
        if (word(pos + 8) == 0xFFFF && word(pos + 10) == 5 && word(pos + 12) == 0xFFFF) {
            uint16_t name = word(pos + 14);
            const uint8_t *data = bytes.data() + pos + headerSize;
            dialogs[name] = std::vector<uint8_t>(data, data + dataSize);
        }
        pos += headerSize + dataSize;
        pos = (pos + 3) & ~static_cast<size_t>(3);
    }
    return dialogs;
}

}  // namespace testsupport

#endif
