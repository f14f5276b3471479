/*
 * Exit codes and the one-line messages of the programs.  Every message goes
 * to stderr as one line prefixed with the program's name ("mvhost: ...",
 * "windfx: ..."), so that a script's log says who complained.
 */
#ifndef CMDLINE_MESSAGES_H
#define CMDLINE_MESSAGES_H

#include <string>

namespace cmdline {

/* Exit codes of the programs. */
enum ExitCode { kExitDone = 0, kExitError = 1, kExitUsage = 2, kExitCancelled = 130 };

/* How a step ended: an exit code and, when not done, the one-line message
   (without the program's name). */
struct Status {
    int exitCode = kExitDone;
    std::string message;

    bool ok() const { return exitCode == kExitDone; }
    static Status Error(const std::string &message) { return Status{kExitError, message}; }
    static Status Usage(const std::string &message) { return Status{kExitUsage, message}; }
    static Status Cancelled() { return Status{kExitCancelled, "cancelled"}; }
};

/* The name in front of every message; set once at start-up. */
void SetProgramName(const char *name);

/* --help's "Exit status:" block, a line per exit code; `error` says what
   exit 1 means ("an error"). */
std::string ExitStatusHelp(const std::string &error);

/* The version of the programs, from the project's. */
const char *ProgramVersion();

/* Writes "NAME: message" and a newline to stderr, or, on a thread that
   holds a MessageCapture, to its text. */
void Say(const std::string &message);

/* While it lives, what Say() says on this thread is kept in `text`
   instead, to be written later (an image filtered beside others has its
   lines told at its own turn). */
class MessageCapture {
public:
    explicit MessageCapture(std::string &text);
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

private:
    std::string *outer_;
};

/* Writes text kept by a MessageCapture to stderr. */
void SayCaptured(const std::string &text);

/* Says the status's message (if any) and returns its exit code. */
int Report(const Status &status);

}  // namespace cmdline

#endif
