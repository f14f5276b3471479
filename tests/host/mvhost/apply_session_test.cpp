/*
 * mvhost as a person or a script uses it: Ctrl-C inside a plug-in's
 * Continue, remembered settings, standard input and output, several images
 * in one process, --no-clobber, 16-bit input and alpha into JPEG.  The built
 * mvhost runs as a child process; its images are compared with the plain
 * kernels' reference run.  What mvhost apply shares with windfx is tested
 * over both programs in tests/cmdline.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <csignal>
#include <ctime>

#include <algorithm>
#include <cstring>
#include <set>

#include "mvhost_run.h"
#include "output_in_progress.h"
#include "settings.h"

using namespace mvhosttest;

namespace {

const int kWholeOf40x30[4] = {0, 0, 30, 40};

Image ReadBack(const std::string &path) {
    Image image;
    std::string error;
    EXPECT_TRUE(ReadImage(path, image, error)) << error;
    return image;
}

/* The settings file a run with `config` as XDG_CONFIG_HOME leaves. */
std::string ParamsFile(const ScratchDir &config) { return config.file("mvhost/WINDQ7.params"); }

/* TParameters as the plug-in keeps it: WindType, the four channel flags
   (always 1) and Direction, little-endian shorts. */
std::vector<uint8_t> ParameterBytes(int windType, int direction) {
    return {uint8_t(windType), 0, 1, 0, 1, 0, 1, 0, 1, 0, uint8_t(direction), 0};
}

void Sleep(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

/* ---- Ctrl-C ------------------------------------------------------------- */

/* mvhost runs the pausing test plug-in, which stops inside its Continue
   before row 3 and announces it with a file in its own folder. */
class Cancel : public ::testing::Test {
protected:
    void SetUp() override {
        input_ = MakeImage(40, 30, 3, 11);
        ASSERT_TRUE(WriteImage(dir_.file("in.ppm"), input_));
        // An OUT from before must survive a cancelled run untouched.
        hosttest::WriteText(dir_.file("out.ppm"), "old\n");
        before_ = dir_.names();
    }

    Child Start(const std::string &until) {
        unlink(pause_.file("paused").c_str());
        return StartMvhost({"apply", dir_.file("in.ppm"), dir_.file("out.ppm"), "--plugin", PAUSE_PLUGIN},
                           {"PAUSE_DIR=" + pause_.path(), "PAUSE_UNTIL=" + until});
    }

    /* Waits until the plug-in has paused; false after 20 s. */
    bool WaitForPause() {
        for (int i = 0; i < 4000; ++i) {
            if (hosttest::Exists(pause_.file("paused"))) return true;
            Sleep(5);
        }
        return false;
    }

    void ExpectNothingLeft() {
        EXPECT_EQ(dir_.names(), before_);
        std::vector<uint8_t> old = hosttest::ReadBytes(dir_.file("out.ppm"));
        EXPECT_EQ(std::string(old.begin(), old.end()), "old\n");
    }

    ScratchDir dir_, pause_;
    Image input_;
    std::set<std::string> before_;
};

TEST_F(Cancel, OneSignalStopsTheRunAndExits130) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        Child child = Start("cancel");
        ASSERT_TRUE(WaitForPause()) << child.errSoFar();
        // While paused the temporary file is being written beside OUT.
        EXPECT_TRUE(hosttest::WritesInto(child.pid, dir_.path()));
        kill(child.pid, sig);
        int signalled = -1;
        Outcome r = WaitMvhost(child, &signalled);
        EXPECT_EQ(signalled, 0) << "signal " << sig;
        EXPECT_EQ(r.exitCode, 130) << r.err;
        EXPECT_EQ(r.err, "mvhost: cancelled\n") << "signal " << sig;
        ExpectNothingLeft();
    }
}

TEST_F(Cancel, SecondSignalEndsAtOnceAndRemovesTheTemporaryFile) {
    // The plug-in does not look at the cancel test while it waits, as a
    // run would that is busy when the user presses Ctrl-C again.
    Child child = Start("release");
    ASSERT_TRUE(WaitForPause()) << child.errSoFar();
    int status = 0;
    // Signals do not queue: send until the second one has been taken.
    for (int i = 0; i < 400 && waitpid(child.pid, &status, WNOHANG) == 0; ++i) {
        kill(child.pid, SIGINT);
        Sleep(25);
    }
    if (waitpid(child.pid, &status, WNOHANG) == 0) {
        hosttest::WriteText(pause_.file("release"), "");
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
        FAIL() << "mvhost did not end on the second Ctrl-C";
    }
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    ExpectNothingLeft();
}

