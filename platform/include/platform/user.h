/*
 * USER: windows, rectangles, system metrics and a dialog manager.
 *
 * Windows form a tree under the desktop window.  A window has a screen
 * rectangle (its window rectangle) and a client area inside it; child
 * windows (dialog controls) are placed relative to their parent's client
 * area.  Coordinates are 16-bit signed pixels.
 *
 * DialogBox builds a dialog and its controls from a dialog template resource
 * of a module, sends WM_INITDIALOG to the dialog procedure and then turns
 * input into messages for it until EndDialog.  Where the input comes from is
 * pluggable (DialogInputSource below): a scripted list of clicks and keys, or
 * a terminal front end that draws the dialog and reads keys and mouse.
 * Dialog units map to pixels through the dialog font's base units: one
 * horizontal unit is a quarter of the average character width, one vertical
 * unit an eighth of the character height.  The base units are 8 x 16 pixels,
 * so a character cell is 4 x 8 dialog units.
 */
#ifndef PLATFORM_USER_H
#define PLATFORM_USER_H

#include <stdint.h>

#include "platform/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t HWND;

typedef struct RECT {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
} RECT;

typedef struct POINT {
    int16_t x;
    int16_t y;
} POINT;

/* Dialog procedures: nonzero when the message was handled. */
typedef int16_t (*DLGPROC)(HWND dialog, uint16_t message, uint16_t wParam, int32_t lParam);

#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_LBUTTONDOWN 0x0201

#define IDOK 1
#define IDCANCEL 2

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004

/* Window and control styles that the dialog manager looks at. */
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CAPTION 0x00C00000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define DS_MODALFRAME 0x0080u
#define DS_SETFONT 0x0040u
#define SS_LEFT 0x0000u
#define SS_CENTER 0x0001u
#define SS_RIGHT 0x0002u
#define BS_PUSHBUTTON 0x0000u
#define BS_DEFPUSHBUTTON 0x0001u
#define BS_CHECKBOX 0x0002u
#define BS_AUTOCHECKBOX 0x0003u
#define BS_RADIOBUTTON 0x0004u
#define BS_AUTORADIOBUTTON 0x0009u
#define BS_TYPEMASK 0x000Fu

/* ---- Windows and rectangles ---------------------------------------------- */

HWND GetDesktopWindow(void);
/* The parent of a child window, or the owner of a dialog; 0 for a top-level
   window without owner and for the desktop. */
HWND GetParent(HWND window);
BOOL IsWindow(HWND window);
void GetWindowRect(HWND window, RECT *rect);
/* Client area in client coordinates: left and top are 0. */
void GetClientRect(HWND window, RECT *rect);
void ClientToScreen(HWND window, POINT *point);
void ScreenToClient(HWND window, POINT *point);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, uint16_t flags);
void SetRect(RECT *rect, int left, int top, int right, int bottom);
int GetSystemMetrics(int index);

/* Host side: the screen size (640 x 480 until set) and host windows.  A top
   level window is placed at `windowRect` in screen coordinates; its client
   area is inset by the given border widths. */
void SetScreenSize(int width, int height);
HWND CreateTopLevelWindow(const char *title, RECT windowRect, int16_t insetLeft, int16_t insetTop, int16_t insetRight,
                          int16_t insetBottom);
void DestroyWindow(HWND window);

/* ---- Windows as the dialog manager and its front ends see them ----------- */

#define GW_HWNDNEXT 2
#define GW_CHILD 5

HWND GetWindow(HWND window, int relation);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
/* Copies the window text (a control's label, a dialog's caption); returns
   its length. */
int GetWindowText(HWND window, char *buffer, int size);
uint32_t GetWindowStyle(HWND window);
/* "BUTTON", "STATIC", "EDIT", ... for controls; "#32770" for dialogs. */
const char *GetWindowClassName(HWND window);
BOOL IsWindowVisible(HWND window);
HWND GetFocus(void);
HWND SetFocus(HWND window);

/* ---- Dialogs ------------------------------------------------------------- */

/* Runs a modal dialog from template `templateName` of `instance`, owned by
   `owner`; returns what EndDialog was given, or -1 when the dialog cannot be
   created (no such template, a malformed template, no input source) or its
   input ends before EndDialog. */
