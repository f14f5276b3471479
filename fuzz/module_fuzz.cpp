/*
 * Fuzz target: what the module loader reads from a module file.  The first
 * byte chooses the part: 0 the module definition text, 1 the compiled
 * resource image, anything else a whole file whose ELF headers lead to the
 * two sections, read from a memory file as the loader reads a file on disk.
 * Every resource entry accepted must lie inside the image it came from.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module_formats.h"

namespace {

void CheckResources(const uint8_t *data, size_t size) {
    std::vector<kernel_formats::ResourceEntry> entries;
    std::string error;
    if (!kernel_formats::ParseResourceImage(data, size, &entries, &error)) return;
    for (const kernel_formats::ResourceEntry &e : entries) {
        if (uint64_t(e.dataOffset) + e.dataSize > size) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t part = data[0];
    ++data;
    --size;
    // A copy of exactly the input's size, so that a read past its end is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    if (part == 0) {
        kernel_formats::ModuleDefinition definition;
        std::string error;
        kernel_formats::ParseModuleDefinition(reinterpret_cast<const char *>(copy.get()), size, &definition, &error);
        return 0;
    }
    if (part == 1) {
        CheckResources(copy.get(), size);
        return 0;
    }
    int fd = memfd_create("module", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data, size) == ssize_t(size)) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        std::string definition, error;
        std::vector<uint8_t> resources;
        if (kernel_formats::ReadModuleSections(path.c_str(), &definition, &resources, &error) == 0) {
            kernel_formats::ModuleDefinition parsed;
            kernel_formats::ParseModuleDefinition(definition.data(), definition.size(), &parsed, &error);
            CheckResources(resources.data(), resources.size());
        }
    }
    close(fd);
    return 0;
}
