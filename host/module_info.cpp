/* What a module declares about the filter it offers. */
#include "host/module_info.h"

#include <cstring>

namespace pluginhost {

bool ReadFilterText(HINSTANCE module, const char *type, std::string &text, std::string &error) {
    HRSRC found = FindResource(module, MAKEINTRESOURCE(1), type);
    if (!found) {
        error = std::string("no ") + type + " 1 resource";
        return false;
    }
    uint32_t size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    // LockResource is called only on a loaded resource; a failure of either call ends in the same
    // message below.
    const uint8_t *bytes = loaded ? static_cast<const uint8_t *>(LockResource(loaded)) : nullptr;
    if (!bytes) {
        error = std::string("cannot load the ") + type + " 1 resource";
        if (loaded) FreeResource(loaded);
        return false;
    }
    // A 16-bit value, then the text up to its zero byte, which must lie
    // inside the resource.
    bool ok = false;
    // `size` is unsigned, so this test also keeps `size - 2` from wrapping round to a huge search
    // length.
    if (size > 2) {
        const uint8_t *end = static_cast<const uint8_t *>(std::memchr(bytes + 2, 0, size - 2));
        if (end) {
            // The text is copied because the resource is freed below. A 7-byte resource with the
            // value and "Blur" has its zero at offset 6, which gives a length of 6 - 2 = 4.
            text.assign(reinterpret_cast<const char *>(bytes + 2), size_t(end - (bytes + 2)));
            ok = true;
        }
    }
    if (!ok) error = std::string("the ") + type + " 1 resource holds no terminated text";
    FreeResource(loaded);
    return ok;
}

}  // namespace pluginhost
