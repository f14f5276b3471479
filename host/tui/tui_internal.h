/*
 * What the parts of the terminal front end share among themselves: a
 * dialog laid out as a grid of character cells, clicks on those cells, and
 * the meaning of the keys curses reads.  The front end's one public class,
 * TerminalDialogs, is in tui/terminal_dialogs.h; this header is not part of
 * the library's interface (its tests include it).
 */
#ifndef HOST_TUI_TUI_INTERNAL_H
#define HOST_TUI_TUI_INTERNAL_H

#include <functional>
#include <string>
#include <vector>

#include "platform/user.h"

namespace tui {

/* ---- Layout: a dialog as a grid of character cells ----------------------- */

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

/* The click for the terminal cell (col, row): false when the cell lies
   outside the dialog's client area.  On a control's cells the click goes
   to the pixel of that control nearest the cell's centre, so that what is
   drawn on a cell is what the click reaches; elsewhere it is the cell's
   centre pixel. */
bool ClickAtCell(const DialogLayout &layout, int col, int row, user::DialogEvent &event);

/* ---- Keys ---------------------------------------------------------------- */

/* What one key code read from curses (a character or a KEY_ code) means.
   `following` reads the key typed right after an Escape, or gives -1 when
   none comes within the Escape delay; it is called only for an Escape, to
   tell Alt+letter (sent by terminals as Escape, letter) from Escape. */
enum class KeyMeaning { Event, Ignore, Interrupt };
KeyMeaning TranslateKey(int key, const std::function<int()> &following, user::DialogEvent &event);

}  // namespace tui

#endif
