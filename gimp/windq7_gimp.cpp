/*
 * The GIMP 2.10 plug-in: GIMP as a host of the filter modules.
 *
 * At query time every module of the modules folder becomes one GIMP
 * procedure under Filters, in the module's category and under its command
 * name, with an About entry beside it; the sets of choices of its Parameters
 * dialog become the procedure's INT32 arguments.  At run time the module is
 * loaded through the platform layer, as mvhost loads it, and called with the
 * same protocol: Parameters (its dialog in GTK, or the arguments as clicks,
 * or skipped with the last values), then Prepare, Start, one Continue per row
 * of the selection's bounds, and Finish, the rows coming from the drawable's
 * buffer and going to its shadow buffer, merged as one undo step.
 */
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gimp/drawable_rows.h"
#include "gimp/gtk_dialogs.h"
#include "gimp/module_procedures.h"
#include "gimp/wind_preview.h"
#include "host/dialog_input.h"
#include "host/filter_run.h"
#include "host/plugin_host.h"

namespace {

using gimp::ModuleProcedure;

/* The arguments every filter procedure starts with. */
constexpr int kFixedArguments = 3;

/* ---- The host routines the module calls during a run ---------------------- */

/* GIMP's end of the wire to this process.  During a run GIMP writes to it
   only to stop the plug-in (its progress bar's Cancel), so anything waiting
   there is the person's cancel. */
int gFromGimp = -1;
bool gCancelled = false;
int gProgressStep = -1;

uint8_t AbortProc(void) {
    if (!gCancelled && gFromGimp >= 0) {
        struct pollfd wire = {gFromGimp, POLLIN, 0};
        if (poll(&wire, 1, 0) > 0 && (wire.revents & (POLLIN | POLLHUP | POLLERR)) != 0) gCancelled = true;
    }
    return gCancelled ? 1 : 0;
}

void ProgressProc(int32_t done, int32_t total) {
    if (total <= 0) return;
    // Each update is a round trip to GIMP; a hundred steps are enough.
    int step = int(int64_t(done) * 100 / total);
    if (step == gProgressStep) return;
    gProgressStep = step;
    gimp_progress_update(double(done) / double(total));
}

const pluginhost::HostProcs kGimpProcs = {AbortProc, ProgressProc};

/* ---- Finding the modules -------------------------------------------------- */

std::vector<ModuleProcedure> Modules() {
    std::string folder = gimp::ModulesFolderFor(pluginhost::ExecutableFolder());
    std::vector<std::string> skipped;
    if (folder.empty()) {
        g_printerr("windq7: no modules folder beside %s\n", pluginhost::ExecutableFolder().c_str());
        return std::vector<ModuleProcedure>();
    }
    std::vector<ModuleProcedure> modules = gimp::FindModuleProcedures(folder, skipped);
    for (const std::string &why : skipped) g_printerr("windq7: skipping %s\n", why.c_str());
    return modules;
}

/* The sets of choices of a module's Parameters dialog, learned by opening
   it with nobody to answer (the module reports a cancel and keeps nothing). */
std::vector<gimp::ChoiceGroup> DialogChoices(const ModuleProcedure &module) {
    pluginhost::PluginHost host;
    std::string error;
    if (!pluginhost::OpenPluginHost(module.path, kGimpProcs, host, error)) {
        g_printerr("windq7: %s\n", error.c_str());
        return std::vector<gimp::ChoiceGroup>();
    }
    gimp::ChoiceInput inspect(std::vector<int32_t>(), true);
    pluginhost::RunParameters(host, "", "", &inspect);
    pluginhost::ClosePluginHost(host);
    return inspect.groups();
}

/* ---- Query ---------------------------------------------------------------- */

void InstallModule(const ModuleProcedure &module) {
    std::vector<gimp::ChoiceGroup> groups = DialogChoices(module);
    std::vector<std::string> texts;
    texts.reserve(groups.size() * 2);
    std::vector<GimpParamDef> params = {
        {GIMP_PDB_INT32, const_cast<gchar *>("run-mode"),
         const_cast<gchar *>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }")},
        {GIMP_PDB_IMAGE, const_cast<gchar *>("image"), const_cast<gchar *>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar *>("drawable"), const_cast<gchar *>("Input drawable")},
    };
    for (const gimp::ChoiceGroup &group : groups) {
        texts.push_back(group.name);
        texts.push_back((group.title.empty() ? group.name : group.title) + ": " + gimp::DescribeChoices(group));
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        params.push_back(
            {GIMP_PDB_INT32, const_cast<gchar *>(texts[2 * i].c_str()), const_cast<gchar *>(texts[2 * i + 1].c_str())});
    }
    std::string blurb = module.description.empty() ? module.command : module.description;
    std::string help = "Runs the filter command '" + module.command + "' of the module " + module.module +
                       " over the selection: its own Parameters dialog, then the filter row by row.  Without the "
                       "dialog the choices come from the arguments (numbered from 0 in the dialog's order).";
    gimp_install_procedure(module.procedure.c_str(), blurb.c_str(), help.c_str(), "The WINDQ7 developers",
                           "The WINDQ7 developers", "2026", module.menuLabel.c_str(), "RGB*, GRAY*", GIMP_PLUGIN,
                           gint(params.size()), 0, params.data(), nullptr);
    gimp_plugin_menu_register(module.procedure.c_str(), module.menuPath.c_str());

    GimpParamDef aboutParams[] = {
        {GIMP_PDB_INT32, const_cast<gchar *>("run-mode"),
         const_cast<gchar *>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
    };
    std::string aboutBlurb = "The About box of " + module.module;
    gimp_install_procedure(module.aboutProcedure.c_str(), aboutBlurb.c_str(), "Shows the module's own About box.",
                           "The WINDQ7 developers", "The WINDQ7 developers", "2026", module.aboutLabel.c_str(), "",
                           GIMP_PLUGIN, 1, 0, aboutParams, nullptr);
    gimp_plugin_menu_register(module.aboutProcedure.c_str(), module.menuPath.c_str());
}

void Query() {
    for (const ModuleProcedure &module : Modules()) InstallModule(module);
}

/* ---- Run ------------------------------------------------------------------ */

/* How a run ended, for GIMP: a status and, unless it succeeded, a message. */
struct Outcome {
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    std::string message;
};

Outcome Failed(GimpPDBStatusType status, const std::string &message) {
    Outcome o;
    o.status = status;
    o.message = message;
    return o;
}

Outcome FromRun(const pluginhost::RunStatus &run) {
    if (run.ok()) return Outcome();
    if (run.cancelled()) return Failed(GIMP_PDB_CANCEL, "cancelled");
    return Failed(GIMP_PDB_EXECUTION_ERROR, run.message);
}

/* A window for the plug-in's dialogs that sits above GIMP's. */
void MakeTransient(GtkWindow *window) { gimp_window_set_transient(window); }

/* The Parameters step for `mode`; `remembered` tells whether the host
   already holds the block of an earlier run. */
/* The checked button of each set of choices of a dialog (-1 for none). */
std::vector<int> CheckedChoices(HWND dialog) {
    std::vector<int> checked;
    for (const gimp::ChoiceGroup &group : gimp::ChoiceGroups(dialog)) {
        int index = -1;
        for (size_t i = 0; i < group.ids.size(); ++i) {
            if (IsDlgButtonChecked(dialog, group.ids[i]) != 0) index = int(i);
        }
        checked.push_back(index);
    }
    return checked;
}

/* Whether the module's dialog asks what the Wind filter takes: a method of
   three and a direction of two, whose preview the engine can draw. */
bool IsWindDialog(const ModuleProcedure &module) { return module.module == "WINDQ7"; }

Outcome AskParameters(const ModuleProcedure &module, pluginhost::PluginHost &host, GimpRunMode mode, bool remembered,
                      const GimpParam *param, int nparams, gint32 drawable, const gimp::FilterArea &area) {
    switch (mode) {
    case GIMP_RUN_INTERACTIVE: {
        gimp_ui_init("windq7", FALSE);
        gimp::PlaceOwnerWindow(host.window, gimp_ui_get_progress_window());
        gimp::GtkDialogs dialogs(MakeTransient);
        // The Wind dialog has its preview beside it, redrawn on every choice.
        std::unique_ptr<gimp::WindPreview> preview;
        if (IsWindDialog(module) && !area.empty) {
            dialogs.setOnChanged([&](HWND dialog) {
                const std::vector<int> checked = CheckedChoices(dialog);
                if (checked.size() != 2) return;
                if (!preview) {
                    preview.reset(new gimp::WindPreview(drawable, area));
                    RECT frame;
                    GetWindowRect(dialog, &frame);
                    gtk_window_move(GTK_WINDOW(preview->window()), frame.right + 8, frame.top);
                    MakeTransient(GTK_WINDOW(preview->window()));
                }
                preview->Show(checked[0], checked[1]);
            });
        }
        Outcome outcome = FromRun(pluginhost::RunParameters(host, "", "", &dialogs));
        dialogs.setOnChanged(nullptr);
        return outcome;
    }
    case GIMP_RUN_NONINTERACTIVE: {
        std::vector<int32_t> choices;
        for (int i = kFixedArguments; i < nparams; ++i) choices.push_back(param[i].data.d_int32);
        gimp::ChoiceInput input(choices);
        pluginhost::RunStatus run = pluginhost::RunParameters(host, "", "", &input);
        if (!input.error().empty()) return Failed(GIMP_PDB_CALLING_ERROR, input.error());
        if (!input.wasOpened()) return Failed(GIMP_PDB_EXECUTION_ERROR, "the plug-in showed no Parameters dialog");
        if (input.ranOut()) return Failed(GIMP_PDB_EXECUTION_ERROR, "the plug-in's dialog did not close after OK");
        return FromRun(run);
    }
    default:
        // The block of the last run goes back unchanged; before any run
        // the dialog's own first choice is taken, as OK would take it.
        if (remembered) return Outcome();
        return FromRun(pluginhost::RunParameters(host, "", ""));
    }
}

/* Hands the module the block GIMP kept for this procedure. */
bool RestoreParameters(pluginhost::PluginHost &host, const std::string &procedure) {
    gint size = gimp_get_data_size(procedure.c_str());
    if (size <= 0) return false;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (!gimp_get_data(procedure.c_str(), data.data())) return false;
    return pluginhost::SetParameterData(host, data);
}

void KeepParameters(const pluginhost::PluginHost &host, const std::string &procedure) {
    std::vector<uint8_t> data;
    if (pluginhost::GetParameterData(host, data)) gimp_set_data(procedure.c_str(), data.data(), guint32(data.size()));
}

Outcome RunFilterProcedure(const ModuleProcedure &module, GimpRunMode mode, const GimpParam *param, int nparams) {
    if (nparams < kFixedArguments) return Failed(GIMP_PDB_CALLING_ERROR, "the procedure needs an image and a drawable");
    gint32 image = param[1].data.d_image;
    gint32 drawable = param[2].data.d_drawable;
    gegl_init(nullptr, nullptr);

    // An image the filter cannot work on is refused before any dialog.
    gimp::FilterArea area;
    std::string error;
    if (!gimp::CheckDrawable(image, drawable, area, error)) return Failed(GIMP_PDB_EXECUTION_ERROR, error);

    pluginhost::PluginHost host;
    if (!pluginhost::OpenPluginHost(module.path, kGimpProcs, host, error)) {
        return Failed(GIMP_PDB_EXECUTION_ERROR, error);
    }
    struct Closer {
        pluginhost::PluginHost &host;
        ~Closer() { pluginhost::ClosePluginHost(host); }
    } closer{host};

    bool remembered = mode != GIMP_RUN_NONINTERACTIVE && RestoreParameters(host, module.procedure);
    Outcome outcome = AskParameters(module, host, mode, remembered, param, nparams, drawable, area);
    if (outcome.status != GIMP_PDB_SUCCESS) return outcome;
    // Nothing selected on this drawable: nothing to do, nothing changed.
    if (area.empty) return Outcome();

    std::string progress = module.command;
    while (!progress.empty() && progress.back() == '.') progress.pop_back();
    gimp_progress_init(progress.c_str());
    HostRect filterRect;
    filterRect.top = 0;
    filterRect.left = 0;
    filterRect.bottom = int16_t(area.height);
    filterRect.right = int16_t(area.width);
    pluginhost::RunStatus run;
    {
        std::unique_ptr<pluginhost::RowSource> reader = gimp::OpenDrawableReader(drawable, area);
        std::unique_ptr<pluginhost::RowSink> writer = gimp::OpenShadowWriter(drawable, area);
        const pluginhost::ImageSize size{uint32_t(area.width), uint32_t(area.height), area.planes};
        run = pluginhost::RunFilter(host, size, *reader, *writer, filterRect);
    }
    gimp_progress_end();
    if (!run.ok()) {
        gimp_drawable_free_shadow(drawable);
        return FromRun(run);
    }
    // The shadow goes into the drawable through the selection, as one undo step.
    gimp_drawable_merge_shadow(drawable, TRUE);
    gimp_drawable_update(drawable, area.x, area.y, area.width, area.height);
    if (mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
    KeepParameters(host, module.procedure);
    return Outcome();
}

Outcome RunAboutProcedure(const ModuleProcedure &module, GimpRunMode mode) {
    pluginhost::PluginHost host;
    std::string error;
    if (!pluginhost::OpenPluginHost(module.path, kGimpProcs, host, error)) {
        return Failed(GIMP_PDB_EXECUTION_ERROR, error);
    }
    AboutRecord record;
    std::memset(&record, 0, sizeof record);
    record.platform = host.platformAddress;
    int16_t result = 0;
    if (mode == GIMP_RUN_INTERACTIVE) {
        gimp_ui_init("windq7", FALSE);
        gimp::PlaceOwnerWindow(host.window, gimp_ui_get_progress_window());
        gimp::GtkDialogs dialogs(MakeTransient);
        user::DialogInputSource *before = user::SetDialogInputSource(&dialogs);
        result = pluginhost::CallPlugin(host, selectorAbout, &record);
        user::SetDialogInputSource(before);
    } else {
        // Without a person the box's texts go to GIMP's output and Enter closes it.
        pluginhost::AboutInput input(stdout);
        user::DialogInputSource *before = user::SetDialogInputSource(&input);
        result = pluginhost::CallPlugin(host, selectorAbout, &record);
        user::SetDialogInputSource(before);
    }
    pluginhost::ClosePluginHost(host);
    if (result != resultOK) {
        return Failed(GIMP_PDB_EXECUTION_ERROR, "the plug-in failed (code " + std::to_string(result) + ")");
    }
    return Outcome();
}

void Run(const gchar *name, gint nparams, const GimpParam *param, gint *nreturn_vals, GimpParam **return_vals) {
    static GimpParam values[2];
    static std::string message;
    GimpRunMode mode = nparams > 0 ? GimpRunMode(param[0].data.d_int32) : GIMP_RUN_NONINTERACTIVE;

    Outcome outcome = Failed(GIMP_PDB_CALLING_ERROR, std::string("no module offers the procedure ") + name);
    for (const ModuleProcedure &module : Modules()) {
        if (module.procedure == name) {
            outcome = RunFilterProcedure(module, mode, param, nparams);
            break;
        }
        if (module.aboutProcedure == name) {
            outcome = RunAboutProcedure(module, mode);
            break;
        }
    }

    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = outcome.status;
    *nreturn_vals = 1;
    *return_vals = values;
    if (outcome.status != GIMP_PDB_SUCCESS && !outcome.message.empty()) {
        // GIMP shows the second value of a failed call as its message.
        message = outcome.message;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = const_cast<gchar *>(message.c_str());
        *nreturn_vals = 2;
    }
}

const GimpPlugInInfo kPlugInInfo = {nullptr, nullptr, Query, Run};

}  // namespace

int main(int argc, char *argv[]) {
    // GIMP starts a plug-in as "PROGRAM -gimp READ-FD WRITE-FD MODE ...".
    if (argc > 2 && std::strcmp(argv[1], "-gimp") == 0) gFromGimp = std::atoi(argv[2]);
    return gimp_main(&kPlugInInfo, argc, argv);
}
