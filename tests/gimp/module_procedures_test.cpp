/*
 * The plug-in's parts that need no GIMP: the procedures it derives from a
 * module's resources, the sets of choices it reads from the module's own
 * Parameters dialog and the clicks it makes from numbers, and the GTK front
 * end's translation of labels and keys.
 */
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gimp/gtk_dialogs.h"
#include "gimp/module_procedures.h"
#include "host/filter_run.h"
#include "host/plugin_host.h"
#include "test_files.h"
#include "windq7/filter.h"

namespace {

uint8_t NeverAbort(void) { return 0; }
void NoProgress(int32_t, int32_t) {}
const pluginhost::HostProcs kProcs = {NeverAbort, NoProgress};

// A run of characters that are neither letters nor digits becomes one dash, and none is left at
// the end. In "Emboss & Relief..." the " & " gives a single dash and the dots give nothing. With
// an empty command the name stops after the module, with no dash hanging on.
TEST(ProcedureName, IsModuleAndCommandInLowerCaseWithDashes) {
    struct Case {
        const char *module, *command, *procedure;
    } cases[] = {
        {"WINDQ7", "Wind...", "plug-in-windq7-wind"},
        {"EMBOSS2", "Emboss & Relief...", "plug-in-emboss2-emboss-relief"},
        {"X", "", "plug-in-x"},
        {"A_B", "..Twirl..", "plug-in-a-b-twirl"},
    };
    for (const Case &c : cases) EXPECT_EQ(gimp::ProcedureName(c.module, c.command), c.procedure) << c.command;
}

// The names build on each other: the about procedure is the main procedure's name with "-about"
// added, the menu path ends in the category, and the menu label is the command with an underscore
// before its mnemonic letter. The command keeps its dots in both labels but loses them in the
// procedure names.
TEST(DescribeModule, ReadsTheFilterResourcesOfWindq7) {
    gimp::ModuleProcedure m;
    std::string error;
    ASSERT_TRUE(gimp::DescribeModule(WINDQ7_MODULE, m, error)) << error;
    EXPECT_EQ(m.module, "WINDQ7");
    EXPECT_EQ(m.description, "Wind Miravel filter");
    EXPECT_EQ(m.category, "Stylize");
    EXPECT_EQ(m.command, "Wind...");
    EXPECT_EQ(m.procedure, "plug-in-windq7-wind");
    EXPECT_EQ(m.aboutProcedure, "plug-in-windq7-wind-about");
    EXPECT_EQ(m.menuPath, "<Image>/Filters/Stylize");
    EXPECT_EQ(m.menuLabel, "_Wind...");
    EXPECT_EQ(m.aboutLabel, "About Wind...");
}

// The folder holds a copy of the real module and a text file with the same extension. The bad file
// must end up in the skipped list, named in its message, without keeping the good module from
// being found.
TEST(FindModuleProcedures, ListsModulesAndSaysWhichFilesAreNot) {
    hosttest::ScratchDir dir;
    hosttest::WriteBytes(dir.file("WINDQ7.so"), hosttest::ReadBytes(WINDQ7_MODULE));
    hosttest::WriteText(dir.file("junk.so"), "not a module");
    std::vector<std::string> skipped;
    std::vector<gimp::ModuleProcedure> found = gimp::FindModuleProcedures(dir.path(), skipped);
    // Fatal on a wrong size, because the next line indexes the vector; the same goes for the
    // skipped list below.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].procedure, "plug-in-windq7-wind");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find("junk.so"), std::string::npos) << skipped[0];
}

TEST(ModulesFolderFor, FindsTheBuildTreesModulesFromThePluginsFolder) {
    std::string folder = gimp::ModulesFolderFor(GIMP_PLUGIN_DIR);
    ASSERT_FALSE(folder.empty());
    struct stat a, b;
    ASSERT_EQ(stat(folder.c_str(), &a), 0);
    ASSERT_EQ(stat(MODULES_DIR, &b), 0);
    // The same folder can be spelled in more than one way, so the inode numbers are compared and
    // not the path texts.
    EXPECT_EQ(a.st_ino, b.st_ino) << folder;
    EXPECT_EQ(gimp::ModulesFolderFor("/nonexistent/place"), "");
}

/* The module loaded as the plug-in loads it, for its Parameters dialog. */
class Windq7Dialog : public ::testing::Test {
protected:
    // Each test gets its own host, so a block stored by one test is not seen by the next. When
    // this assertion fails, googletest skips the test body but still calls TearDown.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(pluginhost::OpenPluginHost(WINDQ7_MODULE, kProcs, host_, error)) << error;
    }
    void TearDown() override { pluginhost::ClosePluginHost(host_); }

