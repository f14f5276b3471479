/* The dialog manager on templates compiled from test_dialogs.rc: geometry,
   WM_INITDIALOG and the first focus, keys, mnemonics, clicks, results,
   nested dialogs and the buttons' marks. */
#include <gtest/gtest.h>

#include <strings.h>

#include <ostream>

#include <string>
#include <vector>

#include "dialog_template_reader.h"
#include "dialog_test_support.h"

namespace {

using user::KeyBackTab;
using user::KeyDown;
using user::KeyEnter;
using user::KeyEscape;
using user::KeyLeft;
using user::KeyRight;
using user::KeySpace;
using user::KeyTab;
using user::KeyUp;
using usertest::Message;

// Resource numbers that Run() looks up in Templates(). The fixed 16-bit type matches the map's key
// and the dialog field of the case tables, so the names can be passed without a cast.
enum : uint16_t { kAbout = 16000, kParameters = 16001, kMixed = 300, kLabels = 301 };

// Loads the compiled templates on the first call and hands out the same map afterwards. The map is
// static, so the bytes Run() passes by pointer stay in place for as long as a dialog runs. Without
// USER_TEST_RES the map is empty, which makes SetUp() skip the tests.
const std::map<uint16_t, std::vector<uint8_t>> &Templates() {
#ifdef USER_TEST_RES
    static const std::map<uint16_t, std::vector<uint8_t>> templates = testsupport::LoadDialogResources(USER_TEST_RES);
#else
    static const std::map<uint16_t, std::vector<uint8_t>> templates;
#endif
    return templates;
}

/* Marks the radio buttons as a parameters dialog's procedure does: the
   buttons are plain radio buttons, so the procedure marks them itself. */
void MarkLikeParameters(HWND dialog, uint16_t id) {
    // The two groups are handled apart, so a choice in 100 to 102 leaves 201 and 202 as they were.
    // Other ids, such as IDOK, match neither range and change no mark.
    if (id >= 100 && id <= 102) CheckRadioButton(dialog, 100, 102, id);
    if (id == 201 || id == 202) CheckRadioButton(dialog, 201, 202, id);
}

// Fixture that puts a recorder behind the dialog procedure and a scripted input source behind the
// dialog manager. Run() blocks until the dialog has ended, so a test queues its input and sets its
// callbacks first. What needs the live dialog is checked inside those callbacks, the rest
// afterwards from the recorder and the input source.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Four is the number of templates named in the enum above. With fewer, at() in Run() would
        // throw for a missing one. The skip leaves SetUp() before the recorder and input source
        // are installed.
        if (Templates().size() < 4) GTEST_SKIP() << "test dialog templates were not compiled";
        usertest::CurrentRecorder() = &recorder;
        // The call returns the source that was active before, which TearDown() puts back.
        previous_ = user::SetDialogInputSource(&input);
    }
    void TearDown() override {
        // The global pointers are taken off the fixture's members first, because recorder and
        // input die with the fixture soon after this.
        user::SetDialogInputSource(previous_);
        usertest::CurrentRecorder() = nullptr;
        for (HWND w : hosts_) DestroyWindow(w);
        // Leaves no focus behind for the next test; TabWithoutFocusStartsAtEitherEnd, for one,
        // counts on starting with none.
        SetFocus(0);
    }
    // Runs a template to its end and returns the dialog's result. That is the value given to
    // EndDialog, or -1 when the script ran out, the dialog was refused or its window was
    // destroyed. A name that is not in the map makes at() throw.
    int16_t Run(uint16_t name, HWND owner = 0, DLGPROC proc = usertest::RecordingDlgProc) {
        const std::vector<uint8_t> &t = Templates().at(name);
        return DialogBoxIndirect(0, t.data(), static_cast<uint32_t>(t.size()), owner, proc);
    }
    // The caption argument is the whole distance from the window's top to its client area; the
    // inset is not added to it. With top 50, inset 3 and caption 18 the client area starts at 50 +
    // 18 = 68. The window is noted in hosts_, so TearDown() destroys it and the test need not.
    HWND Host(int left, int top, int right, int bottom, int16_t inset, int16_t caption) {
        RECT r;
        SetRect(&r, left, top, right, bottom);
        HWND w = CreateTopLevelWindow("host", r, inset, caption, inset, inset);
        hosts_.push_back(w);
        return w;
    }
    /* Messages after WM_INITDIALOG. */
    std::vector<Message> After() const {
        // Skips the first entry without looking at it, so at least one message must have been
        // recorded. Tests of refused dialogs check recorder.messages directly instead. The result
        // is a copy, and later messages do not show up in it.
        return std::vector<Message>(recorder.messages.begin() + 1, recorder.messages.end());
    }

    usertest::Recorder recorder;
    usertest::ObservingInput input;

private:
    user::DialogInputSource *previous_ = nullptr;
    std::vector<HWND> hosts_;
};

/* ---- Geometry ------------------------------------------------------------ */

struct GeometryCase {
    const char *name;
    uint16_t dialog;
    bool owned;
    RECT window; /* screen */
    POINT client; /* screen position of the client area's origin */
    int16_t clientWidth, clientHeight;
};

/* Test names show the case, not its bytes. */
void PrintTo(const GeometryCase &c, std::ostream *os) { *os << c.name; }

class DialogGeometryTest : public DialogTest, public ::testing::WithParamInterface<GeometryCase> {};

/* Owner: window (100, 50)-(600, 450) with a 3-pixel frame and an 18-pixel
   title, so its client area starts at (103, 68).  Dialog units are 2 pixels
   each way; a caption adds 16 pixels above the client area. */
