/*
 * The terminal front end in process: labels, key translation, the cell
 * layout of real dialogs built by the dialog manager, and the whole input
 * path from bytes on a descriptor to the dialog's answer.
 */
#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialog_resources.h"
#include "tui/terminal_dialogs.h"
#include "tui_internal.h"

namespace {

/* ---- Keys ---------------------------------------------------------------- */

struct KeyCase {
    std::vector<int> keys; /* the first key, then what follows it */
    tui::KeyMeaning meaning;
    int key;
    bool alt;
    size_t consumed; /* keys read in all */
};

TEST(TranslateKey, KeysAndSequences) {
    using M = tui::KeyMeaning;
    const KeyCase cases[] = {
        {{'\t'}, M::Event, user::KeyTab, false, 1},
        {{KEY_BTAB}, M::Event, user::KeyBackTab, false, 1},
        {{'\r'}, M::Event, user::KeyEnter, false, 1},
        {{'\n'}, M::Event, user::KeyEnter, false, 1},
        {{KEY_ENTER}, M::Event, user::KeyEnter, false, 1},
        {{' '}, M::Event, user::KeySpace, false, 1},
        {{KEY_LEFT}, M::Event, user::KeyLeft, false, 1},
        {{KEY_RIGHT}, M::Event, user::KeyRight, false, 1},
        {{KEY_UP}, M::Event, user::KeyUp, false, 1},
        {{KEY_DOWN}, M::Event, user::KeyDown, false, 1},
        {{'b'}, M::Event, 'b', false, 1},
        {{'R'}, M::Event, 'R', false, 1},
        // Escape with nothing behind it, and Alt+letter.
        {{0x1B}, M::Event, user::KeyEscape, false, 1},
        {{0x1B, 'b'}, M::Event, 'b', true, 2},
        {{0x1B, 'S'}, M::Event, 'S', true, 2},
        {{0x1B, 0x1B}, M::Event, user::KeyEscape, false, 2},
        // Sequences curses did not know are dropped whole, so that their
        // letters do not act as mnemonics (Ctrl+Right on some terminals).
        {{0x1B, '[', '1', ';', '5', 'C'}, M::Event, 0, false, 6},
        {{0x1B, 'O', 'P'}, M::Event, 0, false, 3},
        {{0x1B, '['}, M::Event, '[', true, 2},
        {{0x03}, M::Interrupt, 0, false, 1},
        {{KEY_F(1)}, M::Ignore, 0, false, 1},
        {{0x7F}, M::Ignore, 0, false, 1},
    };
    for (const KeyCase &c : cases) {
        std::deque<int> rest(c.keys.begin() + 1, c.keys.end());
        size_t read = 1;
        std::function<int()> following = [&] {
            if (rest.empty()) return -1;
            int k = rest.front();
            rest.pop_front();
            ++read;
            return k;
        };
        user::DialogEvent event;
        event.kind = user::DialogEvent::Close;
        tui::KeyMeaning meaning = tui::TranslateKey(c.keys[0], following, event);
        std::string what = "keys starting " + std::to_string(c.keys[0]) + " (" + std::to_string(c.keys.size()) + ")";
        EXPECT_EQ(read, c.consumed) << what;
        if (c.key == 0 && c.meaning == M::Event) {
            EXPECT_EQ(meaning, M::Ignore) << what;
            continue;
        }
        ASSERT_EQ(meaning, c.meaning) << what;
        if (meaning != M::Event) continue;
        EXPECT_EQ(event.kind, user::DialogEvent::Key) << what;
        EXPECT_EQ(event.key, c.key) << what;
        EXPECT_EQ(event.alt, c.alt) << what;
    }
}

/* ---- Layout of real dialogs ---------------------------------------------- */

/* Opens a dialog from a template, hands its window to `check` and ends it
   (no more input). */
class LayoutProbe : public user::DialogInputSource {
public:
    explicit LayoutProbe(std::function<void(HWND)> check) : check_(std::move(check)) {}
    void opened(HWND dialog) override { check_(dialog); }
    bool next(HWND, user::DialogEvent &) override { return false; }

private:
    std::function<void(HWND)> check_;
};

int16_t MarkFirstChoices(HWND dialog, uint16_t message, uint16_t, int32_t) {
    if (message == WM_INITDIALOG) {
        CheckRadioButton(dialog, 100, 102, 100);
        CheckRadioButton(dialog, 201, 202, 201);
    }
    return 0;
}

int16_t NothingToDo(HWND, uint16_t, uint16_t, int32_t) { return 0; }

/* The test dialogs' templates, laid out like the module's two: 16000 the
   About box, 16001 the parameters dialog. */
const std::vector<uint8_t> &FixtureTemplate(uint16_t number) {
    static const std::map<uint16_t, std::vector<uint8_t>> templates =
        testsupport::LoadDialogResources(TUI_TEST_DIALOGS_RES);
    static const std::vector<uint8_t> none;
    auto found = templates.find(number);
    EXPECT_NE(found, templates.end()) << TUI_TEST_DIALOGS_RES << " holds no dialog template " << number;
    return found != templates.end() ? found->second : none;
}
const std::vector<uint8_t> &AboutTemplate() { return FixtureTemplate(16000); }
const std::vector<uint8_t> &ParametersTemplate() { return FixtureTemplate(16001); }

void RunProbe(const std::vector<uint8_t> &dialogTemplate, HWND owner, DLGPROC proc, std::function<void(HWND)> check) {
    LayoutProbe probe(std::move(check));
    user::DialogInputSource *before = user::SetDialogInputSource(&probe);
    DialogBoxIndirect(0, dialogTemplate.data(), static_cast<uint32_t>(dialogTemplate.size()), owner, proc);
    user::SetDialogInputSource(before);
}

const tui::CellItem *FindItem(const tui::DialogLayout &layout, const std::string &text) {
    for (const tui::CellItem &item : layout.items) {
        if (item.text.find(text) != std::string::npos) return &item;
    }
    return nullptr;
}

bool Inside(const RECT &r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

class DialogLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        RECT whole;
        SetRect(&whole, 0, 0, 640, 480);
        owner_ = CreateTopLevelWindow("owner", whole, 0, 16, 0, 0);
        ASSERT_NE(owner_, 0);
    }
    void TearDown() override { DestroyWindow(owner_); }
    HWND owner_ = 0;
};

