#pragma once
// The messages that cross threads: plain structs, copied into the receiver's mailbox.

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/fileops_analysis.h"
#include "engine/fileops_tree.h"
#include "engine/set.h"

namespace zarfo {

// Scan worker to the thread that started it.

// Sent once, when the first folder two levels below the root is taken.
struct MsgNumOfDirs {
    std::int32_t total = 0;  // folders two levels below the root
};

// Sent just before each folder two levels below the root is listed.
struct MsgScanning {
    std::string dirPath;
    std::int32_t index = 0;  // 1-based among those folders
};

// Sent after the scan file has been written.
struct MsgDone {
    std::int32_t files = 0;
    std::int32_t dirs = 0;  // the root not counted
};

// Search worker to the window that started it.

// Sent just before each name group is analysed.
struct MsgAnalyzing {
    std::string clusterName;  // the group's first member's name after sorting
    std::int32_t clusterSize = 0;
    float progress = 0;  // 0 to 0.75 over the directory groups, 0.75 to 1 over the file groups
};

// A search result whose groups are the keys of its members: directory ids or file full names.
template <class K>
using KeyResult = Similar<Set<K>, IFSObject*>;

// Sent once, at a search's normal end. Every key of a result, or of any of its sets, has its
// object in the objects map of the same kind.
struct MsgSearchComplete {
    std::unordered_map<std::int32_t, KeyResult<std::int32_t>> dirResults;
    std::unordered_map<std::string, KeyResult<std::string>> fileResults;
    std::unordered_map<std::int32_t, IFSObject*> dirObjects;  // the loaded directories
    std::unordered_map<std::string, IFSObject*> fileObjects;
    // Owns every file object that the search made, those of fileObjects included: a result's
    // subject may be a file whose key a later object of the same full name took over.
    std::shared_ptr<const std::deque<PFileInfo>> bigFiles;
};

// Sent when the search stopped on request.
struct MsgCancel {};

// Raised inside a search when its stop is requested; the search's own body catches it.
class Cancelled : public std::exception {
  public:
    const char* what() const noexcept override { return ""; }
};

}  // namespace zarfo