TEST_P(DialogGeometryTest, WindowAndClientAreaFromDialogUnits) {
    const GeometryCase &c = GetParam();
    HWND owner = c.owned ? Host(100, 50, 600, 450, 3, 18) : 0;
    // A refused dialog gives -1 too, the same result as a script without input. This flag tells
    // the two apart: it stays false if the dialog never opened and the checks in the callback did
    // not run.
    bool checked = false;
    input.onOpened = [&](HWND dialog) {
        checked = true;
        RECT r;
        GetWindowRect(dialog, &r);
        EXPECT_EQ(r.left, c.window.left);
        EXPECT_EQ(r.top, c.window.top);
        EXPECT_EQ(r.right, c.window.right);
        EXPECT_EQ(r.bottom, c.window.bottom);
        GetClientRect(dialog, &r);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, c.clientWidth);
        EXPECT_EQ(r.bottom, c.clientHeight);
        POINT origin{0, 0};
        ClientToScreen(dialog, &origin);
        EXPECT_EQ(origin.x, c.client.x);
        EXPECT_EQ(origin.y, c.client.y);
        EXPECT_EQ(GetParent(dialog), owner);
        EXPECT_TRUE(IsWindowVisible(dialog));
    };
    // No input is queued, so the dialog opens, the callback makes its checks and the run ends at
    // once with -1.
    EXPECT_EQ(Run(c.dialog, owner), -1);
    EXPECT_TRUE(checked);
}

// The owned cases are the unowned ones moved by the owner's client origin (103, 68): 156 + 103 =
// 259 and 56 + 68 = 124. The About box has no caption, so its window and client area coincide. The
// parameters window is 196 - 56 = 140 high, which is 16 for the caption and 124 for the client
// area.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogGeometryTest,
    ::testing::Values(
        GeometryCase{"AboutOnScreen", kAbout, false, RECT{156, 56, 524, 168}, POINT{156, 56}, 368, 112},
        GeometryCase{"AboutOverOwner", kAbout, true, RECT{259, 124, 627, 236}, POINT{259, 124}, 368, 112},
        GeometryCase{"ParametersOnScreen", kParameters, false, RECT{120, 56, 464, 196}, POINT{120, 72}, 344, 124},
        GeometryCase{"ParametersOverOwner", kParameters, true, RECT{223, 124, 567, 264}, POINT{223, 140}, 344, 124}),
    [](const ::testing::TestParamInfo<GeometryCase> &p) { return std::string(p.param.name); });

