/* Dialog templates written byte by byte: what the dialog manager builds
   from them, and that every truncated or malformed template is refused
   without a read past its end. */
#include <gtest/gtest.h>

#include <ostream>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "dialog_test_support.h"

namespace {

/* Writes a template the way a resource compiler lays it out. */
class TemplateBytes {
public:
    // Appends the low byte first, so 0x1234 becomes 34 12 whatever the byte order of the machine
    // running the test.
    TemplateBytes &word(uint16_t w) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
        return *this;
    }
    // Goes through word() with the low half first, so the style 0x80C00040 is stored as 40 00 C0
    // 80.
    TemplateBytes &dword(uint32_t d) {
        return word(static_cast<uint16_t>(d & 0xFFFF)).word(static_cast<uint16_t>(d >> 16));
    }
    // Stores UTF-16 units unconverted and ends them with a zero word. A character beyond 16 bits
    // takes two words, and an empty string is just the terminator, the same bytes as word(0).
    TemplateBytes &text(const std::u16string &s) {
        for (char16_t c : s) word(static_cast<uint16_t>(c));
        return word(0);
    }
    // The leading 0xFFFF tells the reader that a number follows instead of a string. It serves for
    // class numbers and for numeric titles.
    TemplateBytes &ordinal(uint16_t n) { return word(0xFFFF).word(n); }
    // Pads to a multiple of four counted from the start of the template. In the sample the font
    // name ends at byte 50, so the first item starts at 52.
    TemplateBytes &align() {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
        return *this;
    }
    // Writes the fixed 18 bytes, with zero as the extended style. The caller must append the menu,
    // class and title, and also a font size and face name when the style has bit 0x40.
    TemplateBytes &header(uint32_t style, uint16_t count, int16_t x, int16_t y, int16_t cx, int16_t cy) {
        return dword(style)
            .dword(0)
            .word(count)
            .word(static_cast<uint16_t>(x))
            .word(static_cast<uint16_t>(y))
            .word(static_cast<uint16_t>(cx))
            .word(static_cast<uint16_t>(cy));
    }
    // Aligns before the item and not after it, so a template never ends in padding and its last
    // byte still matters. The caller must append the class, the text and the byte count of the
    // creation data.
    TemplateBytes &item(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint16_t id) {
        return align()
            .dword(style)
            .dword(0)
            .word(static_cast<uint16_t>(x))
            .word(static_cast<uint16_t>(y))
            .word(static_cast<uint16_t>(cx))
            .word(static_cast<uint16_t>(cy))
            .word(id);
    }
    std::vector<uint8_t> bytes;
};

// What one control should look like once created. The text is the 8-bit form that GetWindowText
// returns, not the UTF-16 form in the template.
struct ExpectedControl {
    const char *className;
    const char *text;
    uint16_t id;
    uint32_t style;
    RECT client; /* pixels in the dialog's client area */
};

/* A captioned dialog with one control of every class the manager knows by
   number, class names given as strings, texts beyond 8 bits, an ordinal
   title and extra creation data. */
std::vector<uint8_t> SampleTemplate() {
    TemplateBytes t;
    // Nine items are announced, so the count must change with the item list. Style bit 0x40 is
    // set, hence the size 8 and the face name after the title.
    t.header(0x80C00040u, 9, 5, 7, 100, 50).word(0).word(0).text(u"Caf\u00e9 \u0101!").word(8).text(u"Helv");
    t.item(0x50010001u, 1, 2, 30, 10, 1).ordinal(0x0080).text(u"&OK").word(0);
    t.item(0x50810000u, 1, 14, 30, 10, 11).ordinal(0x0081).text(u"").word(0);
    // The title is the number 7 instead of a string; the control is expected to have empty text.
    t.item(0x50000000u, 40, 2, 20, 8, 0xFFFF).ordinal(0x0082).ordinal(7).word(0);
    t.item(0x50010000u, 40, 12, 20, 8, 13).ordinal(0x0083).text(u"list").word(0);
    t.item(0x50000000u, 40, 22, 20, 8, 14).ordinal(0x0084).text(u"bar").word(0);
    // The count of 4 is in bytes and covers the two words after it. A reader that took it for a
    // word count, or did not skip the data, would lose the start of the next item.
    t.item(0x50010000u, 40, 32, 20, 8, 15).ordinal(0x0085).text(u"combo").word(4).word(0x1234).word(0x5678);
    // Mixed case checks that class names match regardless of case, and x = -3 that coordinates are
    // read as signed. The emoji is a surrogate pair, two words in the template, but must come out
    // as a single '?'.
    t.item(0x50000003u, -3, 40, 20, 8, 16).text(u"bUtToN").text(u"\U0001F600x").word(0);
    t.item(0x50000000u, 60, 40, 20, 8, 17).text(u"Static").text(u"").word(0);
    // A class name that is not one of the numbered ones must be kept as written.
    t.item(0x50000000u, 80, 40, 20, 8, 18).text(u"PaintBox").text(u"own").word(0);
    return t.bytes;
}

