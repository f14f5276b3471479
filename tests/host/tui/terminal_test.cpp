/*
 * The terminal front end in a real terminal, as a table of scenarios: each
 * starts its own tmux server (a socket of its own), runs dialog_demo in a
 * 100 x 30 pane, plays its steps (keys and clicks sent with send-keys, the
 * screen read with capture-pane) and checks what the demo printed, how it
 * ended and that the terminal was given back in order.
 *
 * The demo runs the test dialogs' templates with procedures of its own
 * (--template) and, when this build has it, the WINDQ7 module's dialogs
 * through its entry point.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "test_files.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

/* Runs a program with these arguments, without a shell; its stdout. */
int Run(const std::vector<std::string> &args, std::string *out = nullptr) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Output is read only when asked for: a tmux server started here lives
    // on and would hold the pipe open.
    int fds[2] = {-1, -1};
    if (out != nullptr && pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::string text;
    if (out != nullptr) {
        close(fds[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
        close(fds[0]);
    }
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out != nullptr) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using hosttest::Exists;
using hosttest::ReadText;

/* Single-quotes a word for the pane's shell. */
std::string Quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

enum class Mode { Template, Module };

/* Test names and parameters show the mode by name. */
void PrintTo(Mode mode, std::ostream *os) { *os << (mode == Mode::Template ? "Template" : "Module"); }

struct Session {
    std::string socket;
    hosttest::ScratchDir scratch;
    const std::string dir = scratch.path();
    bool started = false;

    explicit Session(const std::string &name) : socket("tui-" + std::to_string(getpid()) + "-" + name) {}

    ~Session() {
        if (started) tmux({"kill-server"});
    }

    int tmux(std::vector<std::string> args, std::string *out = nullptr) const {
        args.insert(args.begin(), {TUI_TMUX, "-L", socket, "-f", "/dev/null"});
        return Run(args, out);
    }

    bool start() {
        unsetenv("TMUX");
        started =
            tmux({"new-session", "-d", "-x", "100", "-y", "30", "-s", "t", "env LC_ALL=C.UTF-8 PS1='tui$ ' sh"}) == 0;
        return started && waitFor([](const std::string &s) { return s.find("tui$") != std::string::npos; });
    }

    std::string screen(bool attributes = false) const {
        std::string out;
        if (attributes) {
            tmux({"capture-pane", "-p", "-e", "-t", "t"}, &out);
        } else {
            tmux({"capture-pane", "-p", "-t", "t"}, &out);
        }
        return out;
    }

    bool waitFor(const std::function<bool(const std::string &)> &done, int ms = 15000, bool attributes = false) const {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            if (done(screen(attributes))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool waitForText(const std::string &text, int ms = 15000) const {
        return waitFor([&](const std::string &s) { return s.find(text) != std::string::npos; }, ms);
    }

    void keys(const std::vector<std::string> &names) const {
        std::vector<std::string> args{"send-keys", "-t", "t"};
        args.insert(args.end(), names.begin(), names.end());
        tmux(args);
    }
    void bytes(const std::string &raw) const {
        std::vector<std::string> args{"send-keys", "-t", "t", "-H"};
        char hex[4];
        for (unsigned char c : raw) {
            snprintf(hex, sizeof hex, "%02x", c);
            args.push_back(hex);
        }
        tmux(args);
    }
    /* A left click (press and release, as xterm reports them) on the cell
       at column `col`, row `row` (from 0). */
    void click(int col, int row) const {
        std::string s = "\033[M";
        s += static_cast<char>(32);
        s += static_cast<char>(33 + col);
        s += static_cast<char>(33 + row);
        s += "\033[M";
        s += static_cast<char>(35);
        s += static_cast<char>(33 + col);
        s += static_cast<char>(33 + row);
        bytes(s);
    }

    /* Starts the demo in the pane; its stdout, stderr and exit status go to
       files.  The shell around it keeps running on Ctrl-C to note the
       status (a trapped signal is back at its default in the demo). */
    void runDemo(Mode mode, const std::string &extra) const {
        std::string demo = Quote(TUI_DEMO) + (mode == Mode::Template ? " --template" : " " + Quote(TUI_MODULE));
        std::string inner = "trap : INT; " + demo + " " + extra + " >" + dir + "/out 2>" + dir + "/err; echo $? >" +
                            dir + "/rc.tmp; mv " + dir + "/rc.tmp " + dir + "/rc";
        std::string line = "sh -c " + Quote(inner);
        tmux({"send-keys", "-t", "t", "-l", line});
        tmux({"send-keys", "-t", "t", "Enter"});
    }

    /* Waits for the demo to end; its exit status, -1 on timeout. */
    int waitExit(int ms = 15000) const {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            if (Exists(dir + "/rc")) return atoi(ReadText(dir + "/rc").c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    std::string out() const { return ReadText(dir + "/out"); }
    std::string err() const { return ReadText(dir + "/err"); }

    /* The terminal is back as the shell left it: the pane shows the prompt
       again, no dialog is left on it, and the line discipline echoes and
       edits lines again. */
    void expectRestored() const {
        tmux({"send-keys", "-t", "t", "-l", "stty -a >" + dir + "/stty; clear"});
        tmux({"send-keys", "-t", "t", "Enter"});
        auto deadline = Clock::now() + std::chrono::seconds(15);
        while (!Exists(dir + "/stty") && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string stty = " " + ReadText(dir + "/stty") + " ";
        for (char &c : stty) {
            if (c == '\n') c = ' ';
        }
        for (const char *flag : {" icanon ", " echo ", " isig ", " icrnl "}) {
            EXPECT_NE(stty.find(flag), std::string::npos) << "stty lacks" << flag << ":\n" << stty;
        }
        EXPECT_TRUE(waitForText("tui$"));
        std::string s = screen();
        EXPECT_EQ(s.find("\xE2\x94\x82"), std::string::npos) << "a frame is left on the screen:\n" << s;
    }
};

/* The line of the screen that holds `text`, or "" */
std::string LineWith(const std::string &screen, const std::string &text) {
    std::istringstream in(screen);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(text) != std::string::npos) return line;
    }
    return "";
}

/* Column (in cells) and row of `text` on the screen; false when absent. */
bool Find(const std::string &screen, const std::string &text, int &col, int &row) {
    std::istringstream in(screen);
    std::string line;
    for (row = 0; std::getline(in, line); ++row) {
        size_t at = line.find(text);
        if (at == std::string::npos) continue;
        col = 0;
        for (size_t i = 0; i < at; ++i) {
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
        }
        return true;
    }
    return false;
}

/* ---- Scenarios: what the user does and what the demo must end with ------- */

/* One step of a scenario.  Texts may name the answers that differ between
   the demo's own dialogs and the module's: {ok}, {cancel} and {interrupted}
   (the Parameters call ending with OK, with Cancel, and cut short by
   Ctrl-C) and {closed} (the About box closed). */
struct Step {
    enum Kind {
        Keys, /* tmux key names, sent together */
        ClickOn, /* a click `dx`, `dy` cells from where `text` starts */
        See, /* `text` shows up on the screen */
        LineHolds, /* the first line holding `text` also holds `also` */
        LineLacks, /* `text` shows up on a line that does not hold `also` */
        Absent, /* `text` is nowhere on the screen */
        StaysOpen, /* the demo is still running after a pause */
        Printed, /* the demo has printed `text` */
        Resize, /* the terminal becomes `dx` x `dy` cells */
        FrameAt, /* the frame starts at column `dx` and is `dy` rows high */
    } kind;
    std::vector<std::string> keys;
    std::string text;
    std::string also;
    int dx = 0, dy = 0;
    bool attributes = false; /* read the screen with its SGR attributes */
};

Step MakeStep(Step::Kind kind, const std::string &text = "", const std::string &also = "", int dx = 0, int dy = 0,
              bool attributes = false) {
    Step step{kind, {}, text, also, dx, dy, attributes};
    return step;
}
Step Keys(std::vector<std::string> names) {
    Step step = MakeStep(Step::Keys);
    step.keys = std::move(names);
    return step;
}
Step ClickOn(const std::string &text, int dx = 0, int dy = 0) { return MakeStep(Step::ClickOn, text, "", dx, dy); }
Step See(const std::string &text, bool attributes = false) { return MakeStep(Step::See, text, "", 0, 0, attributes); }
Step LineHolds(const std::string &text, const std::string &also, bool attributes = false) {
    return MakeStep(Step::LineHolds, text, also, 0, 0, attributes);
}
Step LineLacks(const std::string &text, const std::string &also, bool attributes = false) {
    return MakeStep(Step::LineLacks, text, also, 0, 0, attributes);
}
Step Absent(const std::string &text) { return MakeStep(Step::Absent, text); }
Step StaysOpen() { return MakeStep(Step::StaysOpen); }
Step Printed(const std::string &text) { return MakeStep(Step::Printed, text); }
Step Resize(int columns, int lines) { return MakeStep(Step::Resize, "", "", columns, lines); }
Step FrameAt(int col, int height) { return MakeStep(Step::FrameAt, "", "", col, height); }

const std::string kOn = "(\xE2\x80\xA2) ";  // a chosen radio button: "(•) "
const std::string kTopLeft = "\xE2\x94\x8C"; /* the frame's top-left corner */

struct Scenario {
    const char *name;
    const char *args; /* the demo's options besides the dialog's source */
    std::string opensWith; /* a text that shows the dialog is up */
    std::vector<Step> steps;
    int exitCode;
    std::string output; /* all the demo printed */
    bool restored; /* check the terminal is given back in order */
};

const Scenario kScenarios[] = {
    {"ParametersDrawnAndAltLettersChoose",
     "",
     "Direction:",
     {/* The caption sits in the frame's top border; the labels show without
         their '&' marks, the mnemonic letters underlined (SGR 4). */
      LineHolds("Wind ", kTopLeft), LineHolds("Wind ", " Wind "), See("Method:"), See(kOn + "Wind"), See("( ) Blast"),
      See("( ) Stagger"), See(kOn + "Left"), See("( ) Right"), See("[< OK >]"), See("[ Cancel ]"), Absent("&"),
      See("\033[4mB", true), Keys({"M-b"}), See(kOn + "Blast"), See("( ) Wind"), Keys({"M-r"}), See(kOn + "Right"),
      Keys({"Enter"})},
     0,
     "{ok}WindType 1 Direction 1\n",
     true},
    {"TabArrowsAndSpaceReachStagger",
     "",
     "Direction:",
     {// The dialog opens with the focus on the chosen method, Wind, drawn in
      // reverse video (SGR 7); no hint on how to close it, it has buttons.
      LineHolds(kOn, "\033[7m", true), Absent("closes this box"), Keys({"Down", "Down"}), See(kOn + "Stagger"),
      Keys({"Tab", "Down"}), See(kOn + "Right"), Keys({"Tab", "Space"})},
     0,
     "{ok}WindType 2 Direction 1\n",
     false},
    /* The focus opens on the checked button of the first group, not on the
       group's tab stop: Down goes on from Stagger to Wind. */
    {"OpensWithTheFocusOnTheCheckedButton",
     "--params 2,1",
     "Direction:",
     {See(kOn + "Stagger"), LineHolds("tagger", "\033[7m", true), LineLacks("Wind", "\033[7m", true), Keys({"Down"}),
      See(kOn + "Wind"), Keys({"Enter"})},
     0,
     "{ok}WindType 0 Direction 1\n",
     false},
    /* Tab into a group lands on its checked button (Up from Right chooses
       Left), and Shift+Tab leaves a group for the one before it, landing on
       its checked button too (Down from Stagger chooses Wind). */
    {"TabAndShiftTabLandOnTheCheckedButtons",
     "--params 2,1",
     "Direction:",
     {See(kOn + "Right"), Keys({"Tab"}), LineHolds("ight", "\033[7m", true), Keys({"BTab"}),
      LineHolds("tagger", "\033[7m", true), Keys({"Down"}), See(kOn + "Wind"), Keys({"Tab", "Up"}), See(kOn + "Left"),
      Keys({"Enter"})},
     0,
     "{ok}WindType 0 Direction 0\n",
     false},
    {"EscapeCancelsAndKeepsTheRecord",
     "--params 2,1",
     "Direction:",
     {See(kOn + "Stagger"), See(kOn + "Right"), Keys({"M-w"}), See(kOn + "Wind"), Keys({"Escape"})},
     0,
     "{cancel}WindType 2 Direction 1\n",
     true},
    {"MouseClicksChooseAndPressOK",
     "",
     "Direction:",
     {ClickOn("Blast", 1), See(kOn + "Blast"), ClickOn("( ) Right"), See(kOn + "Right"), ClickOn("OK")},
     0,
     "{ok}WindType 1 Direction 1\n",
     false},
    {"AboutBoxStaysOnEscapeAndClosesOnEnter",
     "--about",
     "Wind V 2.5",
     {// Its default button is hidden; a line outside the frame says how
      // the box closes.
      Absent("[<"), LineLacks("Enter or a click closes this box", "\xE2\x94\x82"), Keys({"Escape"}), StaysOpen(),
      See("Wind V 2.5"), See("Enter or a click closes this box"), Keys({"Enter"})},
     0,
     "{closed}",
     true},
    {"AboutBoxClosesOnAClick", "--about", "Wind V 2.5", {ClickOn("Wind V 2.5", 2, 1)}, 0, "{closed}", false},
    {"CtrlCRestoresTheTerminalAndExits130", "", "Direction:", {Keys({"C-c"})}, 130, "interrupted\n", true},
    /* A host whose Ctrl-C handler returns: the dialog ends as cancelled and
       the program goes on with a working terminal. */
    {"CtrlCWithAReturningHandlerEndsTheDialog",
     "--sigint-returns",
     "Direction:",
     {Keys({"C-c"})},
     0,
     "interrupted\n{interrupted}WindType 0 Direction 0\nafter interrupt\n",
     true},
    /* Two dialogs one after another in one process: the second opens with
       what the first chose, after the first one's answer is printed. */
    {"SecondDialogInTheSameProcess",
     "--twice",
     "Direction:",
     {Keys({"M-s"}), See(kOn + "Stagger"), Keys({"Enter"}), Printed("Direction"), See(kOn + "Stagger"), See("( ) Wind"),
      Keys({"Enter"})},
     0,
     "{ok}WindType 2 Direction 0\n{ok}WindType 2 Direction 0\n",
     true},
    /* A smaller terminal: the dialog is drawn again, whole, centred in it
       (its frame is 45 cells wide). */
    {"RedrawsCentredOnResize",
     "",
     "Direction:",
     {Resize(50, 14), FrameAt((50 - 45) / 2, 10), See("[ Cancel ]"), Keys({"Enter"})},
     0,
     "{ok}WindType 0 Direction 0\n",
     false},
};

/* The scenario's text with the answers of this mode put in. */
std::string ForMode(std::string text, Mode mode) {
    const bool module = mode == Mode::Module;
    const std::pair<const char *, const char *> answers[] = {
        {"{ok}", module ? "result 0\n" : "dialog 1\n"},
        {"{cancel}", module ? "result 1\n" : "dialog 2\n"},
        {"{interrupted}", module ? "result 1\n" : "dialog -1\n"},
        {"{closed}", module ? "result 0\n" : "dialog 0\n"},
    };
    for (const auto &a : answers) {
        for (size_t at; (at = text.find(a.first)) != std::string::npos;) text.replace(at, strlen(a.first), a.second);
    }
    return text;
}

/* Plays one step; false (with a failure naming the step) when it did not
   come true. */
bool PlayStep(const Session &session, const Step &step, Mode mode) {
    const std::string text = ForMode(step.text, mode);
    switch (step.kind) {
    case Step::Keys: session.keys(step.keys); return true;
    case Step::ClickOn: {
        int col = 0, row = 0;
        if (!Find(session.screen(), text, col, row)) {
            ADD_FAILURE() << "nothing to click: no \"" << text << "\" on the screen:\n" << session.screen();
            return false;
        }
        session.click(col + step.dx, row + step.dy);
        return true;
    }
    case Step::See:
        if (session.waitFor([&](const std::string &s) { return s.find(text) != std::string::npos; }, 15000,
                            step.attributes))
            return true;
        ADD_FAILURE() << "\"" << text << "\" never showed:\n" << session.screen(step.attributes);
        return false;
    case Step::LineHolds:
        if (session.waitFor(
                [&](const std::string &s) { return LineWith(s, text).find(step.also) != std::string::npos; }, 15000,
                step.attributes))
            return true;
        ADD_FAILURE() << "the line with \"" << text << "\" lacks \"" << step.also << "\":\n"
                      << session.screen(step.attributes);
        return false;
    case Step::LineLacks:
        if (session.waitFor(
                [&](const std::string &s) {
                    const std::string line = LineWith(s, text);
                    return !line.empty() && line.find(step.also) == std::string::npos;
                },
                15000, step.attributes))
            return true;
        ADD_FAILURE() << "the line with \"" << text << "\" holds \"" << step.also << "\" or is missing:\n"
                      << session.screen(step.attributes);
        return false;
    case Step::Absent:
        if (session.screen().find(text) == std::string::npos) return true;
        ADD_FAILURE() << "\"" << text << "\" is on the screen:\n" << session.screen();
        return false;
    case Step::StaysOpen:
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!Exists(session.dir + "/rc")) return true;
        ADD_FAILURE() << "the dialog closed";
        return false;
    case Step::Printed: {
        auto deadline = Clock::now() + std::chrono::seconds(15);
        while (session.out().find(text) == std::string::npos) {
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the demo never printed \"" << text << "\": " << session.out();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    case Step::Resize:
        session.tmux({"resize-window", "-t", "t", "-x", std::to_string(step.dx), "-y", std::to_string(step.dy)});
        return true;
    case Step::FrameAt: {
        const std::string bottomLeft = "\xE2\x94\x94";
        auto placed = [&](const std::string &s) {
            int col = 0, row = 0, bottomCol = 0, bottomRow = 0;
            return Find(s, kTopLeft, col, row) && Find(s, bottomLeft, bottomCol, bottomRow) && col == step.dx &&
                   bottomRow - row + 1 == step.dy;
        };
        if (session.waitFor(placed)) return true;
        ADD_FAILURE() << "the frame is not at column " << step.dx << ", " << step.dy << " rows high:\n"
                      << session.screen();
        return false;
    }
    }
    return false;
}

class TerminalScenarioTest : public ::testing::TestWithParam<std::tuple<Mode, size_t>> {};

TEST_P(TerminalScenarioTest, EndsAsTheUserChose) {
    const Mode mode = std::get<0>(GetParam());
    const Scenario &scenario = kScenarios[std::get<1>(GetParam())];
    if (!Exists(TUI_TMUX)) GTEST_SKIP() << "tmux is not installed";
    if (mode == Mode::Module && !Exists(TUI_MODULE)) GTEST_SKIP() << "this build has no WINDQ7 module";
    Session session(std::string(mode == Mode::Module ? "module-" : "template-") + scenario.name);
    ASSERT_TRUE(session.start()) << "tmux did not start";

    session.runDemo(mode, scenario.args);
    ASSERT_TRUE(session.waitForText(ForMode(scenario.opensWith, mode))) << session.screen() << session.err();
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        if (!PlayStep(session, scenario.steps[i], mode)) return;
    }
    EXPECT_EQ(session.waitExit(), scenario.exitCode) << session.err();
    EXPECT_EQ(session.out(), ForMode(scenario.output, mode));
    if (scenario.restored) session.expectRestored();
}

std::string ScenarioName(const ::testing::TestParamInfo<std::tuple<Mode, size_t>> &info) {
    return std::string(std::get<0>(info.param) == Mode::Template ? "Template_" : "Module_") +
           kScenarios[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TerminalScenarioTest,
                         ::testing::Combine(::testing::Values(Mode::Template, Mode::Module),
                                            ::testing::Range<size_t>(0, std::size(kScenarios))),
                         ScenarioName);

}  // namespace
