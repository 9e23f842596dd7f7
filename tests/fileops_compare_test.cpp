/*
 * Checks how file and folder times, sizes and contents relate. Modification times are rounded up
 * to two-second steps by ceilTo2s; files in one step are equal or different by size, files in
 * different steps newer or older whatever their sizes. compareLists pairs entries by name in byte
 * order and merges the pairs' relations with any unpaired entries; compareDirs merges the
 * subfolders' relation with the files'. compareDirsCached keeps results in a RelCache, which
 * CountingCache watches to count folder walks.
 */
#include "engine/fileops_compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "engine/fileops_load.h"
#include "platform/core/clock.h"
#include "tests/support/tree_builder.h"

using namespace zarfo;
using zarfo::testing::TreeBuilder;

namespace {

// Short names for the four relations, numbered as in the tables below.
constexpr Rel R1 = Rel::newer, R2 = Rel::older, R3 = Rel::equal, R4 = Rel::different;

// 2020-01-01 at 10:00:00 UTC plus `millis`, in ticks; 10:00:00 is an even second.
std::int64_t at10(std::int64_t millis) {
    // Milliseconds are split into whole seconds and nanoseconds, e.g. 1900 gives one more second
    // and 900,000,000 ns.
    return core::ticksFromUnix(1'577'872'800 + millis / 1000, millis % 1000 * 1'000'000);
}

// Counts the folder walks of compareDirsCached: each ends in exactly one store.
class CountingCache : public RelCache {
  public:
    // Counts every store and still passes it on, so lookups see what was stored.
    void store(std::int32_t i, std::int32_t j, Rel r) override {
        ++stores;
        RelCache::store(i, j, r);
    }
    int stores = 0;
};

}  // namespace

TEST(CompareFiles, CeilTo2sRoundsUpToEvenSeconds) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    // The largest multiple of the 20,000,000-tick step that int64 holds. Times above it cannot
    // round up to a further step and stay at the int64 maximum instead, as the lastStep + 1 case
    // expects.
    constexpr std::int64_t lastStep = top / 20'000'000 * 20'000'000;
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {0, 0},
        {1, 20'000'000},
        {20'000'000, 20'000'000},
        {20'000'001, 40'000'000},
        {lastStep - 20'000'000, lastStep - 20'000'000},
        {lastStep - 1, lastStep},
        {lastStep, lastStep},
        {lastStep + 1, top},
        {top, top},
    };
    for (const auto& [t, expected] : cases) EXPECT_EQ(ceilTo2s(t), expected) << t;
}

TEST(CompareFiles, RelateByTimeStepThenSize) {
    struct Case {
        std::int64_t aMillis;
        std::uint64_t aSize;
        std::int64_t bMillis;
        std::uint64_t bSize;
        Rel expected;
    };
    // 500 and 1900 ms both round up to 2000 ms, one step, so only size decides. 2100 rounds up to
    // 4000 while 2000 stays, so it is newer even at half the size.
    const std::vector<Case> cases = {
        {500, 10, 1900, 10, R3},  // one step, though 1.4 s apart
        {500, 10, 1900, 11, R4},
        {2000, 10, 2000, 10, R3},  // the step includes its upper even second
        {2100, 10, 2000, 10, R1},  // 0.1 s apart, but the next step
        {2100, 5, 2000, 10, R1},   // the newer one is smaller: sizes do not matter
        {2000, 10, 2100, 5, R2},
        {-5000, 1, 0, 1, R2},
    };
    RelCache cache;
    for (const Case& c : cases) {
        const FileInfo a("a", c.aSize, at10(c.aMillis));
        const FileInfo b("b", c.bSize, at10(c.bMillis));
        // sameTime holds exactly when both times fall in one step.
        EXPECT_EQ(sameTime(a, b), c.expected == R3 || c.expected == R4) << c.aMillis;
        EXPECT_EQ(compareFiles(a, b, cache), c.expected) << c.aMillis << " vs " << c.bMillis;
        // Swapping the files must give the inverse relation; one cache serves every case.
        EXPECT_EQ(compareFiles(b, a, cache), inverse(c.expected)) << "reverse of " << c.aMillis;
    }
}

