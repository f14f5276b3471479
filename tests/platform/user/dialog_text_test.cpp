/* The texts front ends and scripts read from dialogs: whole window texts,
   class tests and the '&' mnemonic marks. */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/user.h"

namespace {

// Holds the text helpers to a table of labels and to live windows. The label table runs every case
// through StripMnemonic with and without its output argument and through MnemonicLetter. The
// window tests create a window, ask about it, destroy it and ask again, so a handle that has gone
// is covered as well as handle 0.
TEST(StripMnemonic, MarksAndLiterals) {
    struct Case {
        const char *label;
        const char *text;
        // Index of the marked letter in the stripped text, not in the label, or -1 for none: "R&&D
        // &Now" becomes "R&D Now", where N stands at 4.
        int mnemonic;
        int letter;
    } cases[] = {
        {"&Wind", "Wind", 0, 'W'},
        {"St&agger", "Stagger", 2, 'A'},
        {"A&&B", "A&B", -1, 0},
        {"&&&x", "&x", 1, 'X'},
        {"x&", "x", -1, 0},
        {"", "", -1, 0},
        {"&Le&ft", "Left", 0, 'L'},
        {"OK", "OK", -1, 0},
        {"R&&D &Now", "R&D Now", 4, 'N'},
        {"&&", "&", -1, 0},
        {"&", "", -1, 0},
        {"&1 pass", "1 pass", 0, '1'},
    };
    for (const Case &c : cases) {
        // No case expects 99, so a call that leaves the output unwritten fails, also where -1 is
        // due.
        int mnemonic = 99;
        EXPECT_EQ(user::StripMnemonic(c.label, &mnemonic), c.text) << c.label;
        EXPECT_EQ(mnemonic, c.mnemonic) << c.label;
        EXPECT_EQ(user::StripMnemonic(c.label), c.text) << c.label;
        EXPECT_EQ(user::MnemonicLetter(c.label), c.letter) << c.label;
    }
}

TEST(WindowText, IsTheWholeTextAndEmptyForNoWindow) {
    // The closing '!' shows whether the end of a long text was cut off.
    const std::string title(700, 't');
    RECT rect;
    SetRect(&rect, 0, 0, 100, 100);
    HWND window = CreateTopLevelWindow((title + "!").c_str(), rect, 1, 1, 1, 1);
    ASSERT_NE(window, 0);
    EXPECT_EQ(user::WindowText(window), title + "!");
    DestroyWindow(window);
    EXPECT_EQ(user::WindowText(window), "");
    EXPECT_EQ(user::WindowText(0), "");
}

TEST(HasClass, IgnoresCaseAndNeverMatchesNoWindow) {
    RECT rect;
    SetRect(&rect, 0, 0, 100, 100);
    HWND window = CreateTopLevelWindow("host", rect, 1, 1, 1, 1);
    ASSERT_NE(window, 0);
    std::string name = GetWindowClassName(window);
    ASSERT_FALSE(name.empty());
    std::string other = name;
    for (char &c : other)
        c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
    EXPECT_TRUE(user::HasClass(window, name.c_str()));
    EXPECT_TRUE(user::HasClass(window, other.c_str()));
    EXPECT_FALSE(user::HasClass(window, (name + "X").c_str()));
    EXPECT_FALSE(user::HasClass(window, "BUTTON"));
    DestroyWindow(window);
    EXPECT_FALSE(user::HasClass(window, name.c_str()));
    EXPECT_FALSE(user::HasClass(0, ""));
}

}  // namespace
