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
    int repeat = 1;
    bool hasRect = false;
    int rect[4] = {0, 0, 0, 0}; /* top, left, bottom, right */
    std::string rectText; /* as given, for messages */
    std::string plugin = "WINDQ7";
    bool last = false; /* run with the remembered parameter block, no dialog */
    bool reset = false; /* forget the remembered parameter block first */
};

/* The options of the apply command beyond the shared ones, for its --help. */
extern const cmdline::OptionTable kApplyOptions;
/* The options of every command (--plugins, --verbose). */
extern const cmdline::OptionTable kGlobalOptions;

/* Parses argv.  On a usage error returns false with a one-line message
   (without the program name) in `error`. */
bool ParseCommandLine(int argc, const char *const *argv, Options &options, std::string &error);

/* "TOP,LEFT,BOTTOM,RIGHT": four integers that fit 16 bits, with bottom >
   top and right > left. */
bool ParseRect(const std::string &text, int rect[4], std::string &error);

}  // namespace mvhost

#endif
