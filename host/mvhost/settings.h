/*
 * The parameter block a plug-in's Parameters call made, kept between runs.
 *
 * One file per module in $XDG_CONFIG_HOME/mvhost/ (else ~/.config/mvhost/),
 * named after the module (WINDQ7.params).  The file, little-endian:
 *   0   4 bytes   magic "MVPB"
 *   4   2 bytes   version, 1
 *   6   2 bytes   length N of the module name (1 to 255)
 *   8   N bytes   the module name
 *   8+N 4 bytes   size S of the block's data (1 to 65536)
 *   12+N S bytes  the data: the block after its 4-byte master pointer
 * and nothing after it.  It is written to a temporary file and renamed, so
 * a reader sees the old file or the new one.
 */
#ifndef HOST_SETTINGS_H
#define HOST_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

namespace mvhost {

constexpr uint32_t kMaxSettingsBytes = 65536;

/* $XDG_CONFIG_HOME/mvhost (when it is an absolute path), else
   $HOME/.config/mvhost; empty when neither is set. */
std::string SettingsFolder();

/* The file for `module` in SettingsFolder(); characters other than
   letters, digits, '-', '_' and '.' in the name become '_'. */
std::string SettingsPath(const std::string &module);

/* The file's bytes for `data` of `module`. */
std::vector<uint8_t> EncodeSettings(const std::string &module, const std::vector<uint8_t> &data);

/* The data in `file` when it is a settings file of `module` (with a block
   of `expectedSize` bytes, when that is not 0, whose values the module
   accepts, where the host knows them); else false with `why` ("truncated
   header", "wrong magic", "method 7 is none of 0 to 2", ...). */
bool DecodeSettings(const std::vector<uint8_t> &file, const std::string &module, std::vector<uint8_t> &data,
                    std::string &why, uint32_t expectedSize = 0);

/* Whether `data` holds values `module` accepts, where the host knows its
   block (WINDQ7's TParameters: a method 0 to 2, a direction 0 or 1, plane
   switches 0 or 1); any block of another module passes.  False with `why`. */
bool CheckKnownBlock(const std::string &module, const std::vector<uint8_t> &data, std::string &why);

/* None: no file; Loaded: its block is in `data`; Unreadable: the file is
   there but cannot be read (no permission, not a regular file); Damaged:
   it was read and holds no block the module can use. */
enum class SettingsState { None, Loaded, Unreadable, Damaged };

struct LoadedSettings {
    SettingsState state = SettingsState::None;
    std::vector<uint8_t> data;
    std::string path;
    std::string why; /* for Unreadable and Damaged */
};

/* Reads the file of `module`: None when there is none (or no folder),
   Unreadable with the system's reason when it cannot be read, Damaged with
   the reason when it cannot be used (also when its block is not
   `expectedSize` bytes, unless that is 0, or holds values out of range).
   Anything but a regular file is opened without waiting (a FIFO there
   never blocks a run) and not read. */
LoadedSettings LoadSettings(const std::string &module, uint32_t expectedSize = 0);

/* Writes the file of `module` (creating the folder); false with `error`.
   A path that is there but not a regular file (a FIFO, a device) is left
   as it is, and so is a file that could not be read: the error says so. */
bool SaveSettings(const std::string &module, const std::vector<uint8_t> &data, std::string &error);

/* Removes the file of `module`; a missing file is no error. */
bool ForgetSettings(const std::string &module, std::string &error);

}  // namespace mvhost

#endif