    // Every byte starts as 0xFF, so all fields read -1 when the module has no block or one that is
    // too short. No valid choice is -1, so the comparisons in the tests then fail instead of
    // passing on leftover memory.
    TParameters Block() {
        std::vector<uint8_t> data;
        TParameters p;
        std::memset(&p, 0xFF, sizeof p);
        if (pluginhost::GetParameterData(host_, data) && data.size() >= sizeof p)
            std::memcpy(&p, data.data(), sizeof p);
        return p;
    }

    pluginhost::PluginHost host_;
};

TEST_F(Windq7Dialog, ItsSetsOfChoicesAreMethodAndDirection) {
    // No numbers are given here, only the flag, so the input gathers the dialog's groups without
    // answering it.
    gimp::ChoiceInput inspect({}, true);
    pluginhost::RunStatus status = pluginhost::RunParameters(host_, "", "", &inspect);
    // Nobody answered, so the module reports a cancel.
    EXPECT_TRUE(status.cancelled());
    ASSERT_EQ(inspect.groups().size(), 2u);
    const gimp::ChoiceGroup &method = inspect.groups()[0], &direction = inspect.groups()[1];
    EXPECT_EQ(method.name, "method");
    EXPECT_EQ(method.title, "Method");
    // These are control ids, while the numbers a caller passes are positions in the group: 102 is
    // choice 2, Stagger, and in the direction group 201 is choice 0, Left.
    EXPECT_EQ(method.ids, (std::vector<int>{100, 101, 102}));
    EXPECT_EQ(gimp::DescribeChoices(method), "0 Wind, 1 Blast, 2 Stagger");
    EXPECT_EQ(direction.name, "direction");
    EXPECT_EQ(direction.ids, (std::vector<int>{201, 202}));
    EXPECT_EQ(gimp::DescribeChoices(direction), "0 Left, 1 Right");
}

TEST_F(Windq7Dialog, NumbersBecomeClicksOnTheButtonsAndOk) {
    struct Case {
        int32_t method, direction;
    } cases[] = {{0, 0}, {2, 1}, {1, 0}, {0, 1}};
    // The cases share one host, and each differs from the one before in both values, so a block
    // left over from the previous run cannot pass for the new result. For {2, 1} the buttons are
    // 102 and 202, and the block must then hold 2 and 1.
    for (const Case &c : cases) {
        gimp::ChoiceInput input({c.method, c.direction});
        pluginhost::RunStatus status = pluginhost::RunParameters(host_, "", "", &input);
        ASSERT_TRUE(status.ok()) << status.message;
        EXPECT_TRUE(input.error().empty()) << input.error();
        EXPECT_FALSE(input.ranOut());
        TParameters p = Block();
        EXPECT_EQ(p.WindType, c.method);
        EXPECT_EQ(p.Direction, c.direction);
    }
}