/* Every cell a control is drawn on sends a click that the dialog manager
   gives to that control, and no earlier control in the dialog (the manager
   hit-tests in creation order); drawn controls never share a cell. */
TEST_F(DialogLayoutTest, EveryDrawnCellClicksItsOwnControl) {
    const int sizes[][2] = {{100, 30}, {80, 30}, {43, 9}};
    for (const auto &size : sizes) {
        RunProbe(ParametersTemplate(), owner_, MarkFirstChoices, [&](HWND dialog) {
            tui::DialogLayout layout = tui::LayoutDialog(dialog, size[0], size[1]);
            ASSERT_EQ(layout.items.size(), 9u);
            std::vector<std::vector<int>> owner(static_cast<size_t>(size[1] + 10),
                                                std::vector<int>(static_cast<size_t>(size[0] + 10), -1));
            for (size_t i = 0; i < layout.items.size(); ++i) {
                const tui::CellItem &item = layout.items[i];
                for (size_t k = 0; k < item.text.size(); ++k) {
                    int col = item.col + static_cast<int>(k);
                    ASSERT_GE(col, layout.clientCol) << item.text;
                    ASSERT_LT(col, layout.col + layout.width - 1) << item.text;
                    ASSERT_GE(item.row, layout.clientRow) << item.text;
                    ASSERT_LT(item.row, layout.row + layout.height - 1) << item.text;
                    int &who = owner[static_cast<size_t>(item.row)][static_cast<size_t>(col)];
                    EXPECT_EQ(who, -1) << item.text << " overlaps " << layout.items[static_cast<size_t>(who)].text;
                    who = static_cast<int>(i);
                }
                if (!item.clickable) continue;
                for (int col = item.cellLeft; col < item.cellRight; ++col) {
                    user::DialogEvent click;
                    ASSERT_TRUE(tui::ClickAtCell(layout, col, item.row, click)) << item.text;
                    EXPECT_TRUE(Inside(item.pixels, click.at)) << item.text << " col " << col;
                    for (size_t j = 0; j < i; ++j) {
                        const tui::CellItem &earlier = layout.items[j];
                        if (earlier.clickable) {
                            EXPECT_FALSE(Inside(earlier.pixels, click.at)) << item.text << " col " << col;
                        }
                    }
                }
            }
        });
    }
}

