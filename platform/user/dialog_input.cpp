/*
 * Events for the dialog manager, as input sources and front ends make them.
 */
#include "user_internal.h"

namespace user {

DialogEvent KeyEvent(int key, bool alt) {
    DialogEvent event;
    event.kind = DialogEvent::Key;
    event.key = key;
    event.alt = alt;
    return event;
}

DialogEvent ClickEvent(int16_t x, int16_t y) {
    DialogEvent event;
    event.kind = DialogEvent::Click;
    event.at = POINT{x, y};
    return event;
}

DialogEvent ClickControlEvent(HWND dialog, int id) {
    const user_internal::Window *control = user_internal::FindWindow(GetDlgItem(dialog, id));
    if (control == nullptr) return ClickEvent(-1, -1);
    // Control rectangles are kept in the dialog's client coordinates.
    return ClickEvent(static_cast<int16_t>((control->rect.left + control->rect.right) / 2),
                      static_cast<int16_t>((control->rect.top + control->rect.bottom) / 2));
}

}  // namespace user
