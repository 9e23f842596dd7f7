#pragma once
// Directory listing, one level at a time, without following links.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zarfo::core {

struct DirEntry {
    std::string name;  // as the kernel gives it: bytes, not always valid UTF-8
    bool isDirectory = false;
    // A symbolic link, or a directory on another file system than the listed folder (a mount
    // point): something a walk must not enter.
    bool isReparsePoint = false;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // ticks, see clock.h
};

// Calls onEntry for every entry of the folder but "." and "..", in the kernel's order. An entry
// that vanishes between being listed and being examined is left out. Throws std::system_error
// naming the folder when it cannot be opened or read; the folder is closed on every path.
//
// With a `root`, `path` is root or lies below it, and the way down from root to path must pass
// no symbolic link and no mount point: a tree that changes while it is walked cannot lead the
// walk out of itself. Such a path fails like a folder that cannot be opened.
void listDirectory(const std::string& path, const std::function<void(const DirEntry&)>& onEntry,
                   std::string_view root = {});

// The entries whose names match a shell pattern such as "*.dmp", in the kernel's order.
std::vector<DirEntry> listMatching(const std::string& path, std::string_view pattern);

}  // namespace zarfo::core
