#include "engine/fileops_links.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>

#include "engine/fileops_dump.h"
#include "platform/core/format.h"

namespace zarfo {

namespace {

constexpr std::size_t untracedIdAllowance = std::size_t{1} << 20;

[[noreturn]] void damaged(const std::string& path, const std::string& what) {
    throw DamagedScanError(path, what);
}

[[noreturn]] void tooDeep(const std::string& path) {
    damaged(path, core::formatText("the tree is deeper than %s levels", maxTreeDepth));
}

// The position of the record that stands for each id, or -1: the later of two with one id.
std::vector<std::int32_t> recordsById(std::span<const RecordLink> records) {
    std::int32_t largest = 0;
    for (const RecordLink& r : records) largest = std::max(largest, r.id);
    std::vector<std::int32_t> at(static_cast<std::size_t>(largest) + 1, -1);
    for (std::size_t k = 0; k < records.size(); ++k)
        at[static_cast<std::size_t>(records[k].id)] = static_cast<std::int32_t>(k);
    return at;
}

std::int32_t recordOf(const std::vector<std::int32_t>& byId, std::int32_t id) {
    return id >= 0 && static_cast<std::size_t>(id) < byId.size() ? byId[id] : -1;
}

// Follows `up` (a record's position, or -1 above a top) from every record to the top of its chain,
// which must come within maxTreeDepth levels and without a cycle, and calls down(k, upper) for
// every record once the one above it has had its call, upper being -1 for a top.
template <class Up, class Down>
void walkChains(std::size_t count, Up up, Down down, const char* cycle, const std::string& path) {
    constexpr std::int16_t unknown = 0;
    constexpr std::int16_t onChain = -1;
    std::vector<std::int16_t> level(count, unknown);  // 1 for a top
    std::vector<std::int32_t> chain;
    for (std::size_t start = 0; start < count; ++start) {
        std::int32_t k = static_cast<std::int32_t>(start);
        while (k != -1 && level[k] == unknown) {
            level[k] = onChain;
            chain.push_back(k);
            k = up(k);
        }
        if (k != -1 && level[k] == onChain) damaged(path, cycle);
        int below = k == -1 ? 0 : level[k];
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (++below > maxTreeDepth) tooDeep(path);
            level[*it] = static_cast<std::int16_t>(below);
            down(*it, it == chain.rbegin() ? k : *std::prev(it));
        }
        chain.clear();
    }
}

// Each record's directory as it lies below another in subdirectory lists, or -1.
std::vector<std::int32_t> listedBelow(const RecordLinks& links,
                                      const std::vector<std::int32_t>& byId,
                                      const std::string& path) {
    std::vector<std::int32_t> above(links.records.size(), -1);
    auto id = links.subdirIds.begin();
    for (std::size_t k = 0; k < links.records.size(); ++k) {
        for (const auto end = id + links.records[k].subdirs; id != end; ++id) {
            const std::int32_t child = recordOf(byId, *id);
            if (child == -1) continue;
            if (static_cast<std::size_t>(child) == k)
                damaged(path, core::formatText("directory %s lies inside itself", *id));
            if (above[child] != -1)
                damaged(path, core::formatText("directory %s lies below two parents", *id));
            above[child] = static_cast<std::int32_t>(k);
        }
    }
    return above;
}

}  // namespace

std::size_t idLimit(std::size_t records, std::size_t subdirIds) {
    return 2 * records + subdirIds + untracedIdAllowance;
}

std::size_t checkingBytes(const RecordLinks& links) {
    std::size_t ids = 0;
    for (const RecordLink& r : links.records)
        ids = std::max(ids, static_cast<std::size_t>(std::max(r.id, 0)) + 1);
    ids = std::min(ids, idLimit(links.records.size(), links.subdirIds.size()));
    // The record of each id; the larger of the walks' tables: a level and the directory above.
    return ids * sizeof(std::int32_t) +
           links.records.size() * (sizeof(std::int16_t) + sizeof(std::int32_t));
}

void checkLinks(const RecordLinks& links, const std::string& path) {
    const std::span<const RecordLink> records = links.records;
    if (records.empty()) return;
    const std::size_t limit = idLimit(records.size(), links.subdirIds.size());
    for (const RecordLink& r : records)
        if (r.id < 0)
            damaged(path, core::formatText("negative directory id %s", r.id));
        else if (static_cast<std::size_t>(r.id) >= limit)
            damaged(path,
                    core::formatText("directory id %s is far beyond the %s ids the file holds",
                                     r.id, limit - untracedIdAllowance));
    const std::vector<std::int32_t> byId = recordsById(records);
    // Chains of parent ids, along which full names grow: a directory's is its parent's, its own
    // name and "/"; a file's or a lump's adds its own name or "..." to its directory's.
    {
        // Within maxFullName, as the walk refuses longer ones before it stores them.
        std::vector<std::uint16_t> fullName(records.size());
        static_assert(maxFullName <= std::size_t{std::numeric_limits<std::uint16_t>::max()} + 1);
        walkChains(
            records.size(),
            [&](std::int32_t k) {
                return records[k].parent == -1 ? -1 : recordOf(byId, records[k].parent);
            },
            [&](std::int32_t k, std::int32_t upper) {
                const RecordLink& r = records[k];
                const std::size_t length =
                    (upper == -1 ? 0 : std::size_t{fullName[upper]}) + r.nameLength + 1;
                if (length + std::max<std::size_t>(r.longestFileName, 3) > maxFullName)
                    damaged(path,
                            core::formatText("full names are longer than %s bytes", maxFullName));
                fullName[k] = static_cast<std::uint16_t>(length);
            },
            "parent ids form a cycle", path);
    }
    {
        const std::vector<std::int32_t> above = listedBelow(links, byId, path);
        walkChains(
            records.size(), [&above](std::int32_t k) { return above[k]; },
            [](std::int32_t, std::int32_t) {}, "directories lie below each other in a cycle", path);
    }
}

}  // namespace zarfo
