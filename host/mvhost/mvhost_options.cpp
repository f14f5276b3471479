/* Parsing mvhost's command line with the shared option tables. */
#include "mvhost_options.h"

#include "cmdline/limits.h"
#include "cmdline/output.h"

namespace mvhost {

namespace {

enum MvhostOption {
    kOptionPlugins = cmdline::kFirstProgramOption,
    kOptionVerbose,
    kOptionRepeat,
    kOptionRect,
    kOptionPlugin,
    kOptionLast,
    kOptionReset,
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
    return id != cmdline::kOptionHelp && id != cmdline::kOptionVersion && id != kOptionPlugins && id != kOptionVerbose;
}

bool TakeOption(const cmdline::GivenOption &given, Options &options, std::string &error) {
    const std::string &value = given.value;
    switch (given.spec->id) {
    case kOptionPlugins:
        if (value.empty()) {
            error = "--plugins needs a folder";
            return false;
        }
        options.pluginsDir = value;
        return true;
    case kOptionVerbose: options.verbose = true; return true;
    case kOptionRepeat: {
        long k = 0;
        if (!cmdline::ParseInteger(value, 1, cmdline::kMaxRepeat, k)) {
            error = "--repeat needs a whole number from 1 to " + std::to_string(cmdline::kMaxRepeat) + ", not '" +
                    value + "'";
            return false;
        }
        options.repeat = int(k);
        return true;
    }
    case kOptionRect:
        if (!ParseRect(value, options.rect, error)) return false;
        options.hasRect = true;
        options.rectText = value;
        return true;
    case kOptionPlugin:
        if (value.empty()) {
            error = "--plugin needs a module name or path";
            return false;
        }
        options.plugin = value;
        return true;
    case kOptionLast: options.last = true; return true;
    case kOptionReset: options.reset = true; return true;
    default: return cmdline::TakeSharedOption(given, options, error);
    }
}

}  // namespace

const cmdline::OptionTable kGlobalOptions = {
    {kOptionPlugins, "plugins", "DIR",
     "the plug-ins folder (else $MVHOST_PLUGINS, else the plugins\nfolder beside mvhost, else ../lib/windq7/plugins "
     "from it)"},
    {kOptionVerbose, "verbose", nullptr, "say why files in the plug-ins folder are skipped"},
};

const cmdline::OptionTable kApplyOptions = {
    {kOptionRepeat, "repeat", "K",
     "apply the filter K times in a row (default 1), as an\neditor's \"apply again\": the random sequence continues"},
    {kOptionRect, "rect", "T,L,B,R",
     "filter only rows T to B-1 and columns L to R-1; an empty\nrectangle is bad usage (exit 2), one outside the image "
     "an\n"
     "error (exit 1)"},
    {kOptionPlugin, "plugin", "MODULE", "the plug-in module, a path or a name in the plug-ins folder"},
    {kOptionLast, "last", nullptr, "run with the remembered choice, no dialog at all"},
    {kOptionReset, "reset", nullptr, "forget the remembered choice first"},
};

bool ParseRect(const std::string &text, int rect[4], std::string &error) {
    long values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',', start);
        if ((i < 3) != (comma != std::string::npos)) {
            error = "--rect needs TOP,LEFT,BOTTOM,RIGHT, not '" + text + "'";
            return false;
        }
        std::string part = text.substr(start, i < 3 ? comma - start : std::string::npos);
        if (!cmdline::ParseInteger(part, cmdline::kMinRectCoordinate, cmdline::kMaxRectCoordinate, values[i])) {
            error = "--rect needs four whole numbers TOP,LEFT,BOTTOM,RIGHT, not '" + text + "'";
            return false;
        }
        start = comma + 1;
    }
    if (values[2] <= values[0] || values[3] <= values[1]) {
        error = "--rect " + text + " is empty (BOTTOM must exceed TOP and RIGHT exceed LEFT)";
        return false;
    }
    for (int i = 0; i < 4; ++i) rect[i] = int(values[i]);
    return true;
}

bool ParseCommandLine(int argc, const char *const *argv, Options &options, std::string &error) {
    options = Options();
    cmdline::SplitLine line;
    if (!cmdline::SplitCommandLine(argc, argv,
                                   {&cmdline::kProgramOptions, &kGlobalOptions, &cmdline::kChoiceOptions,
                                    &kApplyOptions, &cmdline::kFileOptions},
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
        if (ApplyOnly(given.spec->id) && applyOnlySeen.empty()) applyOnlySeen = given.spec->name;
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
        if (options.last && (!options.method.empty() || !options.direction.empty())) {
            error = "--last runs with the remembered choice; it takes no --method or --direction";
            return false;
        }
        if (options.last && options.reset) {
            error = "--last and --reset contradict each other (--reset forgets what --last would use)";
            return false;
        }
        break;
    }
    return true;
}

}  // namespace mvhost
