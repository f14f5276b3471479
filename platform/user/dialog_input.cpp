/*
 * Events for the dialog manager, and a source that plays a fixed script.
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
    /* Control rectangles are kept in the dialog's client coordinates. */
    return ClickEvent(static_cast<int16_t>((control->rect.left + control->rect.right) / 2),
                      static_cast<int16_t>((control->rect.top + control->rect.bottom) / 2));
}

ScriptedInput &ScriptedInput::clickControl(int id) {
    steps_.push_back(Step{Step::Control, id, false, POINT{0, 0}});
    return *this;
}

ScriptedInput &ScriptedInput::clickAt(int16_t x, int16_t y) {
    steps_.push_back(Step{Step::At, 0, false, POINT{x, y}});
    return *this;
}

ScriptedInput &ScriptedInput::key(int keyCode, bool alt) {
    steps_.push_back(Step{Step::Key, keyCode, alt, POINT{0, 0}});
    return *this;
}

bool ScriptedInput::next(HWND dialog, DialogEvent &event) {
    if (played_ >= static_cast<int>(steps_.size())) return false;
    const Step &step = steps_[static_cast<size_t>(played_++)];
    switch (step.kind) {
    case Step::Control: event = ClickControlEvent(dialog, step.value); break;
    case Step::At: event = ClickEvent(step.at.x, step.at.y); break;
    case Step::Key: event = KeyEvent(step.value, step.alt); break;
    }
    return true;
}

int ScriptedInput::remaining() const { return static_cast<int>(steps_.size()) - played_; }

}  // namespace user
