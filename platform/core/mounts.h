#pragma once
// The mounts as /proc tells them: how a listing finds mount points where statx, which marks
// them, is refused. Each call reads /proc afresh and gives nothing when /proc cannot tell; it
// raises RanOut (listing.h) when the system ran out.

#include <optional>
#include <string>
#include <vector>

namespace zarfo::core {

// The id of the mount that holds the open file `fd`.
std::optional<int> mountOf(int fd);

// The names of the entries of the open folder `fd` on which something is mounted over the
// folder's own mount, in the calling thread's mount namespace.
std::vector<std::string> mountPointsIn(int fd);

}  // namespace zarfo::core
