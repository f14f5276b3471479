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

// Only the pointer is kept, so the string must outlive every later message; a literal or argv[0]
// does.
void SetProgramName(const char *name) { gProgramName = name; }

const char *ProgramName() { return gProgramName; }

const char *ProgramVersion() { return WINDQ7_VERSION; }

void Say(const std::string &message) { std::fprintf(stderr, "%s: %s\n", gProgramName, message.c_str()); }

int Report(const Status &status) {
    // An empty message prints nothing, not even the name; the exit code is returned either way.
    if (!status.message.empty()) Say(status.message);
    return status.exitCode;
}

}  // namespace cmdline
