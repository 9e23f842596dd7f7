#pragma once
// Loading scans: the records of several scan files combined with disjoint ids, then linked into
// trees of DirInfo.
//
// Main thread only. Once made, a DirList is only read (other threads included); only the
// directories' size and full-name caches change, as fileops_tree.h describes.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/fileops_dump.h"

namespace zarfo {

// The message of getMaxID's error on an empty list.
inline constexpr const char* emptyRangeError =
    "Cannot reduce an empty range w/o an explicit seed value.";

// The linked directories in record order, with the storage their names and file lists live in.
// `dirs` is made at its full size and never grows, so the directories never move and the links
// stay valid when the list itself is moved. (A DirInfo cannot be moved, so the vector cannot grow.)
struct DirList {
    DirList() = default;
    DirList(const DirList&) = delete;
    DirList& operator=(const DirList&) = delete;
    DirList(DirList&&) = default;
    DirList& operator=(DirList&&) = default;

    core::HugeVector<DirInfo> dirs;
    StorageList storage;
};

// The largest id of a non-empty list of DirInfo0 or DirInfo, compared as signed numbers; an empty
// list raises std::invalid_argument.
template <class Dirs>
requires std::derived_from<typename Dirs::value_type, DirInfoBase> std::int32_t getMaxID(
    const Dirs& dirs) {
    if (dirs.empty()) throw std::invalid_argument(emptyRangeError);
    // A plain loop: clang's view of the standard library's ranges is not reliable here.
    std::int32_t most = dirs.begin()->id;
    for (const DirInfoBase& d : dirs) most = std::max(most, d.id);
    return most;
}

// Adds `offset` to the record's id, to its parent unless that is -1, and to every subdirectory id.
void shiftIDs(DirInfo0& record, std::int32_t offset);

// The records of every file, in the order given, each later file's ids raised above every id the
// earlier files use (record-less ones included). Subdirectory ids that are negative or at least
// idLimit (fileops_links.h) name nothing, and parents at least idLimit none: both are left out
// before the ids are raised, so that they name nothing afterwards either. Raises loadDirs' errors,
// the error of getMaxID for a file without records, and std::length_error for ids that no longer
// fit, each naming its file; so a result always links into trees within the bounds of loadDirs.
ScanRecords loadScans(const std::vector<std::string>& files);

// One DirInfo per record, in record order, sharing the record's name and file list, linked to its
// parent and subdirectories by id. An id that names no record is left out of its parent's
// subdirectories; a directory whose parent names no record is a root. Raises the error of
// getMaxID for an empty list; does not change the records.
DirList useIndex(const ScanRecords& records);

// The id table of a non-empty list: slot k holds the directory with id k (the later one when two
// share it) or null; its length is the largest id plus one. Negative ids are not entered.
std::vector<DirInfo*> indexByID(std::span<DirInfo> dirs);

}  // namespace zarfo
