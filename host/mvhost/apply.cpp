/* The apply command: the plug-in, its parameters and remembered settings,
   and the runs over each image; the files themselves are the command
   layer's. */
#include "apply.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmdline/run.h"
#include "host/filter_run.h"
#include "host/plugin_host.h"
#include "host_procs.h"
#include "imageio/image_io.h"
#include "module_commands.h"
#include "settings.h"

#include "tui/terminal_dialogs.h"

namespace mvhost {

namespace {

using cmdline::Say;
using cmdline::Status;

Status FromRun(const pluginhost::RunStatus &run) {
    switch (run.outcome) {
    case pluginhost::RunStatus::Done: return Status();
    case pluginhost::RunStatus::Cancelled: return Status::Cancelled();
    case pluginhost::RunStatus::Failed: break;
    }
    return Status::Error(run.message);
}

bool Fail(const std::string &why, std::string &error) {
    error = why;
    return false;
}

/* An image file's rows, and the output's, as the host library takes them. */
class ReaderRows : public pluginhost::RowSource {
public:
    explicit ReaderRows(imageio::RowReader &in) : in_(in) {}
    bool readRow(uint8_t *row, std::string &error) override { return in_.readRow(row) || Fail(in_.error(), error); }
    bool finish(std::string &error) override { return in_.finish() || Fail(in_.error(), error); }

private:
    imageio::RowReader &in_;
};

class WriterRows : public pluginhost::RowSink {
public:
    explicit WriterRows(imageio::RowWriter &out) : out_(out) {}
    bool writeRow(const uint8_t *row, std::string &error) override {
        return out_.writeRow(row) || Fail(out_.error(), error);
    }
    bool finish(std::string &error) override { return out_.finish() || Fail(out_.error(), error); }

private:
    imageio::RowWriter &out_;
};

/* The size of the parameter block a module makes, where the host knows it:
   WINDQ7 keeps a TParameters record.  A block of another size would make
   its Continue refuse every run, so such a file counts as damaged. */
uint32_t KnownBlockSize(const std::string &module) { return module == "WINDQ7" ? uint32_t(sizeof(TParameters)) : 0; }

/* Rows of zeros in, and nowhere out: what the plug-in filters when only
   its random sequence matters. */
class ZeroRows : public pluginhost::RowSource {
public:
    explicit ZeroRows(size_t rowBytes) : rowBytes_(rowBytes) {}
    bool readRow(uint8_t *row, std::string &) override {
        std::memset(row, 0, rowBytes_);
        return true;
    }

private:
    size_t rowBytes_;
};

class DroppedRows : public pluginhost::RowSink {
public:
    bool writeRow(const uint8_t *, std::string &) override { return true; }
};

/* The plug-in over the images, asked for its parameters once.  Each image
   gets the module as freshly loaded (the random sequence from its start);
   with --continue-sequence the module stays loaded and the sequence runs
   on from image to image. */
class PluginFilter : public cmdline::ImageFilter {
public:
    explicit PluginFilter(const Options &options) : options_(options) {}
    ~PluginFilter() override {
        if (opened_) pluginhost::ClosePluginHost(host_);
    }

    Status begin() override {
        std::string error;
        modulePath_ = pluginhost::ModulePath(options_.plugin, PluginsFolder(options_.pluginsDir));
        if (!pluginhost::OpenPluginHost(modulePath_, kMvhostProcs, host_, error)) return Status::Error(error);
        opened_ = true;
        module_ = pluginhost::PluginModuleName(host_);
        if (module_.empty()) module_ = cmdline::BaseName(options_.plugin);
        Status status = useRememberedSettings();
        if (!status.ok()) return status;
        // --last alone runs the remembered block as it is; a choice given
        // with it changes only what it names.
        bool shown = false;
        if (!options_.last || !options_.method.empty() || !options_.direction.empty()) {
            // The dialog source is gone (and the terminal restored) by the
            // time RunParameters returns, so messages print on a normal screen.
            status = askParameters(shown);
            if (!status.ok()) return status;
        }
        if (!shown) sayRememberedChoice();
        return status;
    }

