/* The command line of windfx: the shared options, and the engine's own. */
#ifndef WINDFX_OPTIONS_H
#define WINDFX_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "cmdline/options.h"
#include "engine/windengine.h"

namespace windfx {

struct Options : cmdline::FilterOptions {
    std::vector<std::string> arguments;
    int threads = 0;
    uint32_t state = 1;
    engine::KernelKind kernels = engine::kFastKernels;
};

/* --threads, --state and --kernel. */
extern const cmdline::OptionTable kEngineOptions;

/* Every table windfx takes options from. */
extern const std::vector<const cmdline::OptionTable *> kOptionTables;

/* windfx's --help. */
std::string Help();

/* Parses argv.  On a usage error returns false with a one-line message
   (without the program name) in `error`. */
bool ParseCommandLine(int argc, const char *const *argv, Options &options, std::string &error);

}  // namespace windfx

#endif
