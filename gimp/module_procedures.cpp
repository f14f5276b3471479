/* The modules of a plug-ins folder as GIMP procedures. */
#include "gimp/module_procedures.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/module_info.h"
#include "platform/kernel.h"

namespace gimp {

namespace {

bool IsFolder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only these two button types count as choices; push buttons, check boxes and group boxes share
// the BUTTON class and differ in the type alone.
bool IsRadioButton(HWND control) {
    // The button type is a number in the low bits of the style, not a set of flags, so it is
    // masked out and compared whole.
    uint32_t type = GetWindowStyle(control) & BS_TYPEMASK;
    return user::HasClass(control, "BUTTON") && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
}

/* Lower case, runs of other characters than letters and digits as one
   '-', none at either end. */
std::string Slug(const std::string &text) {
    std::string out;
    // A separator is only remembered here and written when the next letter or digit arrives. Dots
    // at the end therefore leave no '-', and the test for an empty `out` drops one at the start:
    // "Wind..." gives "wind", "Left & Right:" gives "left-right".
    bool dash = false;
    // The characters are taken as unsigned because isalnum and tolower are undefined for negative
    // values, which bytes above 127 would be in a signed char.
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            if (dash && !out.empty()) out += '-';
            out += char(std::tolower(c));
            dash = false;
        } else {
            dash = true;
        }
    }
    return out;
}

}  // namespace

std::string ModulesFolderFor(const std::string &programFolder) {
    // The build tree keeps the modules in plugins/ beside gimp/; an
    // installation in the modules folder that mvhost searches too.
    for (const char *relative : {WINDQ7_GIMP_BUILD_MODULES, WINDQ7_GIMP_INSTALLED_MODULES}) {
        std::string folder = programFolder + "/" + relative;
        // The first folder that exists wins, so a program run from the build tree uses the modules
        // built with it even when installed ones can be reached too.
        if (IsFolder(folder)) return folder;
    }
    return std::string();
}

std::string ProcedureName(const std::string &module, const std::string &command) {
    std::string name = "plug-in-" + Slug(module);
    std::string tail = Slug(command);
    // A command without letters or digits adds nothing, not even the '-', which leaves just
    // "plug-in-windq7" for WINDQ7.
    if (!tail.empty()) name += "-" + tail;
    return name;
}

bool DescribeModule(const std::string &path, ModuleProcedure &out, std::string &error) {
    HINSTANCE module = LoadLibrary(path.c_str());
    // As in 16-bit Windows, values below 32 are error codes and not handles, so this path has no
    // library to free.
    if (module < 32) {
        const char *why = LoadLibraryErrorText();
        error = "cannot load '" + path + "': " + (why && *why ? why : "not a module");
        return false;
    }
    // From here on a failure leaves `out` partly filled; its contents count only when the result
    // is true.
    out = ModuleProcedure();
    out.path = path;
    // Both texts are copied into strings while the module is loaded, so that nothing in `out`
    // points into it after FreeLibrary. A missing description is accepted, a missing name is not.
    const char *name = GetModuleNameText(module);
    const char *description = GetModuleDescriptionText(module);
    out.module = name ? name : "";
    out.description = description ? description : "";
    // The chain stops at the first failure. With an empty name neither resource is read and
    // `error` gets no text, which is why a message is supplied below.
    bool ok = !out.module.empty() && pluginhost::ReadFilterText(module, "PIMI", out.category, error) &&
              pluginhost::ReadFilterText(module, "_Q7FM", out.command, error);
    FreeLibrary(module);
    if (!ok) {
        if (error.empty()) error = "'" + path + "' has no module name";
        return false;
    }
    out.procedure = ProcedureName(out.module, out.command);
    out.aboutProcedure = out.procedure + "-about";
    // GIMP's menu paths take '/' as a separator and '_' as the mnemonic mark.
    std::string category = out.category;
    // A category such as "Blur/Soft" stays one submenu, "Blur-Soft", instead of two nested ones.
    // Only this copy changes; `out.category` keeps the module's text.
    std::replace(category.begin(), category.end(), '/', '-');
    out.menuPath = "<Image>/Filters/" + category;
    std::string command;
    // A doubled '_' is shown as a plain one, so the single '_' put in front afterwards is the
    // label's only mnemonic mark: "A_B..." becomes "_A__B...".
    for (char c : out.command) command += c == '_' ? std::string("__") : std::string(1, c);
    out.menuLabel = "_" + command;
    // Taken from the escaped text, since the About label is a menu label too, but without the
    // leading mark: "Wind..." gives "About Wind...".
    std::string bare = command;
    while (!bare.empty() && bare.back() == '.') bare.pop_back();
    out.aboutLabel = "About " + bare + "...";
    return true;
}

