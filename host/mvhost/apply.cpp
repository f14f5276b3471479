/* The apply command: the plug-in, its parameters and remembered settings,
   and the runs over each image; the files themselves are the command
   layer's. */
#include "apply.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cmdline/progress.h"
#include "cmdline/run.h"
#include "host/filter_run.h"
#include "host/plugin_host.h"
#include "host_procs.h"
#include "imageio/image_io.h"
#include "settings.h"

#include "tui/terminal_dialogs.h"

namespace mvhost {

namespace {

using cmdline::Say;
using cmdline::Status;

Status FromRun(const RunStatus &run) { return Status{run.exitCode, run.message}; }

/* The rows of an intermediate pass live in an unlinked scratch file. */
struct Scratch {
    std::FILE *file = nullptr;
    ~Scratch() {
        if (file) std::fclose(file);
    }
};

/* The size of the parameter block a module makes, where the host knows it:
   WINDQ7 keeps a TParameters record.  A block of another size would make
   its Continue refuse every run, so such a file counts as damaged. */
uint32_t KnownBlockSize(const std::string &module) { return module == "WINDQ7" ? uint32_t(sizeof(TParameters)) : 0; }

/* The plug-in over the images: loaded once, asked for its parameters once,
   its random sequence running on from image to image. */
class PluginFilter : public cmdline::ImageFilter {
public:
    explicit PluginFilter(const Options &options) : options_(options) {}
    ~PluginFilter() override {
        if (opened_) ClosePluginHost(host_);
    }

    Status begin() override {
        std::string error;
        std::string folder = PluginsFolder(options_.pluginsDir);
        if (!OpenPluginHost(ModulePath(options_.plugin, folder), kMvhostProcs, host_, error)) {
            return Status::Error(error);
        }
        opened_ = true;
        module_ = PluginModuleName(host_);
        if (module_.empty()) module_ = cmdline::BaseName(options_.plugin);
        Status status = useRememberedSettings();
        if (!status.ok() || options_.last) return status;
        // The dialog source is gone (and the terminal restored) by the time
        // RunParameters returns, so messages print on a normal screen.
        return askParameters();
    }

    Status check(const imageio::ImageShape &shape) override {
        HostRect &r = filterRect_;
        r.top = 0;
        r.left = 0;
        r.bottom = int16_t(shape.height);
        r.right = int16_t(shape.width);
        if (!options_.hasRect) return Status();
        const int *want = options_.rect;
        if (want[0] < 0 || want[1] < 0 || want[2] > int(shape.height) || want[3] > int(shape.width)) {
            return Status::Error("--rect " + options_.rectText + " lies outside the " + std::to_string(shape.width) +
                                 "x" + std::to_string(shape.height) + " image");
        }
        r.top = int16_t(want[0]);
        r.left = int16_t(want[1]);
        r.bottom = int16_t(want[2]);
        r.right = int16_t(want[3]);
        return Status();
    }

    /* K runs in a row; every run but the last writes raw rows to a scratch
       file that the next one reads. */
    Status filter(imageio::RowReader &in, imageio::RowWriter &out, const std::string &label) override {
        const imageio::ImageShape shape = in.shape();
        Scratch scratch[2];
        std::unique_ptr<imageio::RowReader> between;
        imageio::RowReader *source = &in;
        std::string error;
        for (int pass = 0; pass < options_.repeat; ++pass) {
            bool last = pass + 1 == options_.repeat;
            std::unique_ptr<imageio::RowWriter> rawWriter;
            Scratch &target = scratch[pass % 2];
            if (!last) {
                if (!target.file) target.file = imageio::OpenScratchFile(error);
                if (!target.file) return Status::Error(error);
                std::rewind(target.file);
                rawWriter = imageio::OpenRawWriter(target.file, "scratch file", shape);
            }
            std::string passLabel = label;
            if (options_.repeat > 1) {
                passLabel += " " + std::to_string(pass + 1) + "/" + std::to_string(options_.repeat);
            }
            RunStatus status;
            {
                cmdline::ProgressScope progress(passLabel, shape.width, !options_.quiet);
                status = RunFilter(host_, *source, last ? out : *rawWriter, filterRect_);
            }
            if (!status.ok()) return FromRun(status);
            if (!last) {
                std::rewind(target.file);
                between = imageio::OpenRawReader(target.file, "scratch file", shape);
                source = between.get();
            }
        }
        return Status();
    }

    /* The block does not change after Parameters; once is enough. */
    void filtered() override {
        std::vector<uint8_t> data;
        if (remembered_ || !GetParameterData(host_, data)) return;
        remembered_ = true;
        std::string error;
        if (!SaveSettings(module_, data, error)) Say("warning: " + error);
    }

private:
    /* Hands the plug-in its remembered block, or tells why there is none. */
    Status useRememberedSettings() {
        std::string error;
        if (options_.reset) {
            if (!ForgetSettings(module_, error)) Say(error);
            return Status();
        }
        LoadedSettings loaded = LoadSettings(module_, KnownBlockSize(module_));
        if (loaded.state == SettingsState::Damaged) {
            Say("ignoring damaged settings file '" + loaded.path + "' (" + loaded.why + ")");
        } else if (loaded.state == SettingsState::Loaded && !SetParameterData(host_, loaded.data)) {
            return Status::Error("out of memory for the remembered parameter block");
        }
        if (options_.last && loaded.state != SettingsState::Loaded) {
            return Status::Error("no remembered settings for " + module_ + "; run once without --last");
        }
        return Status();
    }

    /* The Parameters call: from the terminal when there is one and no
       choice was given on the command line, else driven by script. */
    Status askParameters() {
        user::DialogInputSource *terminal = nullptr;
        std::unique_ptr<tui::TerminalDialogs> dialogs;
        if (options_.method.empty() && options_.direction.empty() && tui::TerminalDialogs::Available()) {
            dialogs.reset(new tui::TerminalDialogs());
            if (dialogs->ok()) terminal = dialogs.get();
        }
        return FromRun(RunParameters(host_, options_.method, options_.direction, terminal));
    }

    const Options &options_;
    PluginHost host_;
    bool opened_ = false;
    std::string module_;
    HostRect filterRect_ = {0, 0, 0, 0};
    bool remembered_ = false;
};

}  // namespace

int RunApplyCommand(const Options &options) {
    PluginFilter filter(options);
    return cmdline::RunFilterCommand(options.arguments, options, filter);
}

}  // namespace mvhost
