/* The program's name in front of its messages. */
#include "cmdline/messages.h"

#include <cstdio>

#ifndef WINDQ7_VERSION
#define WINDQ7_VERSION "0"
#endif

namespace cmdline {

namespace {

// Only the pointer is kept, so the string given to SetProgramName must stay alive as long as
// messages are written.
const char *gProgramName = "windq7";

/* This thread's MessageCapture text, if any. */
thread_local std::string *tCapture = nullptr;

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
        // The meanings line up in one column: "0" is followed by four spaces, a three-digit code
        // by two. A code of more than five characters would make the subtraction wrap.
        text += "  " + code + std::string(5 - code.size(), ' ') + c.meaning + "\n";
    }
    return text;
}

const char *ProgramVersion() { return WINDQ7_VERSION; }

void Say(const std::string &message) {
    if (tCapture) {
        *tCapture += std::string(gProgramName) + ": " + message + "\n";
        return;
    }
    std::fprintf(stderr, "%s: %s\n", gProgramName, message.c_str());
}

// Captures nest within a thread: each remembers the one it covers and its destructor puts that
// back, so they must end in reverse order.
MessageCapture::MessageCapture(std::string &text) : outer_(tCapture) { tCapture = &text; }

MessageCapture::~MessageCapture() { tCapture = outer_; }

// Captured lines already carry the program's name and a newline, so they go out unchanged.
void SayCaptured(const std::string &text) { std::fputs(text.c_str(), stderr); }

int Report(const Status &status) {
    if (!status.message.empty()) Say(status.message);
    return status.exitCode;
}

}  // namespace cmdline
