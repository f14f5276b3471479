/* Parsing mvhost's command line with the shared option tables. */
#include "mvhost_options.h"

#include "cmdline/output.h"

namespace mvhost {

namespace {

// Turns argv into an Options in two passes: the line is split against the tables of every command
// at once, then each option found is stored and checked against the command given. The ids start
// at kFirstProgramOption to stay apart from the shared ones, which TakeOption passes on to
// TakeSharedOption. kCommands drives the rest: it finds the command, tells which options it takes
// and supplies the names for error messages. Misplaced options and argument counts are judged
// last, after help and version had their chance.
enum MvhostOption {
    kOptionPlugins = cmdline::kFirstProgramOption,
    kOptionVerbose,
    kOptionPlugin,
    kOptionLast,
    kOptionReset,
    kOptionTsv,
};

// The match is exact and case-sensitive: "info" is found, "Info" and "inf" are not. The pointer
// leads into kCommands, so it stays good for the whole run.
const CommandEntry *FindCommand(const std::string &name) {
    for (const CommandEntry &command : kCommands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// Compares addresses, not names or ids: the entry must be the very element of a table, as a copy
// of it would be found in none.
bool InTables(const std::vector<const cmdline::OptionTable *> &tables, const cmdline::OptionEntry *entry) {
    for (const cmdline::OptionTable *table : tables) {
        if (entry >= table->data() && entry < table->data() + table->size()) return true;
    }
    return false;
}

/* The command an option belongs to, when it is not mvhost's own. */
const CommandEntry *OwnerOf(const cmdline::OptionEntry *entry) {
    // Goes through kCommands in order, so an option listed for two commands would be reported as
    // belonging to the first.
    for (const CommandEntry &command : kCommands) {
        if (InTables(command.tables, entry)) return &command;
    }
    return nullptr;
}

/* "a, b or c" of the command names. */
std::string CommandNames() {
    // Gives "list, info, about or apply" for the present table; a new row in kCommands shows up in
    // the messages by itself.
    std::vector<std::string> names;
    for (const CommandEntry &command : kCommands) names.push_back(command.name);
    return cmdline::OrList(names);
}

// Stores one option and checks no more than its own value; clashes between options are left to
// ParseCommandLine. An option given twice simply overwrites, so the last --plugins counts.
bool TakeOption(const cmdline::GivenOption &given, Options &options, std::string &error) {
    const std::string &value = given.value;
    switch (given.entry->id) {
    case kOptionPlugins:
        // An empty pluginsDir stands for "not given", so accepting an empty value would quietly
        // select the default folder.
        if (value.empty()) {
            error = "--plugins needs a folder";
            return false;
        }
        options.pluginsDir = value;
        return true;
    case kOptionVerbose: options.verbose = true; return true;
    case kOptionPlugin:
        // An empty value would replace the default WINDQ7 with no name at all.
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
    {kOptionPlugins,
     "plugins",
     "DIR",
     "the plug-ins folder (else $MVHOST_PLUGINS, else the plugins\nfolder beside mvhost, else ../lib/windq7/plugins "
     "from it)",
     0,
     {},
     cmdline::ValueKind::Folder},
    {kOptionVerbose, "verbose", nullptr, "say why files in the plug-ins folder are skipped", 'v'},
};

const cmdline::OptionTable kInfoOptions = {
    {kOptionTsv, "tsv", nullptr, "one tab-separated record per line, for scripts"},
};

const cmdline::OptionTable kApplyOptions = {
    {kOptionPlugin,
     "plugin",
     "MODULE",
     "the plug-in module, a path or a name in the plug-ins folder",
     0,
     {},
     cmdline::ValueKind::File},
    {kOptionLast, "last", nullptr,
     "run with the remembered choice, no dialog at all; --method\nor --direction given with it change only what they "
     "name"},
    {kOptionReset, "reset", nullptr, "forget the remembered choice first"},
};

// This table and kCommands hold addresses of option tables, not copies. InTables depends on that,
// and it also makes it harmless if a table from another source file is constructed later than
// these vectors.
const std::vector<const cmdline::OptionTable *> kMvhostTables = {&cmdline::kProgramOptions, &kGlobalOptions};

// An empty list means the command takes nothing beyond kMvhostTables: "mvhost list --tsv" is
// refused, with info named as the owner.
const std::vector<CommandEntry> kCommands = {
    {Command::List, "list", {}},
    {Command::Info, "info", {&kInfoOptions}},
    {Command::About, "about", {}},
    {Command::Apply,
     "apply",
     {&cmdline::kChoiceOptions, &cmdline::kAreaOptions, &kApplyOptions, &cmdline::kFileOptions}},
};

// Errors are found in a fixed order: the split, option values, an unknown command, misplaced
// options, then arguments. On failure `options` may be partly filled and is not meant to be used.
bool ParseCommandLine(int argc, const char *const *argv, Options &options, std::string &error) {
    options = Options();
    // Every option is known wherever it stands; one that belongs to another
    // command than the one given is refused below.
    std::vector<const cmdline::OptionTable *> tables = kMvhostTables;
    for (const CommandEntry &command : kCommands)
        tables.insert(tables.end(), command.tables.begin(), command.tables.end());
    cmdline::SplitLine line;
    if (!cmdline::SplitCommandLine(argc, argv, tables, line, error)) return false;
    // The first argument is the command, the rest are its own.
    const CommandEntry *command = nullptr;
    // An empty first argument leaves commandName empty, so it is later reported as no command
    // given and not as an unknown one.
    if (!line.arguments.empty()) {
        options.commandName = line.arguments.front();
        command = FindCommand(options.commandName);
        if (command) options.command = command->command;
        options.arguments.assign(line.arguments.begin() + 1, line.arguments.end());
    }
    const CommandEntry *elsewhere = nullptr;
    const char *misplaced = nullptr;
    // Only the first misplaced option is remembered, and the loop goes on so that a --help further
    // along still counts: "mvhost list --tsv --help" prints the help of list. A bad value ends the
    // parse at once, even then.
    for (const cmdline::GivenOption &given : line.options) {
        if (!misplaced && !InTables(kMvhostTables, given.entry) &&
            (!command || !InTables(command->tables, given.entry))) {
            misplaced = given.entry->name;
            elsewhere = OwnerOf(given.entry);
        }
        if (!TakeOption(given, options, error)) return false;
    }
    if (!options.commandName.empty() && options.command == Command::None) {
        error = "unknown command '" + options.commandName + "' (use " + CommandNames() + ")";
        return false;
    }
    // Must stand before the checks below, so that "mvhost info --help" works without a MODULE.
    if (options.help || options.version) return true;
    if (misplaced) {
        // `elsewhere` is not null here: the entries come from kMvhostTables and the commands'
        // tables, and one outside the former has an owner among the latter. This also comes before
        // the missing command: "mvhost --tsv" is told that the option belongs to info.
        error = "option '--" + std::string(misplaced) + "' belongs to the " + elsewhere->name + " command";
        return false;
    }
    size_t n = options.arguments.size();
    switch (options.command) {
    case Command::None: error = "no command given (use " + CommandNames() + "; see --help)"; return false;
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
