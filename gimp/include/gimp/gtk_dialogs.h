/*
 * The GTK front end of the dialog manager.
 *
 * GtkDialogs is an input source for USER's DialogBox: while a dialog runs
 * it shows the dialog as a real GTK window built from USER's window and
 * control table (static texts, group boxes, push buttons, radio buttons and
 * check boxes at their pixel rectangles, mnemonics underlined) and turns
 * what the person does into the dialog manager's events: keys go to USER as
 * keys (Alt+letter, Tab, arrows, Space, Enter, Escape), a click on a control
 * as a click at its centre, a click elsewhere on the box as a click there,
 * and closing the window as the system menu's Close.  The dialog procedure
 * decides everything; after each event the widgets show again what USER
 * holds (marks, focus), so GTK never changes a choice by itself.
 */
#ifndef GIMP_GTK_DIALOGS_H
#define GIMP_GTK_DIALOGS_H

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/user.h"

namespace gimp {

/* A control's label as a GTK mnemonic label: its '&' marks read as USER
   reads them, the first marked letter behind GTK's '_', and '_' doubled:
   "&Wind" gives "_Wind", "&&" gives "&". */
std::string MnemonicLabel(const std::string &label);

/* The dialog manager's event for a key pressed in a dialog; false for keys
   that mean nothing to it (modifiers alone, function keys, Ctrl+key). */
bool TranslateGdkKey(guint keyval, guint state, user::DialogEvent &event);

/* Tells USER the screen's size and puts `owner`, the host window that owns
   the plug-in's dialogs, where `over` is on the screen (GIMP's image window),
   or over the whole screen when `over` is null, so that the plug-in's own
   placement of its dialogs lands on GIMP's window. */
void PlaceOwnerWindow(HWND owner, GdkWindow *over);

class GtkDialogs : public user::DialogInputSource {
public:
    /* `onCreate` sees each dialog's window before it is shown (GIMP makes
       it transient for the image window there).  GTK must be initialised. */
    explicit GtkDialogs(std::function<void(GtkWindow *)> onCreate = nullptr);
    ~GtkDialogs() override;
    GtkDialogs(const GtkDialogs &) = delete;
    GtkDialogs &operator=(const GtkDialogs &) = delete;

    /* `onChanged` sees each dialog after every change USER has shown (a
       choice, the focus), for what the plug-in shows beside it. */
    void setOnChanged(std::function<void(HWND)> onChanged) { onChanged_ = std::move(onChanged); }

    void opened(HWND dialog) override;
    bool next(HWND dialog, user::DialogEvent &event) override;
    void changed(HWND dialog) override;
    void closed(HWND dialog) override;

    struct Shown;

private:
    std::function<void(GtkWindow *)> onCreate_;
    std::function<void(HWND)> onChanged_;
    Shown *shown_ = nullptr;
};

}  // namespace gimp

#endif
