#pragma once
// The mount table as /proc tells it, read by the listing where statx, which marks mount points,
// is refused, and by the desktop's volume lookup. Each call that reads /proc reads it afresh and
// gives nothing when /proc cannot tell; it raises RanOut (fail.h) when the system ran out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarfo::core {

// One line of a mount table, its texts decoded.
struct MountEntry {
    int parent = -1;     // the id of the mount it is mounted on
    std::string device;  // "major:minor"
    std::string point;
    std::string type;
    std::string source;
};

// The entries of a table in the form of /proc/self/mountinfo, in its order; a line of another
// form is skipped.
std::vector<MountEntry> mountEntries(std::string_view table);

// The id of the mount that holds the open file `fd`.
std::optional<int> mountOf(int fd);

// The names of the entries of the open folder `fd` on which something is mounted over the
// folder's own mount, in the calling thread's mount namespace.
std::vector<std::string> mountPointsIn(int fd);

}  // namespace zarfo::core
