#include "engine/fileops_load.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "platform/core/format.h"

namespace zarfo {

namespace {

using Records = std::vector<DirInfo0>;

// Ids that a scan hands out and leaves no trace of: folders found by a listing that failed
// partway, which could not be listed themselves. Generous, yet it keeps the id table of a
// damaged file within a few megabytes of what the file's size allows.
constexpr std::size_t untracedIdAllowance = std::size_t{1} << 20;

[[noreturn]] void damaged(const std::string& path, const std::string& what) {
    throw DamagedScanError(core::formatText("damaged scan file '%s': %s", path, what));
}

// Rejects negative ids (a parent of -1 aside) and ids beyond what the file could have handed out:
// every id it uses stands somewhere in it, as a record's id, a parent or a subdirectory.
void checkIdRange(const Records& records, const std::string& path) {
    std::size_t held = 2 * records.size();
    for (const DirInfo0& r : records) held += r.subdirs.size();
    const std::size_t limit = held + untracedIdAllowance;
    auto check = [&](std::int32_t id) {
        if (id < 0) damaged(path, core::formatText("negative directory id %s", id));
        if (static_cast<std::size_t>(id) >= limit)
            damaged(path, core::formatText(
                              "directory id %s is far beyond the %s ids the file holds", id, held));
    };
    for (const DirInfo0& r : records) {
        check(r.id);
        if (r.parent != -1) check(r.parent);
        for (std::int32_t id : r.subdirs) check(id);
    }
}

// The position of the record that has each id, or -1; fails on two records with one id.
std::vector<std::int32_t> recordsById(const Records& records, const std::string& path) {
    std::vector<std::int32_t> at(static_cast<std::size_t>(getMaxID(records)) + 1, -1);
    for (std::size_t k = 0; k < records.size(); ++k) {
        std::int32_t& slot = at[records[k].id];
        if (slot != -1) damaged(path, core::formatText("two records have id %s", records[k].id));
        slot = static_cast<std::int32_t>(k);
    }
    return at;
}

std::int32_t recordOf(const std::vector<std::int32_t>& byId, std::int32_t id) {
    return static_cast<std::size_t>(id) < byId.size() ? byId[id] : -1;
}

[[noreturn]] void tooDeep(const std::string& path) {
    damaged(path, core::formatText("the tree is deeper than %s levels", maxTreeDepth));
}

// The trees that subdirectory lists make: each directory below at most one parent, every
// directory reached from a top one (else it lies in a cycle), no more than maxTreeDepth levels.
void checkSubdirTrees(const Records& records, const std::vector<std::int32_t>& byId,
                      const std::string& path) {
    std::vector<std::int32_t> above(records.size(), -1);
    for (std::size_t k = 0; k < records.size(); ++k) {
        for (std::int32_t id : records[k].subdirs) {
            const std::int32_t child = recordOf(byId, id);
            if (child == -1) continue;
            if (static_cast<std::size_t>(child) == k)
                damaged(path, core::formatText("directory %s lies inside itself", id));
            if (above[child] != -1)
                damaged(path, core::formatText("directory %s lies below two parents", id));
            above[child] = static_cast<std::int32_t>(k);
        }
    }
    std::vector<std::int32_t> level;
    for (std::size_t k = 0; k < records.size(); ++k)
        if (above[k] == -1) level.push_back(static_cast<std::int32_t>(k));
    std::size_t reached = 0;
    for (int depth = 1; !level.empty(); ++depth) {
        if (depth > maxTreeDepth) tooDeep(path);
        reached += level.size();
        std::vector<std::int32_t> next;
        for (std::int32_t k : level)
            for (std::int32_t id : records[k].subdirs)
                if (const std::int32_t child = recordOf(byId, id); child != -1)
                    next.push_back(child);
        level = std::move(next);
    }
    if (reached != records.size()) damaged(path, "directories lie below each other in a cycle");
}

// The chains that parent ids make: each ends at a root within maxTreeDepth levels.
void checkParentChains(const Records& records, const std::vector<std::int32_t>& byId,
                       const std::string& path) {
    constexpr int onPath = -1;
    std::vector<int> depth(records.size(), 0);  // 0 while unknown
    std::vector<std::int32_t> chain;
    for (std::size_t start = 0; start < records.size(); ++start) {
        std::int32_t k = static_cast<std::int32_t>(start);
        while (k != -1 && depth[k] == 0) {
            depth[k] = onPath;
            chain.push_back(k);
            k = records[k].parent == -1 ? -1 : recordOf(byId, records[k].parent);
        }
        if (k != -1 && depth[k] == onPath) damaged(path, "parent ids form a cycle");
        int below = k == -1 ? 0 : depth[k];
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (++below > maxTreeDepth) tooDeep(path);
            depth[*it] = below;
        }
        chain.clear();
    }
}

// One file's records, with its own ids, must link into trees.
void checkTrees(const Records& records, const std::string& path) {
    if (records.empty()) return;
    checkIdRange(records, path);
    const std::vector<std::int32_t> byId = recordsById(records, path);
    checkSubdirTrees(records, byId, path);
    checkParentChains(records, byId, path);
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
        checkTrees(scan.dirs, path);
        const std::int32_t largest = largestHeldId(scan.dirs);
        if (largest >= std::numeric_limits<std::int32_t>::max() - offset)
            throw std::length_error(core::formatText(
                "the scans up to '%s' hold more directory ids than can be numbered", path));
        for (DirInfo0& r : scan.dirs) shiftIDs(r, offset);
        offset += largest + 1;
        combined.dirs.insert(combined.dirs.end(), std::make_move_iterator(scan.dirs.begin()),
                             std::make_move_iterator(scan.dirs.end()));
        combined.storage.insert(combined.storage.end(), scan.storage.begin(), scan.storage.end());
    }
    return combined;
}

std::vector<DirInfo*> indexByID(std::vector<DirInfo>& dirs) {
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
    list.dirs = std::vector<DirInfo>(records.dirs.size());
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