int16_t DialogBox(HINSTANCE instance, const char *templateName, HWND owner, DLGPROC dialogProc);
/* The same from a template in memory (32-bit dialog template format, as a
   resource compiler writes it); `size` bounds every read of the template. */
int16_t DialogBoxIndirect(HINSTANCE instance, const void *dialogTemplate, uint32_t size, HWND owner,
                          DLGPROC dialogProc);
BOOL EndDialog(HWND dialog, int16_t result);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
BOOL CheckDlgButton(HWND dialog, int id, uint16_t check);
uint16_t IsDlgButtonChecked(HWND dialog, int id);

/* Sends a message to a dialog's procedure, as the dialog manager does. */
int16_t SendDialogMessage(HWND dialog, uint16_t message, uint16_t wParam, int32_t lParam);

#ifdef __cplusplus
}

#include <string>

/* ---- Input sources (C++) ------------------------------------------------- */

namespace user {

/* Keys as the dialog manager reads them: printable characters are their
   ASCII codes; the others use these values.  `alt` marks Alt+key. */
enum Key : int {
    KeyTab = 0x09,
    KeyEnter = 0x0D,
    KeyEscape = 0x1B,
    KeySpace = 0x20,
    KeyBackTab = 0x100,
    KeyLeft,
    KeyRight,
    KeyUp,
    KeyDown,
};

struct DialogEvent {
    enum Kind { Key, Click, Close } kind = Close;
    int key = 0; /* for Key */
    bool alt = false; /* for Key */
    POINT at{0, 0}; /* for Click: in the dialog's client coordinates */
};

/* Where a running dialog's input comes from.  The dialog manager calls
   opened() after WM_INITDIALOG, then next() for each event until the dialog
   ends, changed() after every message that may have changed what a front
   end shows, and closed() when the dialog is gone.  next() returns false
   when there is no more input: the dialog then ends with -1. */
class DialogInputSource {
public:
    virtual ~DialogInputSource() = default;
    virtual void opened(HWND /*dialog*/) {}
    virtual bool next(HWND dialog, DialogEvent &event) = 0;
    virtual void changed(HWND /*dialog*/) {}
    virtual void closed(HWND /*dialog*/) {}
};

/* Installs the source used by DialogBox (nullptr: none, DialogBox gives -1).
   Returns the previous one.  The source is not owned. */
DialogInputSource *SetDialogInputSource(DialogInputSource *source);

/* Events for input sources and front ends. */
DialogEvent KeyEvent(int key, bool alt = false);
DialogEvent ClickEvent(int16_t x, int16_t y);
/* A click in the middle of the control with this id (a click at (-1, -1),
   outside every control, when there is none). */
DialogEvent ClickControlEvent(HWND dialog, int id);

/* ---- Focus, for front ends: a radio group is one keyboard stop ---------- */

/* The focus as a dialog opens: where its procedure put it, or with none the
   first tab stop; on a radio button, its group's checked button. */
void FocusOnOpen(HWND dialog);

/* After Tab (`forward`) or Shift+Tab moved the focus from `from`: a radio
   group is entered at its checked button, and Shift+Tab from inside a
   group goes to the stop before the group, not to the group's own. */
void FocusAfterTab(HWND dialog, HWND from, bool forward);

/* Whether the dialog shows a push button (an About box may have none). */
bool HasVisibleButton(HWND dialog);

/* ---- Dialog texts (C++) -------------------------------------------------- */

/* A window's text: a dialog's caption or a control's label, whole; empty
   for a window without one or a handle of no window. */
std::string WindowText(HWND window);

/* Whether the window's class is `name` ("BUTTON", "STATIC"), in any case. */
bool HasClass(HWND window, const char *name);

/* A label as it is shown: each '&' marks the letter after it as the
   mnemonic, "&&" stands for one '&', and a '&' at the end marks nothing.
   Returns the label without its marks; `mnemonic` (when given) gets the
   index in that text of the first marked letter, or -1. */
std::string StripMnemonic(const std::string &label, int *mnemonic = nullptr);

/* The letter a label marks, in upper case; 0 when it marks none. */
int MnemonicLetter(const std::string &label);

}  // namespace user
#endif

#endif /* PLATFORM_USER_H */
