/* Reading and writing the remembered parameter blocks. */
#include "settings.h"

#include "imageio/output_file.h"

#include "windq7/filter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mvhost {

namespace {

// Keeps a module's parameter block in a file between runs. Loading, saving and forgetting all get
// their path from SettingsPath, and an empty path, when no folder can be named, means nothing to
// load, an error on saving and nothing to forget. EncodeSettings and DecodeSettings work on bytes
// in memory alone, and the decoder checks each length before it reads what lies behind it. Loading
// tells a missing file from an unreadable and a damaged one, so that the caller can treat them
// differently.
const uint8_t kMagic[4] = {'M', 'V', 'P', 'B'};
// The decoder takes exactly this number, so raising it turns the files already written into
// damaged ones unless DecodeSettings learns to read both.
constexpr uint16_t kVersion = 1;

// Low byte first, whatever the machine's own order: 0x1234 becomes 34 12. Bits above the sixteenth
// are dropped.
void Put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t> &out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Each byte is widened before the shift, so the result does not depend on alignment or byte order,
// and Get32 can shift its upper half by 16 without overflowing a signed int. Neither checks a
// length; the caller must know the bytes are there.
uint32_t Get16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t *p) { return Get16(p) | Get16(p + 2) << 16; }

/* Makes `path` and its parents as folders (0700 for new ones). */
bool MakeFolders(const std::string &path, std::string &error) {
    size_t start = 0;
    // Tries each prefix in turn: "/home/u/.config" gives an empty part, which is skipped, then
    // "/home", "/home/u" and the whole path. After the last part `start` is set past the end,
    // which stops the loop.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(0, slash == std::string::npos ? path.size() : slash);
        start = slash == std::string::npos ? path.size() + 1 : slash + 1;
        if (part.empty()) continue;
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the settings folder '" + part + "': " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST above is also what mkdir says of a plain file, so the final path still has to prove
    // to be a folder.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot use the settings folder '" + path + "': not a folder";
        return false;
    }
    return true;
}

/* Reads the file at `path`; false with errno's code in `err`, or with
   `notRegular` set for anything but a regular file, which is opened without
   waiting (a FIFO with no writer would block an ordinary open) and not read. */
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes, int &err, bool &notRegular) {
    notRegular = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat st;
    // Asks about the open descriptor, not the path, so the file judged is the file read. With
    // notRegular set, `err` may hold a stale code; LoadSettings therefore looks at the flag first.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = errno;
        notRegular = true;
        close(fd);
        return false;
    }
    bytes.clear();
    uint8_t buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before it got any data; this is no failure, so it
            // tries again.
            if (errno == EINTR) continue;
            err = errno;
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        // A settings file is small; a huge one is not ours.
        if (bytes.size() > kMaxSettingsBytes + 512) break;
    }
    close(fd);
    return true;
}

}  // namespace

std::string SettingsFolder() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as if unset, and HOME is tried next.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/mvhost";
    const char *home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/mvhost";
    return std::string();
}

std::string SettingsPath(const std::string &module) {
    std::string folder = SettingsFolder();
    if (folder.empty()) return std::string();
    std::string name;
    // Works byte by byte: "a/b c" becomes "a_b_c", and a slash in a name cannot lead out of the
    // folder. Different names can share a file this way; the full name stored inside tells them
    // apart.
    for (char c : module) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
        name += plain ? c : '_';
    }
    // An empty name becomes "_" and ".x" becomes "_.x", so the file is not a hidden one.
    if (name.empty() || name[0] == '.') name = "_" + name;
    return folder + "/" + name + ".params";
}

