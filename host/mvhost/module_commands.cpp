/* mvhost list and mvhost info. */
#include "module_commands.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cmdline/messages.h"
#include "host/module_info.h"
#include "host/plugin_host.h"
#include "platform/kernel.h"

namespace mvhost {

using cmdline::kExitDone;
using cmdline::kExitError;
using cmdline::Say;
using pluginhost::ReadFilterText;

namespace {

// True only for an existing folder or a link to one, since stat follows links; a path that cannot
// be examined counts as no folder.
bool IsFolder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An id is either a small number carried in the pointer itself or a real string, so the
// IS_INTRESOURCE test has to come before the pointer is read as text. Number 10 gives "RCDATA" as
// a type but "10" as a name; a type without a word here, say 7, gives "#7".
std::string ResourceId(const char *id, bool isType) {
    if (!IS_INTRESOURCE(id)) return id;
    unsigned number = unsigned(uintptr_t(id));
    if (isType) {
        switch (number) {
        case 5: return "DIALOG";
        case 10: return "RCDATA";
        default: return "#" + std::to_string(number);
        }
    }
    return std::to_string(number);
}

/* The words for resource memory flags, e.g. "moveable pure discardable". */
std::string MemoryFlagWords(uint16_t flags) {
    std::string words;
    auto add = [&words](const char *w) {
        if (!words.empty()) words += ' ';
        words += w;
    };
    // One of these two words is added whatever the flags are, so the result is never empty; the
    // words below appear only when their bit is set.
    add(flags & RES_MOVEABLE ? "moveable" : "fixed");
    if (flags & RES_PURE) add("pure");
    if (flags & RES_PRELOAD) add("preload");
    if (flags & RES_DISCARDABLE) add("discardable");
    return words;
}

}  // namespace

// The first source that applies wins: the option, the environment variable, a plugins folder
// beside the program, then the installed place relative to the program. Only the third is tested
// for existence, so a wrong option or variable is returned as it is and does not fall through to
// the next.
std::string PluginsFolder(const std::string &option) {
    if (!option.empty()) return option;
    const char *env = std::getenv("MVHOST_PLUGINS");
    // A variable that is set but empty counts as not set.
    if (env && *env) return env;
    std::string exe = pluginhost::ExecutableFolder();
    std::string built = exe + "/plugins";
    if (IsFolder(built)) return built;
    return exe + "/" WINDQ7_INSTALLED_PLUGINS;
}

// Only a folder that cannot be opened makes the command fail. A file that does not load or lacks
// the filter texts is passed over, with a message only when `verbose` is set, and the exit code
// stays kExitDone.
int ListPlugins(const std::string &folder, bool verbose, std::FILE *out) {
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        Say("cannot read the plug-ins folder '" + folder + "': " + std::strerror(errno));
        return kExitError;
    }
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        // Leaves out "." and ".." along with hidden files.
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the listing the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string path = folder + "/" + name;
        struct stat st;
        // Links to regular files pass, as stat follows them; subfolders and dangling links are
        // dropped without a message, even with `verbose`.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        HINSTANCE module = LoadLibrary(path.c_str());
        // Values below 32 are error codes, not handles, so there is nothing to free on this path.
        if (module < 32) {
            if (verbose) {
                const char *why = LoadLibraryErrorText();
                Say("skipping '" + path + "': " + (why && *why ? why : "not a module"));
            }
            continue;
        }
        std::string category, command, error;
        // Both texts are required. The second read is skipped when the first fails, so `error`
        // tells of the one that stopped it.
        if (ReadFilterText(module, "PIMI", category, error) && ReadFilterText(module, "_Q7FM", command, error)) {
            std::fprintf(out, "%s\t%s\t%s\n", category.c_str(), command.c_str(), path.c_str());
        } else if (verbose) {
            Say("skipping '" + path + "': " + error);
        }
        // Reached whether or not the texts were found, so each successful load is paired with one
        // free before the next file.
        FreeLibrary(module);
    }
    return kExitDone;
}