// In template order, which is also the order in which the test walks the child windows. A dialog
// unit is two pixels both ways: the first button at 1, 2 sized 30 x 10 gives left 2, top 4, right
// 2 + 60 = 62 and bottom 4 + 20 = 24.
const ExpectedControl kSampleControls[] = {
    {"BUTTON", "&OK", 1, 0x50010001u, RECT{2, 4, 62, 24}},
    {"EDIT", "", 11, 0x50810000u, RECT{2, 28, 62, 48}},
    {"STATIC", "", 0xFFFF, 0x50000000u, RECT{80, 4, 120, 20}},
    {"LISTBOX", "list", 13, 0x50010000u, RECT{80, 24, 120, 40}},
    {"SCROLLBAR", "bar", 14, 0x50000000u, RECT{80, 44, 120, 60}},
    {"COMBOBOX", "combo", 15, 0x50010000u, RECT{80, 64, 120, 80}},
    {"BUTTON", "?x", 16, 0x50000003u, RECT{-6, 80, 34, 96}},
    {"STATIC", "", 17, 0x50000000u, RECT{120, 80, 160, 96}},
    {"PaintBox", "own", 18, 0x50000000u, RECT{160, 80, 200, 96}},
};

// Owns the recorder and the input script and installs both for the length of one test.
class TemplateTest : public ::testing::Test {
protected:
    // The recorder has to be in place before a dialog runs, because RecordingDlgProc uses the
    // current one without a null check.
    void SetUp() override {
        usertest::CurrentRecorder() = &recorder_;
        previous_ = user::SetDialogInputSource(&input_);
    }
    // Both installed pointers lead into this fixture, so they are taken back before it is
    // destroyed. Clearing the focus keeps it from carrying over into the next test.
    void TearDown() override {
        user::SetDialogInputSource(previous_);
        usertest::CurrentRecorder() = nullptr;
        SetFocus(0);
    }
    /* Runs the template from a heap block of exactly `size` bytes, so that
       a read past the end is caught under the address sanitizer. */
    int16_t RunExact(const std::vector<uint8_t> &bytes, size_t size) {
        // Size 0 still gets a real block, so the refusal has to come from the length and not from
        // a null pointer.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
        if (size != 0) memcpy(copy.get(), bytes.data(), size);
        return DialogBoxIndirect(0, copy.get(), static_cast<uint32_t>(size), 0, usertest::RecordingDlgProc);
    }
    // Counts the desktop's direct children, so that a test can tell whether a refused template
    // left a window behind.
    int TopLevelCount() {
        int n = 0;
        for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w != 0; w = GetWindow(w, GW_HWNDNEXT)) ++n;
        return n;
    }
    usertest::Recorder recorder_;
    usertest::ObservingInput input_;
    user::DialogInputSource *previous_ = nullptr;
};

