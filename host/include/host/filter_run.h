/*
 * Driving a filter plug-in over an image: the Parameters call with its
 * dialog, and a run of Prepare, Start, Continue ... and Finish that streams
 * the rows from a reader through the plug-in into a writer.
 */
#ifndef HOST_FILTER_RUN_H
#define HOST_FILTER_RUN_H

#include <string>

#include "host/plugin_host.h"
#include "imageio/image_io.h"
#include "platform/user.h"

namespace pluginhost {

/* How a step ended: an exit code (0 done, 1 error, 130 cancelled) and, when
   not done, the one-line message. */
struct RunStatus {
    int exitCode = 0;
    std::string message;

    bool ok() const { return exitCode == 0; }
};

/* Selector Parameters.  With `person` (a front end such as the terminal
   dialogs) the user answers the dialog; else it is driven from --method /
   --direction (empty: press OK on the dialog's own choice, which is the
   remembered one when the host handed a block back).  Keeps the parameter
   block handle in `host`. */
RunStatus RunParameters(PluginHost &host, const std::string &method, const std::string &direction,
                        user::DialogInputSource *person = nullptr);

/* One filtering run over every row of `in` into `out` (same shape), with
   `filterRect` inside the image.  Rows outside it, and parts of rows the
   plug-in does not ask for, are copied unchanged. */
RunStatus RunFilter(PluginHost &host, imageio::RowReader &in, imageio::RowWriter &out, const HostRect &filterRect);

}  // namespace pluginhost

#endif
