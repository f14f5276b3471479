/*
 * mvhost: a command-line host for Miravel filter plug-ins.
 *
 *   mvhost list                 the filters in the plug-ins folder
 *   mvhost info MODULE          a module's exports and resources
 *   mvhost about [MODULE]       the About box
 *   mvhost apply IN OUT ...     filter an image file (or IN... --out-dir DIR)
 */
#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "apply.h"
#include "cmdline/options.h"
#include "host/dialog_input.h"
#include "host/filter_run.h"
#include "host/module_info.h"
#include "host/plugin_host.h"
#include "host_procs.h"
#include "imageio/image_io.h"

#include "tui/terminal_dialogs.h"

#ifndef MVHOST_VERSION
#define MVHOST_VERSION "0"
#endif

namespace mvhost {

namespace {

const char kMainHelp[] =
    "Usage: mvhost [--plugins DIR] COMMAND [ARGS...]\n"
    "A host for Miravel filter plug-ins: lists them, shows their About box and\n"
    "applies them to image files.\n"
    "\n"
    "Commands:\n"
    "  list              one line per filter: category, command, module path (tab-separated)\n"
    "  info MODULE       the module's name, description, exports and resources\n"
    "  about [MODULE]    show the module's About box (default WINDQ7)\n"
    "  apply IN OUT ...  filter the image IN into OUT, or IN... --out-dir DIR\n"
    "                    (see mvhost apply --help)\n"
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
    "Shows the module's About box (default WINDQ7).  On a terminal it is drawn\n"
    "there and stays until Enter or a click closes it; without a terminal its\n"
    "texts are printed, the caption if it has one and then each visible text\n"
    "line, and Enter is pressed to close it.\n";

const char kApplyHelp[] =
    "Usage: mvhost apply IN OUT [OPTIONS]\n"
    "       mvhost apply IN... --out-dir DIR [OPTIONS]\n"
    "Filters the image IN into OUT with the plug-in (default WINDQ7), or each IN\n"
    "into DIR under its own file name, with the module loaded once: the dialog\n"
    "is answered once, before the first image, and the random sequence runs on\n"
    "from image to image, as in an editor that applies the filter to several\n"
    "open images.  A failed image is reported and the others go on.\n"
    "\n"
    "The Parameters dialog:\n"
    "  on a terminal, without --method and --direction, it is shown there;\n"
    "  otherwise it is answered by script: the buttons named by --method and\n"
    "  --direction are clicked, then OK (without them the dialog's own choice,\n"
    "  which is the one remembered from the last run, is taken).\n"
    "  --method M        wind, blast or stagger\n"
    "  --direction D     left or right\n"
    "  --last            run with the remembered choice, no dialog at all\n"
    "  --reset           forget the remembered choice first\n"
    "The choice is remembered after every successful run, per module, in\n"
    "$XDG_CONFIG_HOME/mvhost/MODULE.params (else ~/.config/mvhost/).\n"
    "\n"
    "Filtering:\n"
    "  --repeat K        apply the filter K times in a row (default 1), as an\n"
    "                    editor's \"apply again\": the random sequence continues\n"
    "  --rect T,L,B,R    filter only rows T to B-1 and columns L to R-1; an empty\n"
    "                    rectangle is bad usage (exit 2), one outside the image an\n"
    "                    error (exit 1)\n"
    "  --plugin MODULE   the plug-in module, a path or a name in the plug-ins folder\n"
    "\n"
    "Files:\n"
    "  -                 as IN: the standard input (format told by its first\n"
    "                    bytes); as OUT: the standard output, with --format\n"
    "  --format F        OUT's format: png, ppm, pgm, pnm, jpg, tif or webp\n"
    "                    (needed for '-'; else OUT's extension tells it)\n"
    "  --out-dir DIR     write each IN to DIR under its own file name\n"
    "  --depth 8         accept 16-bit PNG and TIFF, reduced to 8 bits\n"
    "  --flatten         composite alpha over white for JPEG, PPM and PGM\n"
    "  --no-clobber      never replace an existing OUT (exit 1; in a batch that\n"
    "                    image is skipped and the others go on)\n"
    "  --quiet           no progress bar (it is shown only when stderr is a\n"
    "                    terminal)\n"
    "\n"
    "IN may be PNG, JPEG, TIFF, WebP or PGM/PPM (maxval 255), at most\n"
    "32767x32767 pixels.  Rows are read, filtered and written one at a time,\n"
    "so memory does not grow with the height, except where a format needs the\n"
    "whole picture in memory: WebP output, interlaced PNG input, and TIFF or\n"
    "WebP read from a pipe.  OUT is written to a temporary file beside it and\n"
    "renamed at the end, so it is never half-written and may be IN itself; on\n"
    "any error or Ctrl-C no OUT is left behind (what went to the standard\n"
    "output cannot be taken back).  Metadata (ICC, EXIF, XMP) is carried over\n"
    "where both formats hold it.\n"
    "\n"
    "Ctrl-C stops after the current row and exits 130; a second Ctrl-C ends at\n"
    "once.  Exit status: 0 done, 1 error (or any image failed), 2 bad usage,\n"
    "130 cancelled.\n";

int Usage(const std::string &message) {
    std::fprintf(stderr, "mvhost: %s\n", message.c_str());
    return kExitUsage;
}

int Fail(const std::string &message) {
    std::fprintf(stderr, "mvhost: %s\n", message.c_str());
    return kExitError;
}

int RunAbout(const Options &options) {
    std::string folder = PluginsFolder(options.pluginsDir);
    std::string path = ModulePath(options.arguments.empty() ? "WINDQ7" : options.arguments[0], folder);
    PluginHost host;
    std::string error;
    if (!OpenPluginHost(path, kMvhostProcs, host, error)) return Fail(error);

    AboutRecord record;
    std::memset(&record, 0, sizeof record);
    record.platform = host.platformAddress;
    // With a terminal the box is shown there until the user closes it.
    if (tui::TerminalDialogs::Available()) {
        std::unique_ptr<tui::TerminalDialogs> dialogs(new tui::TerminalDialogs());
        if (dialogs->ok()) {
            user::DialogInputSource *before = user::SetDialogInputSource(dialogs.get());
            int16_t shown = CallPlugin(host, selectorAbout, &record);
            user::SetDialogInputSource(before);
            dialogs.reset();
            ClosePluginHost(host);
            if (shown != resultOK) return Fail("the plug-in failed (code " + std::to_string(shown) + ")");
            return kExitDone;
        }
    }
    AboutInput input(stdout);
    user::DialogInputSource *previous = user::SetDialogInputSource(&input);
    int16_t result = CallPlugin(host, selectorAbout, &record);
    user::SetDialogInputSource(previous);
    ClosePluginHost(host);

    if (result != resultOK) return Fail("the plug-in failed (code " + std::to_string(result) + ")");
    if (!input.wasOpened()) return Fail("the plug-in showed no About box");
    if (input.ranOut()) return Fail("the About box did not close on Enter");
    return kExitDone;
}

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
        case Command::List: text = kListHelp; break;
        case Command::Info: text = kInfoHelp; break;
        case Command::About: text = kAboutHelp; break;
        case Command::Apply: text = kApplyHelp; break;
        case Command::None: break;
        }
        std::fputs(text, stdout);
        return kExitDone;
    }
    switch (options.command) {
    case Command::List: return ListPlugins(PluginsFolder(options.pluginsDir), options.verbose, stdout);
    case Command::Info:
        return PrintModuleInfo(ModulePath(options.arguments[0], PluginsFolder(options.pluginsDir)), stdout);
    case Command::About: return RunAbout(options);
    case Command::Apply: return RunApplyCommand(options);
    case Command::None: break;
    }
    return Usage("no command given");
}

}  // namespace

}  // namespace mvhost

int main(int argc, char **argv) {
    try {
        return mvhost::Main(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "mvhost: out of memory\n");
        return mvhost::kExitError;
    }
}
