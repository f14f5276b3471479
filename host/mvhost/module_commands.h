/* The plug-ins folder, and the commands that tell what it holds: mvhost
   list and mvhost info. */
#ifndef MVHOST_MODULE_COMMANDS_H
#define MVHOST_MODULE_COMMANDS_H

#include <cstdio>
#include <string>

namespace mvhost {

/* The plug-ins folder: --plugins, else $MVHOST_PLUGINS, else the plugins
   folder beside the executable (build tree), else the installed modules'
   folder from it. */
std::string PluginsFolder(const std::string &option);

/* `mvhost list`: one line "category<TAB>command<TAB>path" per module of
   `folder`; with `verbose`, a warning on stderr for each file skipped.
   Returns the exit code. */
int ListPlugins(const std::string &folder, bool verbose, std::FILE *out);

/* How `mvhost info` writes: aligned columns with headings for a person,
   or one tab-separated record per line for a script (--tsv). */
enum class InfoLayout { Aligned, TabSeparated };

/* `mvhost info`: the module's name, description, exports and resources.
   Returns the exit code. */
int PrintModuleInfo(const std::string &path, std::FILE *out, InfoLayout layout);

}  // namespace mvhost

#endif
