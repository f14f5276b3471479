/*
 * fixm386_word_sweeps: every sweep of word_sweeps.h over all its words (or
 * with --stride N over every Nth), printing the words checked, the
 * mismatches and the time of each; exits 1 on any mismatch.  Takes minutes
 * on a shared machine, so the test suite runs the sampled version instead.
 *
 *   fixm386_word_sweeps [--stride N] [NAME...]   (NAME: a sweep's name starts with it)
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "word_sweeps.h"

int main(int argc, char **argv) {
    uint64_t stride = 1;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stride") == 0 && i + 1 < argc) {
            stride = std::strtoull(argv[++i], nullptr, 10);
            if (stride == 0) stride = 1;
        } else if (std::strcmp(argv[i], "--help") == 0 || argv[i][0] == '-') {
            std::printf(
                "usage: %s [--stride N] [NAME...]\n"
                "Checks the 32-bit path of the fixed-point library against independent arithmetic\n"
                "over every 32-bit word (every Nth with --stride); NAME picks the sweeps whose\n"
                "name starts with it.\n",
                argv[0]);
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        } else {
            only.emplace_back(argv[i]);
        }
    }
    bool clean = true;
    for (const auto &sweep : fxt::words::All()) {
        bool wanted = only.empty();
        for (const auto &name : only) wanted |= std::string(sweep.name).rfind(name, 0) == 0;
        if (!wanted) continue;
        const auto start = std::chrono::steady_clock::now();
        const uint64_t bad = fxt::words::Run(sweep, stride);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-42s %12llu words %8llu mismatches %8.1f s\n", sweep.name,
                    static_cast<unsigned long long>((sweep.count + stride - 1) / stride),
                    static_cast<unsigned long long>(bad), seconds);
        std::fflush(stdout);
        clean &= bad == 0;
    }
    return clean ? 0 : 1;
}