// Checks that control positions are relative to the dialog's client area, by reading the same
// control's screen rectangle before and after the dialog is moved.
TEST_F(DialogTest, ControlsSitInTheClientAreaAndMoveWithTheDialog) {
    HWND owner = Host(100, 50, 600, 450, 3, 18);
    input.onOpened = [&](HWND dialog) {
        HWND wind = GetDlgItem(dialog, 100);
        EXPECT_EQ(GetParent(wind), dialog);
        RECT r;
        GetWindowRect(wind, &r);
        // 16, 22 units into the client area at (223, 140), 40 x 10 units.
        EXPECT_EQ(r.left, 255);
        EXPECT_EQ(r.top, 184);
        EXPECT_EQ(r.right, 335);
        EXPECT_EQ(r.bottom, 204);
        // SWP_NOSIZE makes the two zeros for width and height count for nothing, so the dialog
        // keeps its 344 x 140 pixels. The client origin becomes (10, 20 + 16) = (10, 36), and the
        // control, 32 and 44 pixels into it, lands at (42, 80).
        ASSERT_TRUE(SetWindowPos(dialog, 0, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
        GetWindowRect(dialog, &r);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
        EXPECT_EQ(r.right, 354);
        EXPECT_EQ(r.bottom, 160);
        GetWindowRect(wind, &r);
        EXPECT_EQ(r.left, 42);
        EXPECT_EQ(r.top, 80);
        EXPECT_EQ(r.right, 122);
        EXPECT_EQ(r.bottom, 100);
        POINT p{0, 0};
        ClientToScreen(wind, &p);
        EXPECT_EQ(p.x, 42);
        EXPECT_EQ(p.y, 80);
        // Converts the control's origin from screen to dialog coordinates. The result (32, 44) is
        // the template's 16, 22 units at 2 pixels each, whatever the dialog's place on the screen.
        ScreenToClient(dialog, &p);
        EXPECT_EQ(p.x, 32);
        EXPECT_EQ(p.y, 44);
    };
    Run(kParameters, owner);
    // Shows that the callback ran; the checks inside it would otherwise be skipped silently if the
    // dialog were refused.
    EXPECT_EQ(input.openedDialogs.size(), 1u);
}

/* The dialog and its controls carry what the compiled template says, read
   by the tests' own template reader: caption, class, number, text and
   style, in template order, for classes given by number (the About box's
   keyword statements) and by name (the parameters dialog's and the mixed
   dialog's CONTROL statements). */
TEST_F(DialogTest, ControlsCarryTheTemplatesClassesTextsAndStyles) {
    for (uint16_t name : {kAbout, kParameters, kMixed}) {
        SCOPED_TRACE(name);
        const testsupport::DialogTemplateBytes t = testsupport::ReadDialogTemplate(Templates().at(name));
        // These two stop the test early: with a template that was read only in part, or that has
        // no controls, the comparison below would prove little.
        ASSERT_TRUE(t.complete);
        ASSERT_FALSE(t.controls.empty());
        input.onOpened = [&](HWND dialog) {
            // Holds 63 characters and the terminator, so a longer caption or control text in the
            // test templates would be cut short and fail the comparison.
            char text[64];
            GetWindowText(dialog, text, sizeof text);
            EXPECT_EQ(text, t.caption);
            EXPECT_STREQ(GetWindowClassName(dialog), "#32770");
            // WS_VISIBLE is left out for the dialog because the manager shows it whatever the
            // template says. The controls below are compared with the bit included.
            EXPECT_EQ(GetWindowStyle(dialog) & ~WS_VISIBLE, t.style & ~WS_VISIBLE);
            size_t i = 0;
            // Walks the children from GW_CHILD through GW_HWNDNEXT, which must give template
            // order, since the index i pairs each window with its template entry.
            for (HWND w = GetWindow(dialog, GW_CHILD); w != 0; w = GetWindow(w, GW_HWNDNEXT), ++i) {
                // Stops before t.controls is read past its end if the dialog has more children
                // than the template. The check of i after the loop catches too few.
                ASSERT_LT(i, t.controls.size());
                const testsupport::TemplateControl &c = t.controls[i];
                SCOPED_TRACE(::testing::PrintToString(c));
                EXPECT_EQ(GetDlgCtrlID(w), static_cast<uint16_t>(c.id));
                // Window class names do not depend on case, so a template that spells a class
                // differently from the registered name still matches.
                EXPECT_EQ(strcasecmp(GetWindowClassName(w), c.kind.c_str()), 0) << GetWindowClassName(w);
                GetWindowText(w, text, sizeof text);
                EXPECT_EQ(text, c.text);
                EXPECT_EQ(GetWindowStyle(w), c.style);
                EXPECT_EQ(IsWindowVisible(w) != 0, (c.style & WS_VISIBLE) != 0);
            }
            EXPECT_EQ(i, t.controls.size());
        };
        Run(name);
    }
}

/* ---- WM_INITDIALOG and the first focus ----------------------------------- */

struct InitCase {
    const char *name;
    uint16_t dialog;
    // Nonzero asks the manager to set the first focus; 0 says the procedure has dealt with the
    // focus itself.
    int16_t initResult;
    int wParamControl; /* id of the control handed in wParam, 0 for none */
    int focus; /* id of the focused control at opened(), -1 the host */
};

/* Test names show the case, not its bytes. */
void PrintTo(const InitCase &c, std::ostream *os) { *os << c.name; }

class InitDialogTest : public DialogTest, public ::testing::WithParamInterface<InitCase> {};

// wParam names the first control that could take the focus even when the procedure then declines
// it. In ParametersProcedureDeclines it is control 100, while the focus stays on the host.
TEST_P(InitDialogTest, ComesFirstAndDecidesWhetherTheManagerSetsTheFocus) {
    const InitCase &c = GetParam();
    HWND host = Host(0, 0, 640, 480, 0, 0);
    // Gives the focus a known starting place, so that a dialog which sets none is seen as -1 and
    // the return of the focus can be checked at the end.
    SetFocus(host);
    recorder.initResult = c.initResult;
    HWND expectedWParam = 0;
    // The handle exists only while the dialog does, so it is looked up here and compared with the
    // recorded wParam after the run.
    input.onOpened = [&](HWND dialog) { expectedWParam = c.wParamControl ? GetDlgItem(dialog, c.wParamControl) : 0; };
    EXPECT_EQ(Run(c.dialog, host), -1);
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages[0].message, WM_INITDIALOG);
    EXPECT_EQ(recorder.messages[0].wParam, expectedWParam);
    EXPECT_EQ(recorder.messages[0].lParam, 0);
    EXPECT_EQ(recorder.count(WM_INITDIALOG), 1);
    EXPECT_EQ(input.focusWhenOpened, c.focus);
    // The focus goes back where it was when the dialog has gone.
    EXPECT_EQ(GetFocus(), host);
}

// A hidden button and plain labels are no candidates for the focus. In those two cases wParam is 0
// and the focus stays on the host, although the procedure returned 1.
INSTANTIATE_TEST_SUITE_P(Dialogs, InitDialogTest,
                         ::testing::Values(InitCase{"ParametersManagerFocuses", kParameters, 1, 100, 100},
                                           InitCase{"ParametersProcedureDeclines", kParameters, 0, 100, -1},
                                           InitCase{"AboutHiddenButtonIsNoFirstControl", kAbout, 1, 0, -1},
                                           InitCase{"MixedFirstTabStopIsTheEdit", kMixed, 1, 11, 11},
                                           InitCase{"LabelsOnly", kLabels, 1, 0, -1}),
                         [](const ::testing::TestParamInfo<InitCase> &p) { return std::string(p.param.name); });

// The procedure focuses 202 and returns 0. A manager that set the focus regardless would leave it
// on control 100 instead.
TEST_F(DialogTest, ProcedureThatSetsTheFocusItselfKeepsIt) {
    recorder.initResult = 0;
    recorder.onInit = [](HWND dialog) { SetFocus(GetDlgItem(dialog, 202)); };
    Run(kParameters);
    EXPECT_EQ(input.focusWhenOpened, 202);
}

/* When the procedure has set no focus, Tab starts at the first tab stop
   and BackTab at the last; arrows and Space find nothing to act on. */
TEST_F(DialogTest, TabWithoutFocusStartsAtEitherEnd) {
    recorder.initResult = 0;
    input.key(KeyDown).key(KeySpace).key(KeyTab);
    Run(kParameters);
    // 0 stands for no focused control. Down and Space leave it at 0, and Tab then goes to 100.
    EXPECT_EQ(input.focusAfterEvent, (std::vector<int>{0, 0, 100}));
    EXPECT_TRUE(recorder.commands().empty());

    // The backwards half gets its own recorder and script, so its messages and focus list do not
    // mix with those of the first half.
    usertest::Recorder again;
    again.initResult = 0;
    usertest::CurrentRecorder() = &again;
    usertest::ObservingInput backwards;
    backwards.key(KeyBackTab).key(KeyEnter);
    user::SetDialogInputSource(&backwards);
    // BackTab lands on button 2. Enter presses the focused push button rather than the default
    // button 1, so the result is IDCANCEL.
    EXPECT_EQ(Run(kParameters), IDCANCEL);
    EXPECT_EQ(backwards.focusAfterEvent, (std::vector<int>{2, 2}));
    // again and backwards are locals. The fixture's own objects are installed again before these
    // go out of scope, so that the global pointers do not outlive what they point to.
    user::SetDialogInputSource(&input);
    usertest::CurrentRecorder() = &recorder;
}

/* ---- Keys in the parameters dialog --------------------------------------- */

struct KeyCase {
    const char *name;
    // The key and whether Alt is held with it.
    std::vector<std::pair<int, bool>> keys;
    std::vector<int> commands;
    std::vector<int> focus; /* after each key */
    int16_t result;
};

/* Test names show the case, not its bytes. */
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class ParametersKeyTest : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

// Plays the keys of one case in a fresh dialog and compares the commands sent, the focus after
// each key and the result. A result of -1 means that no command closed the dialog before the
// script ran out.
TEST_P(ParametersKeyTest, TurnsKeysIntoCommandsAndFocus) {
    const KeyCase &c = GetParam();
    recorder.onCommand = MarkLikeParameters;
    for (const auto &k : c.keys) input.key(k.first, k.second);
    EXPECT_EQ(Run(kParameters), c.result);
    EXPECT_EQ(recorder.commands(), c.commands);
    EXPECT_EQ(input.focusAfterEvent, c.focus);
    // The source is told of a change once for each key played, including keys that did nothing and
    // the key that closed the dialog.
    EXPECT_EQ(input.changedCalls, static_cast<int>(c.keys.size()));
}

// Focus starts on 100. Arrows wrap within a group and send a command for each radio button
// reached: Down, Down, Right, Up, Left gives 101, 102, 100, 102, 101. Tab goes from stop to stop
// instead, 201, 1, 2 and back to 100, and sends nothing. Arrows between push buttons 1 and 2 move
// the focus without pressing. Mnemonics ignore case and work with or without Alt.
INSTANTIATE_TEST_SUITE_P(
    Keys, ParametersKeyTest,
    ::testing::Values(
        KeyCase{"EnterOnARadioButtonPressesTheDefault", {{KeyEnter, false}}, {1}, {100}, 1},
        KeyCase{"EscapeCancels", {{KeyEscape, false}}, {2}, {100}, 2},
        KeyCase{"EnterOnAFocusedPushButtonPressesIt",
                {{KeyTab, false}, {KeyTab, false}, {KeyTab, false}, {KeyEnter, false}},
                {2},
                {201, 1, 2, 2},
                2},
        KeyCase{"TabWrapsThroughTheTabStops",
                {{KeyTab, false}, {KeyTab, false}, {KeyTab, false}, {KeyTab, false}},
                {},
                {201, 1, 2, 100},
                -1},
        KeyCase{"BackTabWrapsBackwards", {{KeyBackTab, false}, {KeyBackTab, false}}, {}, {2, 1}, -1},
        KeyCase{"ArrowsClickTheRadioButtonsOfTheGroup",
                {{KeyDown, false}, {KeyDown, false}, {KeyRight, false}, {KeyUp, false}, {KeyLeft, false}},
                {101, 102, 100, 102, 101},
                {101, 102, 100, 102, 101},
                -1},
        KeyCase{"ArrowsStayInTheSecondGroup",
                {{KeyTab, false}, {KeyDown, false}, {KeyDown, false}},
                {202, 201},
                {201, 202, 201},
                -1},
        KeyCase{"ArrowsMoveAmongPushButtonsWithoutPressing",
                {{KeyTab, false}, {KeyTab, false}, {KeyDown, false}, {KeyUp, false}},
                {},
                {201, 1, 2, 1},
                -1},
        KeyCase{"SpacePressesTheFocusedButton",
                {{KeySpace, false}, {KeyTab, false}, {KeyTab, false}, {KeySpace, false}},
                {100, 1},
                {100, 201, 1, 1},
                1},
        KeyCase{"MnemonicsPressButtonsWithOrWithoutAlt",
                {{'s', false}, {'R', true}, {'b', true}, {'L', false}},
                {102, 202, 101, 201},
                {102, 202, 101, 201},
                -1},
        KeyCase{"UnknownLetterDoesNothing", {{'x', false}, {'m', false}, {'0', true}}, {}, {100, 100, 100}, -1}),
    [](const ::testing::TestParamInfo<KeyCase> &p) { return std::string(p.param.name); });

// Starts with 100 and 201 marked. 's' picks 102 and Alt+'r' picks 202, each clearing its
// neighbour, and Enter then sends IDOK. The marks are read inside the command callback, while the
// controls still exist.
TEST_F(DialogTest, ChoicesAreMarkedByTheProcedureBeforeOk) {
    recorder.onInit = [](HWND dialog) {
        CheckRadioButton(dialog, 100, 102, 100);
        CheckRadioButton(dialog, 201, 202, 201);
    };
    std::vector<int> marked;
    recorder.onCommand = [&](HWND dialog, uint16_t id) {
        MarkLikeParameters(dialog, id);
        if (id == IDOK) {
            for (int button : {100, 101, 102, 201, 202}) {
                if (IsDlgButtonChecked(dialog, button)) marked.push_back(button);
            }
        }
    };
    input.key('s').key('r', true).key(KeyEnter);
    EXPECT_EQ(Run(kParameters), IDOK);
    EXPECT_EQ(marked, (std::vector<int>{102, 202}));
}

/* ---- Clicks in the parameters dialog ------------------------------------- */

struct ClickCase {
    const char *name;
    int control; /* clickControl id, or 0 for `at` */
    // In client coordinates of the dialog, so a negative y lies on the caption.
    POINT at;
    std::vector<Message> expected; /* after WM_INITDIALOG; lParam 0 stands for "the control" */
    int focus;
};

/* Test names show the case, not its bytes. */
void PrintTo(const ClickCase &c, std::ostream *os) { *os << c.name; }

class ParametersClickTest : public DialogTest, public ::testing::WithParamInterface<ClickCase> {};

// Plays a single click and compares what the procedure received. A click on a button arrives as
// WM_COMMAND, one on a label or empty client area as WM_LBUTTONDOWN to the dialog, and one outside
// the client area not at all.
TEST_P(ParametersClickTest, HitsTheTopmostControlOrTheDialog) {
    const ClickCase &c = GetParam();
    if (c.control != 0) {
        input.clickControl(c.control);
    } else {
        input.clickAt(c.at.x, c.at.y);
    }
    HWND controlHandle = 0;
    // The handle has to be taken while the dialog is open; after Run() there is no control left to
    // look up.
    recorder.onInit = [&](HWND dialog) { controlHandle = GetDlgItem(dialog, c.control); };
    Run(kParameters);
    std::vector<Message> got = After();
    // Must stop the test on a mismatch, because the loop indexes c.expected by the position in
    // got.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, c.expected[i].message);
        EXPECT_EQ(got[i].wParam, c.expected[i].wParam);
        if (got[i].message == WM_COMMAND) {
            // Notification 0 in the high word, the control in the low word.
            EXPECT_EQ(got[i].lParam, static_cast<int32_t>(controlHandle));
            // Without this, a failed lookup and a command without a control would both be 0 and
            // the comparison above would pass.
            EXPECT_NE(controlHandle, 0);
        } else {
            EXPECT_EQ(got[i].lParam, c.expected[i].lParam);
        }
    }
    // A click that reaches nothing, even one on the missing control 999, still uses up its step of
    // the script and leaves one focus entry.
    ASSERT_EQ(input.focusAfterEvent.size(), 1u);
    EXPECT_EQ(input.focusAfterEvent[0], c.focus);
}

