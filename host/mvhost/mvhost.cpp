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
#include "cmdline/messages.h"
#include "cmdline/options.h"
#include "host/dialog_input.h"
#include "host/filter_run.h"
#include "host/plugin_host.h"
#include "host_procs.h"
#include "imageio/image_io.h"
#include "module_commands.h"

#include "tui/terminal_dialogs.h"

namespace mvhost {

namespace {

using cmdline::kExitDone;
using cmdline::kExitError;
using cmdline::kExitUsage;

/* The program's --help, with the options every command takes. */
std::string MainHelp() {
    // The first literal is wrapped in std::string so that + can join the pieces. The folder and
    // verbosity lines come from kGlobalOptions, the table the parser reads too, while the lines
    // for -h and -V are typed here and have to be kept in step by hand.
    return std::string(
               "Usage: mvhost [--plugins DIR] COMMAND [ARGS...]\n"
               "A host for Miravel filter plug-ins: lists them, shows their About box and\n"
               "applies them to image files.\n"
               "\n"
               "Commands:\n"
               "  list              one line per filter: category, command, module path (tab-separated)\n"
               "  info MODULE       the module's name, description, exports and resources\n"
               "                    (--tsv: tab-separated, for scripts)\n"
               "  about [MODULE]    show the module's About box (default WINDQ7)\n"
               "  apply IN OUT ...  filter the image IN into OUT, or IN... --out-dir DIR\n"
               "                    (see mvhost apply --help)\n"
               "\n"
               "Options:\n") +
           cmdline::OptionHelp(kGlobalOptions) +
           "  -h, --help        this text; mvhost COMMAND --help tells about a command\n"
           "  -V, --version     the program's version\n"
           "\n"
           "A MODULE is a path (with a '/') or a module name looked up in the plug-ins\n"
           "folder (WINDQ7 is plugins/WINDQ7.so).\n"
           "\n"
           "Examples:\n"
           "  $ mvhost list\n"
           "  $ mvhost info WINDQ7\n"
           "  $ mvhost apply photo.jpg streaked.jpg --method wind --direction left\n"
           "\n" +
           cmdline::ExitStatusHelp("an error");
}

// Fixed text, not built from the option tables: a change to the options of list, or to the fields
// ListPlugins writes, has to be repeated here.
const char kListHelp[] =
    "Usage: mvhost list [--plugins DIR] [--verbose]\n"
    "Prints one line per plug-in module in the plug-ins folder:\n"
    "  CATEGORY<TAB>COMMAND<TAB>MODULE-PATH\n"
    "read from the module's PIMI 1 and _Q7FM 1 resources.  Files that are not\n"
    "plug-in modules are skipped (with a warning on stderr under --verbose).\n";

// The --tsv lines are typed here and not taken from kInfoOptions. Scripts rely on the record
// layout they give, so it must change together with what PrintModuleInfo writes for
// InfoLayout::TabSeparated.
const char kInfoHelp[] =
    "Usage: mvhost info [--tsv] MODULE\n"
    "Prints what the module declares: its name, description and file, then a\n"
    "table of its exports (ordinal, name, name table, whether looking it up by\n"
    "name and by ordinal agree) and one of its resources (type, name, bytes,\n"
    "memory flags in hex and in words).\n"
    "  --tsv             for scripts: one tab-separated record per line,\n"
    "                    without headings:\n"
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

// The two behaviours told here are the two branches of RunAbout: terminal dialogs when they can be
// had, else an AboutInput that writes to stdout.
const char kAboutHelp[] =
    "Usage: mvhost about [MODULE]\n"
    "Shows the module's About box (default WINDQ7).  On a terminal it is drawn\n"
    "there and stays until Enter or a click closes it; without a terminal its\n"
    "texts are printed, the caption if it has one and then each visible text\n"
    "line, and Enter is pressed to close it.\n";

/* apply's --help: its own text around the option tables it shares with
   windfx. */
std::string ApplyHelp() {
    // Built at each call, because the option parts are made from the tables. Those tables are the
    // ones listed for apply in kCommands, with kFileOptions left to FileOptionsHelp, so a table
    // added there needs a place here as well.
    return std::string(
               "Usage: mvhost apply IN OUT [OPTIONS]\n"
               "  or:  mvhost apply IN... --out-dir DIR [OPTIONS]\n"
               "Filters the image IN into OUT with the plug-in (default WINDQ7), or each IN\n"
               "into DIR under its own file name, with the module loaded once: the dialog\n"
               "is answered once, before the first image, and the random sequence runs on\n"
               "from image to image, as in an editor that applies the filter to several\n"
               "open images.  A failed image is reported and the others go on.\n"
               "\n"
               "The Parameters dialog:\n") +
           cmdline::OptionHelp(cmdline::kChoiceOptions) +
           "On a terminal, without --method and --direction, the dialog is shown\n"
           "there; otherwise it is answered by script: the buttons named by --method\n"
           "and --direction are clicked, then OK (without them the dialog's own\n"
           "choice, which is the one remembered from the last run, is taken).\n"
           "A run that takes a remembered method or direction without showing the\n"
           "dialog says so in one line on stderr.\n"
           "The choice is remembered after every successful run, per module, in\n"
           "$XDG_CONFIG_HOME/mvhost/MODULE.params (else ~/.config/mvhost/).\n"
           "\n"
           "Filtering:\n" +
           cmdline::OptionHelp(cmdline::kAreaOptions) + cmdline::OptionHelp(kApplyOptions) + "\n" +
           cmdline::FileOptionsHelp() + "\n" + cmdline::FilesHelp() +
           "\n"
           "Examples:\n"
           "  $ mvhost apply photo.jpg streaked.jpg\n"
           "  $ mvhost apply photo.jpg streaked.jpg --method blast --direction right\n"
           "  $ mvhost apply --last *.png --out-dir streaked\n"
           "\n" +
           cmdline::ExitStatusHelp("an error (or any image failed)");
}

// Hands back what Report returns, so a caller can end with "return Usage(...)" and the value
// becomes the exit status.
int Usage(const std::string &message) { return cmdline::Report(cmdline::Status::Usage(message)); }

// The same for a failure that is not a mistake on the command line, such as a module that does not
// open.
int Fail(const std::string &message) { return cmdline::Report(cmdline::Status::Error(message)); }

// Opens the module, makes one selectorAbout call with a dialog input source installed, and closes
// the module before any result of the call is judged. The source is either the terminal or, when
// that cannot be used, a scripted one that prints the texts.
int RunAbout(const Options &options) {
    std::string folder = PluginsFolder(options.pluginsDir);
    std::string path = pluginhost::ModulePath(options.arguments.empty() ? "WINDQ7" : options.arguments[0], folder);
    pluginhost::PluginHost host;
    std::string error;
    if (!pluginhost::OpenPluginHost(path, kMvhostProcs, host, error)) return Fail(error);

    AboutRecord record;
    // Zeroed first, so that the plug-in finds zeros and not stack garbage in whatever is not set
    // here; the platform address is the one field filled in.
    std::memset(&record, 0, sizeof record);
    record.platform = host.platformAddress;
    // With a terminal the box is shown there until the user closes it.
    if (tui::TerminalDialogs::Available()) {
        std::unique_ptr<tui::TerminalDialogs> dialogs(new tui::TerminalDialogs());
        // Available() is a first test and ok() the second. When ok() is false the dialogs object
        // is destroyed at the end of this block, and control falls through to the scripted source
        // below with the module still open and not yet called.
        if (dialogs->ok()) {
            // The source is a shared setting holding a plain pointer. The one before is put back
            // straight after the call, since this one would dangle once the dialogs object is
            // destroyed.
            user::DialogInputSource *before = user::SetDialogInputSource(dialogs.get());
            int16_t shown = pluginhost::CallPlugin(host, selectorAbout, &record);
            user::SetDialogInputSource(before);
            // Destroyed before the module is closed and before Fail can report, so the message
            // comes when the terminal dialog object is already gone.
            dialogs.reset();
            pluginhost::ClosePluginHost(host);
            if (shown != resultOK) return Fail("the plug-in failed (code " + std::to_string(shown) + ")");
            return kExitDone;
        }
    }
    // Lives on the stack until the function returns, because its record of what happened is still
    // asked for after the call and after the module is closed.
    pluginhost::AboutInput input(stdout);
    user::DialogInputSource *previous = user::SetDialogInputSource(&input);
    int16_t result = pluginhost::CallPlugin(host, selectorAbout, &record);
    user::SetDialogInputSource(previous);
    pluginhost::ClosePluginHost(host);

    // The plug-in's own code is looked at first, as it explains a box that never appeared. A call
    // that returns resultOK can still fail here: with no dialog opened the command ends in an
    // error, and so does a box still waiting when the input has run out.
    if (result != resultOK) return Fail("the plug-in failed (code " + std::to_string(result) + ")");
    if (!input.wasOpened()) return Fail("the plug-in showed no About box");
    if (input.ranOut()) return Fail("the About box did not close on Enter");
    return kExitDone;
}

// Parses first, then answers --version, then --help, and only then runs a command. With both
// --version and --help the version is printed and the help is not.
int Main(int argc, char **argv) {
    Options options;
    std::string error;
    if (!ParseCommandLine(argc, argv, options, error)) return Usage(error);
    if (options.version) {
        std::printf("mvhost %s\n", cmdline::ProgramVersion());
        return kExitDone;
    }
    if (options.help) {
        // The general help is the default and stays for Command::None, so "mvhost --help" prints
        // it while "mvhost info --help" replaces it with the text of info.
        std::string text = MainHelp();
        switch (options.command) {
        case Command::List: text = kListHelp; break;
        case Command::Info: text = kInfoHelp; break;
        case Command::About: text = kAboutHelp; break;
        case Command::Apply: text = ApplyHelp(); break;
        case Command::None: break;
        }
        std::fputs(text.c_str(), stdout);
        return kExitDone;
    }
    switch (options.command) {
    case Command::List: return ListPlugins(PluginsFolder(options.pluginsDir), options.verbose, stdout);
    case Command::Info:
        // Indexing arguments[0] relies on ParseCommandLine, which refuses info without exactly one
        // argument. It skips that check for --help and --version, so both must have returned
        // before this point.
        return PrintModuleInfo(pluginhost::ModulePath(options.arguments[0], PluginsFolder(options.pluginsDir)), stdout,
                               options.tsv ? InfoLayout::TabSeparated : InfoLayout::Aligned);
    case Command::About: return RunAbout(options);
    case Command::Apply: return RunApplyCommand(options);
    case Command::None: break;
    }
    // ParseCommandLine already refuses a line without a command unless help or version is asked
    // for, and those have returned above. This keeps a defined exit status for Command::None all
    // the same.
    return Usage("no command given");
}

}  // namespace

}  // namespace mvhost

// The program name is set before anything can report a message. Running out of memory at any depth
// ends in a message and the error status; other exceptions are not caught here.
int main(int argc, char **argv) {
    cmdline::SetProgramName("mvhost");
    try {
        return mvhost::Main(argc, argv);
    } catch (const std::bad_alloc &) {
        cmdline::Say("out of memory");
        return cmdline::kExitError;
    }
}