TEST_F(DialogLayoutTest, ParametersDialogReadsAsItsTemplate) {
    RunProbe(ParametersTemplate(), owner_, MarkFirstChoices, [&](HWND dialog) {
        tui::DialogLayout layout = tui::LayoutDialog(dialog, 100, 30);
        EXPECT_EQ(layout.caption, "Wind");
        // 172 x 62 dialog units: 43 x 7.75 cells of client area.
        EXPECT_EQ(layout.width, 43 + 2);
        EXPECT_EQ(layout.height, 8 + 2);
        const tui::CellItem *wind = FindItem(layout, "Wind");
        const tui::CellItem *blast = FindItem(layout, "Blast");
        const tui::CellItem *stagger = FindItem(layout, "Stagger");
        const tui::CellItem *left = FindItem(layout, "Left");
        const tui::CellItem *right = FindItem(layout, "Right");
        const tui::CellItem *ok = FindItem(layout, "OK");
        const tui::CellItem *cancel = FindItem(layout, "Cancel");
        ASSERT_TRUE(wind && blast && stagger && left && right && ok && cancel);
        // Radio buttons 10 units apart still land on rows of their own, one
        // under the other.
        EXPECT_EQ(blast->row, wind->row + 1);
        EXPECT_EQ(stagger->row, blast->row + 1);
        EXPECT_EQ(right->row, left->row + 1);
        EXPECT_EQ(left->row, wind->row);
        EXPECT_EQ(wind->text, "(*) Wind");
        EXPECT_EQ(wind->bullet, 1);
        EXPECT_EQ(blast->text, "( ) Blast");
        EXPECT_EQ(blast->bullet, -1);
        EXPECT_EQ(wind->text[static_cast<size_t>(wind->mnemonic)], 'W');
        EXPECT_EQ(stagger->text[static_cast<size_t>(stagger->mnemonic)], 'S');
        EXPECT_EQ(ok->text, "[< OK >]");
        EXPECT_TRUE(ok->isDefault);
        EXPECT_EQ(cancel->text, "[ Cancel ]");
        EXPECT_LT(ok->row, cancel->row);
        EXPECT_EQ(ok->mnemonic, -1);
    });
}

TEST_F(DialogLayoutTest, AboutBoxCentresItsLinesAndHidesItsButton) {
    RunProbe(AboutTemplate(), owner_, NothingToDo, [&](HWND dialog) {
        tui::DialogLayout layout = tui::LayoutDialog(dialog, 100, 30);
        EXPECT_EQ(layout.caption, "");
        ASSERT_EQ(layout.items.size(), 3u) << "the hidden default button is not drawn";
        for (const tui::CellItem &item : layout.items) {
            int before = item.col - layout.clientCol;
            int after = layout.clientCol + 46 - (item.col + static_cast<int>(item.text.size()));
            EXPECT_LE(std::abs(before - after), 1) << item.text;
        }
        EXPECT_LT(layout.items[0].row, layout.items[1].row);
        EXPECT_LT(layout.items[1].row, layout.items[2].row);
        // A click anywhere inside the box reaches its client area.
        user::DialogEvent click;
        ASSERT_TRUE(tui::ClickAtCell(layout, layout.clientCol, layout.clientRow, click));
        EXPECT_GE(click.at.x, 0);
        EXPECT_GE(click.at.y, 0);
        ASSERT_TRUE(tui::ClickAtCell(layout, layout.col + layout.width - 2, layout.row + layout.height - 2, click));
        EXPECT_LT(click.at.x, layout.clientWidthPx);
        EXPECT_LT(click.at.y, layout.clientHeightPx);
        EXPECT_FALSE(tui::ClickAtCell(layout, layout.col, layout.row, click)) << "the frame is not the client area";
        EXPECT_FALSE(tui::ClickAtCell(layout, 0, 0, click));
    });
}

