/*
 * Input for the plug-in's dialogs from a script instead of a person.
 *
 * A ClickScript clicks a list of controls it makes when the dialog opens:
 * ParametersInput the buttons with the labels it is given (mvhost's
 * --method and --direction) and then OK, GIMP's ChoiceInput the choices by
 * number.  AboutInput prints the About box's
 * texts and presses Enter.  Each stops giving input once its steps are
 * played, so a dialog that does not close ends with -1 instead of hanging;
 * the host asks them afterwards what happened.
 */
#ifndef HOST_DIALOG_INPUT_H
#define HOST_DIALOG_INPUT_H

#include <cstdio>
#include <string>
#include <vector>

#include "platform/user.h"

namespace pluginhost {

/* The first button of `dialog` whose label, as it is shown (its '&' marks
   read as USER reads them) and in any case, is `label`; 0 when there is
   none. */
HWND FindButtonByLabel(HWND dialog, const std::string &label);

/* Clicks controls one after another, one per event, the list made by
   plan() when the dialog opens; then gives no more input. */
class ClickScript : public user::DialogInputSource {
public:
    void opened(HWND dialog) override;
    bool next(HWND dialog, user::DialogEvent &event) override;
    void closed(HWND dialog) override;

    /* Set when the list could not be made ("the plug-in's dialog has no
       button 'xyz'"). */
    const std::string &error() const { return error_; }
    bool wasOpened() const { return opened_; }
    /* The clicks were all played and the dialog was still open. */
    bool ranOut() const { return ranOut_; }

protected:
    /* The ids of the controls of `dialog` to click, in order; false to give
       no input at all, with `error` saying why (or left empty when the
       dialog is only looked at). */
    virtual bool plan(HWND dialog, std::vector<int> &clicks, std::string &error) = 0;

private:
    std::vector<int> clicks_;
    size_t played_ = 0;
    std::string error_;
    bool planned_ = false;
    bool opened_ = false;
    bool closed_ = false;
    bool ranOut_ = false;
};

class ParametersInput : public ClickScript {
public:
    /* Empty values leave the dialog's current choice. */
    ParametersInput(const std::string &method, const std::string &direction);

protected:
    bool plan(HWND dialog, std::vector<int> &clicks, std::string &error) override;

private:
    std::string method_;
    std::string direction_;
};

class AboutInput : public user::DialogInputSource {
public:
    explicit AboutInput(std::FILE *out) : out_(out) {}

    void opened(HWND dialog) override;
    bool next(HWND dialog, user::DialogEvent &event) override;
    void closed(HWND dialog) override;

    bool wasOpened() const { return opened_; }
    bool ranOut() const { return ranOut_; }

private:
    std::FILE *out_;
    bool opened_ = false;
    bool pressed_ = false;
    bool closed_ = false;
    bool ranOut_ = false;
};

}  // namespace pluginhost

#endif