// The client area is 344 x 124 pixels, so (343, 123) is the last point inside, while x = 344 or y
// = 124 is already outside. The mouse message carries y in the high word of lParam and x in the
// low word, as in (29 << 16) | 25 for the point (25, 29). Clicks that hit no button leave the
// focus on 100.
INSTANTIATE_TEST_SUITE_P(
    Clicks, ParametersClickTest,
    ::testing::Values(ClickCase{"RadioButton", 101, POINT{0, 0}, {{WM_COMMAND, 101, 0}}, 101},
                      ClickCase{"OkButton", 1, POINT{0, 0}, {{WM_COMMAND, 1, 0}}, 1},
                      /* "Method:" covers (20, 24)-(112, 44): labels let clicks through. */
                      ClickCase{"OnALabel", 0, POINT{25, 29}, {{WM_LBUTTONDOWN, 1, (29 << 16) | 25}}, 100},
                      ClickCase{"EmptyClientArea", 0, POINT{300, 110}, {{WM_LBUTTONDOWN, 1, (110 << 16) | 300}}, 100},
                      ClickCase{"ClientCorner", 0, POINT{0, 0}, {{WM_LBUTTONDOWN, 1, 0}}, 100},
                      ClickCase{"LastClientPixel", 0, POINT{343, 123}, {{WM_LBUTTONDOWN, 1, (123 << 16) | 343}}, 100},
                      ClickCase{"RightOfTheClientArea", 0, POINT{344, 10}, {}, 100},
                      ClickCase{"BelowTheClientArea", 0, POINT{10, 124}, {}, 100},
                      ClickCase{"OnTheCaption", 0, POINT{10, -5}, {}, 100},
                      ClickCase{"MissingControl", 999, POINT{0, 0}, {}, 100}),
    [](const ::testing::TestParamInfo<ClickCase> &p) { return std::string(p.param.name); });