TEST(CompareLists, FileListsPairByNameInByteOrder) {
    const std::int64_t t = at10(0), later = at10(10'000);
    struct Case {
        std::string what;
        std::vector<FileInfo> a, b;
        Rel expected;
    };
    // Each list is already in byte order of names: 'B' (0x42) before 'a' (0x61), 'z' (0x7A) before
    // é's lead byte 0xC3. An entry only in a makes a newer, one only in b older. Extras on both
    // sides, or extras on one side while a pair points the other way, make the lists different.
    const std::vector<Case> cases = {
        {"both empty", {}, {}, R3},
        {"only a empty", {}, {{"x", 1, t}}, R2},
        {"one extra in a", {{"x", 1, t}, {"y", 1, t}}, {{"x", 1, t}}, R1},
        {"a newer copy", {{"x", 1, later}}, {{"x", 1, t}}, R1},
        {"extra in a, newer in b", {{"x", 1, t}, {"y", 1, t}}, {{"x", 1, later}}, R4},
        {"extra on both sides", {{"x", 1, t}}, {{"y", 1, t}}, R4},
        {"newer and older pairs",
         {{"x", 1, later}, {"y", 1, t}},
         {{"x", 1, t}, {"y", 1, later}},
         R4},
        {"a different pair", {{"x", 1, t}, {"y", 1, t}}, {{"x", 2, t}, {"y", 1, t}}, R4},
        {"abc before abcd", {{"abc", 1, t}}, {{"abc", 1, t}, {"abcd", 1, t}}, R2},
        {"B before a", {{"B", 1, t}, {"a", 1, t}}, {{"a", 1, t}}, R1},
        {"z before \xc3\xa9",
         {{"z", 1, t}, {"\xc3\xa9t\xc3\xa9", 1, t}},
         {{"\xc3\xa9t\xc3\xa9", 1, t}},
         R1},
    };
    RelCache cache;
    for (const Case& c : cases) {
        EXPECT_EQ(compareLists<FileInfo>(c.a, c.b, cache), c.expected) << c.what;
        EXPECT_EQ(compareLists<FileInfo>(c.b, c.a, cache), inverse(c.expected)) << c.what;
    }
}

TEST(CompareDirs, EmptyFoldersAndFoldersByCase) {
    TreeBuilder tree;
    const DirInfo& empty1 = tree.dir("e");
    const DirInfo& empty2 = tree.dir("e");
    DirInfo& holder = tree.dir("h");
    tree.dir("sub", {}, &holder);
    DirInfo& upper = tree.dir("u");
    tree.dir("Docs", {}, &upper);
    DirInfo& lower = tree.dir("l");
    tree.dir("docs", {}, &lower);
    RelCache cache;
    // Two empty folders are equal, and a folder holding a subfolder relates to an empty one as a
    // list with an extra entry does.
    EXPECT_EQ(compareDirs(empty1, empty2, cache), R3);
    EXPECT_EQ(compareDirs(empty1, holder, cache), R2);
    EXPECT_EQ(compareDirs(holder, empty1, cache), R1);
    // Docs and docs pair with nothing, so each side has an extra and the folders are different.
    EXPECT_EQ(compareDirs(upper, lower, cache), R4) << "folder names keep their case";
}

// Folders a and b each hold a file x and a subfolder s with a file y; the times of x set the
// files' relation f, those of y the subfolders' relation d.
TEST(CompareDirs, CombinesSubfolderAndFileRelations) {
    // Gives one folder's file x so that the first folder's x relates to the second's as r. Newer
    // uses a later time, different uses sizes 1 and 2 at one time, and any other r gives identical
    // files.
    const auto filesFor = [](TreeBuilder& tree, Rel r, bool first) {
        const std::int64_t t = at10(0), later = at10(10'000);
        switch (r) {
            case Rel::newer:
                return std::vector{tree.file("x", 1, first ? later : t)};
            case Rel::older:
                return std::vector{tree.file("x", 1, first ? t : later)};
            case Rel::different:
                return std::vector{tree.file("x", first ? 1 : 2, t)};
            default:
                return std::vector{tree.file("x", 1, t)};
        }
    };
    const Rel rels[] = {R1, R2, R3, R4};
    // Rows are the subfolders' relation d, columns the files' relation f. Equal yields the other
    // relation and two alike keep it; newer with older, or anything with different, gives
    // different.
    const Rel table[4][4] = {
        // f = 1, 2, 3, 4
        {R1, R4, R1, R4},  // d = 1
        {R4, R2, R2, R4},  // d = 2
        {R1, R2, R3, R4},  // d = 3
        {R4, R4, R4, R4},  // d = 4
    };
    for (int di = 0; di < 4; ++di) {
        for (int fi = 0; fi < 4; ++fi) {
            TreeBuilder tree;
            DirInfo& a = tree.dir("a", filesFor(tree, rels[fi], true));
            DirInfo& b = tree.dir("b", filesFor(tree, rels[fi], false));
            tree.dir("s", filesFor(tree, rels[di], true), &a);
            tree.dir("s", filesFor(tree, rels[di], false), &b);
            CountingCache cache;
            EXPECT_EQ(compareDirs(a, b, cache), table[di][fi]) << "d " << di + 1 << " f " << fi + 1;
            // Each walk of the pair of s folders ends in one store, so no store shows that
            // compareDirs stopped at different files before reaching the subfolders.
            EXPECT_EQ(cache.stores, rels[fi] == R4 ? 0 : 1)
                << "subfolders are walked only when the files are not different";
        }
    }
}

TEST(CompareDirsCached, KeepsNestedPairsAndWalksDifferentPairsAgain) {
    const std::int64_t t = at10(0);
    TreeBuilder tree;
    DirInfo& a = tree.dir("a");
    DirInfo& b = tree.dir("b");
    const DirInfo& sa = tree.dir("s", {tree.file("x", 1, t)}, &a);
    const DirInfo& sb = tree.dir("s", {tree.file("x", 1, t)}, &b);
    const DirInfo& c = tree.dir("c", {tree.file("x", 1, t)});
    const DirInfo& d = tree.dir("d", {tree.file("x", 2, t)});

    CountingCache cache;
    // Relating b to a walks both pairs and stores two results; the s result is then found by
    // lookup with sa's id first, though b was passed first.
    EXPECT_EQ(compareDirsCached(b, a, cache), R3);
    EXPECT_EQ(cache.stores, 2) << "the pair and its nested pair";
    EXPECT_EQ(cache.lookup(sa.id, sb.id), R3);
    // The swapped call adds no store: the equal result kept for the pair answers it.
    EXPECT_EQ(compareDirsCached(a, b, cache), R3);
    EXPECT_EQ(cache.stores, 2) << "a pair relating 3 is walked once";

    EXPECT_EQ(compareDirsCached(c, d, cache), R4);
    EXPECT_EQ(compareDirsCached(c, d, cache), R4);
    EXPECT_EQ(cache.stores, 4) << "a pair relating 4 is walked each time";
    // A different result is not kept: every call walks the pair again, and lookup gives unknown.
    EXPECT_EQ(cache.lookup(c.id, d.id), Rel::unknown);
}

TEST(CompareDirs, AtTheDeepestLevelsThatLoad) {
    TreeBuilder tree;
    // Chains of maxTreeDepth folders, each ending in a file f. 4000 ms lies in a later step than 0
    // ms, so that chain is newer.
    DirInfo& older = tree.chain(maxTreeDepth, "d", {tree.file("f", 1, at10(0))});
    DirInfo& newer = tree.chain(maxTreeDepth, "d", {tree.file("f", 1, at10(4000))});
    DirInfo& same = tree.chain(maxTreeDepth, "d", {tree.file("f", 1, at10(0))});
    RelCache cache;
    EXPECT_EQ(compareDirsCached(newer, older, cache), R1);
    EXPECT_EQ(compareDirsCached(same, older, cache), R3);
    EXPECT_EQ(compareDirs(older, newer, cache), R2);
}