TEST_F(TemplateTest, BuildsTheDialogAndEveryControlFromTheBytes) {
    std::vector<uint8_t> bytes = SampleTemplate();
    std::vector<std::string> problems;
    // Runs inside DialogBoxIndirect, when the input source is told that the dialog has opened. The
    // checks must happen here, since the window exists only while that call is running.
    input_.onOpened = [&](HWND dialog) {
        char text[64];
        GetWindowText(dialog, text, sizeof text);
        // U+00E9 fits in 8 bits and is kept; U+0101 does not and becomes '?'.
        EXPECT_STREQ(text, "Caf\xe9 ?!");
        EXPECT_STREQ(GetWindowClassName(dialog), "#32770");
        RECT r;
        GetWindowRect(dialog, &r);
        // 5, 7 dialog units from the screen origin; 100 x 50 units of client
        // area under a 16-pixel caption.
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 14);
        EXPECT_EQ(r.right, 210);
        EXPECT_EQ(r.bottom, 14 + 16 + 100);
        size_t i = 0;
        for (HWND c = GetWindow(dialog, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT), ++i) {
            // Guards the table access below if there are too many controls. A failure leaves just
            // this lambda, and the dialog still goes on to receive its Enter key.
            ASSERT_LT(i, std::size(kSampleControls));
            const ExpectedControl &e = kSampleControls[i];
            SCOPED_TRACE("control " + std::to_string(i));
            EXPECT_STREQ(GetWindowClassName(c), e.className);
            GetWindowText(c, text, sizeof text);
            EXPECT_STREQ(text, e.text);
            EXPECT_EQ(GetDlgCtrlID(c), e.id);
            EXPECT_EQ(GetWindowStyle(c), e.style);
            EXPECT_EQ(GetParent(c), dialog);
            RECT s;
            GetWindowRect(c, &s);
            // Both corners are converted to client coordinates, which makes the table independent
            // of the dialog's position. The client area starts at 10, 30 on the screen, so the
            // first button's corner at 12, 34 becomes 2, 4.
            POINT topLeft{s.left, s.top}, bottomRight{s.right, s.bottom};
            ScreenToClient(dialog, &topLeft);
            ScreenToClient(dialog, &bottomRight);
            EXPECT_EQ(topLeft.x, e.client.left);
            EXPECT_EQ(topLeft.y, e.client.top);
            EXPECT_EQ(bottomRight.x, e.client.right);
            EXPECT_EQ(bottomRight.y, e.client.bottom);
        }
        // Catches missing controls, which the loop alone would let pass.
        EXPECT_EQ(i, std::size(kSampleControls));
    };
    // Enter arrives as the command IDOK, which is in the recorder's endOn list, so the procedure
    // ends the dialog with that number as its result.
    input_.key(user::KeyEnter);
    EXPECT_EQ(RunExact(bytes, bytes.size()), IDOK);
    EXPECT_EQ(recorder_.commands(), std::vector<int>{IDOK});
}

// Tries each proper prefix of the sample, from no bytes up to one byte short, so the cut falls
// inside each kind of field.
TEST_F(TemplateTest, EveryTruncationIsRefusedWithoutAMessage) {
    std::vector<uint8_t> bytes = SampleTemplate();
    int before = TopLevelCount();
    for (size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        // A fresh script for each size keeps the checks apart: a dialog opened by mistake would
        // show up in this script's lists and under this size in the trace.
        usertest::ObservingInput script;
        script.key(user::KeyEnter);
        user::SetDialogInputSource(&script);
        EXPECT_EQ(RunExact(bytes, size), -1);
        EXPECT_TRUE(script.openedDialogs.empty());
        EXPECT_EQ(script.remaining(), 1);
    }
    // The last script went out of scope with the loop, so the source must point to a living object
    // again.
    user::SetDialogInputSource(&input_);
    EXPECT_TRUE(recorder_.messages.empty());
    EXPECT_EQ(TopLevelCount(), before);
}

// The name also becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
struct MalformedCase {
    const char *name;
    std::vector<uint8_t> bytes;
};

/* Test names show the case, not its bytes. */
void PrintTo(const MalformedCase &c, std::ostream *os) { *os << c.name; }

