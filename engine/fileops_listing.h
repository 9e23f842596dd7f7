#pragma once
// Folder listings as the scan worker takes them: every entry of one folder, stored compactly, and
// a small pool of threads that lists folders ahead of the walk.
//
// ListingAhead is used by one walking thread; its own threads share nothing with the rest of the
// program but the stop request.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/fileops_scan.h"
#include "platform/core/listing.h"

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

// Lists one folder of `tree` without following links, neither among its entries nor on the way
// down to it. A folder that cannot be opened or read gives a failed listing; any other error
// (memory running out) is raised.
Listing listFolder(const std::string& path, const core::FolderTree& tree);

// A folder's place in the order of the walk, compared element by element: the root, the depth-1
// folders in listing order, the depth-2 folders grouped by parent, then each depth-2 subtree
// depth-first, siblings in the reverse of their listing order. So breadth-first to depth 2 makes
// the number of depth-2 folders known early, and depth-first below it keeps few folders waiting.
using WalkKey = std::vector<std::uint32_t>;
WalkKey rootKey();
// The key of the subfolder that comes `place`-th (from 0) of the `count` subfolders in the
// listing of a folder at `parentDepth`.
WalkKey keyOfSubfolder(const WalkKey& parent, std::int32_t parentDepth, std::uint32_t place,
                       std::uint32_t count);

// The full path of an entry: the folder's path and the name joined by one "/", none added when
// the folder's path already ends with one.
std::string joinPath(std::string_view folder, std::string_view name);

// Lists folders on `threads` threads in the order in which the walk will ask for them, which it
// predicts from the listings themselves by their WalkKeys. Each folder is listed exactly once, by a
// pool thread or, when none has taken it yet, by the walk itself. The pool keeps at most a bounded
// number of finished listings and bytes waiting, and takes no new folder once `stopScan` is set.
class ListingAhead {
  public:
    // `tree` must outlive the pool.
    ListingAhead(const core::FolderTree& tree, unsigned threads, StopRequest stopScan);
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;
    // Waits for the listings under way; takes no new one.
    ~ListingAhead();

    // The listing of the next folder in walk order, which must be `path` (std::logic_error when
    // the walk and the prediction part). Raises what listing that folder raised.
    Listing take(const std::string& path);

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::vector<std::jthread> pool_;
};

}  // namespace zarfo