/* ---- The About box ------------------------------------------------------- */

/* Closes on its hidden default button's command and on a click; Escape
   (command 2) leaves it open. */
int16_t AboutLikeDlgProc(HWND dialog, uint16_t message, uint16_t wParam, int32_t lParam) {
    // Goes to whichever recorder is current, so one must be installed before a dialog runs with
    // this procedure. The nested dialog test relies on this to keep the inner messages apart.
    usertest::CurrentRecorder()->messages.push_back(Message{message, wParam, lParam});
    if ((message == WM_COMMAND && wParam == IDOK) || message == WM_LBUTTONDOWN) {
        // Ends with 0, which sets a closed box apart from the -1 of a script that ran out.
        EndDialog(dialog, 0);
        return 1;
    }
    return message == WM_INITDIALOG ? 1 : 0;
}

struct AboutCase {
    const char *name;
    std::vector<int> keys; /* 0 stands for a click on control 1 */
    int16_t result;
    std::vector<uint16_t> messages;
};

/* Test names show the case, not its bytes. */
void PrintTo(const AboutCase &c, std::ostream *os) { *os << c.name; }

class AboutTest : public DialogTest, public ::testing::WithParamInterface<AboutCase> {};

TEST_P(AboutTest, ClosesOnEnterOrClickButNotOnEscape) {
    const AboutCase &c = GetParam();
    for (int k : c.keys) {
        if (k == 0) {
            // The click is aimed at the place of the hidden button. Since that button takes no
            // clicks, the dialog itself receives WM_LBUTTONDOWN.
            input.clickControl(IDOK);
        } else {
            input.key(k);
        }
    }
    EXPECT_EQ(Run(kAbout, 0, AboutLikeDlgProc), c.result);
    std::vector<uint16_t> got;
    for (const Message &m : After()) got.push_back(m.message);
    EXPECT_EQ(got, c.messages);
}

// In EscapeThenEnter the first command carries 2 and leaves the box open; the second carries IDOK
// and ends it with 0. Tab, arrows and Space send no message at all, because the box has nothing to
// focus.
INSTANTIATE_TEST_SUITE_P(About, AboutTest,
                         ::testing::Values(AboutCase{"EnterReachesTheHiddenDefaultButton", {KeyEnter}, 0, {WM_COMMAND}},
                                           AboutCase{"EscapeIsIgnored", {KeyEscape}, -1, {WM_COMMAND}},
                                           AboutCase{
                                               "EscapeThenEnter", {KeyEscape, KeyEnter}, 0, {WM_COMMAND, WM_COMMAND}},
                                           /* The hidden button takes no clicks: the box gets it. */
                                           AboutCase{"ClickWhereTheHiddenButtonIs", {0}, 0, {WM_LBUTTONDOWN}},
                                           AboutCase{"TabAndArrowsFindNothing", {KeyTab, KeyDown, KeySpace}, -1, {}}),
                         [](const ::testing::TestParamInfo<AboutCase> &p) { return std::string(p.param.name); });

// The command names the hidden default button in lParam, just as if it had been pressed. Compare
// the labels-only dialog, where no such button exists and lParam is 0.
TEST_F(DialogTest, EnterCommandComesFromTheHiddenButton) {
    HWND button = 0;
    recorder.endOn = {IDOK};
    recorder.onInit = [&](HWND dialog) { button = GetDlgItem(dialog, IDOK); };
    input.key(KeyEnter);
    EXPECT_EQ(Run(kAbout), IDOK);
    ASSERT_EQ(After().size(), 1u);
    EXPECT_EQ(After()[0].lParam, static_cast<int32_t>(button));
    EXPECT_FALSE(IsWindowVisible(button));
}

/* ---- Labels, automatic buttons, overlaps --------------------------------- */

struct MixedCase {
    const char *name;
    std::vector<int> keys; /* negative: a click on the control with that id */
    std::vector<int> commands;
    int focus; /* after the last event */
    int lButtonDowns;
};

/* Test names show the case, not its bytes. */
void PrintTo(const MixedCase &c, std::ostream *os) { *os << c.name; }

class MixedDialogTest : public DialogTest, public ::testing::WithParamInterface<MixedCase> {};