std::vector<ModuleProcedure> FindModuleProcedures(const std::string &folder, std::vector<std::string> &skipped) {
    std::vector<ModuleProcedure> found;
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        skipped.push_back("cannot open the modules folder '" + folder + "'");
        return found;
    }
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir)) {
        std::string file = entry->d_name;
        // The size test keeps out a file named just ".so", which has no name before its ending.
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0) names.push_back(file);
    }
    closedir(dir);
    // readdir returns entries in no particular order; sorting gives the same list on each call.
    std::sort(names.begin(), names.end());
    for (const std::string &file : names) {
        std::string path = folder + "/" + file;
        ModuleProcedure entry;
        // The string must be new for each file: DescribeModule fills in its "no module name" text
        // only when it is empty, so an older message would be reported for the wrong file.
        std::string error;
        if (DescribeModule(path, entry, error)) {
            found.push_back(entry);
        } else {
            skipped.push_back(error);
        }
    }
    return found;
}

std::vector<ChoiceGroup> ChoiceGroups(HWND dialog) {
    std::vector<ChoiceGroup> groups;
    std::string title;
    bool inGroup = false;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsRadioButton(child)) {
            inGroup = false;
            if (user::HasClass(child, "STATIC")) {
                // The title waits here until a set of buttons takes it. Other controls in between
                // do not clear it, and a later static text replaces it.
                title = user::StripMnemonic(user::WindowText(child));
                while (!title.empty() && (title.back() == ':' || title.back() == ' ')) title.pop_back();
            }
            continue;
        }
        if (!inGroup || (GetWindowStyle(child) & WS_GROUP) != 0) {
            ChoiceGroup group;
            group.title = title;
            group.name = Slug(title);
            // The number is the set's place among all sets, not among the unnamed ones: an
            // untitled set after "method" becomes "choice-2".
            if (group.name.empty()) group.name = "choice-" + std::to_string(groups.size() + 1);
            groups.push_back(group);
            // A title names one set only; a second set that starts at WS_GROUP without a text of
            // its own must not get the same argument name.
            title.clear();
            inGroup = true;
        }
        // Ids and labels grow together, so one index means the same button in both.
        groups.back().ids.push_back(GetDlgCtrlID(child));
        groups.back().labels.push_back(user::StripMnemonic(user::WindowText(child)));
    }
    return groups;
}

std::string DescribeChoices(const ChoiceGroup &group) {
    std::string text;
    for (size_t i = 0; i < group.labels.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(i) + " " + group.labels[i];
    }
    return text;
}

ChoiceInput::ChoiceInput(std::vector<int32_t> choices, bool inspectOnly)
    : choices_(std::move(choices)), inspectOnly_(inspectOnly) {}

bool ChoiceInput::plan(HWND dialog, std::vector<int> &clicks, std::string &error) {
    // The sets are stored before any check, so groups() can be read after an inspection or a
    // refused choice.
    groups_ = ChoiceGroups(dialog);
    if (inspectOnly_) return false;
    // This check must come before the loop, which reads `choices_` at each index of `groups_`.
    if (choices_.size() != groups_.size()) {
        error = "the plug-in's dialog has " + std::to_string(groups_.size()) + " sets of choices, not " +
                std::to_string(choices_.size());
        return false;
    }
    for (size_t i = 0; i < groups_.size(); ++i) {
        const ChoiceGroup &group = groups_[i];
        if (choices_[i] < 0 || size_t(choices_[i]) >= group.ids.size()) {
            error =
                group.name + " " + std::to_string(choices_[i]) + " is out of range (" + DescribeChoices(group) + ")";
            return false;
        }
        clicks.push_back(group.ids[size_t(choices_[i])]);
    }
    // OK is the command every dialog of the protocol ends with.
    if (!GetDlgItem(dialog, IDOK)) {
        error = "the plug-in's dialog has no OK button";
        return false;
    }
    // OK goes last because it ends the dialog; the buttons have to be chosen by then.
    clicks.push_back(IDOK);
    return true;
}

}  // namespace gimp
