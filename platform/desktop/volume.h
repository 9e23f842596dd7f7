#pragma once
// The volume that holds a path, as the kernel describes it: the mount table in
// /proc/self/mountinfo, block devices in /sys and labels in /dev/disk/by-label.
// No state; safe to call from any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zarfo::desktop {

// Volume kinds, numbered as Windows numbers its drive types.
inline constexpr std::uint32_t DRIVE_UNKNOWN = 0;
inline constexpr std::uint32_t DRIVE_REMOVABLE = 2;
inline constexpr std::uint32_t DRIVE_FIXED = 3;
inline constexpr std::uint32_t DRIVE_REMOTE = 4;
inline constexpr std::uint32_t DRIVE_CDROM = 5;
inline constexpr std::uint32_t DRIVE_RAMDISK = 6;

// A file system's size as statvfs gives it: f_blocks and f_frsize.
struct BlockCount {
    std::uint64_t blocks = 0;
    std::uint64_t fragmentSize = 0;
};

// Where the facts come from. The live system reads under "/" and asks statvfs; tests point
// `root` at a fixture folder and count blocks themselves.
struct VolumeSource {
    std::string root;  // put before "/proc/...", "/sys/..." and "/dev/..."; empty for "/"
    // The size of the file system mounted at a mount point; nothing when it cannot be asked.
    std::function<std::optional<BlockCount>(const std::string& mountPoint)> countBlocks;
};

VolumeSource liveVolumes();

struct Volume {
    std::string mountPoint;
    std::string label;  // empty when the file system has none
    std::uint32_t driveType = DRIVE_UNKNOWN;
    std::uint64_t totalBytes = 0;  // 0 when the size cannot be asked
};

// The volume that holds `path`: the longest mount point that contains it once symbolic links
// are resolved (the path need not exist; a relative one starts at the current folder). Nothing
// when the path is empty or no mount holds it.
std::optional<Volume> volumeOf(const std::string& path, const VolumeSource& source = liveVolumes());

}  // namespace zarfo::desktop