TEST_F(Cancel, SignalBeforeABlockingReadStillEndsTheRun) {
    // IN is a FIFO holding the header and four rows: the plug-in pauses on
    // row 3, deaf to the cancel test, and the signal comes then.  Once it
    // goes on, the host's read of row 4 waits for bytes that never come,
    // having started after the signal; the wake timer still ends it.
    const std::string fifo = pause_.file("in.ppm");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string header = "P6\n40 30\n255\n";
    std::vector<uint8_t> start(header.begin(), header.end());
    start.insert(start.end(), input_.pixels.begin(), input_.pixels.begin() + 4 * 40 * 3);
    ASSERT_EQ(write(fd, start.data(), start.size()), ssize_t(start.size()));
    Child child = StartMvhost({"apply", fifo, dir_.file("out.ppm"), "--plugin", PAUSE_PLUGIN},
                              {"PAUSE_DIR=" + pause_.path(), "PAUSE_UNTIL=release"});
    ASSERT_TRUE(WaitForPause()) << child.errSoFar();
    kill(child.pid, SIGINT);
    Sleep(100);
    hosttest::WriteText(pause_.file("release"), "");
    int signalled = -1;
    Outcome r;
    // Closing the FIFO would end the read too; it must end before that.
    const bool ended = hosttest::WaitProgramFor(child, 10000, r, &signalled);
    close(fd);
    if (!ended) r = WaitMvhost(child, &signalled);
    EXPECT_TRUE(ended) << "the read that began after the signal went on waiting";
    EXPECT_EQ(signalled, 0);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(r.err, "mvhost: cancelled\n");
    ExpectNothingLeft();
}

/* ---- Remembered settings ------------------------------------------------ */

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        input_ = MakeImage(40, 30, 3, 21);
        ASSERT_TRUE(WriteImage(dir_.file("in.ppm"), input_));
    }

    Outcome Apply(const std::string &out, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"apply", dir_.file("in.ppm"), dir_.file(out)};
        args.insert(args.end(), more.begin(), more.end());
        return RunMvhost(args, {"XDG_CONFIG_HOME=" + config_.path()});
    }

    Image Expected(int16_t method, int16_t direction) {
        return ReferenceRun(input_, method, direction, 1, kWholeOf40x30);
    }

    ScratchDir dir_, config_;
    Image input_;
};