// Expects a name of 1 to 255 bytes and a block of 1 to kMaxSettingsBytes, as the decoder takes no
// others. WINDQ7 with a block of 12 bytes makes 8 + 6 + 4 + 12 = 30 bytes.
std::vector<uint8_t> EncodeSettings(const std::string &module, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    Put16(out, kVersion);
    Put16(out, uint32_t(module.size()));
    out.insert(out.end(), module.begin(), module.end());
    Put32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bool DecodeSettings(const std::vector<uint8_t> &file, const std::string &module, std::vector<uint8_t> &data,
                    std::string &why, uint32_t expectedSize) {
    const uint8_t *p = file.data();
    size_t n = file.size();
    if (n == 0) {
        why = "empty file";
        return false;
    }
    // The magic, version and name length fill these 8 bytes, so the three reads below need no test
    // of their own.
    if (n < 8) {
        why = "truncated header";
        return false;
    }
    if (std::memcmp(p, kMagic, 4) != 0) {
        why = "wrong magic";
        return false;
    }
    if (Get16(p + 4) != kVersion) {
        why = "unknown version " + std::to_string(Get16(p + 4));
        return false;
    }
    size_t nameLength = Get16(p + 6);
    if (nameLength == 0 || nameLength > 255) {
        why = "bad module name length";
        return false;
    }
    // The name and the 4-byte block size must both be there before either is read: 18 bytes for
    // WINDQ7.
    if (n < 8 + nameLength + 4) {
        why = "truncated header";
        return false;
    }
    std::string name(reinterpret_cast<const char *>(p + 8), nameLength);
    if (name != module) {
        why = "made for module '" + name + "'";
        return false;
    }
    uint32_t size = Get32(p + 8 + nameLength);
    size_t have = n - (8 + nameLength + 4);
    // The size must match exactly, so a file cut short and one with bytes after the block are both
    // refused. A WINDQ7 file of 30 bytes leaves 30 - 18 = 12, and the size field must say 12.
    if (size == 0 || size > kMaxSettingsBytes || size != have) {
        why = "block size " + std::to_string(size) + " but " + std::to_string(have) + " bytes follow";
        return false;
    }
    if (expectedSize != 0 && size != expectedSize) {
        why = "block of " + std::to_string(size) + " bytes, " + module + " keeps " + std::to_string(expectedSize);
        return false;
    }
    // Checked as a local copy first, so `data` keeps its old content on every failure.
    std::vector<uint8_t> block(p + 8 + nameLength + 4, p + n);
    if (!CheckKnownBlock(module, block, why)) return false;
    data = std::move(block);
    return true;
}

bool CheckKnownBlock(const std::string &module, const std::vector<uint8_t> &data, std::string &why) {
    // A WINDQ7 block of another size passes too, as its bytes cannot be laid over TParameters; a
    // caller that wants it refused gives DecodeSettings an expectedSize.
    if (module != "WINDQ7" || data.size() != sizeof(TParameters)) return true;
    TParameters p;
    // Copied and not cast, since the bytes of a vector need not be aligned for the struct. The
    // block is taken in the struct's own memory layout, unlike the header fields around it.
    std::memcpy(&p, data.data(), sizeof p);
    // The module refuses every run with a method or direction its dialog
    // never writes; the plane switches are on or off.
    if (p.WindType < 0 || p.WindType > 2) {
        why = "method " + std::to_string(p.WindType) + " is none of 0 to 2";
        return false;
    }
    if (p.Direction < 0 || p.Direction > 1) {
        why = "direction " + std::to_string(p.Direction) + " is neither 0 nor 1";
        return false;
    }
    const int16_t switches[4] = {p.MChOn, p.RChOn, p.GChOn, p.BChOn};
    for (int16_t s : switches) {
        if (s != 0 && s != 1) {
            why = "plane switch " + std::to_string(s) + " is neither 0 nor 1";
            return false;
        }
    }
    return true;
}

LoadedSettings LoadSettings(const std::string &module, uint32_t expectedSize) {
    LoadedSettings loaded;
    loaded.path = SettingsPath(module);
    // The state is still None here: without a folder there is nothing remembered, which is no
    // error.
    if (loaded.path.empty()) return loaded;
    std::vector<uint8_t> bytes;
    int err = 0;
    bool notRegular = false;
    if (!ReadWholeFile(loaded.path, bytes, err, notRegular)) {
        if (notRegular) {
            loaded.state = SettingsState::Unreadable;
            loaded.why = "not a regular file";
        } else if (err != ENOENT && err != ENOTDIR) {
            loaded.state = SettingsState::Unreadable;
            loaded.why = std::strerror(err);
        }
        // ENOENT and ENOTDIR set nothing above, so a missing file or folder comes back as None
        // with an empty `why`.
        return loaded;
    }
    if (DecodeSettings(bytes, module, loaded.data, loaded.why, expectedSize)) {
        loaded.state = SettingsState::Loaded;
    } else {
        loaded.state = SettingsState::Damaged;
        loaded.data.clear();
    }
    return loaded;
}

bool SaveSettings(const std::string &module, const std::vector<uint8_t> &data, std::string &error) {
    std::string path = SettingsPath(module);
    if (path.empty()) {
        error = "cannot remember the settings: neither XDG_CONFIG_HOME nor HOME is set";
        return false;
    }
    if (data.empty() || data.size() > kMaxSettingsBytes) {
        error = "cannot remember the settings: the parameter block has " + std::to_string(data.size()) + " bytes";
        return false;
    }
    // Comes after the checks on the path and the block, so a save refused by them leaves no new
    // folders behind.
    if (!MakeFolders(SettingsFolder(), error)) return false;
    // Only a regular file is replaced: a FIFO or a device put in its place,
    // or named by a link there, is not ours to turn into a file.  A link is
    // written through to the file it names, and stays.
    struct stat st;
    // stat follows links, so a link to a FIFO is caught as well. When stat fails, as it does for a
    // first save, the decision is left to open() below.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "cannot remember the settings: '" + path + "' is not a regular file";
        return false;
    }
    imageio::ReplacingOutput out;
    if (!out.open(path, error)) return false;
    const std::vector<uint8_t> bytes = EncodeSettings(module, data);
    // A failed write is kept by the stream, and the commit says so.
    std::fwrite(bytes.data(), 1, bytes.size(), out.stream());
    return out.commit(error);
}

bool ForgetSettings(const std::string &module, std::string &error) {
    std::string path = SettingsPath(module);
    // With no path nothing could have been saved, and a missing file or folder is already the
    // state wanted; all count as success. unlink removes a link itself and leaves the file it
    // names.
    if (path.empty() || unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return true;
    error = "cannot forget the settings '" + path + "': " + std::strerror(errno);
    return false;
}

}  // namespace mvhost