    /* An image alone gets a module that has drawn nothing yet. */
    Status startImage() override {
        imageDraws_ = 0;
        if (options_.continueSequence || !drawn_) return Status();
        return reload();
    }

    /* One run of the plug-in over the area, the rows streamed through it. */
    Status filter(imageio::RowReader &in, imageio::RowWriter &out, const cmdline::FilterArea &area) override {
        HostRect rect;
        rect.top = int16_t(area.top);
        rect.left = int16_t(area.left);
        rect.bottom = int16_t(area.bottom);
        rect.right = int16_t(area.right);
        drawn_ = true;
        // Each row of the area draws its width in random numbers.
        imageDraws_ += uint64_t(area.bottom - area.top) * uint64_t(area.right - area.left);
        const imageio::ImageShape &shape = in.shape();
        ReaderRows source(in);
        WriterRows sink(out);
        return FromRun(pluginhost::RunFilter(host_, {shape.width, shape.height, shape.channels}, source, sink, rect));
    }

    /* With --continue-sequence a failed image gives back what it drew:
       the module is loaded afresh and drawn up to where the image began. */
    void imageFailed() override {
        if (!options_.continueSequence || imageDraws_ == 0) return;
        Status status = module_ == "WINDQ7" ? reload() : Status();
        if (status.ok() && module_ == "WINDQ7") status = draw(sequenceDraws_);
        if (!status.ok())
            Say("warning: the random sequence goes on from where the failed image left it (" + status.message + ")");
    }

    /* The block does not change after Parameters; once is enough. */
    void filtered() override {
        sequenceDraws_ += imageDraws_;
        std::vector<uint8_t> data;
        if (remembered_ || keepSettingsFile_ || !pluginhost::GetParameterData(host_, data)) return;
        remembered_ = true;
        std::string error;
        if (!SaveSettings(module_, data, error)) Say("warning: " + error);
    }

private:
    /* Unloads the module and loads it again, handing it back its
       parameter block. */
    Status reload() {
        std::vector<uint8_t> block;
        const bool hasBlock = pluginhost::GetParameterData(host_, block);
        pluginhost::ClosePluginHost(host_);
        opened_ = false;
        drawn_ = false;
        std::string error;
        if (!pluginhost::OpenPluginHost(modulePath_, kMvhostProcs, host_, error)) return Status::Error(error);
        opened_ = true;
        if (hasBlock && !pluginhost::SetParameterData(host_, block)) {
            return Status::Error("out of memory for the parameter block");
        }
        return Status();
    }

    /* Runs WINDQ7 over rows of zeros until it has drawn `draws` numbers,
       a Blast pass (whose walks end at once on a flat row), the parameter
       block given back after. */
    Status draw(uint64_t draws) {
        std::vector<uint8_t> saved;
        if (!pluginhost::GetParameterData(host_, saved) || saved.size() != sizeof(TParameters)) {
            return Status::Error("no parameter block");
        }
        TParameters blast;
        std::memcpy(&blast, saved.data(), sizeof blast);
        blast.WindType = 1;
        std::vector<uint8_t> block(sizeof blast);
        std::memcpy(block.data(), &blast, sizeof blast);
        if (!pluginhost::SetParameterData(host_, block)) return Status::Error("out of memory for the parameter block");
        const uint64_t kWidth = 4096, kMaxRows = 32767;
        Status status;
        while (draws > 0 && status.ok()) {
            pluginhost::ImageSize shape;
            shape.planes = 1;
            shape.width = uint32_t(draws >= kWidth ? kWidth : draws);
            shape.height = uint32_t(std::min(draws / shape.width, kMaxRows));
            ZeroRows in(shape.rowBytes());
            DroppedRows out;
            const HostRect rect = {0, 0, int16_t(shape.height), int16_t(shape.width)};
            status = FromRun(pluginhost::RunFilter(host_, shape, in, out, rect));
            draws -= uint64_t(shape.width) * shape.height;
        }
        if (!pluginhost::SetParameterData(host_, saved) && status.ok()) {
            status = Status::Error("out of memory for the parameter block");
        }
        drawn_ = true;
        return status;
    }

