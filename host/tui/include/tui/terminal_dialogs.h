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

#include "platform/user.h"

namespace tui {

/* ---- The front end ------------------------------------------------------- */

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
    /* The curses screen and what is drawn on it, while a dialog is open. */
    struct Screen;
    Screen *screen_ = nullptr;
};

}  // namespace tui

#endif /* HOST_TUI_TERMINAL_DIALOGS_H */
