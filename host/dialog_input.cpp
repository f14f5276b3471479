/* Scripted input for the plug-in's dialogs. */
#include "host/dialog_input.h"

#include <cctype>

namespace pluginhost {

namespace {

// Answers a plug-in's dialogs from a script instead of a person. When a dialog opens, ClickScript
// has plan() turn the wanted labels into control numbers, and next() then deals them out as click
// events, one per call, until the list ends or the dialog closes. ParametersInput plans the
// method, the direction and then OK; AboutInput prints the dialog's texts and presses Enter.
std::string Lower(std::string text) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined
    // behaviour.
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Searches direct children only; the first match wins, and 0 means none.
HWND FindButtonByLabel(HWND dialog, const std::string &label) {
    const std::string wanted = Lower(label);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (user::HasClass(child, "BUTTON") && Lower(user::StripMnemonic(user::WindowText(child))) == wanted) {
            return child;
        }
    }
    return 0;
}

void ClickScript::opened(HWND dialog) {
    opened_ = true;
    clicks_.clear();
    played_ = 0;
    error_.clear();
    planned_ = plan(dialog, clicks_, error_);
}

bool ClickScript::next(HWND dialog, user::DialogEvent &event) {
    // A failed plan sends nothing and does not set ranOut_, which is kept for a dialog that still
    // wants input after its last click.
    if (!planned_ || closed_) return false;
    if (played_ >= clicks_.size()) {
        ranOut_ = true;
        return false;
    }
    event = user::ClickControlEvent(dialog, clicks_[played_++]);
    return true;
}

void ClickScript::closed(HWND) { closed_ = true; }

ParametersInput::ParametersInput(const std::string &method, const std::string &direction)
    : method_(method), direction_(direction) {}

bool ParametersInput::plan(HWND dialog, std::vector<int> &clicks, std::string &error) {
    for (const std::string *value : {&method_, &direction_}) {
        // An empty value adds no click; with both empty the plan is OK alone.
        if (value->empty()) continue;
        HWND button = FindButtonByLabel(dialog, *value);
        if (!button) {
            error = "the plug-in's dialog has no button '" + *value + "'";
            return false;
        }
        clicks.push_back(GetDlgCtrlID(button));
    }
    // OK by its label, else the control that has the OK command's number.
    HWND ok = FindButtonByLabel(dialog, "OK");
    // 0 stands for "not found", so a labelled button numbered 0 also ends in the error below.
    int okId = ok ? GetDlgCtrlID(ok) : (GetDlgItem(dialog, IDOK) ? IDOK : 0);
    if (!okId) {
        error = "the plug-in's dialog has no button 'OK'";
        return false;
    }
    clicks.push_back(okId);
    return true;
}

void AboutInput::opened(HWND dialog) {
    opened_ = true;
    std::string caption = user::WindowText(dialog);
    if (!caption.empty()) std::fprintf(out_, "%s\n", caption.c_str());
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (user::HasClass(child, "STATIC") && IsWindowVisible(child)) {
            std::fprintf(out_, "%s\n", user::WindowText(child).c_str());
        }
    }
    std::fflush(out_);
}

bool AboutInput::next(HWND, user::DialogEvent &event) {
    if (closed_) return false;
    // Enter was already sent and the dialog is still asking.
    if (pressed_) {
        ranOut_ = true;
        return false;
    }
    pressed_ = true;
    event = user::KeyEvent(user::KeyEnter);
    return true;
}

void AboutInput::closed(HWND) { closed_ = true; }

}  // namespace pluginhost
