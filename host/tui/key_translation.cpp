/*
 * Keys read from curses as the dialog manager's key events.
 */
#include <curses.h>

#include "tui_internal.h"

namespace tui {

namespace {

constexpr int kEscape = 0x1B;
constexpr int kControlC = 0x03;

bool IsPrintable(int key) { return key > 0x20 && key < 0x7F; }

/* The rest of a sequence that curses did not know (Escape, '[' and then
   parameters up to a final byte, or Escape, 'O' and one byte), so that
   none of its characters is taken for a mnemonic. */
void SkipSequence(int introducer, const std::function<int()> &following) {
    if (introducer == 'O') {
        following();
        return;
    }
    for (int key = following(); key >= 0; key = following()) {
        if (key >= 0x40 && key <= 0x7E) return;
    }
}

}  // namespace

KeyMeaning TranslateKey(int key, const std::function<int()> &following, user::DialogEvent &event) {
    switch (key) {
    case '\t': event = user::KeyEvent(user::KeyTab); return KeyMeaning::Event;
    case KEY_BTAB: event = user::KeyEvent(user::KeyBackTab); return KeyMeaning::Event;
    case '\r':
    case '\n':
    case KEY_ENTER: event = user::KeyEvent(user::KeyEnter); return KeyMeaning::Event;
    case ' ': event = user::KeyEvent(user::KeySpace); return KeyMeaning::Event;
    case KEY_LEFT: event = user::KeyEvent(user::KeyLeft); return KeyMeaning::Event;
    case KEY_RIGHT: event = user::KeyEvent(user::KeyRight); return KeyMeaning::Event;
    case KEY_UP: event = user::KeyEvent(user::KeyUp); return KeyMeaning::Event;
    case KEY_DOWN: event = user::KeyEvent(user::KeyDown); return KeyMeaning::Event;
    case kControlC: return KeyMeaning::Interrupt;
    default: break;
    }
    if (key == kEscape) {
        // Terminals send Alt+key as Escape followed by the key; a lone
        // Escape has nothing behind it within the Escape delay.
        int next = following();
        if (next == '[' || next == 'O') {
            int after = following();
            if (after < 0) {
                event = user::KeyEvent(next, true);
                return KeyMeaning::Event;
            }
            if (next == '[' && after >= 0x40 && after <= 0x7E) return KeyMeaning::Ignore;
            if (next == 'O') return KeyMeaning::Ignore;
            SkipSequence(next, following);
            return KeyMeaning::Ignore;
        }
        if (IsPrintable(next)) {
            event = user::KeyEvent(next, true);
            return KeyMeaning::Event;
        }
        // Escape alone, or Escape twice (some terminals' Alt+Escape).
        event = user::KeyEvent(user::KeyEscape);
        return KeyMeaning::Event;
    }
    if (IsPrintable(key)) {
        event = user::KeyEvent(key);
        return KeyMeaning::Event;
    }
    return KeyMeaning::Ignore;
}

}  // namespace tui