TEST_P(MixedDialogTest, Behaves) {
    const MixedCase &c = GetParam();
    // With no ending commands the recording procedure leaves the dialog open on IDOK as well, so a
    // case can go through its whole script and ends with -1.
    recorder.endOn = {};
    for (int k : c.keys) {
        if (k < 0) {
            // The sign only marks the step as a click; -31 clicks on control 31.
            input.clickControl(-k);
        } else {
            input.key(k);
        }
    }
    EXPECT_EQ(Run(kMixed), -1);
    EXPECT_EQ(recorder.commands(), c.commands);
    ASSERT_FALSE(input.focusAfterEvent.empty());
    EXPECT_EQ(input.focusAfterEvent.back(), c.focus);
    EXPECT_EQ(recorder.count(WM_LBUTTONDOWN), c.lButtonDowns);
}

// Focus starts on the edit, 11. The first case tabs away to 12 so that the label's letter has a
// visible effect when it brings the focus back. A label's letter focuses the edit without a
// command but presses button 12. Eight Tabs make one full round and end on 11 again. Clicks on the
// disabled 15 or hidden 16 go to the dialog as WM_LBUTTONDOWN, and a click on 31 hits 30, which
// lies over it.
INSTANTIATE_TEST_SUITE_P(
    Mixed, MixedDialogTest,
    ::testing::Values(
        MixedCase{"LabelHandsItsLetterToTheEdit", {KeyTab, 'n'}, {}, 11, 0},
        MixedCase{"LabelHandsItsLetterToTheButton", {'g'}, {12}, 12, 0},
        MixedCase{"DoubleAmpersandIsLiteral", {'&', 'Q'}, {14}, 14, 0},
        MixedCase{"DisabledAndHiddenButtonsHaveNoMnemonic", {'d', 'h'}, {}, 11, 0},
        MixedCase{"NoDefaultButtonEnterMeansOk", {KeyEnter}, {IDOK}, 11, 0},
        MixedCase{
            "TabSkipsDisabledAndHidden", {KeyTab, KeyTab, KeyTab, KeyTab, KeyTab, KeyTab, KeyTab, KeyTab}, {}, 11, 0},
        MixedCase{"TopmostOfOverlappingButtons", {-31}, {30}, 30, 0},
        MixedCase{"DisabledButtonTakesNoClick", {-15}, {}, 11, 1},
        MixedCase{"HiddenButtonTakesNoClick", {-16}, {}, 11, 1},
        MixedCase{"ClickOnTheEditFocusesIt", {KeyTab, -11}, {}, 11, 0},
        MixedCase{"ArrowsClickAutomaticRadioButtons", {-20, KeyRight, KeyRight}, {20, 21, 20}, 20, 0},
        MixedCase{"SpaceOnTheEditDoesNothing", {KeySpace}, {}, 11, 0}),
    [](const ::testing::TestParamInfo<MixedCase> &p) { return std::string(p.param.name); });

TEST_F(DialogTest, TabOrderOfTheMixedDialog) {
    recorder.endOn = {};
    for (int i = 0; i < 9; ++i) input.key(KeyTab);
    input.key(KeyBackTab);
    Run(kMixed);
    // The eighth Tab is back at 11 and the ninth starts a second round at 12, from which BackTab
    // returns to 11. The disabled 15 and the hidden 16 are passed over, and of the radio buttons
    // 20 and 21 only 20 is a stop.
    EXPECT_EQ(input.focusAfterEvent, (std::vector<int>{12, 13, 14, 20, 30, 31, 32, 11, 12, 11}));
}

TEST_F(DialogTest, LabelOverAButtonLetsTheClickThroughToIt) {
    recorder.endOn = {};
    // "Over" covers (200, 136)-(280, 156), "Covered" (200, 132)-(280, 160).
    input.clickAt(240, 146);
    Run(kMixed);
    // The point (240, 146) is the centre of both rectangles, so the label is hit first and passes
    // the click on to button 32. The dialog sees no mouse message of its own.
    EXPECT_EQ(recorder.commands(), std::vector<int>{32});
    EXPECT_EQ(recorder.count(WM_LBUTTONDOWN), 0);
}

TEST_F(DialogTest, AutomaticButtonsAreMarkedBeforeTheirCommand) {
    recorder.endOn = {};
    std::vector<std::vector<int>> seen;
    // The callback marks nothing itself; it reads 13, 20 and 21 as they stand when the command
    // arrives. What it sees was therefore set by the buttons before the command was sent.
    recorder.onCommand = [&](HWND dialog, uint16_t) {
        seen.push_back(
            {IsDlgButtonChecked(dialog, 13), IsDlgButtonChecked(dialog, 20), IsDlgButtonChecked(dialog, 21)});
    };
    input.key('c').clickControl(21).key(KeySpace).clickControl(20).key('c', true);
    Run(kMixed);
    EXPECT_EQ(recorder.commands(), (std::vector<int>{13, 21, 21, 20, 13}));
    // 'c' marks 13, a click marks 21, and Space on 21 sends its command again but leaves it
    // marked. The click on 20 clears 21, and the second 'c' takes the mark off 13.
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{1, 0, 0}, {1, 0, 1}, {1, 0, 1}, {1, 1, 0}, {0, 1, 0}}));
}

// With no control to focus or press, the first four keys send nothing. Enter still sends IDOK,
// with lParam 0 because no button stands behind it.
TEST_F(DialogTest, LabelsOnlyDialogAnswersEnterWithOkAndNothingElse) {
    recorder.endOn = {};
    input.key(KeyTab).key(KeyDown).key(KeySpace).key('o').key(KeyEnter);
    Run(kLabels);
    EXPECT_EQ(recorder.commands(), std::vector<int>{IDOK});
    ASSERT_EQ(After().size(), 1u);
    EXPECT_EQ(After()[0].lParam, 0);
}

/* ---- Results and life cycle ---------------------------------------------- */

TEST_F(DialogTest, ReturnsWhatEndDialogWasGivenAfterTheCurrentMessage) {
    recorder.endOn = {};
    // Starts at a value that no message count can have, so the comparison below fails if the
    // command never came.
    int messagesAfterEnd = -1;
    recorder.onCommand = [&](HWND dialog, uint16_t id) {
        if (id == IDOK) {
            EXPECT_TRUE(EndDialog(dialog, 77));
            // Still there until the message is done.
            EXPECT_TRUE(IsWindow(dialog));
            messagesAfterEnd = static_cast<int>(recorder.messages.size());
        }
    };
    input.key(KeyEnter).key(KeyEscape);
    EXPECT_EQ(Run(kParameters), 77);
    EXPECT_EQ(static_cast<int>(recorder.messages.size()), messagesAfterEnd);
    // The Escape is still queued: after EndDialog the manager took no further input.
    EXPECT_EQ(input.remaining(), 1);
}

