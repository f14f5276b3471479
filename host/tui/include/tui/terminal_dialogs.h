/*
 * The terminal front end of the dialog manager.
 *
 * TerminalDialogs is an input source for USER's DialogBox: while a dialog
 * runs it draws the dialog on a terminal (one character cell is 8 x 16
 * pixels, that is 4 x 8 dialog units) and turns keys and mouse clicks into
 * the dialog manager's events.  It opens its own curses screen on the
 * terminal for each dialog and gives the terminal back when the dialog
 * closes, so the program's stdout may be a pipe and several dialogs can run
 * one after another in one process.
 *
 * While a dialog is on the screen, SIGINT and SIGTERM first restore the
 * terminal and then go on to whatever handled them before (the program's
 * own handler, or the default action).  If that handler returns, the
 * dialog ends as if its input had run out.
 */
#ifndef HOST_TUI_TERMINAL_DIALOGS_H
#define HOST_TUI_TERMINAL_DIALOGS_H

#include <functional>
#include <string>
#include <vector>

#include "platform/user.h"

namespace tui {

/* ---- Layout: a dialog as a grid of character cells ---------------------- */

/* One control as it is drawn: at column `col`, row `row` of the terminal,
   `text` without the '&' marks, with the mnemonic at `mnemonic` (an index
   into `text`, -1 for none). */
struct CellItem {
    HWND control = 0;
    int col = 0;
    int row = 0;
    std::string text;
    int mnemonic = -1;
    /* Index of the mark of a chosen radio button, drawn as a bullet where
       the terminal can show one; -1 for none. */
    int bullet = -1;
    bool focused = false;
    bool disabled = false;
    bool isDefault = false;
    /* The control's own rectangle in the dialog's client pixels, and its
       cells on the terminal (right and bottom exclusive). */
    RECT pixels{0, 0, 0, 0};
    int cellLeft = 0, cellTop = 0, cellRight = 0, cellBottom = 0;
    bool clickable = false;
};

struct DialogLayout {
    /* The frame: top-left cell and size, borders included. */
    int col = 0;
    int row = 0;
    int width = 0;
    int height = 0;
    std::string caption;
    /* Terminal cell of the client area's top-left pixel. */
    int clientCol = 0;
    int clientRow = 0;
    int clientWidthPx = 0;
    int clientHeightPx = 0;
    std::vector<CellItem> items;
};

/* The cells of `dialog` on a terminal of `columns` x `lines` cells.  The
   dialog keeps its screen position (pixels / 8 across, / 16 down) when its
   frame fits there; along an axis where it does not, it is centred, and it
   never starts left of or above the terminal. */
DialogLayout LayoutDialog(HWND dialog, int columns, int lines);

/* A control's label without its '&' marks ("&&" stands for '&'), and the
   index of the marked letter in the result (-1 when there is none). */
std::string StripMnemonic(const std::string &label, int &mnemonic);

/* The click for the terminal cell (col, row): false when the cell lies
   outside the dialog's client area.  On a control's cells the click goes
   to the pixel of that control nearest the cell's centre, so that what is
   drawn on a cell is what the click reaches; elsewhere it is the cell's
   centre pixel. */
bool ClickAtCell(const DialogLayout &layout, int col, int row, user::DialogEvent &event);

/* ---- Keys --------------------------------------------------------------- */

/* What one key code read from curses (a character or a KEY_ code) means.
   `following` reads the key typed right after an Escape, or gives -1 when
   none comes within the Escape delay; it is called only for an Escape, to
   tell Alt+letter (sent by terminals as Escape, letter) from Escape. */
enum class KeyMeaning { Event, Ignore, Interrupt };
KeyMeaning TranslateKey(int key, const std::function<int()> &following, user::DialogEvent &event);

/* ---- The front end ------------------------------------------------------ */

class TerminalDialogs : public user::DialogInputSource {
public:
    /* Input and output on the given descriptors (they stay open and owned
       by the caller), or on /dev/tty when either is negative. */
    explicit TerminalDialogs(int inputFd = -1, int outputFd = -1);
    ~TerminalDialogs() override;
    TerminalDialogs(const TerminalDialogs &) = delete;
    TerminalDialogs &operator=(const TerminalDialogs &) = delete;

    /* True when there is a terminal to draw on: /dev/tty opens as a
       terminal and TERM names a known terminal type that can address the
       cursor. */
    static bool Available();

    /* False when the terminal could not be opened; every dialog then ends
       at once with -1. */
    bool ok() const { return inFd_ >= 0 && outFd_ >= 0; }

    void opened(HWND dialog) override;
    bool next(HWND dialog, user::DialogEvent &event) override;
    void changed(HWND dialog) override;
    void closed(HWND dialog) override;

private:
    void draw(HWND dialog);
    void closeScreen();

    int inFd_ = -1;
    int outFd_ = -1;
    bool ownFds_ = false;
    struct Screen;
    Screen *screen_ = nullptr;
    DialogLayout layout_;
    bool buttonDown_ = false;
};

}  // namespace tui

#endif /* HOST_TUI_TERMINAL_DIALOGS_H */
