/* Scratch folders and file helpers for the tests. */
#ifndef TESTS_HOST_TEST_FILES_H
#define TESTS_HOST_TEST_FILES_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hosttest {

/* A fresh folder under TMPDIR (or /tmp), removed with its files at the end. */
class ScratchDir {
public:
    ScratchDir() {
        const char *base = std::getenv("TMPDIR");
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string and not a literal.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/mvhost-test-XXXXXX";
        char *made = mkdtemp(&pattern[0]);
        // If mkdtemp fails the path stays empty, and RemoveTree returns at once for an empty path.
        path_ = made ? made : "";
    }
    ~ScratchDir() { RemoveTree(path_); }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    /* Names in the folder, hidden ones too. */
    std::set<std::string> names() const { return ListNames(path_); }

    // A folder that cannot be opened gives an empty set, the same as an empty folder.
    static std::set<std::string> ListNames(const std::string &dir) {
        std::set<std::string> out;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") out.insert(n);
            }
            closedir(d);
        }
        return out;
    }

private:
    static void RemoveTree(const std::string &dir) {
        if (dir.empty()) return;
        // The names are collected and the folder closed before anything is deleted, so the
        // removals do not disturb a listing in progress.
        for (const std::string &n : ListNames(dir)) {
            std::string p = dir + "/" + n;
            struct stat st;
            // lstat does not follow links, so a link to a folder is unlinked and its target is
            // left alone.
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                // A subfolder without owner permissions could not be listed or emptied.
                chmod(p.c_str(), 0700);
                RemoveTree(p);
            } else {
                unlink(p.c_str());
            }
        }
        rmdir(dir.c_str());
    }
    std::string path_;
};

/* A whole file; empty when it cannot be read. */
inline std::vector<uint8_t> ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes;
    // In large pieces: a byte at a time is slow in an unoptimised build.
    char piece[1 << 16];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) bytes.insert(bytes.end(), piece, piece + in.gcount());
    return bytes;
}

inline std::string ReadText(const std::string &path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Opening truncates, so earlier contents are replaced.
inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::string &path, const std::string &text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* Deterministic pixel values with both smooth and noisy parts, so that the
   Wind walks meet brighter and darker neighbours. */
inline std::vector<uint8_t> TestPixels(uint32_t width, uint32_t height, int channels, uint32_t seed = 7) {
    std::vector<uint8_t> px(size_t(width) * height * size_t(channels));
    uint32_t s = seed;
    for (size_t i = 0; i < px.size(); ++i) {
        s = s * 1103515245u + 12345u;
        size_t x = (i / size_t(channels)) % width;
        // The ramp gives 0 to 127 across a row and the noise adds 0 to 127, so the sum is at most
        // 254 and never wraps. With width 5, x = 2 gives 127 / 2 = 63 plus noise. Channels of one
        // pixel share the ramp but not the noise.
        px[i] = uint8_t((x * 255 / (width > 1 ? width - 1 : 1)) / 2 + ((s >> 16) & 0x7F));
    }
    return px;
}

}  // namespace hosttest

#endif
