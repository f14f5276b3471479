/* Running the built mvhost as a child process, and the images and
   reference runs its tests compare against. */
#ifndef TESTS_HOST_MVHOST_RUN_H
#define TESTS_HOST_MVHOST_RUN_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "kernels/wind_kernels.h"
#include "test_files.h"

namespace mvhosttest {

using hosttest::ScratchDir;
using imageio::ImageShape;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/* A running mvhost: its own log files, and a fresh settings folder
   (XDG_CONFIG_HOME) unless the caller names one. */
struct Child {
    pid_t pid = -1;
    std::unique_ptr<ScratchDir> files{new ScratchDir};
    std::string outPath() const { return files->file("stdout"); }
    std::string errPath() const { return files->file("stderr"); }
    /* What the child has written to stderr so far. */
    std::string errSoFar() const {
        std::vector<uint8_t> e = hosttest::ReadBytes(errPath());
        return std::string(e.begin(), e.end());
    }
};

/* Starts mvhost with `args`; `env` entries ("NAME=value", or "NAME=" to
   remove NAME) change the child's environment; `stdinPath` becomes its
   standard input (else /dev/null).  The child runs in a session of its
   own, so it has no controlling terminal. */
inline Child StartMvhost(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                         const std::string &stdinPath = std::string()) {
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
        for (const std::string &kv : env) {
            size_t eq = kv.find('=');
            std::string name = kv.substr(0, eq), value = kv.substr(eq + 1);
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        std::vector<char *> argv;
        std::string exe = MVHOST_PATH;
        argv.push_back(&exe[0]);
        std::vector<std::string> copy = args;
        for (std::string &a : copy) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

/* The exit code (128 + N for a child ended by signal N) and the output. */
inline Outcome WaitMvhost(Child &child, int *signalled = nullptr) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    Outcome r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (signalled) *signalled = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::vector<uint8_t> o = hosttest::ReadBytes(child.outPath()), e = hosttest::ReadBytes(child.errPath());
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

inline Outcome RunMvhost(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                         const std::string &stdinPath = std::string()) {
    Child child = StartMvhost(args, env, stdinPath);
    return WaitMvhost(child);
}

struct Image {
    ImageShape shape;
    std::vector<uint8_t> pixels;
};

inline bool WriteImage(const std::string &path, const Image &image) {
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    std::string error;
    auto writer = imageio::OpenImageWriter(fp, path, imageio::FileTypeFromName(path), image.shape, error);
    bool ok = writer != nullptr;
    for (uint32_t y = 0; ok && y < image.shape.height; ++y) {
        ok = writer->writeRow(image.pixels.data() + y * image.shape.rowBytes());
    }
    ok = ok && writer->finish();
    std::fclose(fp);
    return ok;
}

inline bool ReadImage(const std::string &path, Image &image, std::string &error) {
    auto reader = imageio::OpenImageReader(path, error);
    if (!reader) return false;
    image.shape = reader->shape();
    image.pixels.assign(image.shape.rowBytes() * image.shape.height, 0);
    for (uint32_t y = 0; y < image.shape.height; ++y) {
        if (!reader->readRow(image.pixels.data() + y * image.shape.rowBytes())) {
            error = reader->error();
            return false;
        }
    }
    return reader->finish();
}

inline Image MakeImage(uint32_t width, uint32_t height, int channels, uint32_t seed) {
    Image image;
    image.shape.width = width;
    image.shape.height = height;
    image.shape.channels = channels;
    image.pixels = hosttest::TestPixels(width, height, channels, seed);
    return image;
}

/* The reference run: the filter area's rows from top to bottom, the plain
   kernel on each, K times in a row, the random state carried on from
   `state` (1 for a freshly loaded module) and left where the run ends. */
inline Image ReferenceRunFrom(const Image &input, int16_t method, int16_t direction, int repeat, const int rect[4],
                              uint32_t &state) {
    Image out = input;
    windkernels::RowKernel kernel = windkernels::ReferenceKernel(method, direction);
    int16_t pc = int16_t(input.shape.channels);
    for (int k = 0; k < repeat; ++k) {
        for (int y = rect[0]; y < rect[2]; ++y) {
            uint8_t *row = out.pixels.data() + size_t(y) * input.shape.rowBytes() + size_t(rect[1]) * size_t(pc);
            kernel(row, int16_t(rect[3] - rect[1]), pc, state);
        }
    }
    return out;
}

inline Image ReferenceRun(const Image &input, int16_t method, int16_t direction, int repeat, const int rect[4]) {
    uint32_t state = 1;
    return ReferenceRunFrom(input, method, direction, repeat, rect, state);
}

struct MethodCase {
    const char *method;
    const char *direction;
    int16_t methodValue;
    int16_t directionValue;
};

inline void PrintTo(const MethodCase &c, std::ostream *os) { *os << c.method << "_" << c.direction; }

const MethodCase kMethods[] = {
    {"wind", "left", windkernels::kWind, windkernels::kLeft},
    {"wind", "right", windkernels::kWind, windkernels::kRight},
    {"blast", "left", windkernels::kBlast, windkernels::kLeft},
    {"blast", "right", windkernels::kBlast, windkernels::kRight},
    {"stagger", "left", windkernels::kStagger, windkernels::kLeft},
    {"stagger", "right", windkernels::kStagger, windkernels::kRight},
};

}  // namespace mvhosttest

#endif
