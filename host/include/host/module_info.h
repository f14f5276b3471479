/* What a module declares about the filter it offers: its PIMI (category)
   and _Q7FM (command) resources. */
#ifndef HOST_MODULE_INFO_H
#define HOST_MODULE_INFO_H

#include <string>

#include "platform/kernel.h"

namespace pluginhost {

/* The text of a filter resource (`type` 1): a 16-bit value, then a
   zero-terminated string inside the resource's size. */
bool ReadFilterText(HINSTANCE module, const char *type, std::string &text, std::string &error);

}  // namespace pluginhost

#endif