/* Where the dialog goes: at its screen position when the frame fits there,
   else centred, never off the top or left. */
TEST_F(DialogLayoutTest, PlacementOnTerminalsOfAnySize) {
    struct Case {
        int ownerX, ownerY, columns, lines;
    } cases[] = {
        {0, 0, 100, 30}, {0, 0, 80, 30}, {0, 0, 45, 10}, {0, 0, 30, 6}, {-300, -200, 100, 30}, {500, 400, 100, 30},
    };
    for (const Case &c : cases) {
        RECT r;
        SetRect(&r, c.ownerX, c.ownerY, c.ownerX + 640, c.ownerY + 480);
        HWND owner = CreateTopLevelWindow("owner", r, 0, 16, 0, 0);
        RunProbe(ParametersTemplate(), owner, MarkFirstChoices, [&](HWND dialog) {
            tui::DialogLayout layout = tui::LayoutDialog(dialog, c.columns, c.lines);
            RECT window;
            GetWindowRect(dialog, &window);
            // The frame's left border stands one cell left of the dialog's
            // left edge, which goes to the nearest column.
            int x = window.left + 4;
            int wantedCol = (x >= 0 ? x / 8 : -((-x + 7) / 8)) - 1;
            bool fitsAcross = wantedCol >= 0 && wantedCol + layout.width <= c.columns;
            EXPECT_GE(layout.col, 0);
            EXPECT_GE(layout.row, 0);
            if (layout.width <= c.columns) {
                EXPECT_LE(layout.col + layout.width, c.columns);
            }
            if (layout.height <= c.lines) {
                EXPECT_LE(layout.row + layout.height, c.lines);
            }
            if (fitsAcross) {
                EXPECT_EQ(layout.col, wantedCol) << c.ownerX;
            } else if (layout.width <= c.columns) {
                EXPECT_LE(std::abs(layout.col - (c.columns - layout.width - layout.col)), 1) << "centred";
            } else {
                EXPECT_EQ(layout.col, 0);
            }
        });
        DestroyWindow(owner);
    }
}

/* ---- The whole input path ------------------------------------------------ */

struct Choice {
    int WindType;
    int Direction;
} gChoice;

int16_t ParametersProc(HWND dialog, uint16_t message, uint16_t wParam, int32_t) {
    if (message == WM_INITDIALOG) {
        CheckRadioButton(dialog, 100, 102, 100);
        CheckRadioButton(dialog, 201, 202, 201);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    if (wParam == IDOK) {
        gChoice.WindType = IsDlgButtonChecked(dialog, 100) ? 0 : IsDlgButtonChecked(dialog, 101) ? 1 : 2;
        gChoice.Direction = IsDlgButtonChecked(dialog, 201) ? 0 : 1;
        EndDialog(dialog, IDOK);
    } else if (wParam == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
    } else if (wParam >= 100 && wParam <= 102) {
        CheckRadioButton(dialog, 100, 102, wParam);
    } else if (wParam >= 201 && wParam <= 202) {
        CheckRadioButton(dialog, 201, 202, wParam);
    }
    return 1;
}

/* The front end, noting when its dialog is open and when it has handled
   input, so that a test types only into an open dialog and one chunk after
   the other, however slowly the dialog runs. */
class WatchedTerminal : public tui::TerminalDialogs {
public:
    using tui::TerminalDialogs::TerminalDialogs;
    void opened(HWND dialog) override {
        tui::TerminalDialogs::opened(dialog);
        note();
    }
    void changed(HWND dialog) override {
        tui::TerminalDialogs::changed(dialog);
        note();
    }
    void closed(HWND dialog) override {
        tui::TerminalDialogs::closed(dialog);
        note();
    }
    /* Waits until something happened after the `seen`-th event (at most a
       few seconds: a chunk may change nothing); the number of events. */
    int waitBeyond(int seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::chrono::seconds(5), [&] { return events_ > seen; });
        return events_;
    }

private:
    void note() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++events_;
        wake_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    int events_ = 0;
};

