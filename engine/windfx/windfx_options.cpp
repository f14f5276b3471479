/* windfx's command line: the shared option tables and the engine's own. */
#include "windfx_options.h"

#include <cerrno>
#include <cstdlib>

#include "cmdline/messages.h"
#include "cmdline/output.h"

namespace windfx {

namespace {

// Turns windfx's argument list into an Options value and builds the help text from option tables
// that parsing also uses. ParseCommandLine splits the line against kOptionTables, then passes each
// option found to TakeOption, which handles the engine's three and hands any other to the command
// layer. Checks that involve the whole line, such as the file arguments and the required method
// and direction, come after that loop. A failing step returns false with its message in the
// caller's error string.
enum WindfxOption { kOptionThreads = cmdline::kFirstProgramOption, kOptionState, kOptionKernel };

/* --kernel's names. */
const struct {
    const char *name;
    engine::KernelKind kernels;
} kKernels[] = {{"fast", engine::kFastKernels}, {"reference", engine::kReferenceKernels}};

}  // namespace

// The kernel choices are taken from kKernels by index, as in TakeOption's error text, so a third
// kernel must be added in both places as well as in the array.
const cmdline::OptionTable kEngineOptions = {
    {kOptionThreads, "threads", "N", "worker threads, or 'all' for one per processor (default all)", 'j', {"all"}},
    {kOptionState, "state", "S",
     "the random generator's state before each image's first row,\ndecimal or 0x hex (default 1, the state of a freshly "
     "loaded\nplug-in); with --continue-sequence, before the first image's"},
    {kOptionKernel,
     "kernel",
     "K",
     "fast (default), or reference: the plain kernels, for timings",
     0,
     {kKernels[0].name, kKernels[1].name}},
};

std::string Help() {
    return std::string(
               "Usage: windfx IN OUT --method M --direction D [OPTIONS]\n"
               "  or:  windfx IN... --out-dir DIR --method M --direction D [OPTIONS]\n"
               "Filters the image IN into OUT with the whole-image engine, or each IN into\n"
               "DIR under its own file name: the same bytes as the plug-in applied row by\n"
               "row (mvhost apply), read, filtered and written at once on all processors.\n"
               "\n"
               "The filter:\n") +
           cmdline::OptionHelp(cmdline::kChoiceOptions) + "\nFiltering:\n" +
           cmdline::OptionHelp(cmdline::kAreaOptions) + cmdline::OptionHelp(kEngineOptions) + "\n" +
           cmdline::FileOptionsHelp() + cmdline::OptionHelp(cmdline::kProgramOptions) + "\n" + cmdline::FilesHelp() +
           "\n"
           "Examples:\n"
           "  $ windfx photo.jpg streaked.jpg --method wind --direction left\n"
           "  $ windfx *.png --out-dir streaked -m blast -d right --threads 4\n"
           "  $ windfx scan.tif - --format png -m stagger -d left > scan.png\n"
           "\n" +
           cmdline::ExitStatusHelp("an error (or any image failed)");
}

namespace {

/* A whole number, decimal or 0x hex, no sign, at most `limit`. */
bool ParseNumber(const std::string &text, uint64_t limit, uint64_t &value) {
    // strtoull itself accepts a sign and would wrap "-1" to a huge value, so signs are refused
    // before it runs.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    // Base 10 is forced without the prefix, so "010" is ten, not octal eight. A bare "0x" is read
    // as decimal, stops at the x and is refused below.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // The end check refuses trailing text such as "4k"; value is left untouched on failure.
    if (errno != 0 || end == nullptr || *end != '\0' || v > limit) return false;
    value = v;
    return true;
}

bool TakeOption(const cmdline::GivenOption &given, Options &options, std::string &error) {
    const std::string &value = given.value;
    uint64_t n = 0;
    switch (given.entry->id) {
    case kOptionThreads:
        if (value == "all") {
            // Zero stands for one thread per processor, which is why a typed 0 is refused below.
            options.threads = 0;
        } else if (ParseNumber(value, engine::kMaxThreads, n) && n >= 1) {
            options.threads = int(n);
        } else {
            error = "--threads takes a number from 1 to " + std::to_string(engine::kMaxThreads) + " or 'all', not '" +
                    value + "'";
            return false;
        }
        return true;
    case kOptionState:
        if (!ParseNumber(value, 0xFFFFFFFFu, n)) {
            error = "--state takes a 32-bit unsigned number, not '" + value + "'";
            return false;
        }
        // The limit passed above makes this cast lossless: 4294967295 is taken, 4294967296 is an
        // error.
        options.state = uint32_t(n);
        return true;
    case kOptionKernel:
        for (const auto &k : kKernels) {
            if (value == k.name) {
                options.kernels = k.kernels;
                return true;
            }
        }
        error = "unknown kernel '" + value + "' (use " + kKernels[0].name + " or " + kKernels[1].name + ")";
        return false;
    default: return cmdline::TakeSharedOption(given, options, error);
    }
}

}  // namespace

// Only addresses are stored, so building this list does not depend on the tables being initialized
// first.
const std::vector<const cmdline::OptionTable *> kOptionTables = {&cmdline::kProgramOptions, &cmdline::kChoiceOptions,
                                                                 &cmdline::kAreaOptions, &kEngineOptions,
                                                                 &cmdline::kFileOptions};

bool ParseCommandLine(int argc, const char *const *argv, Options &options, std::string &error) {
    cmdline::SplitLine line;
    if (!cmdline::SplitCommandLine(argc, argv, kOptionTables, line, error)) {
        return false;
    }
    for (const cmdline::GivenOption &given : line.options) {
        if (!TakeOption(given, options, error)) return false;
    }
    // Help and version need no files, method or direction, but a bad option value has already
    // failed in the loop above.
    if (options.help || options.version) return true;
    options.arguments = line.arguments;
    if (!cmdline::CheckFileArguments(options.arguments, options, "", error)) return false;
    // There is no dialog and no remembered choice: the pass must be named.
    if (options.method.empty()) {
        error = "needs --method wind|blast|stagger";
        return false;
    }
    if (options.direction.empty()) {
        error = "needs --direction left|right";
        return false;
    }
    return true;
}

}  // namespace windfx
