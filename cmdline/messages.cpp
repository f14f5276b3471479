/* The program's name in front of its messages. */
#include "cmdline/messages.h"

#include <cstdio>

#ifndef WINDQ7_VERSION
#define WINDQ7_VERSION "0"
#endif

namespace cmdline {

namespace {

const char *gProgramName = "windq7";

}  // namespace

void SetProgramName(const char *name) { gProgramName = name; }

std::string ExitStatusHelp(const std::string &error) {
    const struct {
        int code;
        std::string meaning;
    } codes[] = {{kExitDone, "done"}, {kExitError, error}, {kExitUsage, "bad usage"}, {kExitCancelled, "cancelled"}};
    std::string text = "Exit status:\n";
    for (const auto &c : codes) {
        const std::string code = std::to_string(c.code);
        text += "  " + code + std::string(5 - code.size(), ' ') + c.meaning + "\n";
    }
    return text;
}

const char *ProgramVersion() { return WINDQ7_VERSION; }

void Say(const std::string &message) { std::fprintf(stderr, "%s: %s\n", gProgramName, message.c_str()); }

int Report(const Status &status) {
    if (!status.message.empty()) Say(status.message);
    return status.exitCode;
}

}  // namespace cmdline