std::vector<MalformedCase> MalformedCases() {
    std::vector<MalformedCase> cases;
    {
        // An extended template: version 1, signature 0xFFFF.
        TemplateBytes t;
        // Read as a plain template, the first two words would be the style 0xFFFF0001, so the
        // signature has to be recognised before the other fields are interpreted.
        t.word(1).word(0xFFFF).dword(0).dword(0).dword(0x80000000u).word(0).word(0).word(0).word(10).word(10);
        t.word(0).word(0).word(0).word(0).word(0).word(0);
        cases.push_back({"Extended", t.bytes});
    }
    {
        // The sample uses the class numbers 0x80 to 0x85; 0x90 lies outside that range.
        TemplateBytes t;
        t.header(0x80000000u, 1, 0, 0, 10, 10).word(0).word(0).word(0);
        t.item(0x50000000u, 0, 0, 5, 5, 1).ordinal(0x0090).text(u"").word(0);
        cases.push_back({"UnknownClassNumber", t.bytes});
    }
    {
        // Nine bytes of creation data are announced but four follow, so the count must be checked
        // against what is left before skipping.
        TemplateBytes t;
        t.header(0x80000000u, 1, 0, 0, 10, 10).word(0).word(0).word(0);
        t.item(0x50000000u, 0, 0, 5, 5, 1).ordinal(0x0080).text(u"").word(9).word(1).word(2);
        cases.push_back({"ExtraDataPastTheEnd", t.bytes});
    }
    {
        // Three items are counted and one is present, which is itself complete.
        TemplateBytes t;
        t.header(0x80000000u, 3, 0, 0, 10, 10).word(0).word(0).word(0);
        t.item(0x50000000u, 0, 0, 5, 5, 1).ordinal(0x0080).text(u"").word(0);
        cases.push_back({"FewerItemsThanCounted", t.bytes});
    }
    {
        // No zero word follows "AB", so the search for the terminator must stop at the end of the
        // block.
        TemplateBytes t;
        t.header(0x80000000u, 0, 0, 0, 10, 10).word(0).word(0).word('A').word('B');
        cases.push_back({"TitleWithoutEnd", t.bytes});
    }
    {
        // Bit 0x40 promises a font, but the bytes stop after the empty title. With no items
        // counted, the font is the one thing lacking.
        TemplateBytes t;
        t.header(0x80000040u, 0, 0, 0, 10, 10).word(0).word(0).word(0);
        cases.push_back({"FontPromisedButMissing", t.bytes});
    }
    return cases;
}

class MalformedTemplateTest : public TemplateTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedTemplateTest, IsRefused) {
    // Gives a dialog opened by mistake an Enter to end on.
    input_.key(user::KeyEnter);
    const std::vector<uint8_t> &bytes = GetParam().bytes;
    EXPECT_EQ(RunExact(bytes, bytes.size()), -1);
    EXPECT_TRUE(recorder_.messages.empty());
    EXPECT_TRUE(input_.openedDialogs.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedTemplateTest, ::testing::ValuesIn(MalformedCases()),
                         [](const ::testing::TestParamInfo<MalformedCase> &p) { return std::string(p.param.name); });

TEST_F(TemplateTest, NoTemplateOrNoInputSourceGivesMinusOne) {
    input_.key(user::KeyEnter);
    EXPECT_EQ(DialogBoxIndirect(0, nullptr, 100, 0, usertest::RecordingDlgProc), -1);
    std::vector<uint8_t> bytes = SampleTemplate();
    // The same bytes open a dialog in the first test, so here the missing input source alone
    // accounts for the refusal.
    user::SetDialogInputSource(nullptr);
    EXPECT_EQ(RunExact(bytes, bytes.size()), -1);
    EXPECT_EQ(DialogBox(0, MAKEINTRESOURCE(16001), 0, usertest::RecordingDlgProc), -1);
    user::SetDialogInputSource(&input_);
    // No module holds a template by this number.
    EXPECT_EQ(DialogBox(0, MAKEINTRESOURCE(16001), 0, usertest::RecordingDlgProc), -1);
    EXPECT_TRUE(recorder_.messages.empty());
    // The key is still queued, so none of these calls got as far as reading input.
    EXPECT_EQ(input_.remaining(), 1);
}

}  // namespace