TEST_F(Windq7Dialog, NumbersOutOfRangeStopTheDialogAndKeepTheBlock) {
    // A good run first stores 2 and 1, the values each refused run below must leave in place. The
    // case {0, 2} has a valid method, so it also shows that the good half of a bad pair is not
    // kept.
    gimp::ChoiceInput first({2, 1});
    ASSERT_TRUE(pluginhost::RunParameters(host_, "", "", &first).ok());
    struct Case {
        std::vector<int32_t> choices;
        const char *message;
    } cases[] = {
        {{3, 0}, "method 3 is out of range (0 Wind, 1 Blast, 2 Stagger)"},
        {{-1, 0}, "method -1 is out of range (0 Wind, 1 Blast, 2 Stagger)"},
        {{0, 2}, "direction 2 is out of range (0 Left, 1 Right)"},
        {{1}, "the plug-in's dialog has 2 sets of choices, not 1"},
        {{1, 1, 1}, "the plug-in's dialog has 2 sets of choices, not 3"},
    };
    for (const Case &c : cases) {
        gimp::ChoiceInput input(c.choices);
        pluginhost::RunStatus status = pluginhost::RunParameters(host_, "", "", &input);
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(input.error(), c.message);
        TParameters p = Block();
        EXPECT_EQ(p.WindType, 2);
        EXPECT_EQ(p.Direction, 1);
    }
}

// Only the first single ampersand marks a mnemonic; later ones are dropped, as in "&Le&ft", and so
// is one at the end with no letter after it. A doubled ampersand is a literal one and does not use
// up the mark, so "R&&D &Now" still underlines the N. A literal underscore is doubled, since GTK
// would read a single one as a mnemonic.
TEST(MnemonicLabel, TurnsAmpersandMarksIntoUnderscores) {
    struct Case {
        const char *label, *gtk;
    } cases[] = {
        {"&Wind", "_Wind"},
        {"Sta&gger", "Sta_gger"},
        {"Salt && Pepper", "Salt & Pepper"},
        {"a_b", "a__b"},
        {"OK", "OK"},
        {"end&", "end"},
        {"&Le&ft", "_Left"},
        {"R&&D &Now", "R&D _Now"},
    };
    for (const Case &c : cases) EXPECT_EQ(gimp::MnemonicLabel(c.label), c.gtk) << c.label;
}

// Shift+Tab can arrive as Tab with the shift bit or as its own keyval, and both must give the
// back-tab key. Letters keep the case of their keyval, and Alt is reported apart from the key.
TEST(TranslateGdkKey, GivesTheDialogManagersKeys) {
    struct Case {
        guint keyval, state;
        int key;
        bool alt;
    } cases[] = {
        {GDK_Tab, 0, user::KeyTab, false},
        {GDK_Tab, GDK_SHIFT_MASK, user::KeyBackTab, false},
        {GDK_ISO_Left_Tab, GDK_SHIFT_MASK, user::KeyBackTab, false},
        {GDK_Return, 0, user::KeyEnter, false},
        {GDK_KP_Enter, 0, user::KeyEnter, false},
        {GDK_Escape, 0, user::KeyEscape, false},
        {GDK_space, 0, user::KeySpace, false},
        {GDK_Down, 0, user::KeyDown, false},
        {GDK_Left, 0, user::KeyLeft, false},
        {GDK_s, GDK_MOD1_MASK, 's', true},
        {GDK_R, GDK_MOD1_MASK | GDK_SHIFT_MASK, 'R', true},
        {GDK_b, 0, 'b', false},
    };
    for (const Case &c : cases) {
        // A fresh event for each case, so no field set by an earlier key can satisfy the checks.
        user::DialogEvent event;
        ASSERT_TRUE(gimp::TranslateGdkKey(c.keyval, c.state, event)) << c.keyval;
        EXPECT_EQ(event.kind, user::DialogEvent::Key);
        EXPECT_EQ(event.key, c.key) << c.keyval;
        EXPECT_EQ(event.alt, c.alt) << c.keyval;
    }
    user::DialogEvent event;
    // A modifier pressed alone, a function key and a Control combination give no event; Ctrl+C
    // must not reach the dialog as a plain c.
    EXPECT_FALSE(gimp::TranslateGdkKey(GDK_Shift_L, GDK_SHIFT_MASK, event));
    EXPECT_FALSE(gimp::TranslateGdkKey(GDK_F1, 0, event));
    EXPECT_FALSE(gimp::TranslateGdkKey(GDK_c, GDK_CONTROL_MASK, event));
}

}  // namespace
