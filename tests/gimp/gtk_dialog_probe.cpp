/*
 * gtk_dialog_probe: runs the WINDQ7 module's dialogs in the GTK front end,
 * for the tests that drive them in an X server.
 *
 *   gtk_dialog_probe parameters [METHOD DIRECTION]   the Parameters dialog,
 *       opened on that block when given; prints "result CODE method M
 *       direction D" with the block afterwards
 *   gtk_dialog_probe about                           the About box; prints
 *       "about closed CODE"
 *
 * The owner window covers the screen, so the module's own placement puts
 * the dialogs in the middle of it.
 */
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gimp/gtk_dialogs.h"
#include "host/filter_run.h"
#include "host/plugin_host.h"
#include "windq7/filter.h"

namespace {

uint8_t NeverAbort(void) { return 0; }
void NoProgress(int32_t, int32_t) {}

int Usage() {
    std::fprintf(stderr, "usage: gtk_dialog_probe parameters [METHOD DIRECTION] | about\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return Usage();
    gtk_init(&argc, &argv);
    std::string what = argv[1];
    pluginhost::PluginHost host;
    std::string error;
    if (!pluginhost::OpenPluginHost(WINDQ7_MODULE, pluginhost::HostProcs{NeverAbort, NoProgress}, host, error)) {
        std::fprintf(stderr, "gtk_dialog_probe: %s\n", error.c_str());
        return 1;
    }
    gimp::PlaceOwnerWindow(host.window, nullptr);
    gimp::GtkDialogs dialogs;
    int status = 0;
    if (what == "parameters" && (argc == 2 || argc == 4)) {
        if (argc == 4) {
            TParameters start = {int16_t(std::atoi(argv[2])), 1, 1, 1, 1, int16_t(std::atoi(argv[3]))};
            std::vector<uint8_t> data(sizeof start);
            std::memcpy(data.data(), &start, sizeof start);
            pluginhost::SetParameterData(host, data);
        }
        pluginhost::RunStatus run = pluginhost::RunParameters(host, "", "", &dialogs);
        std::vector<uint8_t> data;
        TParameters p = {-1, -1, -1, -1, -1, -1};
        if (pluginhost::GetParameterData(host, data) && data.size() >= sizeof p) std::memcpy(&p, data.data(), sizeof p);
        // The numbers mvhost would exit with.
        std::printf("result %d method %d direction %d\n",
                    run.ok()          ? 0
                    : run.cancelled() ? 130
                                      : 1,
                    p.WindType, p.Direction);
    } else if (what == "about" && argc == 2) {
        AboutRecord record;
        std::memset(&record, 0, sizeof record);
        record.platform = host.platformAddress;
        user::DialogInputSource *before = user::SetDialogInputSource(&dialogs);
        int16_t result = pluginhost::CallPlugin(host, selectorAbout, &record);
        user::SetDialogInputSource(before);
        std::printf("about closed %d\n", result);
    } else {
        status = Usage();
    }
    pluginhost::ClosePluginHost(host);
    return status;
}
