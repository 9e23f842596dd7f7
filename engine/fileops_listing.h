#pragma once
// Folder listings as the scan worker takes them: every entry of one folder, stored compactly.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarfo {

struct Listing {
    struct Entry {
        std::size_t nameAt = 0;  // into `names`
        std::uint32_t nameSize = 0;
        bool isDirectory = false;
        bool isReparsePoint = false;  // a symbolic link or a mount point: never entered
        std::uint64_t size = 0;
        std::int64_t mtime = 0;  // ticks

        // A folder that the walk enters.
        bool isSubfolder() const { return isDirectory && !isReparsePoint; }
    };

    std::string_view name(const Entry& e) const {
        return std::string_view(names).substr(e.nameAt, e.nameSize);
    }

    std::string names;
    std::vector<Entry> entries;  // in the kernel's order
    // The listing ended with an error; `entries` holds what came before it.
    bool failed = false;
};

// Lists one folder without following links. A folder that cannot be opened or read gives a
// failed listing; any other error (memory running out) is raised.
Listing listFolder(const std::string& path);

// The full path of an entry: the folder's path and the name joined by one "/", none added when
// the folder's path already ends with one.
std::string joinPath(std::string_view folder, std::string_view name);

}  // namespace zarfo
