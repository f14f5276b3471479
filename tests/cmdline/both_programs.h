/* The two programs that share the command layer, as the tests run them:
   mvhost with its apply command, windfx as it stands.  The test target
   defines MVHOST_PATH and WINDFX_PATH. */
#ifndef TESTS_CMDLINE_BOTH_PROGRAMS_H
#define TESTS_CMDLINE_BOTH_PROGRAMS_H

#include <ostream>
#include <string>
#include <vector>

namespace hosttest {

struct Program {
    const char *name;
    const char *exe;
    std::vector<std::string> lead; /* the words before the command's own arguments */
};

inline void PrintTo(const Program &p, std::ostream *os) { *os << p.name; }

inline const Program kPrograms[] = {
    {"mvhost", MVHOST_PATH, {"apply"}},
    {"windfx", WINDFX_PATH, {}},
};

}  // namespace hosttest

#endif
