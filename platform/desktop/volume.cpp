/*
 * Finds the volume that holds a path. The path is resolved, and the mount table is read under
 * `source.root`, a prefix put before every system path. The deepest mount holding the path is
 * picked, and its block device is found under /sys. The label comes from /dev/disk/by-label, the
 * drive type from the mount's type and sysfs, and the size from `source.countBlocks`. A lookup
 * that fails leaves its field as Volume sets it; only an empty path or no holding mount gives
 * nothing.
 */
#include "platform/desktop/volume.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/mounts.h"

namespace zarfo::desktop {

namespace {

namespace fs = std::filesystem;

using core::MountEntry;

using namespace std::string_view_literals;

constexpr std::array networkTypes{
    "nfs"sv,   "nfs4"sv, "cifs"sv, "smb3"sv,      "smbfs"sv,  "ncpfs"sv,          "9p"sv,
    "afs"sv,   "ceph"sv, "coda"sv, "glusterfs"sv, "lustre"sv, "fuse.glusterfs"sv, "fuse.sshfs"sv,
    "davfs"sv,
};

// Any failure that readFile raises as std::system_error gives empty text, so a missing /proc or
// sysfs file reads as nothing.
std::string readText(const std::string& path) {
    try {
        auto bytes = core::readFile(path);
        return {bytes.begin(), bytes.end()};
    } catch (const std::system_error&) {
        return {};
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// udev writes the bytes of a label that cannot stand in a file name as "\xHH".
std::string unescapeHex(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Needs all four characters from i. "\x41" becomes one byte and i skips past it; "\x4" at
        // the end, or a non-hex digit, is copied as it stands.
        if (s.substr(i, 2) == "\\x" && i + 3 < s.size() && hexDigit(s[i + 2]) >= 0 &&
            hexDigit(s[i + 3]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 2]) * 16 + hexDigit(s[i + 3]));
            i += 3;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::vector<MountEntry> readMounts(const std::string& root) {
    return core::mountEntries(readText(root + "/proc/self/mountinfo"));
}

bool holds(const std::string& mountPoint, const std::string& path) {
    // Any other point needs a boundary after it: /mnt holds /mnt and /mnt/a but not /mnt2.
    if (mountPoint == "/") return path.starts_with('/');
    return path.starts_with(mountPoint) &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The mount that a path lies on; of mounts stacked on one point, the last one is on top.
std::optional<MountEntry> mountHolding(const std::string& path,
                                       const std::vector<MountEntry>& mounts) {
    const MountEntry* best = nullptr;
    for (const auto& m : mounts)
        if (holds(m.point, path) && (!best || m.point.size() >= best->point.size())) best = &m;
    if (!best) return std::nullopt;
    return *best;
}

std::string resolved(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return {};
    fs::path real = fs::weakly_canonical(p, ec);
    std::string s = (ec ? p.lexically_normal() : real).string();
    while (s.size() > 1 && s.ends_with('/')) s.pop_back();
    return s;
}

// The device's folder under /sys/devices, found by number or else by the source's name.
std::optional<fs::path> blockDevice(const std::string& root, const MountEntry& m) {
    std::error_code ec;
    // The major:minor entry links to the device's folder; the source's name is tried only when
    // that fails.
    fs::path byNumber = fs::canonical(root + "/sys/dev/block/" + m.device, ec);
    if (!ec) return byNumber;
    if (!m.source.starts_with("/dev/")) return std::nullopt;
    fs::path node = fs::weakly_canonical(root + m.source, ec);
    if (ec) return std::nullopt;
    fs::path byName = fs::canonical(root + "/sys/class/block/" + node.filename().string(), ec);
    if (ec) return std::nullopt;
    return byName;
}

std::string labelOf(const std::string& root, const fs::path& device) {
    std::error_code ec;
    // Only file names are compared: a by-label link's target names its device last, as the device
    // folder does.
    for (fs::directory_iterator it(root + "/dev/disk/by-label", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code linkEc;
        fs::path target = fs::read_symlink(it->path(), linkEc);
        if (!linkEc && target.filename() == device.filename())
            return unescapeHex(it->path().filename().string());
    }
    return {};
}

bool onUsb(const std::string& root, const fs::path& device) {
    // Any part of the device's path below the root that starts with "usb" places it on a USB bus.
    fs::path inSys = device.lexically_relative(fs::path(root.empty() ? "/" : root));
    return std::any_of(inSys.begin(), inSys.end(),
                       [](const fs::path& part) { return part.string().starts_with("usb"); });
}

std::uint32_t driveTypeOf(const std::string& root, const MountEntry& m,
                          const std::optional<fs::path>& device) {
    // The filesystem type decides first, since these cases need no device.
    if (std::ranges::find(networkTypes, m.type) != networkTypes.end()) return DRIVE_REMOTE;
    if (m.type == "tmpfs" || m.type == "ramfs") return DRIVE_RAMDISK;
    if (m.type == "iso9660" || m.type == "udf") return DRIVE_CDROM;
    if (!device) return DRIVE_UNKNOWN;
    std::error_code ec;
    // A partition's folder holds a "partition" file and lies in its disk's folder, and "removable"
    // is read from the disk: .../sdb/sdb1 gives .../sdb.
    fs::path disk = fs::exists(*device / "partition", ec) ? device->parent_path() : *device;
    if (disk.filename().string().starts_with("sr")) return DRIVE_CDROM;
    if (readText((disk / "removable").string()).starts_with('1') || onUsb(root, *device))
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

std::optional<BlockCount> statBlocks(const std::string& mountPoint) {
    struct statvfs st {};
    if (statvfs(mountPoint.c_str(), &st) != 0) return std::nullopt;
    // f_blocks counts units of f_frsize, so that size is carried with the count.
    return BlockCount{st.f_blocks, st.f_frsize};
}

}  // namespace

// An empty root reads the running system's own /proc, /sys and /dev.
VolumeSource liveVolumes() { return {"", statBlocks}; }

std::optional<Volume> volumeOf(const std::string& path, const VolumeSource& source) {
    if (path.empty()) return std::nullopt;
    auto mount = mountHolding(resolved(path), readMounts(source.root));
    if (!mount) return std::nullopt;
    auto device = blockDevice(source.root, *mount);
    Volume v;
    v.mountPoint = mount->point;
    if (device) v.label = labelOf(source.root, *device);
    v.driveType = driveTypeOf(source.root, *mount, device);
    // A source without a counting function leaves the size unset.
    if (auto count = source.countBlocks ? source.countBlocks(mount->point) : std::nullopt)
        v.totalBytes = count->blocks * count->fragmentSize;  // unsigned: modulo 2^64
    return v;
}

}  // namespace zarfo::desktop
