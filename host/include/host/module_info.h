/* What a module declares about itself: the filter it offers (PIMI and
   _Q7FM resources), its exports and its resources. */
#ifndef HOST_MODULE_INFO_H
#define HOST_MODULE_INFO_H

#include <cstdio>
#include <string>

#include "platform/kernel.h"

namespace pluginhost {

/* The text of a filter resource (`type` 1): a 16-bit value, then a
   zero-terminated string inside the resource's size. */
bool ReadFilterText(HINSTANCE module, const char *type, std::string &text, std::string &error);

/* `mvhost list`: one line "category<TAB>command<TAB>path" per module of
   `folder`; with `verbose`, a warning on stderr for each file skipped. */
int ListPlugins(const std::string &folder, bool verbose, std::FILE *out);

/* How `mvhost info` writes: aligned columns with headings for a person,
   or one tab-separated record per line for a script (--tsv). */
enum class InfoLayout { Aligned, TabSeparated };

/* `mvhost info`: the module's name, description, exports and resources. */
int PrintModuleInfo(const std::string &path, std::FILE *out, InfoLayout layout);

/* The words for resource memory flags, e.g. "moveable pure discardable". */
std::string MemoryFlagWords(uint16_t flags);

}  // namespace pluginhost

#endif