TEST_F(Settings, ChoiceIsSavedAndReusedByLastAndByTheDialog) {
    Outcome first = Apply("explicit.ppm", {"--method", "stagger", "--direction", "right"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::vector<uint8_t> file = hosttest::ReadBytes(ParamsFile(config_));
    std::vector<uint8_t> data;
    std::string why;
    ASSERT_TRUE(mvhost::DecodeSettings(file, "WINDQ7", data, why)) << why;
    EXPECT_EQ(data, ParameterBytes(2, 1));
    // Nothing else in the folder: the temporary file was renamed.
    EXPECT_EQ(ScratchDir::ListNames(config_.file("mvhost")), (std::set<std::string>{"WINDQ7.params"}));

    Image want = Expected(kernels::kStagger, kernels::kRight);
    EXPECT_EQ(ReadBack(dir_.file("explicit.ppm")).pixels, want.pixels);
}

TEST_F(Settings, RememberedChoiceIsSaidAndFlagsOverrideOnlyWhatTheyName) {
    const std::vector<uint8_t> remembered = mvhost::EncodeSettings("WINDQ7", ParameterBytes(2, 1));
    mkdir(config_.file("mvhost").c_str(), 0700);
    struct Case {
        std::vector<std::string> args;
        int16_t method, direction;
        std::string note; /* empty: nothing said */
    } cases[] = {
        // --last skips the dialog; a script without choices presses OK on
        // the dialog, which opens with the remembered choice.
        {{"--last"},
         kernels::kStagger,
         kernels::kRight,
         "using the remembered settings: method stagger, direction right"},
        {{},
         kernels::kStagger,
         kernels::kRight,
         "using the remembered settings: method stagger, direction right"},
        {{"--last", "--direction", "left"},
         kernels::kStagger,
         kernels::kLeft,
         "using the remembered method stagger, with direction left as given"},
        {{"--method", "Blast"},
         kernels::kBlast,
         kernels::kRight,
         "using the remembered direction right, with method blast as given"},
        {{"--last", "--method", "wind", "--direction", "LEFT"}, kernels::kWind, kernels::kLeft, ""},
    };
    for (const Case &c : cases) {
        hosttest::WriteBytes(ParamsFile(config_), remembered);
        Outcome r = Apply("out.ppm", c.args);
        ASSERT_EQ(r.exitCode, 0) << c.note << ": " << r.err;
        EXPECT_EQ(r.err, c.note.empty() ? "" : "mvhost: " + c.note + "\n");
        EXPECT_EQ(ReadBack(dir_.file("out.ppm")).pixels, Expected(c.method, c.direction).pixels) << c.note;
        // What ran is what is remembered next.
        std::vector<uint8_t> data;
        std::string why;
        ASSERT_TRUE(mvhost::DecodeSettings(hosttest::ReadBytes(ParamsFile(config_)), "WINDQ7", data, why)) << why;
        EXPECT_EQ(data, ParameterBytes(c.method, c.direction)) << c.note;
    }
    // Both named, --last needs nothing remembered.
    unlink(ParamsFile(config_).c_str());
    Outcome r = Apply("out.ppm", {"--last", "--method", "blast", "--direction", "left"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(Settings, LastWithoutSettingsIsAnError) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--last"}, {"--last", "--method", "blast"}}) {
        Outcome r = Apply("out.ppm", args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "mvhost: no remembered settings for WINDQ7; run once without --last\n");
        EXPECT_FALSE(hosttest::Exists(dir_.file("out.ppm")));
    }
}

TEST_F(Settings, ResetForgetsTheChoice) {
    ASSERT_EQ(Apply("first.ppm", {"--method", "blast", "--direction", "right"}).exitCode, 0);
    Outcome r = Apply("reset.ppm", {"--reset"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A fresh block holds Wind and Left, and that is what is remembered now.
    EXPECT_EQ(ReadBack(dir_.file("reset.ppm")).pixels, Expected(kernels::kWind, kernels::kLeft).pixels);
    std::vector<uint8_t> data;
    std::string why;
    ASSERT_TRUE(mvhost::DecodeSettings(hosttest::ReadBytes(ParamsFile(config_)), "WINDQ7", data, why)) << why;
    EXPECT_EQ(data, ParameterBytes(0, 0));
}

struct DamageCase {
    const char *name;
    std::vector<uint8_t> (*make)(const std::vector<uint8_t> &good);
};

const DamageCase kDamage[] = {
    {"empty", [](const std::vector<uint8_t> &) { return std::vector<uint8_t>(); }},
    {"truncated_header", [](const std::vector<uint8_t> &g) { return std::vector<uint8_t>(g.begin(), g.begin() + 10); }},
    {"wrong_magic",
     [](const std::vector<uint8_t> &g) {
         std::vector<uint8_t> b = g;
         b[0] = 'X';
         return b;
     }},
    {"wrong_module",
     [](const std::vector<uint8_t> &) { return mvhost::EncodeSettings("WINDQ8", ParameterBytes(2, 1)); }},
    {"size_too_large",
     [](const std::vector<uint8_t> &g) {
         std::vector<uint8_t> b = g;
         b[8 + 6] = 13;  // the block size says 13, 12 bytes follow
         return b;
     }},
    {"data_cut_short", [](const std::vector<uint8_t> &g) { return std::vector<uint8_t>(g.begin(), g.end() - 1); }},
    {"block_too_small",
     [](const std::vector<uint8_t> &) {
         return mvhost::EncodeSettings("WINDQ7", {2, 0, 1, 0});
     }},
    {"block_too_large",
     [](const std::vector<uint8_t> &) {
         std::vector<uint8_t> data = ParameterBytes(2, 1);
         data.resize(16);
         return mvhost::EncodeSettings("WINDQ7", data);
     }},
    {"huge_size",
     [](const std::vector<uint8_t> &g) {
         std::vector<uint8_t> b = g;
         b[8 + 6 + 3] = 0xFF;
         return b;
     }},
    // The right size, but values the plug-in's dialog never writes.
    {"method_out_of_range",
     [](const std::vector<uint8_t> &) { return mvhost::EncodeSettings("WINDQ7", ParameterBytes(7, 1)); }},
    {"direction_out_of_range",
     [](const std::vector<uint8_t> &) { return mvhost::EncodeSettings("WINDQ7", ParameterBytes(1, 2)); }},
    {"negative_method",
     [](const std::vector<uint8_t> &) {
         std::vector<uint8_t> data = ParameterBytes(0, 0);
         data[1] = 0xFF;  // -256
         return mvhost::EncodeSettings("WINDQ7", data);
     }},
    {"plane_switch_out_of_range",
     [](const std::vector<uint8_t> &) {
         std::vector<uint8_t> data = ParameterBytes(2, 0);
         data[4] = 9;
         return mvhost::EncodeSettings("WINDQ7", data);
     }},
};

TEST_F(Settings, DamagedFileIsIgnoredWithAWarning) {
    std::vector<uint8_t> good = mvhost::EncodeSettings("WINDQ7", ParameterBytes(2, 1));
    mkdir(config_.file("mvhost").c_str(), 0700);
    Image fresh = Expected(kernels::kWind, kernels::kLeft);
    for (const DamageCase &c : kDamage) {
        hosttest::WriteBytes(ParamsFile(config_), c.make(good));
        Outcome r = Apply("out.ppm");
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.rfind("mvhost: ignoring damaged settings file '" + ParamsFile(config_) + "'", 0), 0u)
            << c.name << ": " << r.err;
        // The run goes on as without settings, saying so, and its choice
        // replaces the file.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_NE(r.err.find("\nmvhost: no terminal for the dialog: using its defaults, method wind, direction left"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(ReadBack(dir_.file("out.ppm")).pixels, fresh.pixels) << c.name;
        std::vector<uint8_t> data;
        std::string why;
        EXPECT_TRUE(mvhost::DecodeSettings(hosttest::ReadBytes(ParamsFile(config_)), "WINDQ7", data, why)) << c.name;
    }
    // A folder where the file should be cannot be read as one, and is left.
    unlink(ParamsFile(config_).c_str());
    mkdir(ParamsFile(config_).c_str(), 0700);
    Outcome r = Apply("out.ppm", {"--method", "blast", "--direction", "left"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("ignoring settings file '" + ParamsFile(config_) + "': cannot read it (not a regular file)"),
              std::string::npos)
        << r.err;
    struct stat st;
    EXPECT_TRUE(stat(ParamsFile(config_).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

/* With --last a damaged block is an error that names the file and --reset,
   never the plug-in's own refusal of the values. */
TEST_F(Settings, LastWithADamagedBlockSaysSoAndWritesNothing) {
    mkdir(config_.file("mvhost").c_str(), 0700);
    const std::vector<uint8_t> damaged = mvhost::EncodeSettings("WINDQ7", ParameterBytes(5, 1));
    hosttest::WriteBytes(ParamsFile(config_), damaged);
    Outcome r = Apply("out.ppm", {"--last"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "mvhost: ignoring damaged settings file '" + ParamsFile(config_) +
                         "' (method 5 is none of 0 to 2); --reset forgets it\n"
                         "mvhost: no remembered settings for WINDQ7; run once without --last\n");
    EXPECT_FALSE(hosttest::Exists(dir_.file("out.ppm")));
    // Left as it was: the run chose nothing to put in its place.
    EXPECT_EQ(hosttest::ReadBytes(ParamsFile(config_)), damaged);
}

/* Anything but a regular file in the settings file's place is opened
   without waiting and left alone: a FIFO with no writer never hangs a run. */
TEST_F(Settings, AFifoInPlaceOfTheFileNeitherBlocksNorIsReplaced) {
    mkdir(config_.file("mvhost").c_str(), 0700);
    ASSERT_EQ(mkfifo(ParamsFile(config_).c_str(), 0600), 0);
    Outcome r = Apply("out.ppm", {"--method", "blast", "--direction", "right"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        r.err.find("mvhost: ignoring settings file '" + ParamsFile(config_) + "': cannot read it (not a regular file)"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(ReadBack(dir_.file("out.ppm")).pixels, Expected(kernels::kBlast, kernels::kRight).pixels);
    struct stat st;
    ASSERT_EQ(lstat(ParamsFile(config_).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // --last cannot use it either, and says why.
    Outcome last = Apply("last.ppm", {"--last"});
    EXPECT_EQ(last.exitCode, 1);
    EXPECT_FALSE(hosttest::Exists(dir_.file("last.ppm")));
}

/* A settings file that is a link (kept with the user's other files) is
   written through: the link stays and the file it names holds the choice,
   whether it existed or not. */
TEST_F(Settings, ALinkInPlaceOfTheFileIsWrittenThrough) {
    for (bool existing : {true, false}) {
        ScratchDir config, kept;
        mkdir(config.file("mvhost").c_str(), 0700);
        const std::string named = kept.file("WINDQ7.params");
        if (existing) hosttest::WriteBytes(named, mvhost::EncodeSettings("WINDQ7", ParameterBytes(0, 0)));
        ASSERT_EQ(symlink(named.c_str(), ParamsFile(config).c_str()), 0);
        std::vector<std::string> args = {"apply", dir_.file("in.ppm"), dir_.file("out.ppm"), "--method", "stagger",
                                         "--direction", "right"};
        Outcome r = RunMvhost(args, {"XDG_CONFIG_HOME=" + config.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        struct stat st;
        ASSERT_EQ(lstat(ParamsFile(config).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << (existing ? "existing" : "new");
        std::vector<uint8_t> data;
        std::string why;
        ASSERT_TRUE(mvhost::DecodeSettings(hosttest::ReadBytes(named), "WINDQ7", data, why)) << why;
        EXPECT_EQ(data, ParameterBytes(2, 1));
        EXPECT_EQ(kept.names(), (std::set<std::string>{"WINDQ7.params"}));
        EXPECT_EQ(ScratchDir::ListNames(config.file("mvhost")), (std::set<std::string>{"WINDQ7.params"}));
    }
}

/* A file the user may not read is not called damaged, and is kept. */
TEST_F(Settings, AnUnreadableFileIsToldApartFromADamagedOneAndKept) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    mkdir(config_.file("mvhost").c_str(), 0700);
    const std::vector<uint8_t> good = mvhost::EncodeSettings("WINDQ7", ParameterBytes(2, 1));
    hosttest::WriteBytes(ParamsFile(config_), good);
    ASSERT_EQ(chmod(ParamsFile(config_).c_str(), 0200), 0);
    Outcome r = Apply("out.ppm", {"--method", "wind", "--direction", "left"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("cannot read it (Permission denied)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
    chmod(ParamsFile(config_).c_str(), 0600);
    EXPECT_EQ(hosttest::ReadBytes(ParamsFile(config_)), good);
}

TEST(SettingsFile, EncodesItsHeaderAndRefusesOthers) {
    std::vector<uint8_t> file = mvhost::EncodeSettings("WINDQ7", {1, 2, 3});
    const std::vector<uint8_t> want = {'M', 'V', 'P', 'B', 1, 0, 6, 0, 'W', 'I', 'N',
                                       'D', 'Q', '7', 3,   0, 0, 0, 1, 2,   3};
    EXPECT_EQ(file, want);
    std::vector<uint8_t> data;
    std::string why;
    ASSERT_TRUE(mvhost::DecodeSettings(file, "WINDQ7", data, why));
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(mvhost::DecodeSettings(file, "WINDQ", data, why));
    file.push_back(0);  // a byte after the block
    EXPECT_FALSE(mvhost::DecodeSettings(file, "WINDQ7", data, why));
}

/* ---- The dialog without a terminal -------------------------------------- */

TEST(Dialog, WithoutATerminalTheScriptAnswers) {
    // No controlling terminal (the child runs in its own session), even
    // though TERM names a terminal type: the script presses OK, so a fresh
    // block's Wind and Left are used, said in one line, and nothing is drawn.
    ScratchDir dir;
    Image input = MakeImage(40, 30, 3, 81);
    ASSERT_TRUE(WriteImage(dir.file("in.ppm"), input));
    Outcome r = RunMvhost({"apply", dir.file("in.ppm"), dir.file("out.ppm")}, {"TERM=xterm"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "mvhost: no terminal for the dialog: using its defaults, method wind, direction left "
                     "(--method and --direction choose)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadBack(dir.file("out.ppm")).pixels,
              ReferenceRun(input, kernels::kWind, kernels::kLeft, 1, kWholeOf40x30).pixels);
}

/* A module whose parameters dialog cannot be built (its template is one
   the dialog manager refuses) is an error that names the module, not a
   dialog someone cancelled; nothing is written. */
TEST(Dialog, AModuleWhoseDialogCannotBeBuiltIsAnErrorNamingIt) {
    ScratchDir dir;
    ASSERT_TRUE(WriteImage(dir.file("in.ppm"), MakeImage(40, 30, 3, 82)));
    for (const std::vector<std::string> &choice :
         {std::vector<std::string>{}, std::vector<std::string>{"--method", "blast", "--direction", "right"}}) {
        std::vector<std::string> args = {"apply", dir.file("in.ppm"), dir.file("out.ppm"), "--plugin", BADDLG_PLUGIN};
        args.insert(args.end(), choice.begin(), choice.end());
        Outcome r = RunMvhost(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, std::string("mvhost: the plug-in's dialog cannot be built from its module '") + BADDLG_PLUGIN +
                             "' (its dialog resource is missing or damaged)\n");
        EXPECT_FALSE(hosttest::Exists(dir.file("out.ppm")));
    }
}

/* ---- Standard input and output ---------------------------------------- */

TEST(StandardStreams, PipeInAndOut) {
    ScratchDir dir;
    Image input = MakeImage(40, 30, 4, 31);
    ASSERT_TRUE(WriteImage(dir.file("in.png"), input));
    Outcome r = RunMvhost({"apply", "-", "-", "--format", "png", "--method", "blast", "--direction", "left"}, {},
                          dir.file("in.png"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    hosttest::WriteBytes(dir.file("got.png"), std::vector<uint8_t>(r.out.begin(), r.out.end()));
    EXPECT_EQ(ReadBack(dir.file("got.png")).pixels,
              ReferenceRun(input, kernels::kBlast, kernels::kLeft, 1, kWholeOf40x30).pixels);
    // The input's format comes from its bytes; OUT's from its extension.
    Outcome toFile =
        RunMvhost({"apply", "-", dir.file("out.ppm"), "--method", "blast", "--direction", "left", "--flatten"}, {},
                  dir.file("in.png"));
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;

    Outcome noFormat = RunMvhost({"apply", dir.file("in.png"), "-", "--method", "wind"});
    EXPECT_EQ(noFormat.exitCode, 2);
    EXPECT_NE(noFormat.err.find("--format"), std::string::npos) << noFormat.err;
    EXPECT_EQ(noFormat.out, "");
}

/* ---- Several images ------------------------------------------------------ */

TEST(Batch, BadImageInTheMiddleSpoilsNothingElse) {
    ScratchDir dir;
    mkdir(dir.file("out").c_str(), 0755);
    Image a = MakeImage(40, 30, 3, 41), c = MakeImage(23, 17, 1, 43);
    ASSERT_TRUE(WriteImage(dir.file("A.png"), a));
    hosttest::WriteText(dir.file("B.png"), "no image here\n");
    ASSERT_TRUE(WriteImage(dir.file("C.pgm"), c));
    Outcome r = RunMvhost({"apply", dir.file("A.png"), dir.file("B.png"), dir.file("C.pgm"), "--out-dir",
                           dir.file("out"), "--method", "stagger", "--direction", "left"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("mvhost: '" + dir.file("B.png") + "' is not", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nmvhost: 3 images: 2 written, 0 skipped, 1 failed\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(ScratchDir::ListNames(dir.file("out")), (std::set<std::string>{"A.png", "C.pgm"}));
    // Each image as alone: C from state 1, as A.
    Image wantA = ReferenceRun(a, kernels::kStagger, kernels::kLeft, 1, kWholeOf40x30);
    const int wholeC[4] = {0, 0, 17, 23};
    EXPECT_EQ(ReadBack(dir.file("out/A.png")).pixels, wantA.pixels);
    EXPECT_EQ(ReadBack(dir.file("out/C.pgm")).pixels,
              ReferenceRun(c, kernels::kStagger, kernels::kLeft, 1, wholeC).pixels);
    // One random sequence with --continue-sequence: C continues where A ended.
    r = RunMvhost({"apply", dir.file("A.png"), dir.file("B.png"), dir.file("C.pgm"), "--out-dir", dir.file("out"),
                   "--method", "stagger", "--direction", "left", "--continue-sequence"});
    EXPECT_EQ(r.exitCode, 1);
    uint32_t state = 1;
    EXPECT_EQ(ReadBack(dir.file("out/A.png")).pixels,
              ReferenceRunFrom(a, kernels::kStagger, kernels::kLeft, 1, kWholeOf40x30, state).pixels);
    EXPECT_EQ(ReadBack(dir.file("out/C.pgm")).pixels,
              ReferenceRunFrom(c, kernels::kStagger, kernels::kLeft, 1, wholeC, state).pixels);

    Outcome good = RunMvhost({"apply", dir.file("A.png"), dir.file("C.pgm"), "--out-dir", dir.file("out"), "--method",
                              "stagger", "--direction", "left"});
    EXPECT_EQ(good.exitCode, 0) << good.err;
}

/* ---- --no-clobber ------------------------------------------------------ */

TEST(NoClobber, ExistingOutputIsKept) {
    ScratchDir dir;
    ASSERT_TRUE(WriteImage(dir.file("in.ppm"), MakeImage(40, 30, 3, 51)));
    hosttest::WriteText(dir.file("out.ppm"), "keep me\n");
    Outcome r = RunMvhost({"apply", dir.file("in.ppm"), dir.file("out.ppm"), "--no-clobber", "--method", "wind"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "mvhost: '" + dir.file("out.ppm") + "' exists; not replaced (--no-clobber)\n");
    EXPECT_EQ(hosttest::ReadBytes(dir.file("out.ppm")).size(), 8u);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"in.ppm", "out.ppm"}));
    Outcome fresh = RunMvhost({"apply", dir.file("in.ppm"), dir.file("new.ppm"), "--no-clobber", "--method", "wind"});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_TRUE(hosttest::Exists(dir.file("new.ppm")));
}

#ifdef ROGUE_PLUGIN
TEST(NoClobber, FileThatAppearsDuringTheRunIsKept) {
    ScratchDir dir;
    ASSERT_TRUE(WriteImage(dir.file("in.ppm"), MakeImage(20, 9, 3, 52)));
    Outcome r = RunMvhost({"apply", dir.file("in.ppm"), dir.file("out.ppm"), "--no-clobber", "--plugin", ROGUE_PLUGIN},
                          {"ROGUE_TOUCH=" + dir.file("out.ppm")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("exists now"), std::string::npos) << r.err;
    std::vector<uint8_t> kept = hosttest::ReadBytes(dir.file("out.ppm"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "intruder");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"in.ppm", "out.ppm"}));
}
#endif

/* ---- Metadata ------------------------------------------------------------ */

TEST(Metadata, XmpAndExifPassFromInputToOutput) {
    ScratchDir dir;
    Image input = MakeImage(24, 12, 3, 95);
    imageio::ImageMetadata meta;
    const std::string xmp = "<x:xmpmeta xmlns:x=\"urn:windq7:test\">windq7 test</x:xmpmeta>";
    meta.xmp.assign(xmp.begin(), xmp.end());
    meta.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // a TIFF header, no entries
    std::FILE *fp = std::fopen(dir.file("in.png").c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::string error;
    auto writer = imageio::OpenImageWriter(fp, "in.png", imageio::FileType::Png, input.shape, meta,
                                           imageio::WriterOptions(), error);
    ASSERT_TRUE(writer) << error;
    for (uint32_t y = 0; y < input.shape.height; ++y) ASSERT_TRUE(writer->writeRow(&input.pixels[y * 72]));
    ASSERT_TRUE(writer->finish()) << writer->error();
    std::fclose(fp);

    Outcome r = RunMvhost({"apply", dir.file("in.png"), dir.file("out.png"), "--method", "wind"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto reader = imageio::OpenImageReader(dir.file("out.png"), error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->metadata().xmp, meta.xmp);
    EXPECT_EQ(reader->metadata().exif, meta.exif);
}

/* ---- 16-bit input, alpha into JPEG ---------------------------------------- */

/* A 16-bit RGB PNG through libpng's own writer (no gamma chunk). */
bool Write16BitPng(const std::string &path, uint32_t width, uint32_t height, const std::vector<uint16_t> &samples) {
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * 6);
    for (uint32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < size_t(width) * 3; ++i) {
            uint16_t v = samples[size_t(y) * width * 3 + i];
            row[2 * i] = uint8_t(v >> 8);  // PNG samples are big-endian
            row[2 * i + 1] = uint8_t(v);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(fp) == 0;
}

/* A 16-bit PNG or a PNM of maxval 65535 is reduced to 8 bits with one
   warning line naming --depth 8, which is the quiet form; the pixels are
   the nearest 8-bit values either way. */
TEST(Depth, SixteenBitInputIsReducedWithOneWarning) {
    ScratchDir dir;
    Image eight = MakeImage(40, 30, 3, 61);
    // Samples between the exact multiples of 257, so rounding is tested.
    std::vector<uint16_t> deep(eight.pixels.size());
    for (size_t i = 0; i < deep.size(); ++i)
        deep[i] = uint16_t(eight.pixels[i] * 257u + (i % 2 && eight.pixels[i] < 255 ? 128u : 0u));
    ASSERT_TRUE(Write16BitPng(dir.file("deep.png"), 40, 30, deep));
    std::string pnm = "P6\n40 30\n65535\n";
    for (uint16_t v : deep) pnm += {char(v >> 8), char(v & 0xFF)};
    hosttest::WriteText(dir.file("deep.ppm"), pnm);
    Image reduced = eight;
    for (size_t i = 0; i < deep.size(); ++i) {
        // Nearest 8-bit value: v * 255 / 65535, rounded, in long double.
        long double exact = (long double)deep[i] * 255.0L / 65535.0L;
        reduced.pixels[i] = uint8_t(exact + 0.5L);
    }
    EXPECT_EQ(reduced.pixels, eight.pixels);  // 128 / 257 rounds back down
    const Image want = ReferenceRun(reduced, kernels::kWind, kernels::kRight, 1, kWholeOf40x30);
    for (const char *in : {"deep.png", "deep.ppm"}) {
        for (const bool quiet : {false, true}) {
            std::vector<std::string> args = {"apply", dir.file(in), dir.file("o.png"), "--method", "wind",
                                             "--direction", "right"};
            if (quiet) args.insert(args.end(), {"--depth", "8"});
            Outcome r = RunMvhost(args);
            ASSERT_EQ(r.exitCode, 0) << in << ": " << r.err;
            if (quiet) {
                EXPECT_EQ(r.err, "") << in;
            } else {
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << in << ": " << r.err;
                EXPECT_EQ(r.err.rfind("mvhost: warning: '" + dir.file(in) + "': ", 0), 0u) << r.err;
                EXPECT_NE(r.err.find("reduced to 8 bits"), std::string::npos) << r.err;
                EXPECT_NE(r.err.find("--depth 8"), std::string::npos) << r.err;
            }
            EXPECT_EQ(ReadBack(dir.file("o.png")).pixels, want.pixels) << in;
        }
    }
}

TEST(Jpeg, AlphaNeedsFlatten) {
    ScratchDir dir;
    ASSERT_TRUE(WriteImage(dir.file("rgba.png"), MakeImage(16, 8, 4, 71)));
    Outcome refused = RunMvhost({"apply", dir.file("rgba.png"), dir.file("o.jpg"), "--method", "wind"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("--flatten"), std::string::npos) << refused.err;
    EXPECT_EQ(dir.names(), (std::set<std::string>{"rgba.png"}));
    Outcome r = RunMvhost({"apply", dir.file("rgba.png"), dir.file("o.jpg"), "--method", "wind", "--flatten"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBack(dir.file("o.jpg")).shape.channels, 3);
}

}  // namespace
