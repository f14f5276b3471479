/*
 * The terminal front end in a real terminal: each test starts its own tmux
 * server (a socket of its own), runs dialog_demo in a 100 x 30 pane, types
 * into it with send-keys, reads the screen with capture-pane and checks
 * what the demo printed and how it ended.
 *
 * The demo runs its own in-memory dialogs (--template) and, when this
 * build has it, the WINDQ7 module's dialogs through its entry point.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctype.h>
#include <chrono>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

/* Runs a program with these arguments, without a shell; its stdout. */
int Run(const std::vector<std::string> &args, std::string *out = nullptr) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    /* Output is read only when asked for: a tmux server started here lives
       on and would hold the pipe open. */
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

std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

/* Single-quotes a word for the pane's shell. */
std::string Quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

enum class Mode { Template, Module };

struct Session {
    std::string socket;
    std::string dir;
    bool started = false;

    explicit Session(const std::string &name) {
        socket = "tui-" + std::to_string(getpid()) + "-" + name;
        char pattern[] = "/tmp/tui-test-XXXXXX";
        const char *made = mkdtemp(pattern);
        dir = made != nullptr ? made : "/tmp";
    }

    ~Session() {
        if (started) tmux({"kill-server"});
        for (const char *f : {"out", "err", "rc", "rc.tmp", "stty"}) unlink((dir + "/" + f).c_str());
        rmdir(dir.c_str());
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
            if (Exists(dir + "/rc")) return atoi(ReadFile(dir + "/rc").c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    std::string out() const { return ReadFile(dir + "/out"); }
    std::string err() const { return ReadFile(dir + "/err"); }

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
        std::string stty = " " + ReadFile(dir + "/stty") + " ";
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

std::string ModeName(const ::testing::TestParamInfo<Mode> &info) {
    return info.param == Mode::Template ? "Template" : "Module";
}

class TerminalDialogTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        if (!Exists(TUI_TMUX)) GTEST_SKIP() << "tmux is not installed";
        if (GetParam() == Mode::Module && (std::string(TUI_MODULE).empty() || !Exists(TUI_MODULE))) {
            GTEST_SKIP() << "this build has no WINDQ7 module";
        }
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->name());
        for (char &c : name) {
            if (!isalnum(static_cast<unsigned char>(c))) c = '-';
        }
        session_.reset(new Session(name));
        ASSERT_TRUE(session_->start()) << "tmux did not start";
    }
    bool isModule() const { return GetParam() == Mode::Module; }
    /* What the demo prints for a dialog that ended with OK, and with
       Cancel: the module reports its result code, the template dialog the
       value EndDialog got. */
    std::string okLine() const { return isModule() ? "result 0\n" : "dialog 1\n"; }
    std::string cancelLine() const { return isModule() ? "result 1\n" : "dialog 2\n"; }
    std::string aboutFirstLine() const { return isModule() ? "Wind V 2.5" : "Dialog demo"; }

    void openParameters(const std::string &extra = "") {
        session_->runDemo(GetParam(), extra);
        ASSERT_TRUE(session_->waitForText("Direction:")) << session_->screen() << session_->err();
    }
    std::unique_ptr<Session> session_;
};

TEST_P(TerminalDialogTest, ParametersDialogIsDrawnAndAltLettersChoose) {
    openParameters();
    std::string s = session_->screen();
    /* The caption sits in the frame's top border. */
    std::string top = LineWith(s, "Wind ");
    EXPECT_NE(top.find("\xE2\x94\x8C"), std::string::npos) << s;
    EXPECT_NE(top.find(" Wind "), std::string::npos) << s;
    for (const char *text : {"Method:", "Direction:", "(\xE2\x80\xA2) Wind", "( ) Blast", "( ) Stagger",
                             "(\xE2\x80\xA2) Left", "( ) Right", "[< OK >]", "[ Cancel ]"}) {
        EXPECT_NE(s.find(text), std::string::npos) << text << " missing:\n" << s;
    }
    EXPECT_EQ(s.find('&'), std::string::npos) << s;
    /* The mnemonic letters are underlined (SGR 4). */
    std::string withAttributes = session_->screen(true);
    EXPECT_NE(withAttributes.find("\033[4mB"), std::string::npos) << withAttributes;

    session_->keys({"M-b"});
    ASSERT_TRUE(session_->waitForText("(\xE2\x80\xA2) Blast")) << session_->screen();
    EXPECT_NE(session_->screen().find("( ) Wind"), std::string::npos);
    session_->keys({"M-r"});
    ASSERT_TRUE(session_->waitForText("(\xE2\x80\xA2) Right")) << session_->screen();
    session_->keys({"Enter"});
    ASSERT_EQ(session_->waitExit(), 0) << session_->err();
    EXPECT_EQ(session_->out(), okLine() + "WindType 1 Direction 1\n");
    session_->expectRestored();
}

