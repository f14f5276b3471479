/* Whether a running program is writing an output into a folder: it holds
   open a file there that has no name yet (its link under /proc reads
   "FOLDER/#INODE (deleted)") or a hidden temporary one
   ("FOLDER/.NAME.tmp-XXXXXX"). */
#ifndef TESTS_SUPPORT_OUTPUT_IN_PROGRESS_H
#define TESTS_SUPPORT_OUTPUT_IN_PROGRESS_H

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace hosttest {

inline bool WritesInto(pid_t pid, const std::string &folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(fds.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        char link[4096];
        const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        const std::string target(link, size_t(n));
        const std::string lead = folder + "/";
        if (target.compare(0, lead.size(), lead) != 0) continue;
        const char first = target.size() > lead.size() ? target[lead.size()] : '\0';
        const bool unnamed = first == '#' && target.find(" (deleted)") != std::string::npos;
        const bool named = first == '.' && target.find(".tmp-") != std::string::npos;
        if (unnamed || named) found = true;
    }
    closedir(d);
    return found;
}

}  // namespace hosttest

#endif
