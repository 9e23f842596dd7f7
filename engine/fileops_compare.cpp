/*
 * Relates scanned files and folders by last-write time, rounded up to a 2-second step, and by
 * size. compareFiles relates two files, and compareLists walks two name-ordered lists side by
 * side, pairing items by name. compareDirs relates the files' lists, then the subfolders' lists,
 * and merges the two answers through dirTable. compareDirsCached keeps each folder pair's answer
 * in the caller's RelCache, and the subfolder walk recurses through it.
 */
#include "engine/fileops_compare.h"

#include <limits>

namespace zarfo {

namespace {

constexpr std::int64_t twoSeconds = 20'000'000;

std::string_view nameOf(const FileInfo& f) { return f.name; }
std::string_view nameOf(const DirInfo* d) { return d->name; }

// Overloads let compareLists relate files and folder pointers through one body.
Rel relate(const FileInfo& a, const FileInfo& b, RelCache& cache) {
    return compareFiles(a, b, cache);
}
Rel relate(const DirInfo* a, const DirInfo* b, RelCache& cache) {
    return compareDirsCached(*a, *b, cache);
}

// Rows: the subfolders' relation; columns: the files' relation (never 4 here).
constexpr Rel dirTable[5][4] = {
    {},
    {{}, Rel::newer, Rel::different, Rel::newer},
    {{}, Rel::different, Rel::older, Rel::older},
    {{}, Rel::newer, Rel::older, Rel::equal},
    {{}, Rel::different, Rel::different, Rel::different},
};

}  // namespace

std::int64_t ceilTo2s(std::int64_t t) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t lastStep = top / twoSeconds * twoSeconds;
    // A damaged scan file may hold any time. Above the last whole step the rounding would
    // overflow; those times share the int64 limit as their step.
    if (t > lastStep) return top;
    // Here t + twoSeconds - 1 could overflow, yet every such t still rounds up to lastStep.
    if (t > lastStep - twoSeconds) return lastStep;
    return (t + twoSeconds - 1) / twoSeconds * twoSeconds;
}

bool sameTime(const FileInfo& a, const FileInfo& b) {
    return ceilTo2s(a.mtime) == ceilTo2s(b.mtime);
}

Rel compareFiles(const FileInfo& a, const FileInfo& b, RelCache&) {
    if (sameTime(a, b)) return a.size == b.size ? Rel::equal : Rel::different;
    return a.mtime > b.mtime ? Rel::newer : Rel::older;
}

template <class Item>
Rel compareLists(std::span<const Item> a, std::span<const Item> b, RelCache& cache) {
    // Two empty lists are equal; an empty list is older than a non-empty one.
    if (a.empty()) return b.empty() ? Rel::equal : Rel::older;
    if (b.empty()) return Rel::newer;
    bool extraInA = false, extraInB = false, newerInA = false, olderInA = false;
    auto ia = a.begin();
    auto ib = b.begin();
    while (ia != a.end() && ib != b.end()) {
        // Both lists are in name order, so the smaller name has no partner on the other side and
        // counts as an extra.
        const int order = nameOf(*ia).compare(nameOf(*ib));
        if (order < 0) {
            extraInA = true;
            ++ia;
        } else if (order > 0) {
            extraInB = true;
            ++ib;
        } else {
            switch (relate(*ia, *ib, cache)) {
                case Rel::different:
                    return Rel::different;
                case Rel::newer:
                    newerInA = true;
                    break;
                case Rel::older:
                    olderInA = true;
                    break;
                default:
                    break;
            }
            ++ia;
            ++ib;
        }
        // Once both sides lead in some way, no later pair can change the answer.
        if ((extraInA && extraInB) || (newerInA && olderInA)) return Rel::different;
    }
    // Items left over after the other list ends are extras too.
    extraInA = extraInA || ia != a.end();
    extraInB = extraInB || ib != b.end();
    // Having an item the other lacks counts the same as holding a newer copy.
    const bool aSide = extraInA || newerInA;
    const bool bSide = extraInB || olderInA;
    if (aSide && bSide) return Rel::different;
    if (aSide) return Rel::newer;
    if (bSide) return Rel::older;
    return Rel::equal;
}

template Rel compareLists<FileInfo>(std::span<const FileInfo>, std::span<const FileInfo>,
                                    RelCache&);
template Rel compareLists<DirInfo*>(std::span<DirInfo* const>, std::span<DirInfo* const>,
                                    RelCache&);

Rel compareDirs(const DirInfo& a, const DirInfo& b, RelCache& cache) {
    const Rel f = compareLists<FileInfo>(a.files, b.files, cache);
    if (f == Rel::different) return Rel::different;
    const Rel d = compareLists<DirInfo*>(a.subdirs, b.subdirs, cache);
    return dirTable[static_cast<int>(d)][static_cast<int>(f)];
}

Rel compareDirsCached(const DirInfo& a, const DirInfo& b, RelCache& cache) {
    // The pair is looked up in the order (a, b), as it is stored.
    if (const Rel known = cache.lookup(a.id, b.id); known != Rel::unknown) return known;
    const Rel r = compareDirs(a, b, cache);
    cache.store(a.id, b.id, r);
    return r;
}

}  // namespace zarfo