// The result set during WM_INITDIALOG ends the dialog before the queued Enter is taken, yet the
// input source is still told that the dialog closed.
TEST_F(DialogTest, EndDialogDuringInitDialogEndsBeforeAnyInput) {
    recorder.onInit = [](HWND dialog) { EndDialog(dialog, 5); };
    input.key(KeyEnter);
    EXPECT_EQ(Run(kParameters), 5);
    EXPECT_EQ(input.remaining(), 1);
    EXPECT_EQ(input.closedDialogs.size(), 1u);
}

// 'b' presses 101 and Tab moves the focus, neither of which ends the dialog. When the source has
// no further event the run ends with -1.
TEST_F(DialogTest, ExhaustedScriptEndsWithMinusOne) {
    input.key('b').key(KeyTab);
    EXPECT_EQ(Run(kParameters), -1);
    EXPECT_EQ(input.remaining(), 0);
    EXPECT_EQ(input.changedCalls, 2);
}

// Input source that delivers a single Close event and then reports that it has no more.
class CloseOnce : public user::DialogInputSource {
public:
    bool next(HWND, user::DialogEvent &event) override {
        // Should Close fail to end the dialog, the next call returns false and the run ends with
        // -1, so the test fails rather than going on forever.
        if (sent_) return false;
        sent_ = true;
        event = user::DialogEvent();
        event.kind = user::DialogEvent::Close;
        return true;
    }

private:
    bool sent_ = false;
};

// A Close event reaches the procedure as the command IDCANCEL, the same as Escape, and the
// procedure ends the dialog on it.
TEST_F(DialogTest, CloseIsCancel) {
    CloseOnce source;
    user::SetDialogInputSource(&source);
    EXPECT_EQ(Run(kParameters), IDCANCEL);
    EXPECT_EQ(recorder.commands(), std::vector<int>{IDCANCEL});
    // source is a local, so the fixture's input takes its place again before the test body ends.
    user::SetDialogInputSource(&input);
}

TEST_F(DialogTest, DialogAndControlsAreGoneWhenItEnds) {
    HWND host = Host(0, 0, 100, 100, 0, 0);
    SetFocus(host);
    HWND dialog = 0;
    std::vector<HWND> controls;
    // Collects the handles while the dialog is open; they are tested with IsWindow after it has
    // gone.
    input.onOpened = [&](HWND d) {
        dialog = d;
        for (HWND c = GetWindow(d, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) controls.push_back(c);
    };
    input.key(KeyEscape);
    EXPECT_EQ(Run(kParameters, host), IDCANCEL);
    ASSERT_EQ(controls.size(), 9u);
    EXPECT_FALSE(IsWindow(dialog));
    for (HWND c : controls) EXPECT_FALSE(IsWindow(c));
    EXPECT_EQ(input.closedDialogs, std::vector<HWND>{dialog});
    EXPECT_EQ(GetFocus(), host);
    EXPECT_TRUE(IsWindow(host));
}

// The window goes away without EndDialog, so there is no result to return and the run gives -1.
// The second Enter stays in the script because the loop stops once its dialog is no longer a
// window.
TEST_F(DialogTest, DialogDestroyedByItsProcedureEndsWithMinusOne) {
    recorder.endOn = {};
    recorder.onCommand = [](HWND dialog, uint16_t) { DestroyWindow(dialog); };
    input.key(KeyEnter).key(KeyEnter);
    EXPECT_EQ(Run(kParameters), -1);
    EXPECT_EQ(input.remaining(), 1);
}

// The refusal comes before the procedure is called, so not even WM_INITDIALOG is recorded.
TEST_F(DialogTest, OwnerThatIsNoWindowIsRefused) {
    input.key(KeyEnter);
    EXPECT_EQ(Run(kParameters, 0xFFFE), -1);
    EXPECT_TRUE(recorder.messages.empty());
}

/* With room for only part of its controls the dialog is not made, and
   what was made of it is taken down again. */
TEST_F(DialogTest, FullWindowTableRefusesTheDialog) {
    RECT r;
    SetRect(&r, 0, 0, 1, 1);
    std::vector<HWND> filler;
    // Creates windows until the table is full, which a returned handle of 0 shows.
    for (;;) {
        HWND w = CreateTopLevelWindow("", r, 0, 0, 0, 0);
        if (w == 0) break;
        filler.push_back(w);
    }
    ASSERT_GT(filler.size(), 60000u);
    // Five free places are too few for the dialog and its nine controls, which need ten. The
    // destroyed handles also leave filler, so that the cleanup does not destroy them a second
    // time.
    for (int i = 0; i < 5; ++i) {
        DestroyWindow(filler.back());
        filler.pop_back();
    }
    input.key(KeyEnter);
    EXPECT_EQ(Run(kParameters), -1);
    EXPECT_TRUE(recorder.messages.empty());
    // Exactly the five free handles are free again.
    int made = 0;
    // Tries one more than the five expected, so that a place too many would show up as well as one
    // too few. A window left over from the refused dialog would make the count smaller than five.
    for (int i = 0; i < 6; ++i) {
        HWND w = CreateTopLevelWindow("", r, 0, 0, 0, 0);
        if (w == 0) break;
        filler.push_back(w);
        ++made;
    }
    EXPECT_EQ(made, 5);
    for (HWND w : filler) DestroyWindow(w);
    // The refused dialog took no input, so the Enter queued before it is still there and closes
    // this one with IDOK. No new key is needed, and the run shows that the manager works again
    // after the refusal.
    EXPECT_EQ(Run(kParameters), IDOK);
}

/* A procedure opening another dialog: the inner one plays the next steps of
   the same script, its clicks resolved against itself, and the outer one
   goes on when it has closed. */
TEST_F(DialogTest, NestedDialogsRunInsideTheOuterProcedure) {
    int16_t innerResult = 99;
    std::vector<Message> innerMessages;
    const std::vector<uint8_t> &about = Templates().at(kAbout);
    recorder.onCommand = [&](HWND dialog, uint16_t id) {
        // The Escape that closes the outer dialog comes through this callback too and must not
        // open another box.
        if (id != 101) return;
        usertest::Recorder *outer = usertest::CurrentRecorder();
        usertest::Recorder inner;
        // Both procedures record through the same global pointer. It is switched to inner for the
        // nested run and put back before inner goes out of scope, so the outer dialog's list holds
        // only its own messages.
        usertest::CurrentRecorder() = &inner;
        innerResult = DialogBoxIndirect(0, about.data(), static_cast<uint32_t>(about.size()), dialog, AboutLikeDlgProc);
        innerMessages = inner.messages;
        usertest::CurrentRecorder() = outer;
        // By the time the inner call returns, the focus is back on the control whose click opened
        // the box.
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), 101);
    };
    // The first click opens the box from 101. The inner box ignores the first Escape and closes on
    // the click at its hidden button, and the last Escape cancels the outer dialog.
    input.clickControl(101).key(KeyEscape).clickControl(IDOK).key(KeyEscape);
    EXPECT_EQ(Run(kParameters), IDCANCEL);
    EXPECT_EQ(innerResult, 0);
    ASSERT_EQ(innerMessages.size(), 3u);
    EXPECT_EQ(innerMessages[0].message, WM_INITDIALOG);
    EXPECT_EQ(innerMessages[1].message, WM_COMMAND);
    EXPECT_EQ(innerMessages[1].wParam, IDCANCEL);
    EXPECT_EQ(innerMessages[2].message, WM_LBUTTONDOWN);
    EXPECT_EQ(recorder.commands(), (std::vector<int>{101, IDCANCEL}));
    ASSERT_EQ(input.openedDialogs.size(), 2u);
    // openedDialogs[0] is the outer dialog and [1] the inner, so the expected order says that the
    // inner one closed first.
    EXPECT_EQ(input.closedDialogs, (std::vector<HWND>{input.openedDialogs[1], input.openedDialogs[0]}));
}

