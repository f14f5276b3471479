/*
 * A dialog input source for tests: it plays a fixed script of clicks and
 * keys in order and then reports that there is no more input, so a dialog
 * that does not close ends with -1 instead of waiting.  Clicks on a control
 * are resolved when played, against the open dialog.
 */
#ifndef TESTS_SUPPORT_SCRIPTED_INPUT_H
#define TESTS_SUPPORT_SCRIPTED_INPUT_H

#include <stdint.h>

#include <vector>

#include "platform/user.h"

namespace testsupport {

class ScriptedInput : public user::DialogInputSource {
public:
    ScriptedInput &clickControl(int id) { return add(Step{Step::Control, id, false, POINT{0, 0}}); }
    ScriptedInput &clickAt(int16_t x, int16_t y) { return add(Step{Step::At, 0, false, POINT{x, y}}); }
    ScriptedInput &key(int key, bool alt = false) { return add(Step{Step::Key, key, alt, POINT{0, 0}}); }

    bool next(HWND dialog, user::DialogEvent &event) override {
        if (played_ >= steps_.size()) return false;
        const Step &step = steps_[played_++];
        switch (step.kind) {
        case Step::Control: event = user::ClickControlEvent(dialog, step.value); break;
        case Step::At: event = user::ClickEvent(step.at.x, step.at.y); break;
        case Step::Key: event = user::KeyEvent(step.value, step.alt); break;
        }
        return true;
    }

    /* Steps not played yet. */
    int remaining() const { return static_cast<int>(steps_.size() - played_); }

private:
    struct Step {
        enum Kind { Control, At, Key } kind;
        int value;
        bool alt;
        POINT at;
    };
    ScriptedInput &add(const Step &step) {
        steps_.push_back(step);
        return *this;
    }
    std::vector<Step> steps_;
    size_t played_ = 0;
};

}  // namespace testsupport

#endif
