/* The command line of mvhost: commands, GNU-style options, their values. */
#ifndef HOST_OPTIONS_H
#define HOST_OPTIONS_H

#include <string>
#include <vector>

namespace mvhost {

enum class Command { None, List, Info, About, Apply };

/* Exit codes of the program. */
enum ExitCode { kExitDone = 0, kExitError = 1, kExitUsage = 2, kExitCancelled = 130 };

struct Options {
    Command command = Command::None;
    std::string commandName;
    bool help = false;
    bool version = false;
    bool verbose = false;
    std::string pluginsDir; /* --plugins, empty when not given */
    std::vector<std::string> arguments; /* the command's own arguments */

    /* apply */
    std::string method; /* wind, blast, stagger; empty: the dialog's choice */
    std::string direction; /* left, right; empty: the dialog's choice */
    int repeat = 1;
    bool hasRect = false;
    int rect[4] = {0, 0, 0, 0}; /* top, left, bottom, right */
    std::string rectText; /* as given, for messages */
    std::string plugin = "WINDQ7";
    bool quiet = false; /* no progress bar */
    bool noClobber = false; /* never replace an existing OUT */
    bool last = false; /* run with the remembered parameter block, no dialog */
    bool reset = false; /* forget the remembered parameter block first */
    bool flatten = false; /* composite alpha over white for formats without it */
    int depth = 0; /* 8: accept 16-bit input by reduction; 0: refuse it */
    std::string format; /* --format: the format of '-' (stdin or stdout) */
    std::string outDir; /* --out-dir: several inputs, outputs named after them */
};

/* The format names --format takes, for messages: "png, ppm, ...". */
extern const char kFormatNames[];

/* Parses argv.  On a usage error returns false with a one-line message
   (without the program name) in `error`. */
bool ParseCommandLine(int argc, const char *const *argv, Options &options, std::string &error);

/* "TOP,LEFT,BOTTOM,RIGHT": four integers that fit 16 bits, with bottom >
   top and right > left. */
bool ParseRect(const std::string &text, int rect[4], std::string &error);

/* A control's label as the host compares it: without '&', lower case. */
std::string NormalizeLabel(const std::string &label);

}  // namespace mvhost

#endif