/* Bytes as a terminal would send them, through a pipe, with the drawing
   going to /dev/null. */
class PipedTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TERM", "screen", 1);
        sink_ = open("/dev/null", O_WRONLY);
        ASSERT_GE(sink_, 0);
    }
    void TearDown() override { close(sink_); }
    /* Types the chunks one after another into the open dialog, each as a
       read of its own once the one before was handled, then ends the
       input. */
    int16_t Run(const std::vector<std::string> &chunks) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return -2;
        gChoice = Choice{-1, -1};
        int16_t result;
        {
            WatchedTerminal terminal(pipeFds[0], sink_);
            int writer = pipeFds[1];
            std::thread typist([writer, &chunks, &terminal] {
                int seen = terminal.waitBeyond(0);
                for (const std::string &chunk : chunks) {
                    ssize_t n = write(writer, chunk.data(), chunk.size());
                    (void)n;
                    seen = terminal.waitBeyond(seen);
                }
                close(writer);
            });
            user::DialogInputSource *before = user::SetDialogInputSource(&terminal);
            const std::vector<uint8_t> &t = ParametersTemplate();
            result = DialogBoxIndirect(0, t.data(), static_cast<uint32_t>(t.size()), 0, ParametersProc);
            user::SetDialogInputSource(before);
            typist.join();
        }
        close(pipeFds[0]);
        return result;
    }
    int16_t Run(const std::string &typed) { return Run(std::vector<std::string>{typed}); }
    int sink_ = -1;
};

/* Bytes typed into the parameters dialog, what DialogBox answers and what
   the dialog procedure was left with (-1: OK was never pressed). */
TEST_F(PipedTerminal, TypedKeysEndTheDialog) {
    const struct {
        const char *name;
        const char *typed;
        int16_t result;
        int windType, direction;
    } cases[] = {
        {"Alt letters, then Enter", "\033b\033r\r", IDOK, 1, 1},
        // The focus opens on the chosen method: Down twice to Stagger, Tab
        // to the direction group, Down to Right, Tab to OK, Space presses it.
        {"Tab, arrows and Space", "\033OB\033OB\t\033OB\t ", IDOK, 2, 1},
        {"a lone Escape cancels", "\033", IDCANCEL, -1, -1},
        {"the end of input ends the dialog", "\033b", -1, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.typed), c.result) << "TerminalDialogs::next";
        EXPECT_EQ(gChoice.WindType, c.windType);
        EXPECT_EQ(gChoice.Direction, c.direction);
    }
}

TEST_F(PipedTerminal, MouseClickOnAControl) {
    // First find where Blast and OK are drawn.
    int blastCol = -1, blastRow = -1, okCol = -1, okRow = -1;
    RunProbe(ParametersTemplate(), 0, MarkFirstChoices, [&](HWND dialog) {
        setenv("TERM", "screen", 1);
        tui::DialogLayout layout = tui::LayoutDialog(dialog, 80, 24);
        const tui::CellItem *blast = FindItem(layout, "Blast");
        const tui::CellItem *ok = FindItem(layout, "OK");
        ASSERT_TRUE(blast && ok);
        blastCol = blast->col + 5;
        blastRow = blast->row;
        okCol = ok->col + 3;
        okRow = ok->row;
    });
    ASSERT_GE(blastCol, 0);
    auto press = [](int col, int row) {
        std::string s = "\033[M";
        s += static_cast<char>(32 + 0);
        s += static_cast<char>(33 + col);
        s += static_cast<char>(33 + row);
        s += "\033[M";
        s += static_cast<char>(32 + 3);
        s += static_cast<char>(33 + col);
        s += static_cast<char>(33 + row);
        return s;
    };
    // The drawing goes to /dev/null, whose size curses cannot ask: it
    // takes 80 x 24 from LINES and COLUMNS.
    setenv("COLUMNS", "80", 1);
    setenv("LINES", "24", 1);
    int16_t result = Run({press(blastCol, blastRow), press(okCol, okRow)});
    unsetenv("COLUMNS");
    unsetenv("LINES");
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(gChoice.WindType, 1);
    EXPECT_EQ(gChoice.Direction, 0);
}

}  // namespace
