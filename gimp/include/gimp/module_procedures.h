/*
 * What GIMP needs to know about the filter modules of a plug-ins folder:
 * one GIMP procedure per module, named and placed in the menus from the
 * module's own PIMI (category) and _Q7FM (command) resources, and the
 * choices of its Parameters dialog, which become the procedure's arguments
 * when GIMP runs it without the dialog.
 */
#ifndef GIMP_MODULE_PROCEDURES_H
#define GIMP_MODULE_PROCEDURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/dialog_input.h"
#include "platform/user.h"

namespace gimp {

/* One module as GIMP lists it. */
struct ModuleProcedure {
    std::string path;
    std::string module; /* "WINDQ7" */
    std::string description; /* "Wind Miravel filter" */
    std::string category; /* "Stylize" */
    std::string command; /* "Wind..." */
    std::string procedure; /* "plug-in-windq7-wind" */
    std::string aboutProcedure;
    std::string menuPath; /* "<Image>/Filters/Stylize" */
    std::string menuLabel; /* "_Wind..." */
    std::string aboutLabel;
};

/* The modules folder that belongs with the plug-in program in `programFolder`:
   in the build tree the plugins/ folder three levels up, after installation
   the installed modules' folder; empty when neither exists. */
std::string ModulesFolderFor(const std::string &programFolder);

/* "plug-in-" + module + "-" + command, in lower case, with every run of
   other characters than letters and digits turned into one '-' and none at
   either end: WINDQ7 and "Wind..." give "plug-in-windq7-wind". */
std::string ProcedureName(const std::string &module, const std::string &command);

/* The procedure entry for the module at `path`; false with `error` when
   it cannot be loaded or lacks its PIMI or _Q7FM text. */
bool DescribeModule(const std::string &path, ModuleProcedure &out, std::string &error);

/* Every module of `folder`, sorted by file name; `skipped` gets a line for
   each file that is not one. */
std::vector<ModuleProcedure> FindModuleProcedures(const std::string &folder, std::vector<std::string> &skipped);

/* One set of radio buttons of a dialog: the buttons that follow each other
   in the dialog's control list, a new set starting at a button marked
   WS_GROUP or after any other control.  `name` comes from the static text
   before the set ("Method:" gives "method"), else "choice-N". */
struct ChoiceGroup {
    std::string name;
    std::string title; /* the static text, without '&' and the colon */
    std::vector<int> ids;
    std::vector<std::string> labels; /* without '&' */
};
std::vector<ChoiceGroup> ChoiceGroups(HWND dialog);

/* "0 Wind, 1 Blast, 2 Stagger". */
std::string DescribeChoices(const ChoiceGroup &group);

/* Dialog input that chooses by number: button `choices[i]` of set i, then
   OK.  With `inspectOnly` it clicks nothing and ends the dialog at once
   (the Parameters call then reports a cancel), which is how the dialog's
   sets are learned without a person.  A number outside its set stops the
   dialog with error() naming the set and its choices. */
class ChoiceInput : public pluginhost::ClickScript {
public:
    explicit ChoiceInput(std::vector<int32_t> choices, bool inspectOnly = false);

    const std::vector<ChoiceGroup> &groups() const { return groups_; }

protected:
    bool plan(HWND dialog, std::vector<int> &clicks, std::string &error) override;

private:
    std::vector<int32_t> choices_;
    bool inspectOnly_;
    std::vector<ChoiceGroup> groups_;
};

}  // namespace gimp

#endif