TEST_P(TerminalDialogTest, TabArrowsAndSpaceReachStagger) {
    openParameters();
    session_->keys({"Tab"});
    /* The focused control, Wind, is drawn in reverse video (SGR 7): its
       line is the first with a marked button, and Left beside it has no
       focus. */
    EXPECT_TRUE(session_->waitFor(
        [](const std::string &s) { return LineWith(s, "(\xE2\x80\xA2) ").find("\033[7m") != std::string::npos; }, 15000,
        true))
        << session_->screen(true);
    session_->keys({"Down", "Down"});
    ASSERT_TRUE(session_->waitForText("(\xE2\x80\xA2) Stagger")) << session_->screen();
    session_->keys({"Tab", "Down"});
    ASSERT_TRUE(session_->waitForText("(\xE2\x80\xA2) Right")) << session_->screen();
    session_->keys({"Tab", "Space"});
    ASSERT_EQ(session_->waitExit(), 0) << session_->err();
    EXPECT_EQ(session_->out(), okLine() + "WindType 2 Direction 1\n");
}

TEST_P(TerminalDialogTest, EscapeCancelsAndKeepsTheRecord) {
    openParameters("--params 2,1");
    std::string s = session_->screen();
    EXPECT_NE(s.find("(\xE2\x80\xA2) Stagger"), std::string::npos) << s;
    EXPECT_NE(s.find("(\xE2\x80\xA2) Right"), std::string::npos) << s;
    session_->keys({"M-w"});
    ASSERT_TRUE(session_->waitForText("(\xE2\x80\xA2) Wind")) << session_->screen();
    session_->keys({"Escape"});
    ASSERT_EQ(session_->waitExit(), 0) << session_->err();
    EXPECT_EQ(session_->out(), cancelLine() + "WindType 2 Direction 1\n");
    session_->expectRestored();
}

TEST_P(TerminalDialogTest, MouseClicksChooseAndPressOK) {
    openParameters();
    int col = 0, row = 0;
    ASSERT_TRUE(Find(session_->screen(), "Blast", col, row));
    session_->click(col + 1, row);
    ASSERT_TRUE(session_->waitForText("(\xE2\x80\xA2) Blast")) << session_->screen();
    ASSERT_TRUE(Find(session_->screen(), "( ) Right", col, row));
    session_->click(col, row);
    ASSERT_TRUE(session_->waitForText("(\xE2\x80\xA2) Right")) << session_->screen();
    ASSERT_TRUE(Find(session_->screen(), "OK", col, row));
    session_->click(col, row);
    ASSERT_EQ(session_->waitExit(), 0) << session_->err();
    EXPECT_EQ(session_->out(), okLine() + "WindType 1 Direction 1\n");
}