namespace {

/* A table for a person: each column as wide as its widest cell, numbers
   flush right, two spaces between columns, nothing after the last. */
void PrintAligned(const std::vector<std::vector<std::string>> &rows, const std::vector<bool> &rightAligned,
                  std::FILE *out) {
    // `rightAligned` fixes the number of columns: cells beyond its length are neither measured nor
    // printed.
    std::vector<size_t> widths(rightAligned.size(), 0);
    for (const auto &row : rows) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto &row : rows) {
        std::string line = "  ";
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            const std::string pad(widths[i] - row[i].size(), ' ');
            const bool last = i + 1 == row.size();
            // With a widest cell of 7 characters ("Ordinal"), a right-aligned "12" gets five
            // spaces before it. A left-aligned last cell gets no padding, which keeps trailing
            // spaces off the line.
            line += rightAligned[i] ? pad + row[i] : (last ? row[i] : row[i] + pad);
            if (!last) line += "  ";
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

}  // namespace

int PrintModuleInfo(const std::string &path, std::FILE *out, InfoLayout layout) {
    struct stat st;
    // Tested before loading, so a missing file or a folder gets its own message instead of a
    // loader error.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Say("no plug-in module '" + path + "'");
        return kExitError;
    }
    HINSTANCE module = LoadLibrary(path.c_str());
    if (module < 32) {
        const char *why = LoadLibraryErrorText();
        Say("cannot load '" + path + "': " + (why && *why ? why : "not a module"));
        return kExitError;
    }
    // The records are gathered first, then written in the layout asked for.
    std::vector<std::vector<std::string>> exportRows, resourceRows;
    int exports = GetModuleExportCount(module);
    for (int i = 0; i < exports; ++i) {
        ModuleExport e;
        if (!GetModuleExport(module, i, &e)) continue;
        // An export without a name has nothing to look up, so it ends as "missing" even when its
        // ordinal resolves.
        FARPROC byName = e.name ? GetProcAddress(module, e.name) : nullptr;
        FARPROC byOrdinal = GetProcAddressByOrdinal(module, e.ordinal);
        // "agree" needs both look-ups to succeed and to give the same address.
        const char *agree = (!byName || !byOrdinal) ? "missing" : byName == byOrdinal ? "agree" : "differ";
        exportRows.push_back(
            {std::to_string(e.ordinal), e.name ? e.name : "", e.resident ? "resident" : "non-resident", agree});
    }
    int resources = GetModuleResourceCount(module);
    for (int i = 0; i < resources; ++i) {
        ModuleResource r;
        if (!GetModuleResource(module, i, &r)) continue;
        char flags[16];
        std::snprintf(flags, sizeof flags, "0x%04X", unsigned(r.memoryFlags));
        // The cells are built as strings of their own, so the rows stay valid after the module is
        // unloaded below.
        resourceRows.push_back({ResourceId(r.type, true), ResourceId(r.name, false), std::to_string(r.size), flags,
                                MemoryFlagWords(r.memoryFlags)});
    }
    // Both texts are taken into strings while the module is still loaded; the output below needs
    // no handle.
    const std::string name = GetModuleNameText(module), description = GetModuleDescriptionText(module);
    FreeLibrary(module);

    // Each line starts with a word for its kind of record, and the "exports" and "resources" lines
    // carry the count and the column names.
    if (layout == InfoLayout::TabSeparated) {
        std::fprintf(out, "module\t%s\n", name.c_str());
        std::fprintf(out, "description\t%s\n", description.c_str());
        std::fprintf(out, "path\t%s\n", path.c_str());
        std::fprintf(out, "exports\t%d\tordinal\tname\tname table\tlook-up by name and by ordinal\n", exports);
        for (const auto &row : exportRows) {
            std::fprintf(out, "export\t%s\t%s\t%s\t%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str(),
                         row[3].c_str());
        }
        std::fprintf(out, "resources\t%d\ttype\tname\tbytes\tflags\tmemory\n", resources);
        for (const auto &row : resourceRows) {
            std::fprintf(out, "resource\t%s\t%s\t%s\t%s\t%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str(),
                         row[3].c_str(), row[4].c_str());
        }
        return kExitDone;
    }
    std::fprintf(out, "Module:       %s\n", name.c_str());
    std::fprintf(out, "Description:  %s\n", description.c_str());
    std::fprintf(out, "File:         %s\n", path.c_str());
    std::fprintf(out, "\n%d exports:\n", exports);
    // The headings go in as an ordinary first row so that they count towards the column widths.
    // The tab-separated layout has already returned, so its rows never include them.
    exportRows.insert(exportRows.begin(), {"Ordinal", "Name", "Name table", "By name and ordinal"});
    PrintAligned(exportRows, {true, false, false, false}, out);
    std::fprintf(out, "\n%d resources:\n", resources);
    resourceRows.insert(resourceRows.begin(), {"Type", "Name", "Bytes", "Flags", "Memory"});
    PrintAligned(resourceRows, {false, true, true, false, false}, out);
    return kExitDone;
}

}  // namespace mvhost
