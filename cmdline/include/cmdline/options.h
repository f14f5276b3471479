/*
 * The command line of the programs: one table per group of options, parsed
 * once by the same GNU-style rules, and the options mvhost apply and windfx
 * share (the choice of pass, the files and how they are written).
 */
#ifndef CMDLINE_OPTIONS_H
#define CMDLINE_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/image_io.h"

namespace cmdline {

/* What the value of an option is, for the completion: typed by the user
   (a number, a rectangle; only the entry's words are offered), a file or a
   folder. */
enum class ValueKind { Typed, File, Folder };

/* One option: how it is spelt, whether it takes a value, and what --help
   says about it.  The programs' --help, their manual pages and the bash
   completion are all made from these entries. */
struct OptionEntry {
    int id; /* the program's own number for it */
    const char *name; /* without the two dashes */
    const char *value; /* the value's name in --help ("M"); nullptr for a switch */
    std::string help; /* --help's text; each '\n' starts another line of it */
    char letter = 0; /* the one-letter form ('m' for -m); 0 for none */
    /* The words the value may be (--method's names, --threads' "all"),
       offered by the completion; empty where there are none. */
    std::vector<std::string> words = {};
    ValueKind kind = ValueKind::Typed;
};

using OptionTable = std::vector<OptionEntry>;

/* An option as the command line gave it. */
struct GivenOption {
    const OptionEntry *entry;
    std::string value;
};

/* A command line split into its options, in their order, and the rest. */
struct SplitLine {
    std::vector<GivenOption> options;
    std::vector<std::string> arguments;
};

/* Splits argv (argv[0] is the program) by GNU rules: "--name VALUE" or
   "--name=VALUE" anywhere among the arguments; an entry's one-letter form
   as "-m VALUE", "-mVALUE" or switches grouped ("-qn"); "--" ends the
   options; "-" alone is an argument (the standard input or output).
   The options are looked up in `tables` in order.  False with one line in
   `error` for an unknown option, a missing value or a value given to a
   switch. */
bool SplitCommandLine(int argc, const char *const *argv, const std::vector<const OptionTable *> &tables,
                      SplitLine &line, std::string &error);

/* --help's lines for a table: "  --name VALUE      text" (or
   "  -x, --name VALUE" where it has a letter), the text from column 21 on,
   its further lines beneath it; a head that leaves less than two spaces
   before the column has a line of its own. */
std::string OptionHelp(const OptionTable &table);

/* "a, b or c". */
std::string OrList(const std::vector<std::string> &words);

/* The numbers of --help and --version; a program numbers its own options
   from kFirstProgramOption on. */
enum SharedOption {
    kOptionHelp = 1,
    kOptionVersion,
    kFirstProgramOption = 100,
};

/* --help and --version. */
extern const OptionTable kProgramOptions;
/* --method and --direction. */
extern const OptionTable kChoiceOptions;
/* --format, --out-dir, --in-place, --depth, --flatten, --no-clobber,
   --quiet, the encoders' settings, --no-auto-orient, --max-memory and
   --page.  An encoder's setting is an entry here that sets its field of
   FilterOptions::writer, which the format's writer reads. */
extern const OptionTable kFileOptions;
/* --repeat, --rect and --continue-sequence: how often and where the
   filter runs, and where each image's random sequence starts. */
extern const OptionTable kAreaOptions;

/* What the shared options say. */
struct FilterOptions {
    bool help = false;
    bool version = false;
    std::string method; /* wind, blast, stagger; empty when not given */
    std::string direction; /* left, right; empty when not given */
    std::string format; /* --format, in lower case: the format of '-' */
    std::string outDir; /* --out-dir: several inputs, outputs named after them */
    int depth = 0; /* 8: accept 16-bit input by reduction; 0: refuse it */
    bool noClobber = false; /* never replace an existing output */
    bool quiet = false; /* no progress bar */
    int repeat = 1; /* runs of the filter in a row, the random sequence going on */
    /* One random sequence through the batch in its order, instead of each
       image starting afresh as it would alone. */
    bool continueSequence = false;
    bool inPlace = false; /* an output may replace one of the run's inputs */
    bool hasRect = false;
    int rect[4] = {0, 0, 0, 0}; /* --rect: top, left, bottom, right */
    std::string rectText; /* as given, for messages */
    /* How OUT is written: --flatten and the encoders' settings. */
    imageio::WriterOptions writer;
    /* The encoders' settings given ("quality", "png-level", ...), so that
       one an output cannot use is told. */
    std::vector<std::string> encoderSettings;
    bool noAutoOrient = false; /* rows as stored, the orientation kept */
    uint64_t maxMemory = imageio::kDefaultMaxMemory; /* --max-memory, in bytes: what a reader may hold at once */
    unsigned page = 1; /* --page: the page of a multi-page TIFF */
};

/* Takes one of the shared options (its id below kFirstProgramOption) into
   `options`; false with one line in `error` for a bad value. */
bool TakeSharedOption(const GivenOption &given, FilterOptions &options, std::string &error);

/* The pass numbers of the plug-in's parameter record for --method's and
   --direction's names, in any case (windq7/wind.h); -1 for an empty or
   unknown name. */
int MethodNumber(const std::string &name);
int DirectionNumber(const std::string &name);

/* The names of those numbers, in lower case ("#N" for another number). */
std::string MethodName(int number);
std::string DirectionName(int number);

/* All the names, in the order of their numbers. */
std::vector<std::string> MethodNames();
std::vector<std::string> DirectionNames();

/* `text` with the letters A to Z in lower case. */
std::string LowerCase(const std::string &text);

/* The formats OUT may have, for messages, each name after `prefix`:
   "png, ppm, ... or webp", or with "." the extensions. */
std::string FormatNames(const char *prefix = "");

/* The "Files and formats:" part of --help: '-' and the lines of
   kFileOptions. */
std::string FileOptionsHelp();

/* The end of --help for the programs that filter image files: the formats
   and limits of IN, how OUT is written, and Ctrl-C. */
std::string FilesHelp();

/* "TOP,LEFT,BOTTOM,RIGHT": four integers that fit the plug-in's 16-bit
   rectangle, with bottom > top and right > left. */
bool ParseRect(const std::string &text, int rect[4], std::string &error);

/* A whole decimal number (an optional '-', no '+' or spaces) within
   [low, high]. */
bool ParseInteger(const std::string &text, long low, long high, long &value);

}  // namespace cmdline

#endif
