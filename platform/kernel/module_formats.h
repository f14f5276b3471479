/*
 * The two descriptions a module file carries besides its code, and the
 * reader that finds them in the file:
 *
 * - the module definition (.def text, in the section .wdef): the module's
 *   name, description, local heap size and export table;
 * - the compiled resources (.res image, in the section .wres): a sequence of
 *   entries, each a header naming its type and name followed by its data.
 *
 * The parsers take untrusted bytes: every length is checked against the
 * bytes given, and anything malformed is refused with a reason.
 */
#ifndef PLATFORM_KERNEL_MODULE_FORMATS_H
#define PLATFORM_KERNEL_MODULE_FORMATS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace kernel_formats {

struct ExportEntry {
    std::string name; /* the export name, case as written */
    std::string internalName; /* the symbol that implements it (name=internal), else the name */
    uint16_t ordinal = 0;
    bool resident = false; /* name kept in the resident name table */
    bool noName = false; /* reachable by ordinal only */
};

struct ModuleDefinition {
    std::string name;
    std::string description;
    uint16_t heapSize = 0;
    uint16_t stackSize = 0;
    std::vector<ExportEntry> exports; /* in table order */
};

/* Parses the text of a module definition; false with a reason in `error`
   when it is not one. */
bool ParseModuleDefinition(const char *text, size_t length, ModuleDefinition *out, std::string *error);

/* A resource type or name: a 16-bit number or a string. */
struct ResourceId {
    bool isNumber = false;
    uint16_t number = 0;
    std::string text; /* UTF-8 */
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    uint16_t memoryFlags = 0;
    uint16_t language = 0;
    uint32_t dataOffset = 0; /* from the start of the image */
    uint32_t dataSize = 0;
};

/* Parses a compiled resource image; false with a reason in `error` when it
   is malformed.  The empty entry that opens such an image is left out. */
bool ParseResourceImage(const uint8_t *data, size_t length, std::vector<ResourceEntry> *out, std::string *error);

/* Reads the sections .wdef and .wres of the ELF file at `path` with plain
   file I/O.  Returns 0, LOADLIBRARY_ERROR_NOFILE when the file cannot be
   opened, or LOADLIBRARY_ERROR_FORMAT (with a reason in `error`) when it is
   no ELF shared object of this machine or lacks either section. */
int ReadModuleSections(const char *path, std::string *definition, std::vector<uint8_t> *resources, std::string *error);

/* Compares two resource names the way look-ups do: without regard to the
   case of ASCII letters. */
bool SameResourceText(const std::string &a, const std::string &b);

}  // namespace kernel_formats

#endif
