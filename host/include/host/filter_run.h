/*
 * Driving a filter plug-in over an image: the Parameters call with its
 * dialog, and a run of Prepare, Start, Continue ... and Finish that streams
 * the rows from a reader through the plug-in into a writer.
 */
#ifndef HOST_FILTER_RUN_H
#define HOST_FILTER_RUN_H

#include <cstdint>
#include <string>

#include "host/plugin_host.h"
#include "platform/user.h"

namespace pluginhost {

/* How a step ended and, when not done, the one-line message. */
struct RunStatus {
    enum Outcome { Done, Failed, Cancelled } outcome = Done;
    std::string message;

    bool ok() const { return outcome == Done; }
    bool cancelled() const { return outcome == Cancelled; }
};

/* The image a run goes over: rows of width x planes bytes, planes
   interleaved. */
struct ImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
    int planes = 0;

    size_t rowBytes() const { return size_t(width) * size_t(planes); }
};

/* Where a run takes the image's rows from, top first.  Each returns false
   with `error` set (one line) to stop the run. */
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual bool readRow(uint8_t *row, std::string &error) = 0;
    /* After the last row: checks what follows it. */
    virtual bool finish(std::string &error) { return true; }
};

/* Where a run gives the rows back, top first, the same size. */
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual bool writeRow(const uint8_t *row, std::string &error) = 0;
    /* After the last row: completes the image. */
    virtual bool finish(std::string &error) { return true; }
};

/* Selector Parameters.  With `person` (a front end such as the terminal
   dialogs) the user answers the dialog; else a ParametersInput clicks the
   buttons labelled `method` and `direction` (empty: press OK on the
   dialog's own choice, which is the remembered one when the host handed a
   block back).  Keeps the parameter
   block handle in `host`. */
RunStatus RunParameters(PluginHost &host, const std::string &method, const std::string &direction,
                        user::DialogInputSource *person = nullptr);

/* One filtering run over every row of the `size` image from `in` into
   `out`, with `filterRect` inside the image.  Rows outside it, and parts
   of rows the plug-in does not ask for, are copied unchanged; both ends
   are finished, the source first. */
RunStatus RunFilter(PluginHost &host, const ImageSize &size, RowSource &in, RowSink &out, const HostRect &filterRect);

}  // namespace pluginhost

#endif
