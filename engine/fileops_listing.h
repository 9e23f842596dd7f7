#pragma once
// Folder listings as the scan worker takes them, each made ready for its folder's record, and the
// walk that gives them in order while a small pool of threads lists folders ahead. Besides the
// stop request, the pool's threads touch only what onFolder touches, in the calls that fall to
// them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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

// Lists the folders of `tree` without following links, neither among their entries nor on the way
// down to them, and gives each to `onFolder` in walk order. `threads` threads besides the caller's
// list folders ahead, those that the walk takes soonest first, as the listings' WalkKeys tell.
// Each folder is listed exactly once. Whichever thread finds the next folder in walk order listed
// gives it to `onFolder`: the calls come one at a time, each after the one before it has returned,
// and not always on the caller's thread. At most a bounded number of finished listings and bytes
// wait for their turn. A folder that cannot be opened or read gives a failed listing, unless the
// system ran out of descriptors or memory; it keeps the entries read before the failure, whatever
// read failed, and its subfolders among them are walked.
//
// Before each folder but the root, once the one before it has been given, and before the root,
// checks `stopScan`, and returns false when it is set, giving no folder more; returns true after
// the last folder. Once it is set, a folder listed ahead, which will not be given, is given up
// between two batches of its names, so that the walk returns soon whatever the tree. Raises, on the
// caller's thread, what `onFolder` raised, what listing a folder raised other than failing to open
// or read it, and what opening or reading it raised when the system ran out, giving no folder more.
bool walkInOrder(const core::FolderTree& tree, unsigned threads, const StopRequest& stopScan,
                 const std::function<void(const WalkedFolder&)>& onFolder);

}  // namespace zarfo
