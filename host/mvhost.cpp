/*
 * mvhost: a command-line host for Miravel filter plug-ins.
 *
 *   mvhost list                 the filters in the plug-ins folder
 *   mvhost info MODULE          a module's exports and resources
 *   mvhost about [MODULE]       the About box's texts
 *   mvhost apply IN OUT ...     filter an image file
 */
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

#include "dialog_input.h"
#include "filter_run.h"
#include "image_io.h"
#include "module_info.h"
#include "options.h"
#include "output_file.h"
#include "plugin_host.h"

#ifndef MVHOST_VERSION
// Fallback for a build that defines no MVHOST_VERSION itself. A definition given there has to be a
// string literal too, since Main prints it through %s.
#define MVHOST_VERSION "0"
#endif

namespace mvhost {

namespace {

// Main starts from this text and keeps it when --help comes without a command. The exit statuses
// in its last line are a promise to scripts, so a new way to end the program has to fit them.
const char kMainHelp[] =
    "Usage: mvhost [--plugins DIR] COMMAND [ARGS...]\n"
    "A host for Miravel filter plug-ins: lists them, shows their About box and\n"
    "applies them to image files.\n"
    "\n"
    "Commands:\n"
    "  list              one line per filter: category, command, module path (tab-separated)\n"
    "  info MODULE       the module's name, description, exports and resources\n"
    "  about [MODULE]    print the texts of the module's About box (default WINDQ7)\n"
    "  apply IN OUT ...  filter the image IN into OUT (see mvhost apply --help)\n"
    "\n"
    "Options:\n"
    "  --plugins DIR     the plug-ins folder (else $MVHOST_PLUGINS, else the plugins\n"
    "                    folder beside mvhost, else ../lib/windq7/plugins from it)\n"
    "  --verbose         say why files in the plug-ins folder are skipped\n"
    "  --help            this text; mvhost COMMAND --help tells about a command\n"
    "  --version         the program's version\n"
    "\n"
    "A MODULE is a path (with a '/') or a module name looked up in the plug-ins\n"
    "folder (WINDQ7 is plugins/WINDQ7.so).\n"
    "Exit status: 0 done, 1 error, 2 bad usage, 130 cancelled.\n";

const char kListHelp[] =
    "Usage: mvhost list [--plugins DIR] [--verbose]\n"
    "Prints one line per plug-in module in the plug-ins folder:\n"
    "  CATEGORY<TAB>COMMAND<TAB>MODULE-PATH\n"
    "read from the module's PIMI 1 and _Q7FM 1 resources.  Files that are not\n"
    "plug-in modules are skipped (with a warning on stderr under --verbose).\n";

const char kInfoHelp[] =
    "Usage: mvhost info MODULE\n"
    "Prints what the module declares, one tab-separated record per line:\n"
    "  module<TAB>NAME\n"
    "  description<TAB>TEXT\n"
    "  path<TAB>FILE\n"
    "  exports<TAB>COUNT<TAB>(column names)\n"
    "  export<TAB>ORDINAL<TAB>NAME<TAB>resident|non-resident<TAB>agree|differ|missing\n"
    "  resources<TAB>COUNT<TAB>(column names)\n"
    "  resource<TAB>TYPE<TAB>NAME<TAB>BYTES<TAB>0xFLAGS<TAB>WORDS\n"
    "'agree' means looking the export up by name and by ordinal gives the same\n"
    "routine.  TYPE is a name, DIALOG, RCDATA or #NUMBER; WORDS decode the memory\n"
    "flags (moveable or fixed, pure, preload, discardable).\n";

const char kAboutHelp[] =
    "Usage: mvhost about [MODULE]\n"
    "Opens the module's About box (default WINDQ7) and prints its texts, the\n"
    "caption if it has one and then each visible text line, then presses Enter\n"
    "to close it.\n";

const char kApplyHelp[] =
    "Usage: mvhost apply IN OUT [--method wind|blast|stagger] [--direction left|right]\n"
    "                   [--repeat K] [--rect TOP,LEFT,BOTTOM,RIGHT] [--plugin MODULE]\n"
    "Filters the image IN into OUT with the plug-in (default WINDQ7).\n"
    "\n"
    "  --method M        the dialog's method button to choose: wind, blast or stagger\n"
    "  --direction D     the dialog's direction button to choose: left or right\n"
    "                    (without these the dialog's current choice is taken)\n"
    "  --repeat K        apply the filter K times in a row (default 1), as an\n"
    "                    editor's \"apply again\": the random sequence continues\n"
    "  --rect T,L,B,R    filter only rows T to B-1 and columns L to R-1; an empty\n"
    "                    rectangle is bad usage (exit 2), one outside the image an\n"
    "                    error (exit 1)\n"
    "  --plugin MODULE   the plug-in module, a path or a name in the plug-ins folder\n"
    "\n"
    "IN is a PNG (8-bit grey, grey+alpha, RGB, RGBA or palette) or a PGM/PPM\n"
    "(maxval 255) image of at most 32767x32767 pixels.  OUT's format comes from its\n"
    "extension: .png (1 to 4 channels), .pgm (1), .ppm (3), .pnm (1 or 3).  OUT is\n"
    "written to a temporary file beside it and renamed at the end, so it is never\n"
    "half-written and may be IN itself.  On any error no OUT is left behind.\n";

// Prints to stderr, which keeps stdout for results, and returns the exit code so that a caller can
// write "return Usage(...)" in one step.
int Usage(const std::string &message) {
    std::fprintf(stderr, "mvhost: %s\n", message.c_str());
    return kExitUsage;
}

// The same as Usage but for the exit code: this one is for a well-formed command whose work
// failed.
int Fail(const std::string &message) {
    std::fprintf(stderr, "mvhost: %s\n", message.c_str());
    return kExitError;
}

// Passes on the exit code the run chose instead of folding it into kExitError, so a run can end
// with a status of its own, such as the 130 the help gives for a cancelled one.
int Finish(const RunStatus &status) {
    if (status.ok()) return kExitDone;
    std::fprintf(stderr, "mvhost: %s\n", status.message.c_str());
    return status.exitCode;
}

// Installs an AboutInput as the source of dialog input, makes the plug-in's About call, and judges
// the outcome from the call's result and from what the input object saw.
int RunAbout(const Options &options) {
    std::string folder = PluginsFolder(options.pluginsDir);
    std::string path = ModulePath(options.arguments.empty() ? "WINDQ7" : options.arguments[0], folder);
    PluginHost host;
    std::string error;
    if (!OpenPluginHost(path, host, error)) return Fail(error);

    AboutRecord record;
    // Zeroed first so that the plug-in finds zeros, not stack garbage, in any field not set below.
    std::memset(&record, 0, sizeof record);
    record.platform = host.platformAddress;
    AboutInput input(stdout);
    user::DialogInputSource *previous = user::SetDialogInputSource(&input);
    int16_t result = CallPlugin(host, selectorAbout, &record);
    // The input object lives on this stack frame, so the earlier source has to be back in place
    // before the function returns; otherwise the dialog code would keep a dangling pointer.
    user::SetDialogInputSource(previous);
    // Closed before the checks because they need only the result and the input object; this way
    // each return below leaves the module closed.
    ClosePluginHost(host);

    // The plug-in's own error code comes first: a call that failed may not have reached its
    // dialog, and "showed no About box" would then hide the real cause.
    if (result != resultOK) return Fail("the plug-in failed (code " + std::to_string(result) + ")");
    if (!input.wasOpened()) return Fail("the plug-in showed no About box");
    if (input.ranOut()) return Fail("the About box did not close on Enter");
    return kExitDone;
}

/* The rows of an intermediate pass live in an unlinked scratch file. */
struct Scratch {
    // Stays null until a pass needs the file, so a single run opens none; the destructor therefore
    // has to test it before fclose.
    std::FILE *file = nullptr;
    ~Scratch() {
        if (file) std::fclose(file);
    }
};

// Relies on the parser having let the command through only with both paths present. Checks that
// need neither module nor output come first, then the plug-in and its parameters, and OUT is
// opened last, so most mistakes are reported before anything is written.
int RunApply(const Options &options) {
    const std::string &inPath = options.arguments[0];
    const std::string &outPath = options.arguments[1];
    hostimage::FileType outType = hostimage::FileTypeFromName(outPath);
    if (outType == hostimage::FileType::Unknown) {
        return Usage("cannot tell the format of '" + outPath + "' (use .png, .ppm, .pgm or .pnm)");
    }

    std::string error;
    std::unique_ptr<hostimage::RowReader> reader = hostimage::OpenImageReader(inPath, error);
    if (!reader) return Fail(error);
    const hostimage::ImageShape shape = reader->shape();
    // The plug-in's rectangle holds 16-bit signed coordinates. This test has to stay ahead of the
    // int16_t casts below: a width of 40000 would turn into -25536.
    if (shape.width > 32767 || shape.height > 32767) {
        return Fail("'" + inPath + "' is " + std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                    " pixels; images wider or taller than 32767 are not supported");
    }
    std::string size = std::to_string(shape.width) + "x" + std::to_string(shape.height);
    HostRect filterRect;
    filterRect.top = 0;
    filterRect.left = 0;
    filterRect.bottom = int16_t(shape.height);
    filterRect.right = int16_t(shape.width);
    if (options.hasRect) {
        const int *r = options.rect;
        // The order is top, left, bottom, right, with bottom and right exclusive, so they may
        // equal the image's size. For an image 100 wide and 80 high, 0,0,80,100 passes and
        // 0,0,81,100 fails. Testing one end of each range is enough only while top < bottom and
        // left < right, which the options must already guarantee.
        if (r[0] < 0 || r[1] < 0 || r[2] > int(shape.height) || r[3] > int(shape.width)) {
            return Fail("--rect " + options.rectText + " lies outside the " + size + " image");
        }
        filterRect.top = int16_t(r[0]);
        filterRect.left = int16_t(r[1]);
        filterRect.bottom = int16_t(r[2]);
        filterRect.right = int16_t(r[3]);
    }
    if (!hostimage::FileTypeHolds(outType, shape.channels, error)) {
        return Fail("cannot write '" + outPath + "': " + error);
    }

    std::string folder = PluginsFolder(options.pluginsDir);
    PluginHost host;
    if (!OpenPluginHost(ModulePath(options.plugin, folder), host, error)) return Fail(error);
    // Declared after the open succeeded, so from here on each return closes the module, and a
    // failed open does not get this far.
    struct Closer {
        PluginHost &host;
        ~Closer() { ClosePluginHost(host); }
    } closer{host};

    // Asked once, before OUT is opened and outside the loop: a failed or cancelled dialog leaves
    // the output untouched, and all passes share one choice.
    RunStatus status = RunParameters(host, options.method, options.direction);
    if (!status.ok()) return Finish(status);

    // Declared before the writer so that the writer, which uses its stream, is destroyed first.
    hostimage::ReplacingOutput output;
    if (!output.open(outPath, error)) return Fail(error);
    std::unique_ptr<hostimage::RowWriter> writer =
        hostimage::OpenImageWriter(output.stream(), outPath, outType, shape, error);
    if (!writer) return Fail(error);

    // K runs in a row; every run but the last writes raw rows to a scratch
    // file that the next one reads.
    Scratch scratch[2];
    std::unique_ptr<hostimage::RowReader> source = std::move(reader);
    // With --repeat 3, pass 0 reads IN and writes scratch[0], pass 1 reads scratch[0] and writes
    // scratch[1], and pass 2 reads scratch[1] and writes OUT. Two files are enough because a pass
    // touches just its source and its target.
    for (int pass = 0; pass < options.repeat; ++pass) {
        bool last = pass + 1 == options.repeat;
        std::unique_ptr<hostimage::RowWriter> rawWriter;
        Scratch &target = scratch[pass % 2];
        if (!last) {
            if (!target.file) target.file = hostimage::OpenScratchFile(error);
            if (!target.file) return Fail(error);
            // From the fourth repeat on a scratch file is used again, and its position is then
            // wherever the last reader left it. Rows have the same shape in each pass, so writing
            // from the start replaces the old ones.
            std::rewind(target.file);
            rawWriter = hostimage::OpenRawWriter(target.file, "scratch file", shape);
        }
        status = RunFilter(host, *source, last ? *writer : *rawWriter, filterRect);
        if (!status.ok()) return Finish(status);
        if (!last) {
            // Goes back to the first row, and also gives the repositioning that C requires between
            // writing and reading on one stream.
            std::rewind(target.file);
            source = hostimage::OpenRawReader(target.file, "scratch file", shape);
        }
    }
    // The one place where the result takes OUT's name; the error returns above skip it.
    if (!output.commit(error)) return Fail(error);
    return kExitDone;
}

// Version and help are answered before any command runs, and --version wins if both are given.
int Main(int argc, char **argv) {
    Options options;
    std::string error;
    if (!ParseCommandLine(argc, argv, options, error)) return Usage(error);
    if (options.version) {
        std::printf("mvhost %s\n", MVHOST_VERSION);
        return kExitDone;
    }
    if (options.help) {
        const char *text = kMainHelp;
        switch (options.command) {
        case Command::List:
            text = kListHelp;
            break;
        case Command::Info:
            text = kInfoHelp;
            break;
        case Command::About:
            text = kAboutHelp;
            break;
        case Command::Apply:
            text = kApplyHelp;
            break;
        case Command::None:
            break;
        }
        std::fputs(text, stdout);
        return kExitDone;
    }
    switch (options.command) {
    case Command::List:
        return ListPlugins(PluginsFolder(options.pluginsDir), options.verbose, stdout);
    case Command::Info:
        return PrintModuleInfo(ModulePath(options.arguments[0], PluginsFolder(options.pluginsDir)), stdout);
    case Command::About:
        return RunAbout(options);
    case Command::Apply:
        return RunApply(options);
    case Command::None:
        break;
    }
    return Usage("no command given");
}

}  // namespace

}  // namespace mvhost

int main(int argc, char **argv) {
    try {
        return mvhost::Main(argc, argv);
    } catch (const std::bad_alloc &) {
        // Prints a fixed text directly instead of calling Fail, whose std::string argument might
        // need memory again.
        std::fprintf(stderr, "mvhost: out of memory\n");
        return mvhost::kExitError;
    }
}