    /* Hands the plug-in its remembered block, or tells why there is none. */
    Status useRememberedSettings() {
        std::string error;
        if (options_.reset) {
            if (!ForgetSettings(module_, error)) Say(error);
            return Status();
        }
        LoadedSettings loaded = LoadSettings(module_, KnownBlockSize(module_));
        // A damaged block is never handed on; this run's choice replaces it.
        // A file that could not be read is left as it is: it may be sound.
        keepSettingsFile_ = loaded.state == SettingsState::Unreadable;
        if (loaded.state == SettingsState::Damaged) {
            Say("ignoring damaged settings file '" + loaded.path + "' (" + loaded.why + "); --reset forgets it");
        } else if (loaded.state == SettingsState::Unreadable) {
            Say("ignoring settings file '" + loaded.path + "': cannot read it (" + loaded.why + ")");
        } else if (loaded.state == SettingsState::Loaded && !pluginhost::SetParameterData(host_, loaded.data)) {
            return Status::Error("out of memory for the remembered parameter block");
        }
        loaded_ = loaded.state == SettingsState::Loaded;
        const bool allGiven = !options_.method.empty() && !options_.direction.empty();
        if (options_.last && !loaded_ && !allGiven) {
            return Status::Error("no remembered settings for " + module_ + "; run once without --last");
        }
        return Status();
    }

    /* The Parameters call: from the terminal when there is one and no
       choice was given on the command line (`shown` is then set), else
       driven by script. */
    Status askParameters(bool &shown) {
        user::DialogInputSource *terminal = nullptr;
        std::unique_ptr<tui::TerminalDialogs> dialogs;
        if (options_.method.empty() && options_.direction.empty() && tui::TerminalDialogs::Available()) {
            dialogs.reset(new tui::TerminalDialogs());
            if (dialogs->ok()) terminal = dialogs.get();
        }
        shown = terminal != nullptr;
        return FromRun(pluginhost::RunParameters(host_, options_.method, options_.direction, terminal));
    }

    /* A run that takes remembered settings without a dialog says which, so
       that nothing of the last run acts unseen. */
    void sayRememberedChoice() {
        const bool methodRemembered = loaded_ && options_.method.empty();
        const bool directionRemembered = loaded_ && options_.direction.empty();
        // Nothing remembered, nothing given and no terminal: the dialog's
        // own choice, which is said as a remembered one is.
        const bool defaults = !loaded_ && options_.method.empty() && options_.direction.empty();
        if (!methodRemembered && !directionRemembered && !defaults) return;
        std::vector<uint8_t> data;
        if (module_ != "WINDQ7" || !pluginhost::GetParameterData(host_, data) || data.size() != sizeof(TParameters)) {
            // What another module chose by itself is its own to tell.
            if (!defaults) Say("using the settings of " + module_ + " remembered from the last run");
            return;
        }
        TParameters block;
        std::memcpy(&block, data.data(), sizeof block);
        const std::string method = "method " + cmdline::MethodName(block.WindType);
        const std::string direction = "direction " + cmdline::DirectionName(block.Direction);
        if (defaults) {
            Say("no terminal for the dialog: using its defaults, " + method + ", " + direction +
                " (--method and --direction choose)");
        } else if (methodRemembered && directionRemembered) {
            Say("using the remembered settings: " + method + ", " + direction);
        } else if (methodRemembered) {
            Say("using the remembered " + method + ", with " + direction + " as given");
        } else {
            Say("using the remembered " + direction + ", with " + method + " as given");
        }
    }

    const Options &options_;
    std::string modulePath_;
    pluginhost::PluginHost host_;
    bool opened_ = false;
    bool drawn_ = false; /* the module drew numbers since it was loaded */
    uint64_t imageDraws_ = 0; /* what the current image drew so far */
    uint64_t sequenceDraws_ = 0; /* what the images written drew, with --continue-sequence */
    std::string module_;
    bool remembered_ = false;
    bool loaded_ = false; /* the block came from the settings file */
    bool keepSettingsFile_ = false;
};

}  // namespace

int RunApplyCommand(const Options &options) {
    PluginFilter filter(options);
    return cmdline::RunFilterCommand(options.arguments, options, filter);
}

}  // namespace mvhost