#ifdef USER_TEST_MODULE
/* DialogBox looks the template up among the module's resources, by number
   or by name, and gives -1 for one the module does not have. */
TEST_F(DialogTest, DialogBoxFindsTheTemplateInAModule) {
    HINSTANCE module = LoadLibrary(USER_TEST_MODULE);
    // LoadLibrary reports failure by a value below 32, not just by 0.
    ASSERT_GE(module, 32) << LoadLibraryErrorText();
    size_t controls = 0;
    input.onOpened = [&](HWND d) {
        // Counts afresh for each dialog opened, so that controls holds the number for the latest
        // one.
        controls = 0;
        for (HWND c = GetWindow(d, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) ++controls;
    };
    input.key(KeyEscape);
    EXPECT_EQ(DialogBox(module, MAKEINTRESOURCE(kParameters), 0, usertest::RecordingDlgProc), IDCANCEL);
    EXPECT_EQ(controls, 9u);
    input.key(KeyEnter);
    EXPECT_EQ(DialogBox(module, "params", 0, usertest::RecordingDlgProc), IDOK);
    EXPECT_EQ(controls, 2u);
    input.key(KeyEnter);
    EXPECT_EQ(DialogBox(module, MAKEINTRESOURCE(kAbout), 0, AboutLikeDlgProc), 0);
    // Noted before the two failing lookups. They must add no message, and the Enter queued next
    // must still be waiting when both have returned.
    size_t messages = recorder.messages.size();
    input.key(KeyEnter);
    EXPECT_EQ(DialogBox(module, MAKEINTRESOURCE(999), 0, usertest::RecordingDlgProc), -1);
    EXPECT_EQ(DialogBox(module, "nosuch", 0, usertest::RecordingDlgProc), -1);
    EXPECT_EQ(recorder.messages.size(), messages);
    EXPECT_EQ(input.remaining(), 1);
    FreeLibrary(module);
}
#endif

/* ---- Button marks -------------------------------------------------------- */

TEST_F(DialogTest, CheckRadioButtonMarksOneOfTheRangeAndClearsTheRest) {
    std::vector<std::vector<int>> states;
    auto snapshot = [&](HWND d) {
        std::vector<int> s;
        // The order of the ids gives the columns of the expected table: 100, 101, 102, 201, 202.
        for (int id : {100, 101, 102, 201, 202}) s.push_back(IsDlgButtonChecked(d, id));
        states.push_back(s);
    };
    input.onOpened = [&](HWND d) {
        snapshot(d);
        EXPECT_TRUE(CheckDlgButton(d, 101, 1));
        // The state 2 reads back as 1 on this radio button, as the last column of the second row
        // shows.
        EXPECT_TRUE(CheckDlgButton(d, 202, 2));
        snapshot(d);
        EXPECT_TRUE(CheckRadioButton(d, 100, 102, 102));
        snapshot(d);
        // A number outside the range leaves every button of it clear.
        EXPECT_TRUE(CheckRadioButton(d, 100, 102, 7));
        snapshot(d);
        // This range spans both groups, so marking 201 also clears 202, which the two calls before
        // had left marked. Numbers in the range that belong to no control do no harm.
        EXPECT_TRUE(CheckRadioButton(d, 100, 202, 201));
        snapshot(d);
        EXPECT_FALSE(CheckDlgButton(d, 555, 1));
        EXPECT_EQ(IsDlgButtonChecked(d, 555), 0);
    };
    Run(kParameters);
    EXPECT_EQ(states, (std::vector<std::vector<int>>{
                          {0, 0, 0, 0, 0}, {0, 1, 0, 0, 1}, {0, 0, 1, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 1, 0}}));
}

// The message sent to the dialog reaches its procedure with both parameters intact, including the
// negative lParam. The one sent to control 100 goes to that control and is not passed on, so a
// single message is recorded after WM_INITDIALOG.
TEST_F(DialogTest, SendDialogMessageReachesTheProcedure) {
    input.onOpened = [&](HWND d) {
        EXPECT_EQ(SendDialogMessage(d, 0x0400, 3, -4), 0);
        EXPECT_EQ(SendDialogMessage(GetDlgItem(d, 100), 0x0400, 5, 6), 0);
    };
    Run(kParameters);
    ASSERT_EQ(After().size(), 1u);
    EXPECT_EQ(After()[0].message, 0x0400);
    EXPECT_EQ(After()[0].wParam, 3);
    EXPECT_EQ(After()[0].lParam, -4);
}

}  // namespace
