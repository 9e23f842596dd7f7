#pragma once
// Folder listings as the scan worker takes them, each made ready for its folder's record, and a
// small pool of threads that lists folders ahead of the walk.
//
// ListingAhead is used by one walking thread; its own threads share nothing with the rest of the
// program but the stop request.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/stop_request.h"
#include "platform/core/listing.h"

namespace zarfo {

// One folder's listing, made ready for its record by the thread that listed it.
struct Listing {
    // The folders that the walk enters (no links, no mount points), by name, in listing order.
    std::vector<std::string> subfolders;
    // Places in `subfolders`, in the subfolders' name order: the order of their ids in the record.
    std::vector<std::uint32_t> subfoldersByName;
    // Every other entry but links and mount points, lower-cased, in name order, encoded as the end
    // of the folder's record (serializeFiles); empty when the listing failed.
    std::vector<std::uint8_t> files;
    std::int32_t fileCount = 0;  // also those seen before a failure
    // The listing ended with an error; what came before it is kept, but gives no record.
    bool failed = false;
};

// A folder as the walk takes it. Ids number the folders in the order in which the walk learns of
// them: the root 0, then the subfolders of each folder taken, in listing order.
struct WalkedFolder {
    std::string path;
    std::int32_t id = 0;
    std::int32_t parentId = -1;         // -1 for the root
    std::int32_t depth = 0;             // 0 for the root
    std::int32_t firstSubfolderId = 0;  // of listing.subfolders[0]; the others follow it
    Listing listing;
};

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

// Gives the folders of `tree` in walk order, listed without following links, neither among their
// entries nor on the way down to them. `threads` threads list folders ahead in the order in which
// the walk will take them, which the listings themselves tell by their WalkKeys. Each folder is
// listed exactly once, by a pool thread or, when none has taken it yet, by the walk itself (all of
// them with no pool). The pool keeps at most a bounded number of finished listings and bytes
// waiting, and takes no new folder once `stopScan` is set. A folder that cannot be opened or read
// gives a failed listing.
class ListingAhead {
  public:
    // `tree` must outlive the pool.
    ListingAhead(const core::FolderTree& tree, unsigned threads, StopRequest stopScan);
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;
    // Waits for the listings under way; takes no new one.
    ~ListingAhead();

    // The next folder in walk order, or nothing after the last. Raises what listing that folder
    // raised other than failing to open or read it (memory running out).
    std::optional<WalkedFolder> take();

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::vector<std::jthread> pool_;
};

}  // namespace zarfo
