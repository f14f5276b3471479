/* Parsing mvhost's command line with the shared option tables. */
#include "mvhost_options.h"

#include "cmdline/output.h"

namespace mvhost {

namespace {

enum MvhostOption {
    kOptionPlugins = cmdline::kFirstProgramOption,
    kOptionVerbose,
    kOptionPlugin,
    kOptionLast,
    kOptionReset,
    kOptionTsv,
};

Command CommandFromName(const std::string &name) {
    if (name == "list") return Command::List;
    if (name == "info") return Command::Info;
    if (name == "about") return Command::About;
    if (name == "apply") return Command::Apply;
    return Command::None;
}

/* The options that mean something only to the apply command. */
bool ApplyOnly(int id) {
    return id != cmdline::kOptionHelp && id != cmdline::kOptionVersion && id != kOptionPlugins &&
           id != kOptionVerbose && id != kOptionTsv;
}

bool TakeOption(const cmdline::GivenOption &given, Options &options, std::string &error) {
    const std::string &value = given.value;
    switch (given.entry->id) {
    case kOptionPlugins:
        if (value.empty()) {
            error = "--plugins needs a folder";
            return false;
        }
        options.pluginsDir = value;
        return true;
    case kOptionVerbose: options.verbose = true; return true;
    case kOptionPlugin:
        if (value.empty()) {
            error = "--plugin needs a module name or path";
            return false;
        }
        options.plugin = value;
        return true;
    case kOptionLast: options.last = true; return true;
    case kOptionReset: options.reset = true; return true;
    case kOptionTsv: options.tsv = true; return true;
    default: return cmdline::TakeSharedOption(given, options, error);
    }
}

}  // namespace

const cmdline::OptionTable kGlobalOptions = {
    {kOptionPlugins, "plugins", "DIR",
     "the plug-ins folder (else $MVHOST_PLUGINS, else the plugins\nfolder beside mvhost, else ../lib/windq7/plugins "
     "from it)",
     0, {}, cmdline::ValueKind::Folder},
    {kOptionVerbose, "verbose", nullptr, "say why files in the plug-ins folder are skipped", 'v'},
};

const cmdline::OptionTable kInfoOptions = {
    {kOptionTsv, "tsv", nullptr, "one tab-separated record per line, for scripts"},
};

const cmdline::OptionTable kApplyOptions = {
    {kOptionPlugin, "plugin", "MODULE", "the plug-in module, a path or a name in the plug-ins folder", 0, {},
     cmdline::ValueKind::File},
    {kOptionLast, "last", nullptr,
     "run with the remembered choice, no dialog at all; --method\nor --direction given with it change only what they "
     "name"},
    {kOptionReset, "reset", nullptr, "forget the remembered choice first"},
};

bool ParseCommandLine(int argc, const char *const *argv, Options &options, std::string &error) {
    options = Options();
    cmdline::SplitLine line;
    if (!cmdline::SplitCommandLine(argc, argv,
                                   {&cmdline::kProgramOptions, &kGlobalOptions, &cmdline::kChoiceOptions,
                                    &cmdline::kAreaOptions, &kApplyOptions, &cmdline::kFileOptions, &kInfoOptions},
                                   line, error)) {
        return false;
    }
    // The first argument is the command, the rest are its own.
    if (!line.arguments.empty()) {
        options.commandName = line.arguments.front();
        options.command = CommandFromName(options.commandName);
        options.arguments.assign(line.arguments.begin() + 1, line.arguments.end());
    }
    std::string applyOnlySeen;
    for (const cmdline::GivenOption &given : line.options) {
        if (ApplyOnly(given.entry->id) && applyOnlySeen.empty()) applyOnlySeen = given.entry->name;
        if (!TakeOption(given, options, error)) return false;
    }
    if (!options.commandName.empty() && options.command == Command::None) {
        error = "unknown command '" + options.commandName + "' (use list, info, about or apply)";
        return false;
    }
    if (options.help || options.version) return true;
    if (!applyOnlySeen.empty() && options.command != Command::Apply) {
        error = "option '--" + applyOnlySeen + "' belongs to the apply command";
        return false;
    }
    if (options.tsv && options.command != Command::Info) {
        error = "option '--tsv' belongs to the info command";
        return false;
    }
    size_t n = options.arguments.size();
    switch (options.command) {
    case Command::None: error = "no command given (use list, info, about or apply; see --help)"; return false;
    case Command::List:
        if (n != 0) {
            error = "list takes no arguments";
            return false;
        }
        break;
    case Command::Info:
        if (n != 1) {
            error = "info needs one MODULE";
            return false;
        }
        break;
    case Command::About:
        if (n > 1) {
            error = "about takes at most one MODULE";
            return false;
        }
        break;
    case Command::Apply:
        if (!cmdline::CheckFileArguments(options.arguments, options, "apply ", error)) return false;
        if (options.last && options.reset) {
            error = "--last and --reset contradict each other (--reset forgets what --last would use)";
            return false;
        }
        break;
    }
    return true;
}

}  // namespace mvhost
