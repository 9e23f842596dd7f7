#pragma once
// Module newscan: where the scan files live, and what describes the volume of a chosen folder.
// No state; called on the main thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/desktop/volume.h"

namespace zarfo {

// appDataPath() + "/Zarfo", computed anew at every call; "/Zarfo" when no data home is known.
// Creates nothing: its callers make the folder when it is missing.
std::string dataFolder();

// The user's data home; empty when it cannot be found.
std::string appDataPath();

// The label of the volume that holds `path` (empty when it has none), with the volume's drive
// type (desktop::DRIVE_FIXED and the others) and its total size in bytes. A volume that cannot be
// found gives the empty label with both outputs 0; a size that cannot be asked leaves totalBytes 0.
std::string volumeInfo(const std::string& path, std::uint32_t& driveType, std::uint64_t& totalBytes,
                       const desktop::VolumeSource& source = desktop::liveVolumes());

// The computer's name; empty when it cannot be read.
std::string computerName();

// The UTF-16 text before the first NUL as UTF-8; empty for null. An unpaired surrogate becomes
// "?".
std::string fromWideZ(const char16_t* text);

// The text as UTF-16, NUL-terminated (c_str()). Ill-formed UTF-8 becomes U+FFFD.
std::u16string toWideZ(std::string_view text);

}  // namespace zarfo
