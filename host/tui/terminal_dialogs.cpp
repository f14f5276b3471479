/*
 * The curses side of the terminal front end: one curses screen per dialog
 * on the terminal's own descriptors, drawing, input, and giving the
 * terminal back on every way out (the dialog closing, the object going
 * away, SIGINT or SIGTERM).
 */
#include "tui/terminal_dialogs.h"
#include "tui_internal.h"

#include <curses.h>
#include <term.h>

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

namespace tui {

namespace {

/* Long enough to tell a lone Escape from the start of a key's sequence on
   a local terminal, short enough not to be felt. */
constexpr int kEscapeDelayMs = 25;

/* ---- Signals ------------------------------------------------------------- */

/* What the signal handler needs to give the terminal back without curses:
   the terminal's settings from before the screen opened and the control
   strings that leave the screen's modes, worked out in advance, so that
   the handler only calls write(), tcsetattr() and sigaction(). */
struct SignalState {
    volatile sig_atomic_t screenUp = 0;
    volatile sig_atomic_t interrupted = 0;
    int fd = -1;
    int termiosFd = -1;
    bool haveTermios = false;
    struct termios termios {};
    char reset[256] = {};
    size_t resetLength = 0;
    bool installed[2] = {false, false};
    struct sigaction previous[2]{};
};

SignalState gSignals;
constexpr int kSignals[2] = {SIGINT, SIGTERM};

int SignalIndex(int sig) { return sig == SIGINT ? 0 : 1; }

void RestoreTerminalNow() {
    if (!gSignals.screenUp) return;
    gSignals.screenUp = 0;
    size_t done = 0;
    while (done < gSignals.resetLength) {
        ssize_t n = write(gSignals.fd, gSignals.reset + done, gSignals.resetLength - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (gSignals.haveTermios) tcsetattr(gSignals.termiosFd, TCSANOW, &gSignals.termios);
}

extern "C" void OnTerminalSignal(int sig) {
    const int savedErrno = errno;
    RestoreTerminalNow();
    /* Hand the signal to whoever had it before: with the default action
       the process ends here as it would have without us. */
    const int i = SignalIndex(sig);
    struct sigaction mine;
    sigaction(sig, &gSignals.previous[i], &mine);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    /* The previous handler returned: the dialog ends as if its input had
       run out, and the next signal comes here again. */
    sigaction(sig, &mine, nullptr);
    gSignals.interrupted = 1;
    errno = savedErrno;
}

void InstallSignalHandlers() {
    gSignals.interrupted = 0;
    for (int i = 0; i < 2; ++i) {
        struct sigaction current;
        if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
        // A signal the program ignores stays ignored.
        if (current.sa_handler == SIG_IGN && (current.sa_flags & SA_SIGINFO) == 0) continue;
        struct sigaction mine;
        memset(&mine, 0, sizeof mine);
        mine.sa_handler = OnTerminalSignal;
        sigemptyset(&mine.sa_mask);
        // No SA_RESTART: a blocked read returns so that next() sees the
        // interruption.
        mine.sa_flags = 0;
        if (sigaction(kSignals[i], &mine, &gSignals.previous[i]) == 0) gSignals.installed[i] = true;
    }
}

void RemoveSignalHandlers() {
    for (int i = 0; i < 2; ++i) {
        if (!gSignals.installed[i]) continue;
        sigaction(kSignals[i], &gSignals.previous[i], nullptr);
        gSignals.installed[i] = false;
    }
}

/* A terminal capability's string without its padding marks ("$<5>"). */
void AppendCapability(const char *name) {
    const char *value = tigetstr(const_cast<char *>(name));
    if (value == nullptr || value == reinterpret_cast<const char *>(-1)) return;
    for (const char *p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char *end = strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        if (gSignals.resetLength + 1 >= sizeof gSignals.reset) return;
        gSignals.reset[gSignals.resetLength++] = *p;
    }
}

void AppendText(const char *text) {
    for (const char *p = text; *p != '\0'; ++p) {
        if (gSignals.resetLength + 1 >= sizeof gSignals.reset) return;
        gSignals.reset[gSignals.resetLength++] = *p;
    }
}

int OpenTerminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

}  // namespace

/* ---- The screen ---------------------------------------------------------- */

struct TerminalDialogs::Screen {
    SCREEN *screen = nullptr;
    FILE *in = nullptr;
    FILE *out = nullptr;
    std::string previousLocale;
    bool localeChanged = false;
    bool utf8 = false;
    /* The dialog as last drawn, for clicks to be read against. */
    DialogLayout layout;
    bool buttonDown = false;
    /* A Tab or Shift+Tab handed to the dialog manager, and where the focus
       was before it, for changed() to settle the focus in a radio group. */
    int pendingTab = 0;  // 1 Tab, -1 Shift+Tab, 0 none
    HWND tabFrom = 0;
};

TerminalDialogs::TerminalDialogs(int inputFd, int outputFd) {
    if (inputFd >= 0 && outputFd >= 0) {
        inFd_ = inputFd;
        outFd_ = outputFd;
        return;
    }
    int fd = OpenTerminal();
    if (fd < 0) return;
    inFd_ = outFd_ = fd;
    ownFds_ = true;
}

TerminalDialogs::~TerminalDialogs() {
    closeScreen();
    if (ownFds_ && inFd_ >= 0) close(inFd_);
}

bool TerminalDialogs::Available() {
    const char *term = getenv("TERM");
    if (term == nullptr || *term == '\0' || strcmp(term, "dumb") == 0) return false;
    int fd = OpenTerminal();
    if (fd < 0) return false;
    bool usable = false;
    if (isatty(fd)) {
        // Ask the terminal database without disturbing a screen that may
        // be open: the description read here is dropped again.
        TERMINAL *before = cur_term;
        int error = 0;
        if (setupterm(const_cast<char *>(term), fd, &error) == OK) {
            const char *move = tigetstr(const_cast<char *>("cup"));
            usable = move != nullptr && move != reinterpret_cast<const char *>(-1);
            del_curterm(cur_term);
        }
        set_curterm(before);
    }
    close(fd);
    return usable;
}

void TerminalDialogs::opened(HWND dialog) {
    if (!ok() || screen_ != nullptr) return;
    Screen *s = new Screen;

    // The terminal's own settings, for the signal handler to put back.
    gSignals.termiosFd = isatty(inFd_) ? inFd_ : outFd_;
    gSignals.haveTermios = tcgetattr(gSignals.termiosFd, &gSignals.termios) == 0;
    gSignals.fd = outFd_;
    // Before the screen opens, so that curses sees a handler and keeps its
    // own out of the way.
    InstallSignalHandlers();

    // Characters beyond ASCII (the radio buttons' bullet) need the user's
    // character set; the program's own setting comes back at close.
    const char *current = setlocale(LC_CTYPE, nullptr);
    if (current != nullptr && (strcmp(current, "C") == 0 || strcmp(current, "POSIX") == 0)) {
        s->previousLocale = current;
        if (setlocale(LC_CTYPE, "") != nullptr) s->localeChanged = true;
    }
    const char *codeset = nl_langinfo(CODESET);
    s->utf8 = codeset != nullptr && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);

    int in = dup(inFd_);
    int out = dup(outFd_);
    s->in = in >= 0 ? fdopen(in, "r") : nullptr;
    s->out = out >= 0 ? fdopen(out, "w") : nullptr;
    if (s->in == nullptr && in >= 0) close(in);
    if (s->out == nullptr && out >= 0) close(out);
    if (s->in != nullptr && s->out != nullptr) s->screen = newterm(nullptr, s->out, s->in);
    screen_ = s;
    if (s->screen == nullptr) {
        closeScreen();
        return;
    }
    set_term(s->screen);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(kEscapeDelayMs);
    curs_set(0);
    mouseinterval(0);
    s->buttonDown = false;
    mmask_t mouse = mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED, nullptr);

