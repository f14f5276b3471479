/*
 * Input for the plug-in's dialogs, from the command line instead of a user.
 *
 * ParametersInput clicks the buttons whose labels match --method and
 * --direction and then OK.  AboutInput prints the About box's texts and
 * presses Enter.  Both stop giving input once their steps are played, so a
 * dialog that does not close ends with -1 instead of hanging; the host asks
 * them afterwards what happened.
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

class ParametersInput : public user::DialogInputSource {
public:
    /* Empty values leave the dialog's current choice. */
    ParametersInput(const std::string &method, const std::string &direction);

    void opened(HWND dialog) override;
    bool next(HWND dialog, user::DialogEvent &event) override;
    void closed(HWND dialog) override;

    /* Set when a button to click was missing ("the plug-in's dialog has no
       button 'xyz'"). */
    const std::string &error() const { return error_; }
    bool wasOpened() const { return opened_; }
    /* The steps were all played and the dialog was still open. */
    bool ranOut() const { return ranOut_; }

private:
    std::string method_;
    std::string direction_;
    std::vector<int> clicks_;
    size_t played_ = 0;
    std::string error_;
    bool opened_ = false;
    bool closed_ = false;
    bool ranOut_ = false;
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
