/* Windows, rectangles and metrics of USER, and how its functions treat
   handles that name no window. */
#include <gtest/gtest.h>

#include <ostream>

#include <string.h>

#include "platform/user.h"

namespace {

// Builds the rectangle through SetRect, which lets tests pass plain ints without narrowing them to
// the 16-bit fields themselves.
RECT Rect(int left, int top, int right, int bottom) {
    RECT r;
    SetRect(&r, left, top, right, bottom);
    return r;
}

// Compares edge by edge with EXPECT, so one failure reports every wrong edge and the calling test
// carries on.
void ExpectRect(const RECT &r, int left, int top, int right, int bottom) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

/* Each test gets the default screen and leaves no host window behind. */
class WindowsTest : public ::testing::Test {
protected:
    // Screen size and focus outlast a single test, so both are put back. The desktop test relies
    // on starting at 640 x 480.
    void TearDown() override {
        for (HWND w : created_) DestroyWindow(w);
        SetScreenSize(640, 480);
        SetFocus(0);
    }
    // The last four arguments are the widths of the left, top, right and bottom borders between
    // the window's edge and its client area. The handle is noted for TearDown, so tests need not
    // destroy it.
    HWND Host(RECT rect, int16_t l, int16_t t, int16_t r, int16_t b) {
        HWND w = CreateTopLevelWindow("host", rect, l, t, r, b);
        created_.push_back(w);
        return w;
    }
    std::vector<HWND> created_;
};

TEST_F(WindowsTest, DesktopCoversTheScreenAndFollowsItsSize) {
    HWND desktop = GetDesktopWindow();
    ASSERT_NE(desktop, 0);
    EXPECT_TRUE(IsWindow(desktop));
    EXPECT_EQ(GetParent(desktop), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    RECT r;
    GetWindowRect(desktop, &r);
    ExpectRect(r, 0, 0, 640, 480);

    // The desktop is the same window as before; its rectangle must follow the new size without a
    // new handle being fetched.
    SetScreenSize(1024, 768);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    GetClientRect(desktop, &r);
    ExpectRect(r, 0, 0, 1024, 768);
    // The desktop has no border, so client and screen coordinates are the same.
    POINT p{7, 9};
    ClientToScreen(desktop, &p);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 9);
    // The desktop is not moved by SetWindowPos; its size is the screen's.
    EXPECT_FALSE(SetWindowPos(desktop, 0, 10, 10, 5, 5, SWP_NOZORDER));
    GetWindowRect(desktop, &r);
    ExpectRect(r, 0, 0, 1024, 768);
}

TEST_F(WindowsTest, TopLevelWindowRectanglesAndClientArea) {
    HWND w = Host(Rect(100, 50, 500, 350), 4, 20, 6, 8);
    ASSERT_NE(w, 0);
    EXPECT_EQ(GetParent(w), 0);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_STREQ(GetWindowClassName(w), "HostWindow");
    RECT r;
    GetWindowRect(w, &r);
    ExpectRect(r, 100, 50, 500, 350);
    GetClientRect(w, &r);
    // The client rectangle starts at 0, 0 and loses the borders: 400 - 4 - 6 = 390 wide and 300 -
    // 20 - 8 = 272 high.
    ExpectRect(r, 0, 0, 400 - 4 - 6, 300 - 20 - 8);

    // The client origin lies at 100 + 4 = 104 and 50 + 20 = 70 on the screen.
    POINT corner{0, 0};
    ClientToScreen(w, &corner);
    EXPECT_EQ(corner.x, 104);
    EXPECT_EQ(corner.y, 70);
    POINT back = corner;
    ScreenToClient(w, &back);
    EXPECT_EQ(back.x, 0);
    EXPECT_EQ(back.y, 0);
    // Points left of or above the client area must stay negative: -30 - 104 = -134 and -80 - 70 =
    // -150.
    POINT negative{-30, -80};
    ScreenToClient(w, &negative);
    EXPECT_EQ(negative.x, -134);
    EXPECT_EQ(negative.y, -150);
}

// One flag combination and the window rectangle it should leave, given as edges and not as a size.
struct MoveCase {
    const char *name;
    uint16_t flags;
    RECT expected;
};

/* Test names show the case, not its bytes. */
void PrintTo(const MoveCase &c, std::ostream *os) { *os << c.name; }

class SetWindowPosTest : public WindowsTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(SetWindowPosTest, HonoursNoSizeAndNoMove) {
    const MoveCase &c = GetParam();
    // Starts 100 wide and 50 high. The call below asks for position -40, 300 and size 33 x 44, so
    // no requested value matches the old one and an ignored or wrongly applied part shows up.
    HWND w = Host(Rect(10, 20, 110, 70), 0, 0, 0, 0);
    EXPECT_TRUE(SetWindowPos(w, 0, -40, 300, 33, 44, c.flags));
    RECT r;
    GetWindowRect(w, &r);
    ExpectRect(r, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
}

// Moving and sizing gives right -40 + 33 = -7 and bottom 300 + 44 = 344. With the size kept, right
// is -40 + 100 = 60; with the position kept, it is 10 + 33 = 43.
INSTANTIATE_TEST_SUITE_P(Flags, SetWindowPosTest,
                         ::testing::Values(MoveCase{"MoveAndSize", SWP_NOZORDER, RECT{-40, 300, -7, 344}},
                                           MoveCase{"MoveOnly", SWP_NOZORDER | SWP_NOSIZE, RECT{-40, 300, 60, 350}},
                                           MoveCase{"SizeOnly", SWP_NOZORDER | SWP_NOMOVE, RECT{10, 20, 43, 64}},
                                           MoveCase{"Neither", SWP_NOSIZE | SWP_NOMOVE, RECT{10, 20, 110, 70}}),
                         [](const ::testing::TestParamInfo<MoveCase> &p) { return std::string(p.param.name); });

TEST_F(WindowsTest, WindowTextIsCutToTheBuffer) {
    HWND w = Host(Rect(0, 0, 10, 10), 0, 0, 0, 0);
    HWND titled = CreateTopLevelWindow("Miravel picture", Rect(0, 0, 10, 10), 0, 0, 0, 0);
    created_.push_back(titled);
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    // The size of 5 includes the terminator, so four characters are copied and the result counts
    // those four.
    EXPECT_EQ(GetWindowText(titled, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Mira");
    // The terminator sits at index 4; the byte after it must keep its filler.
    EXPECT_EQ(buffer[5], 'x');
    char whole[32];
    EXPECT_EQ(GetWindowText(titled, whole, sizeof whole), 15);
    EXPECT_STREQ(whole, "Miravel picture");
    // A buffer of one byte has room for the terminator alone, so the old contents are replaced by
    // an empty string and the result is 0.
    EXPECT_EQ(GetWindowText(w, whole, 1), 0);
    EXPECT_STREQ(whole, "");
}

TEST_F(WindowsTest, TopLevelWindowsAreListedUnderTheDesktop) {
    HWND a = Host(Rect(0, 0, 10, 10), 0, 0, 0, 0);
    HWND b = Host(Rect(0, 0, 10, 10), 0, 0, 0, 0);
    std::vector<HWND> seen;
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w != 0; w = GetWindow(w, GW_HWNDNEXT)) seen.push_back(w);
    // Other top-level windows may exist, so the checks look at the end of the list, where new
    // windows are added in order of creation.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], a);
    EXPECT_EQ(seen.back(), b);
    EXPECT_EQ(GetWindow(a, GW_CHILD), 0);
}

TEST_F(WindowsTest, FocusFollowsSetFocusAndEndsWithTheWindow) {
    HWND a = Host(Rect(0, 0, 10, 10), 0, 0, 0, 0);
    // Not registered through Host, because the test destroys this window itself.
    HWND b = CreateTopLevelWindow("b", Rect(0, 0, 10, 10), 0, 0, 0, 0);
    // SetFocus returns the window that had the focus before, or 0 if there was none.
    EXPECT_EQ(SetFocus(a), 0);
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    DestroyWindow(b);
    // Destroying the focused window leaves no focus at all; it does not go back to a, which had it
    // earlier.
    EXPECT_EQ(GetFocus(), 0);
    EXPECT_EQ(SetFocus(a), 0);
    EXPECT_EQ(SetFocus(0), a);
    EXPECT_EQ(GetFocus(), 0);
}

/* A window that is gone, a handle never given out, and 0: nothing crashes,
   answers are 0 or FALSE, and output rectangles come back all zeros. */
class InvalidHandleTest : public WindowsTest, public ::testing::WithParamInterface<int> {
protected:
    // Case 2 creates and destroys a real window, so its handle was valid once. The case numbers
    // must agree with the suite's values and with HandleCaseName.
    HWND Handle() {
        switch (GetParam()) {
        case 0: return 0;
        case 1: return 0xFFFF;
        default: {
            HWND w = CreateTopLevelWindow("gone", Rect(1, 2, 3, 4), 0, 0, 0, 0);
            DestroyWindow(w);
            return w;
        }
        }
    }
};

TEST_P(InvalidHandleTest, AnswersZeroAndClearsRectangles) {
    HWND host = Host(Rect(0, 0, 50, 50), 0, 0, 0, 0);
    // Gives the focus to a living window, so that the test can later tell whether a bad handle
    // disturbed it.
    SetFocus(host);
    HWND bad = Handle();
    ASSERT_FALSE(IsWindow(bad));

    // Starts from nonzero values, because a call that returned without writing would otherwise
    // pass unnoticed.
    RECT r{11, 12, 13, 14};
    GetWindowRect(bad, &r);
    ExpectRect(r, 0, 0, 0, 0);
    r = RECT{11, 12, 13, 14};
    GetClientRect(bad, &r);
    ExpectRect(r, 0, 0, 0, 0);
    // Points are treated differently from rectangles: they come back unchanged instead of cleared.
    POINT p{5, 6};
    ClientToScreen(bad, &p);
    ScreenToClient(bad, &p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);

    EXPECT_EQ(GetParent(bad), 0);
    EXPECT_FALSE(SetWindowPos(bad, 0, 1, 2, 3, 4, SWP_NOZORDER));
    EXPECT_EQ(GetWindow(bad, GW_CHILD), 0);
    EXPECT_EQ(GetWindow(bad, GW_HWNDNEXT), 0);
    EXPECT_EQ(GetDlgItem(bad, 1), 0);
    EXPECT_EQ(GetDlgCtrlID(bad), 0);
    char text[4] = "abc";
    EXPECT_EQ(GetWindowText(bad, text, sizeof text), 0);
    // The old "abc" must be gone, so a caller that ignores the result still reads an empty string.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(GetWindowStyle(bad), 0u);
    EXPECT_STREQ(GetWindowClassName(bad), "");
    EXPECT_FALSE(IsWindowVisible(bad));
    // Handle 0 is left out because SetFocus(0) is a valid request to drop the focus. For the other
    // bad handles the answer is 0, not the previous window, and the focus stays with the host.
    if (bad != 0) {
        EXPECT_EQ(SetFocus(bad), 0);
        EXPECT_EQ(GetFocus(), host);
    }
    // Destroying a bad handle must have no effect on other windows.
    DestroyWindow(bad);
    EXPECT_TRUE(IsWindow(host));

    EXPECT_FALSE(EndDialog(bad, 1));
    EXPECT_FALSE(CheckRadioButton(bad, 1, 2, 1));
    EXPECT_FALSE(CheckDlgButton(bad, 1, 1));
    EXPECT_EQ(IsDlgButtonChecked(bad, 1), 0);
    EXPECT_EQ(SendDialogMessage(bad, WM_COMMAND, 1, 0), 0);
    // A window that is no dialog is not ended either.
    EXPECT_FALSE(EndDialog(host, 1));
}

// Uses the parameter as an index, so a new handle case needs a name here as well.
std::string HandleCaseName(const ::testing::TestParamInfo<int> &p) {
    static const char *const kNames[] = {"Zero", "NeverGivenOut", "Destroyed"};
    return kNames[p.param];
}

INSTANTIATE_TEST_SUITE_P(Handles, InvalidHandleTest, ::testing::Values(0, 1, 2), HandleCaseName);

TEST_F(WindowsTest, NullOutputPointersAreIgnored) {
    HWND w = Host(Rect(0, 0, 10, 10), 0, 0, 0, 0);
    GetWindowRect(w, nullptr);
    GetClientRect(w, nullptr);
    ClientToScreen(w, nullptr);
    ScreenToClient(w, nullptr);
    SetRect(nullptr, 1, 2, 3, 4);
    // A null buffer gives 0 even though the stated size is 10 and the window has a title.
    EXPECT_EQ(GetWindowText(w, nullptr, 10), 0);
}

/* SetRect also clears rectangles inside byte-packed host records, where a
   rectangle may start at an odd address. */
TEST_F(WindowsTest, SetRectWritesFourLittleEndianWordsAtAnyAddress) {
    // Eight bytes for the rectangle and one guard byte on either side, which must still be 0xAA
    // afterwards.
    uint8_t bytes[10];
    memset(bytes, 0xAA, sizeof bytes);
    SetRect(reinterpret_cast<RECT *>(bytes + 1), 0x0102, -2, 0x7FFF, -32768);
    // Low byte first: 0x0102 becomes 02 01, -2 becomes FE FF, 0x7FFF becomes FF 7F and -32768
    // becomes 00 80.
    const uint8_t expected[10] = {0xAA, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0xAA};
    EXPECT_EQ(memcmp(bytes, expected, sizeof bytes), 0);
}

// If the number were reused at once, code still holding the old handle would act on the new
// window. The test covers just the next window created, not later ones.
TEST_F(WindowsTest, DestroyedHandlesAreNotHandedOutAgainAtOnce) {
    HWND first = CreateTopLevelWindow("a", Rect(0, 0, 1, 1), 0, 0, 0, 0);
    DestroyWindow(first);
    HWND second = Host(Rect(0, 0, 1, 1), 0, 0, 0, 0);
    EXPECT_NE(second, first);
    EXPECT_FALSE(IsWindow(first));
}

}  // namespace
