/* Running the built mvhost as a child process, and the images and
   reference runs its tests compare against. */
#ifndef TESTS_HOST_MVHOST_RUN_H
#define TESTS_HOST_MVHOST_RUN_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "kernels/wind_kernels.h"
#include "program_run.h"
#include "test_files.h"
#include "test_images.h"

namespace mvhosttest {

using hosttest::ScratchDir;
using imageio::ImageShape;

using hosttest::Image;
using hosttest::MakeImage;
using hosttest::ReadImage;
using hosttest::WriteImage;

using hosttest::Child;
using hosttest::Outcome;

/* Starts mvhost with `args`; `env` entries ("NAME=value", or "NAME=" to
   remove NAME) change the child's environment; `stdinPath` becomes its
   standard input (else /dev/null).  The child runs in a session of its
   own, so it has no controlling terminal. */
inline Child StartMvhost(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                         const std::string &stdinPath = std::string()) {
    return hosttest::StartProgram(MVHOST_PATH, args, env, stdinPath);
}

/* The exit code (128 + N for a child ended by signal N) and the output. */
inline Outcome WaitMvhost(Child &child, int *signalled = nullptr) { return hosttest::WaitProgram(child, signalled); }

inline Outcome RunMvhost(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                         const std::string &stdinPath = std::string()) {
    Child child = StartMvhost(args, env, stdinPath);
    return WaitMvhost(child);
}

/* The reference run: the filter area's rows from top to bottom, the plain
   kernel on each, K times in a row, the random state carried on from
   `state` (1 for a freshly loaded module) and left where the run ends. */
inline Image ReferenceRunFrom(const Image &input, int16_t method, int16_t direction, int repeat, const int rect[4],
                              uint32_t &state) {
    Image out = input;
    kernels::RowKernel kernel = kernels::ReferenceKernel(method, direction);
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
    {"wind", "left", kernels::kWind, kernels::kLeft},       {"wind", "right", kernels::kWind, kernels::kRight},
    {"blast", "left", kernels::kBlast, kernels::kLeft},     {"blast", "right", kernels::kBlast, kernels::kRight},
    {"stagger", "left", kernels::kStagger, kernels::kLeft}, {"stagger", "right", kernels::kStagger, kernels::kRight},
};

}  // namespace mvhosttest

#endif