    gSignals.resetLength = 0;
    if (mouse != 0) AppendText("\033[?1000l");
    AppendCapability("sgr0");
    AppendCapability("cnorm");
    AppendCapability("rmkx");
    AppendCapability("rmcup");
    gSignals.screenUp = 1;
    user::FocusOnOpen(dialog);
    draw(dialog);
}

void TerminalDialogs::closeScreen() {
    Screen *s = screen_;
    if (s == nullptr) return;
    screen_ = nullptr;
    gSignals.screenUp = 0;
    if (s->screen != nullptr) {
        set_term(s->screen);
        erase();
        refresh();
        endwin();
        delscreen(s->screen);
    }
    if (s->in != nullptr) fclose(s->in);
    if (s->out != nullptr) fclose(s->out);
    if (s->localeChanged) setlocale(LC_CTYPE, s->previousLocale.c_str());
    RemoveSignalHandlers();
    delete s;
}

void TerminalDialogs::closed(HWND /*dialog*/) { closeScreen(); }

void TerminalDialogs::changed(HWND dialog) {
    if (screen_ == nullptr || screen_->screen == nullptr || !IsWindow(dialog)) return;
    if (screen_->pendingTab != 0) {
        user::FocusAfterTab(dialog, screen_->tabFrom, screen_->pendingTab > 0);
        screen_->pendingTab = 0;
    }
    draw(dialog);
}

void TerminalDialogs::draw(HWND dialog) {
    screen_->layout = LayoutDialog(dialog, COLS, LINES);
    const DialogLayout &l = screen_->layout;
    erase();

    // The frame, and the caption centred in its top border.
    const int right = l.col + l.width - 1;
    const int bottom = l.row + l.height - 1;
    for (int r = l.row; r <= bottom; ++r) {
        for (int c = l.col; c <= right; ++c) {
            chtype ch = ' ';
            if (r == l.row || r == bottom) ch = ACS_HLINE;
            if (c == l.col || c == right) ch = (r == l.row || r == bottom) ? ' ' : ACS_VLINE;
            if (r == l.row && c == l.col) ch = ACS_ULCORNER;
            if (r == l.row && c == right) ch = ACS_URCORNER;
            if (r == bottom && c == l.col) ch = ACS_LLCORNER;
            if (r == bottom && c == right) ch = ACS_LRCORNER;
            mvaddch(r, c, ch);
        }
    }
    if (!l.caption.empty()) {
        std::string caption = " " + l.caption + " ";
        int room = std::max(l.width - 2, 0);
        if (static_cast<int>(caption.size()) > room) caption.resize(static_cast<size_t>(room));
        int at = l.col + 1 + (room - static_cast<int>(caption.size())) / 2;
        attron(A_BOLD);
        mvaddstr(l.row, at, caption.c_str());
        attroff(A_BOLD);
    }

    for (const CellItem &item : l.items) {
        attr_t base = A_NORMAL;
        if (item.focused) base |= A_REVERSE;
        if (item.isDefault) base |= A_BOLD;
        if (item.disabled) base |= A_DIM;
        for (size_t i = 0; i < item.text.size(); ++i) {
            const int c = item.col + static_cast<int>(i);
            if (c < 0 || c >= COLS || item.row < 0 || item.row >= LINES) continue;
            attr_t attributes = base;
            if (static_cast<int>(i) == item.mnemonic) attributes |= A_UNDERLINE;
            attrset(attributes);
            if (static_cast<int>(i) == item.bullet && screen_->utf8) {
                mvaddstr(item.row, c, "\xE2\x80\xA2");  // U+2022 BULLET
            } else {
                mvaddch(item.row, c, static_cast<unsigned char>(item.text[i]));
            }
        }
        attrset(A_NORMAL);
    }

    // A box without a button (an About box) says beneath it, or above it
    // when there is no room, how it closes.
    if (!user::HasVisibleButton(dialog)) {
        const std::string hint = "Enter or a click closes this box";
        const int row = bottom + 1 < LINES ? bottom + 1 : l.row - 1;
        const int col = std::max(l.col + (l.width - static_cast<int>(hint.size())) / 2, 0);
        if (row >= 0) {
            attrset(A_DIM);
            mvaddnstr(row, col, hint.c_str(), std::max(COLS - col, 0));
            attrset(A_NORMAL);
        }
    }
    refresh();
}

bool TerminalDialogs::next(HWND dialog, user::DialogEvent &event) {
    if (screen_ == nullptr || screen_->screen == nullptr) return false;
    auto following = [] {
        timeout(kEscapeDelayMs);
        int key = getch();
        timeout(-1);
        return key == ERR ? -1 : key;
    };
    for (;;) {
        if (gSignals.interrupted) return false;
        errno = 0;
        int key = getch();
        if (gSignals.interrupted) return false;
        if (key == ERR) {
            // A signal that came and went; anything else is the end of the
            // terminal's input.
            if (errno == EINTR) continue;
            return false;
        }
        if (key == KEY_RESIZE) {
            draw(dialog);
            continue;
        }
        if (key == KEY_MOUSE) {
            MEVENT mouse;
            if (getmouse(&mouse) != OK) continue;
            // A press is the click.  When press and release come in one
            // read, curses reports only the release (or a click): that
            // counts as the click then.
            bool press = (mouse.bstate & BUTTON1_PRESSED) != 0;
            bool release = (mouse.bstate & (BUTTON1_RELEASED | BUTTON1_CLICKED)) != 0;
            bool click = press || (release && !screen_->buttonDown);
            if (press) screen_->buttonDown = true;
            if (release) screen_->buttonDown = false;
            if (click && ClickAtCell(screen_->layout, mouse.x, mouse.y, event)) return true;
            continue;
        }
        switch (TranslateKey(key, following, event)) {
        case KeyMeaning::Event:
            if (event.kind == user::DialogEvent::Key && (event.key == user::KeyTab || event.key == user::KeyBackTab)) {
                screen_->pendingTab = event.key == user::KeyTab ? 1 : -1;
                screen_->tabFrom = GetFocus();
            }
            return true;
        case KeyMeaning::Ignore: continue;
        case KeyMeaning::Interrupt:
            // Ctrl-C that reached us as a character (the terminal's own
            // signal keys are off): the same as the signal.
            raise(SIGINT);
            continue;
        }
    }
}

}  // namespace tui
