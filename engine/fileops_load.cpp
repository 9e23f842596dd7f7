#include "engine/fileops_load.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "engine/fileops_links.h"
#include "platform/core/format.h"

namespace zarfo {

namespace {

using Records = core::HugeVector<DirInfo0>;

// Drops the ids that name no directory the file could have, so that raising them cannot make them
// name one of a later file: subdirectory ids that are negative or beyond idLimit, and parents
// beyond it (a negative parent stays negative, which names nothing).
void leaveOutIdsNamingNothing(Records& records) {
    std::size_t subdirIds = 0;
    for (const DirInfo0& r : records) subdirIds += r.subdirs.size();
    const std::size_t limit = idLimit(records.size(), subdirIds);
    const auto namesNothing = [limit](std::int32_t id) {
        return id < 0 || static_cast<std::size_t>(id) >= limit;
    };
    for (DirInfo0& r : records) {
        std::erase_if(r.subdirs, namesNothing);
        if (r.parent >= 0 && namesNothing(r.parent)) r.parent = -1;
    }
}

// The largest id that the records use anywhere, record-less ones included.
std::int32_t largestHeldId(const Records& records) {
    std::int32_t largest = getMaxID(records);
    for (const DirInfo0& r : records) {
        largest = std::max(largest, r.parent);
        for (std::int32_t id : r.subdirs) largest = std::max(largest, id);
    }
    return largest;
}

}  // namespace

void shiftIDs(DirInfo0& record, std::int32_t offset) {
    record.id += offset;
    if (record.parent >= 0) record.parent += offset;
    for (std::int32_t& id : record.subdirs) id += offset;
}

ScanRecords loadScans(const std::vector<std::string>& files) {
    ScanRecords combined;
    std::int32_t offset = 0;
    for (const std::string& path : files) {
        ScanRecords scan = loadDirs(path);
        if (scan.dirs.empty())
            throw std::invalid_argument(
                core::formatText("scan file '%s': %s", path, emptyRangeError));
        leaveOutIdsNamingNothing(scan.dirs);
        const std::int32_t largest = largestHeldId(scan.dirs);
        if (largest >= std::numeric_limits<std::int32_t>::max() - offset)
            throw std::length_error(core::formatText(
                "the scans up to '%s' hold more directory ids than can be numbered", path));
        for (DirInfo0& r : scan.dirs) shiftIDs(r, offset);
        offset += largest + 1;
        // The first file's records are taken as they are, not moved into a second array.
        if (combined.dirs.empty())
            combined.dirs = std::move(scan.dirs);
        else
            combined.dirs.insert(combined.dirs.end(), std::make_move_iterator(scan.dirs.begin()),
                                 std::make_move_iterator(scan.dirs.end()));
        combined.storage.insert(combined.storage.end(), scan.storage.begin(), scan.storage.end());
    }
    return combined;
}

std::vector<DirInfo*> indexByID(std::span<DirInfo> dirs) {
    const std::int32_t largest = getMaxID(dirs);
    std::vector<DirInfo*> table(largest < 0 ? 0 : static_cast<std::size_t>(largest) + 1, nullptr);
    for (DirInfo& d : dirs)
        if (d.id >= 0) table[d.id] = &d;
    return table;
}

DirList useIndex(const ScanRecords& records) {
    DirList list;
    list.storage = records.storage;
    // One block for all directories: the list stays in memory as long as the picture is open.
    list.dirs = core::HugeVector<DirInfo>(records.dirs.size());
    for (std::size_t k = 0; k < records.dirs.size(); ++k) {
        const DirInfo0& r = records.dirs[k];
        DirInfo& d = list.dirs[k];
        d.id = r.id;
        d.name = r.name;
        d.files = r.files;
    }
    const std::vector<DirInfo*> table = indexByID(list.dirs);
    auto slot = [&table](std::int32_t id) {
        return id >= 0 && static_cast<std::size_t>(id) < table.size() ? table[id] : nullptr;
    };
    auto dir = list.dirs.begin();
    for (const DirInfo0& r : records.dirs) {
        dir->parent = slot(r.parent);
        // Sized exactly, for the same reason.
        dir->subdirs.reserve(std::count_if(r.subdirs.begin(), r.subdirs.end(), slot));
        for (std::int32_t id : r.subdirs)
            if (DirInfo* child = slot(id)) dir->subdirs.push_back(child);
        ++dir;
    }
    return list;
}

}  // namespace zarfo
