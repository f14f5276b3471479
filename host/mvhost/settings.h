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
   of `expectedSize` bytes, when that is not 0); else false with `why`
   ("truncated header", "wrong magic", ...). */
bool DecodeSettings(const std::vector<uint8_t> &file, const std::string &module, std::vector<uint8_t> &data,
                    std::string &why, uint32_t expectedSize = 0);

enum class SettingsState { None, Loaded, Damaged };

struct LoadedSettings {
    SettingsState state = SettingsState::None;
    std::vector<uint8_t> data;
    std::string path;
    std::string why; /* for Damaged */
};

/* Reads the file of `module`: None when there is none (or no folder),
   Damaged with the reason when it cannot be used (also when its block is
   not `expectedSize` bytes, unless that is 0). */
LoadedSettings LoadSettings(const std::string &module, uint32_t expectedSize = 0);

/* Writes the file of `module` (creating the folder); false with `error`. */
bool SaveSettings(const std::string &module, const std::vector<uint8_t> &data, std::string &error);

/* Removes the file of `module`; a missing file is no error. */
bool ForgetSettings(const std::string &module, std::string &error);

}  // namespace mvhost

#endif
