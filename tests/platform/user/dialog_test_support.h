/*
 * Helpers shared by the USER tests: a dialog procedure that records what it gets, and an
 * input source that plays a script and notes what the dialog looked like
 * after every event.
 */
#ifndef TESTS_USER_DIALOG_TEST_SUPPORT_H
#define TESTS_USER_DIALOG_TEST_SUPPORT_H

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dialog_resources.h"
#include "platform/user.h"
#include "scripted_input.h"

namespace usertest {

struct Message {
    uint16_t message;
    uint16_t wParam;
    int32_t lParam;
};

/* What the recording dialog procedure does and what it saw.  One is
   current at a time (dialog procedures are plain functions). */
struct Recorder {
    std::vector<Message> messages;
    int16_t initResult = 1;
    /* Commands that end the dialog with their own number as the result. */
    std::vector<int> endOn = {IDOK, IDCANCEL};
    bool endOnClick = false;
    std::function<void(HWND)> onInit;
    std::function<void(HWND, uint16_t)> onCommand;

    std::vector<int> commands() const {
        std::vector<int> ids;
        for (const Message &m : messages) {
            if (m.message == WM_COMMAND) ids.push_back(m.wParam);
        }
        return ids;
    }
    int count(uint16_t message) const {
        int n = 0;
        for (const Message &m : messages) n += m.message == message;
        return n;
    }
};

inline Recorder *&CurrentRecorder() {
    static Recorder *current = nullptr;
    return current;
}

inline int16_t RecordingDlgProc(HWND dialog, uint16_t message, uint16_t wParam, int32_t lParam) {
    Recorder *r = CurrentRecorder();
    r->messages.push_back(Message{message, wParam, lParam});
    switch (message) {
    case WM_INITDIALOG:
        if (r->onInit) r->onInit(dialog);
        return r->initResult;
    case WM_COMMAND:
        if (r->onCommand) r->onCommand(dialog, wParam);
        for (int id : r->endOn) {
            if (id == wParam) {
                EndDialog(dialog, static_cast<int16_t>(id));
                return 1;
            }
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (r->endOnClick) {
            EndDialog(dialog, 0);
            return 1;
        }
        return 0;
    default: return 0;
    }
}

/* A scripted source that also notes, after every event, the number of the
   focused control (0 for none, -1 for a window that is no control). */
class ObservingInput : public testsupport::ScriptedInput {
public:
    std::function<void(HWND)> onOpened;
    std::vector<int> focusAfterEvent;
    int focusWhenOpened = -2;
    std::vector<HWND> openedDialogs;
    std::vector<HWND> closedDialogs;
    int changedCalls = 0;

    void opened(HWND dialog) override {
        openedDialogs.push_back(dialog);
        focusWhenOpened = FocusId();
        if (onOpened) onOpened(dialog);
    }
    void changed(HWND) override {
        ++changedCalls;
        focusAfterEvent.push_back(FocusId());
    }
    void closed(HWND dialog) override { closedDialogs.push_back(dialog); }

    static int FocusId() {
        HWND focus = GetFocus();
        if (focus == 0) return 0;
        return GetParent(focus) != 0 && GetWindowClassName(focus)[0] != '#' ? GetDlgCtrlID(focus) : -1;
    }
};

}  // namespace usertest

#endif
