/*
 * What the parts of USER share among themselves: the window table, the
 * parsed form of a dialog template and the running state of a dialog.
 */
#ifndef PLATFORM_USER_INTERNAL_H
#define PLATFORM_USER_INTERNAL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/user.h"

namespace user_internal {

/* Window classes the dialog manager knows by number (the ordinals a
   dialog template uses) and by name. */
enum class WindowClass { Desktop, HostWindow, Dialog, Button, Edit, Static, ListBox, ScrollBar, ComboBox, Other };

struct Window {
    WindowClass windowClass = WindowClass::Other;
    std::string className; /* what GetWindowClassName answers */
    std::string text;
    HWND parent = 0; /* coordinates are relative to its client area */
    HWND owner = 0; /* dialogs: the window given to DialogBox */
    std::vector<HWND> children; /* in creation order: the first is topmost */
    RECT rect{0, 0, 0, 0}; /* window rectangle in the parent's client coordinates */
    int16_t insetLeft = 0, insetTop = 0, insetRight = 0, insetBottom = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uint16_t id = 0; /* controls */
    uint16_t checked = 0; /* buttons */
    /* Dialogs only. */
    DLGPROC dialogProc = nullptr;
    bool ended = false;
    int16_t result = 0;
};

/* The window behind a handle, nullptr for 0 and for handles of no live
   window.  The pointer stays valid until that window is destroyed; do not
   keep it across a call of a dialog procedure. */
Window *FindWindow(HWND window);
/* A new window under `parent` (0 for the desktop's list, as for top-level
   windows); 0 when the table is full or the parent does not exist. */
HWND NewWindow(HWND parent, const Window &init);

/* ---- Dialog templates ---------------------------------------------------- */

struct DialogItemTemplate {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t id = 0;
    WindowClass windowClass = WindowClass::Other;
    std::string className;
    std::string title;
};

struct DialogTemplate {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu;
    std::string className;
    std::string title;
    uint16_t pointSize = 0;
    std::string typeface;
    std::vector<DialogItemTemplate> items;
};

/* Parses a 32-bit dialog template of `size` bytes.  False, with `out` in an
   unspecified state, when the template runs past `size`, is an extended
   template or names a control class by a number that has none. */
bool ParseDialogTemplate(const void *data, uint32_t size, DialogTemplate &out);

/* Class name and kind of a control class given by ordinal (0x80..0x85);
   false for any other number. */
bool ControlClassFromOrdinal(uint16_t ordinal, WindowClass &windowClass, std::string &name);
/* The kind of a control class given by name (without regard to case). */
WindowClass ControlClassFromName(const std::string &name);

/* Base units of the dialog font, in pixels. */
constexpr int kBaseUnitX = 8;
constexpr int kBaseUnitY = 16;
/* Height of a dialog's caption bar. */
constexpr int kCaptionHeight = 16;

}  // namespace user_internal

#endif
