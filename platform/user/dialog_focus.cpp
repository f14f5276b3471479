/*
 * Radio groups as one stop for the keyboard, as people know them: a dialog
 * opens with the focus on a group's checked button, and Tab or Shift+Tab
 * into a group lands on its checked button rather than on the one that
 * carries the group's tab stop.  The dialog manager moves the focus from
 * tab stop to tab stop; a front end then settles it inside the group.
 */
#include <vector>

#include "platform/user.h"

namespace user {

namespace {

std::vector<HWND> Controls(HWND dialog) {
    std::vector<HWND> controls;
    for (HWND c = GetWindow(dialog, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) controls.push_back(c);
    return controls;
}

int IndexOf(const std::vector<HWND> &controls, HWND control) {
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i] == control) return static_cast<int>(i);
    }
    return -1;
}

uint32_t ButtonType(HWND control) { return GetWindowStyle(control) & BS_TYPEMASK; }

bool IsRadio(HWND control) {
    return HasClass(control, "BUTTON") &&
           (ButtonType(control) == BS_RADIOBUTTON || ButtonType(control) == BS_AUTORADIOBUTTON);
}

bool CanFocus(HWND control) { return IsWindowVisible(control) && (GetWindowStyle(control) & WS_DISABLED) == 0; }

bool IsTabStop(HWND control) { return CanFocus(control) && (GetWindowStyle(control) & WS_TABSTOP) != 0; }

/* The first control of the group that holds controls[index]: the nearest
   one at or before it that starts a group (WS_GROUP). */
int GroupStart(const std::vector<HWND> &controls, int index) {
    while (index > 0 && (GetWindowStyle(controls[static_cast<size_t>(index)]) & WS_GROUP) == 0) --index;
    return index;
}

/* The checked radio button, able to take the focus, in the group of
   controls[index]; 0 for none. */
HWND CheckedInGroup(HWND dialog, const std::vector<HWND> &controls, int index) {
    const int count = static_cast<int>(controls.size());
    for (int i = GroupStart(controls, index); i < count; ++i) {
        HWND c = controls[static_cast<size_t>(i)];
        if (i > index && (GetWindowStyle(c) & WS_GROUP) != 0) break;
        if (IsRadio(c) && CanFocus(c) && IsDlgButtonChecked(dialog, GetDlgCtrlID(c)) != 0) return c;
    }
    return 0;
}

/* Moves the focus from a radio button to its group's checked one. */
void SettleInGroup(HWND dialog, const std::vector<HWND> &controls, HWND focus) {
    const int index = IndexOf(controls, focus);
    if (index < 0 || !IsRadio(focus)) return;
    HWND checked = CheckedInGroup(dialog, controls, index);
    if (checked != 0 && checked != focus) SetFocus(checked);
}

}  // namespace

void FocusOnOpen(HWND dialog) {
    const std::vector<HWND> controls = Controls(dialog);
    HWND focus = GetFocus();
    if (IndexOf(controls, focus) < 0) {
        // No control has the focus: the first tab stop gets it, as the
        // keyboard's first Tab would give it.
        focus = 0;
        for (HWND c : controls) {
            if (IsTabStop(c)) {
                focus = c;
                break;
            }
        }
        if (focus == 0) return;
        SetFocus(focus);
    }
    SettleInGroup(dialog, controls, focus);
}

void FocusAfterTab(HWND dialog, HWND from, bool forward) {
    const std::vector<HWND> controls = Controls(dialog);
    const int count = static_cast<int>(controls.size());
    HWND focus = GetFocus();
    const int to = IndexOf(controls, focus);
    const int start = IndexOf(controls, from);
    if (to < 0 || !IsRadio(focus)) return;
    if (!forward && start >= 0 && GroupStart(controls, start) == GroupStart(controls, to)) {
        // Shift+Tab from a button of the group reached the group's own tab
        // stop: the stop before the group is meant.
        const int group = GroupStart(controls, to);
        for (int step = 1; step <= count; ++step) {
            const int i = ((group - step) % count + count) % count;
            HWND c = controls[static_cast<size_t>(i)];
            if (GroupStart(controls, i) == group || !IsTabStop(c)) continue;
            SetFocus(c);
            focus = c;
            break;
        }
    }
    SettleInGroup(dialog, controls, focus);
}

bool HasVisibleButton(HWND dialog) {
    for (HWND c : Controls(dialog)) {
        if (HasClass(c, "BUTTON") && IsWindowVisible(c) &&
            (ButtonType(c) == BS_PUSHBUTTON || ButtonType(c) == BS_DEFPUSHBUTTON)) {
            return true;
        }
    }
    return false;
}

}  // namespace user