TEST_P(TerminalDialogTest, AboutBoxStaysOnEscapeAndClosesOnEnter) {
    session_->runDemo(GetParam(), "--about");
    ASSERT_TRUE(session_->waitForText(aboutFirstLine())) << session_->screen() << session_->err();
    std::string s = session_->screen();
    EXPECT_EQ(s.find("[<"), std::string::npos) << "the hidden button is drawn:\n" << s;
    session_->keys({"Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Exists(session_->dir + "/rc")) << "Escape closed the About box";
    EXPECT_NE(session_->screen().find(aboutFirstLine()), std::string::npos);
    session_->keys({"Enter"});
    ASSERT_EQ(session_->waitExit(), 0) << session_->err();
    EXPECT_EQ(session_->out(), isModule() ? "result 0\n" : "dialog 0\n");
    session_->expectRestored();
}

TEST_P(TerminalDialogTest, AboutBoxClosesOnAClick) {
    session_->runDemo(GetParam(), "--about");
    ASSERT_TRUE(session_->waitForText(aboutFirstLine())) << session_->screen() << session_->err();
    int col = 0, row = 0;
    ASSERT_TRUE(Find(session_->screen(), aboutFirstLine(), col, row));
    session_->click(col + 2, row + 1);
    ASSERT_EQ(session_->waitExit(), 0) << session_->err();
    EXPECT_EQ(session_->out(), isModule() ? "result 0\n" : "dialog 0\n");
}

TEST_P(TerminalDialogTest, CtrlCRestoresTheTerminalAndExits130) {
    openParameters();
    session_->keys({"C-c"});
    ASSERT_EQ(session_->waitExit(), 130) << session_->err();
    EXPECT_EQ(session_->out(), "interrupted\n");
    session_->expectRestored();
}

/* A host whose Ctrl-C handler returns: the dialog ends as cancelled and the
   program goes on with a working terminal. */
TEST_P(TerminalDialogTest, CtrlCWithAReturningHandlerEndsTheDialog) {
    openParameters("--sigint-returns");
    session_->keys({"C-c"});
    ASSERT_EQ(session_->waitExit(), 0) << session_->err();
    std::string out = session_->out();
    EXPECT_EQ(out.find("interrupted\n"), 0u) << out;
    EXPECT_NE(out.find(isModule() ? "result 1\n" : "dialog -1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("after interrupt"), std::string::npos) << out;
    session_->expectRestored();
}

/* Two dialogs one after another in one process: the second opens with
   what the first chose. */
TEST_P(TerminalDialogTest, SecondDialogInTheSameProcess) {
    openParameters("--twice");
    session_->keys({"M-s"});
    ASSERT_TRUE(session_->waitForText("(\xE2\x80\xA2) Stagger")) << session_->screen();
    session_->keys({"Enter"});
    /* The first one's answer is printed before the second opens. */
    auto deadline = Clock::now() + std::chrono::seconds(15);
    while (session_->out().find("Direction") == std::string::npos && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(session_->waitForText("(\xE2\x80\xA2) Stagger")) << session_->screen();
    EXPECT_NE(session_->screen().find("( ) Wind"), std::string::npos);
    session_->keys({"Enter"});
    ASSERT_EQ(session_->waitExit(), 0) << session_->err();
    EXPECT_EQ(session_->out(), okLine() + "WindType 2 Direction 0\n" + okLine() + "WindType 2 Direction 0\n");
    session_->expectRestored();
}

/* A smaller terminal: the dialog is drawn again, whole, centred in it. */
TEST_P(TerminalDialogTest, RedrawsOnResize) {
    openParameters();
    session_->tmux({"resize-window", "-t", "t", "-x", "50", "-y", "14"});
    ASSERT_TRUE(session_->waitFor([](const std::string &s) {
        int col = 0, row = 0;
        return Find(s, "\xE2\x94\x8C", col, row) && col <= 3;
    })) << session_->screen();
    std::string s = session_->screen();
    int topCol = 0, topRow = 0, bottomCol = 0, bottomRow = 0;
    ASSERT_TRUE(Find(s, "\xE2\x94\x8C", topCol, topRow)) << s;
    ASSERT_TRUE(Find(s, "\xE2\x94\x94", bottomCol, bottomRow)) << s;
    EXPECT_EQ(topCol, (50 - 45) / 2) << s;
    EXPECT_EQ(bottomRow - topRow, 9) << s;
    EXPECT_NE(s.find("[ Cancel ]"), std::string::npos) << s;
    session_->keys({"Enter"});
    ASSERT_EQ(session_->waitExit(), 0) << session_->err();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TerminalDialogTest, ::testing::Values(Mode::Template, Mode::Module), ModeName);

}  // namespace
