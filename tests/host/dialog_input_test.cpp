/* The host's scripted dialog input on the test dialogs' templates: buttons
   found by their label as shown, and the clicks a scripted Parameters
   dialog gets. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialog_resources.h"
#include "host/dialog_input.h"
#include "platform/user.h"

namespace {

constexpr uint16_t kControls = 300;  // every kind of control, "Save && &quit" among them
constexpr uint16_t kParameters = 16001;

// Global because the dialog procedure is a plain function that gets no pointer to its test.
// RunTemplate empties it first, so it holds the commands of the latest run only.
std::vector<int> gCommands;
bool gEndOnOk = true;

// Each command is recorded before the dialog may end, so the closing OK is in the list too. The id
// passed to EndDialog becomes RunTemplate's result.
int16_t EndOnOkOrCancel(HWND dialog, uint16_t message, uint16_t wParam, int32_t) {
    if (message == WM_INITDIALOG) return 1;
    if (message == WM_COMMAND) {
        gCommands.push_back(wParam);
        if ((wParam == IDOK && gEndOnOk) || wParam == IDCANCEL) EndDialog(dialog, int16_t(wParam));
        return 1;
    }
    return 0;
}

// The templates are loaded once and kept for later calls. A missing template gives -2, which
// stands apart from -1, the result of a dialog whose input gave out. The previous input source is
// put back before returning, since the given one belongs to the caller and may live on its stack.
int16_t RunTemplate(uint16_t number, user::DialogInputSource &source) {
    static const auto dialogs = testsupport::LoadDialogResources(HOST_TEST_DIALOGS_RES);
    const auto found = dialogs.find(number);
    if (found == dialogs.end()) {
        ADD_FAILURE() << "no dialog " << number << " in " << HOST_TEST_DIALOGS_RES;
        return -2;
    }
    gCommands.clear();
    user::DialogInputSource *before = user::SetDialogInputSource(&source);
    const int16_t result =
        DialogBoxIndirect(0, found->second.data(), uint32_t(found->second.size()), 0, EndOnOkOrCancel);
    user::SetDialogInputSource(before);
    return result;
}

/* Runs `look` on the open dialog and then gives no input. */
class Look : public user::DialogInputSource {
public:
    explicit Look(std::function<void(HWND)> look) : look_(std::move(look)) {}
    void opened(HWND dialog) override { look_(dialog); }
    bool next(HWND, user::DialogEvent &) override { return false; }

private:
    std::function<void(HWND)> look_;
};

// The template's "Save && &quit" is shown as "Save & quit", and that text is what matches. Labels
// still carrying their marks, such as "&check", find nothing.
TEST(FindButtonByLabel, MatchesTheLabelAsShownInAnyCase) {
    struct Case {
        const char *label;
        int id; /* 0: no button */
    } cases[] = {
        {"save & quit", 14},
        {"SAVE & QUIT", 14},
        {"save  quit", 0},
        {"save && quit", 0},
        {"check", 13},
        {"go", 12},
        {"a1", 20},
        {"A2", 21},
        {"name:", 0} /* a static text */,
        {"&check", 0},
        {"", 0},
        {"nothing", 0},
    };
    Look look([&](HWND dialog) {
        for (const Case &c : cases) {
            const HWND button = pluginhost::FindButtonByLabel(dialog, c.label);
            EXPECT_EQ(button ? GetDlgCtrlID(button) : 0, c.id) << "'" << c.label << "'";
        }
    });
    EXPECT_EQ(RunTemplate(kControls, look), -1);
}

// The order is method, direction, OK, and an empty name adds no click. In the last case "wind"
// exists but "up" does not, and still no command arrives, so an unknown name stops the input
// before its first click.
TEST(ParametersInput, ClicksTheNamedButtonsThenOk) {
    struct Case {
        const char *method, *direction;
        std::vector<int> commands;
        const char *error;
    } cases[] = {
        {"stagger", "right", {102, 202, IDOK}, ""},
        {"Blast", "", {101, IDOK}, ""},
        {"", "LEFT", {201, IDOK}, ""},
        {"", "", {IDOK}, ""},
        {"smear", "left", {}, "the plug-in's dialog has no button 'smear'"},
        {"wind", "up", {}, "the plug-in's dialog has no button 'up'"},
    };
    for (const Case &c : cases) {
        pluginhost::ParametersInput input(c.method, c.direction);
        const int16_t result = RunTemplate(kParameters, input);
        EXPECT_TRUE(input.wasOpened());
        EXPECT_EQ(input.error(), c.error) << c.method << " " << c.direction;
        EXPECT_EQ(result, *c.error ? -1 : IDOK) << c.method << " " << c.direction;
        EXPECT_FALSE(input.ranOut());
        // Radio buttons send their command too; the clicks are those.
        EXPECT_EQ(gCommands, c.commands) << c.method << " " << c.direction;
    }
}

TEST(ParametersInput, RunsOutWhenOkDoesNotClose) {
    pluginhost::ParametersInput input("wind", "left");
    // OK is now recorded but leaves the dialog open, so the input has nothing more to give. That
    // ends the dialog with -1 and sets ranOut, while error stays empty.
    gEndOnOk = false;
    EXPECT_EQ(RunTemplate(kParameters, input), -1);
    // Set back for the tests that follow, which need OK to close the dialog. The check above is
    // not fatal, so this line is reached even when it fails.
    gEndOnOk = true;
    EXPECT_EQ(input.error(), "");
    EXPECT_TRUE(input.ranOut());
    EXPECT_EQ(gCommands, (std::vector<int>{100, 201, IDOK}));
}

}  // namespace
