/* Running a built program as a child process: its exit code, its output,
   and its stderr on a pseudo-terminal. */
#ifndef TESTS_SUPPORT_PROGRAM_RUN_H
#define TESTS_SUPPORT_PROGRAM_RUN_H

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "test_files.h"

namespace hosttest {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/* A running program: its own log files, and a fresh settings folder
   (XDG_CONFIG_HOME) unless the caller names one. */
struct Child {
    pid_t pid = -1;
    std::unique_ptr<ScratchDir> files{new ScratchDir};
    std::string outPath() const { return files->file("stdout"); }
    std::string errPath() const { return files->file("stderr"); }
    /* What the child has written to stderr so far. */
    std::string errSoFar() const {
        std::vector<uint8_t> e = ReadBytes(errPath());
        return std::string(e.begin(), e.end());
    }
};

/* In a child: `env` entries ("NAME=value", or "NAME=" to remove NAME)
   change the environment, then `exe` runs with `args`. */
[[noreturn]] inline void ExecProgram(const std::string &exe, const std::vector<std::string> &args,
                                     const std::vector<std::string> &env) {
    for (const std::string &kv : env) {
        size_t eq = kv.find('=');
        std::string name = kv.substr(0, eq), value = kv.substr(eq + 1);
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    std::vector<std::string> copy = args;
    std::string program = exe;
    std::vector<char *> argv;
    argv.push_back(&program[0]);
    for (std::string &a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

/* Starts `exe` with `args` in a session of its own (so it has no
   controlling terminal); `stdinPath` becomes its standard input (else
   /dev/null). */
inline Child StartProgram(const std::string &exe, const std::vector<std::string> &args,
                          const std::vector<std::string> &env = {}, const std::string &stdinPath = std::string()) {
    Child child;
    mkdir(child.files->file("config").c_str(), 0700);
    std::string outPath = child.outPath(), errPath = child.errPath(), config = child.files->file("config");
    std::string in = stdinPath.empty() ? std::string("/dev/null") : stdinPath;
    child.pid = fork();
    if (child.pid == 0) {
        setsid();
        int i = open(in.c_str(), O_RDONLY);
        int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ExecProgram(exe, args, env);
    }
    return child;
}

/* The exit code (128 + N for a child ended by signal N) and the output,
   once the child has ended with `status`. */
inline Outcome Ended(const Child &child, int status, int *signalled) {
    Outcome r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (signalled) *signalled = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::vector<uint8_t> o = ReadBytes(child.outPath()), e = ReadBytes(child.errPath());
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

inline Outcome WaitProgram(Child &child, int *signalled = nullptr) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    return Ended(child, status, signalled);
}

/* Like WaitProgram, but false if the child is still running after `ms`
   milliseconds (it is left running); `usage`, when given, gets the child's
   account of resources once it has ended. */
inline bool WaitProgramFor(Child &child, long ms, Outcome &outcome, int *signalled = nullptr,
                           struct rusage *usage = nullptr) {
    for (long waited = 0; waited <= ms; waited += 10) {
        int status = 0;
        if (wait4(child.pid, &status, WNOHANG, usage) == child.pid) {
            outcome = Ended(child, status, signalled);
            return true;
        }
        struct timespec step = {0, 10 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
    return false;
}

/* The user and system time of `usage`, in seconds. */
inline double CpuSeconds(const struct rusage &usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline Outcome RunProgram(const std::string &exe, const std::vector<std::string> &args,
                          const std::vector<std::string> &env = {}, const std::string &stdinPath = std::string()) {
    Child child = StartProgram(exe, args, env, stdinPath);
    return WaitProgram(child);
}

/* Runs `exe` with its stderr on a pseudo-terminal (stdin and stdout on
   /dev/null, a fresh settings folder) and returns what it wrote there. */
inline std::string StderrOnTerminal(const std::string &exe, const std::vector<std::string> &args, int &exitCode) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    ScratchDir config;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(slave, 2);
        close(master);
        ExecProgram(exe, args, {"XDG_CONFIG_HOME=" + config.path()});
    }
    close(slave);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        text.append(buffer, size_t(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

}  // namespace hosttest

#endif
