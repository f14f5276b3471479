/* The command line of mvhost: its commands, their options and values. */
#ifndef MVHOST_OPTIONS_H
#define MVHOST_OPTIONS_H

#include <string>
#include <vector>

#include "cmdline/options.h"

namespace mvhost {

enum class Command { None, List, Info, About, Apply };

/* The shared options of the filtering programs, and mvhost's own. */
struct Options : cmdline::FilterOptions {
    Command command = Command::None;
    std::string commandName;
    bool verbose = false;
    std::string pluginsDir; /* --plugins, empty when not given */
    std::vector<std::string> arguments; /* the command's own arguments */

    /* apply */
    std::string plugin = "WINDQ7";
    bool last = false; /* run with the remembered parameter block, no dialog */
    bool reset = false; /* forget the remembered parameter block first */

    /* info */
    bool tsv = false; /* tab-separated records instead of aligned columns */
};

/* The options of the apply command that only a plug-in host has, for its
   --help. */
extern const cmdline::OptionTable kApplyOptions;
/* The options of the info command (--tsv). */
extern const cmdline::OptionTable kInfoOptions;
/* The options of every command (--plugins, --verbose). */
extern const cmdline::OptionTable kGlobalOptions;

/* A command: its name and the option tables it takes besides mvhost's own
   (kMvhostTables). */
struct CommandEntry {
    Command command;
    const char *name;
    std::vector<const cmdline::OptionTable *> tables;
};

/* The options of mvhost itself, before or after any command: --help,
   --version and kGlobalOptions. */
extern const std::vector<const cmdline::OptionTable *> kMvhostTables;

/* The commands, in the order --help lists them. */
extern const std::vector<CommandEntry> kCommands;

/* Parses argv.  On a usage error returns false with a one-line message
   (without the program name) in `error`. */
bool ParseCommandLine(int argc, const char *const *argv, Options &options, std::string &error);

}  // namespace mvhost

#endif
