/*
 * Checks clusterByName, which sorts a list of item pointers in place by name and hands its
 * callback each run of items whose names cluster. With each run it passes a progress: the share of
 * the sorted list that lies up to the run's end. The clusters helper builds folders through
 * TreeBuilder, runs the call and records every report, so a table of name lists can state the
 * expected runs. Further tests check that the list stays sorted when the callback throws, and that
 * the sort agrees with nameLess on names that tie in their first eight bytes.
 */
#include "engine/fileops_cluster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/tree_builder.h"

using namespace zarfo;
using zarfo::testing::TreeBuilder;

namespace {

// One callback report: a run's names in the order the span held them, and its progress. The
// defaulted == lets EXPECT_EQ compare whole report lists, floats exactly.
struct Reported {
    std::vector<std::string> names;
    float progress;
    bool operator==(const Reported&) const = default;
};

// Folders with the given names, in the given order; returns what clusterByName reports.
std::vector<Reported> clusters(const std::vector<std::string>& names) {
    TreeBuilder tree;
    std::vector<DirInfo*> dirs;
    for (const std::string& name : names) dirs.push_back(&tree.dir(name));
    std::vector<Reported> reported;
    clusterByName<DirInfo>(dirs, [&](std::span<DirInfo* const> cluster, float progress) {
        Reported r{{}, progress};
        for (const DirInfo* d : cluster) r.names.emplace_back(d->name);
        reported.push_back(r);
    });
    return reported;
}

}  // namespace

TEST(ClusterByName, RunsOfSharedPrefixesOrEqualNames) {
    struct Case {
        std::vector<std::string> names;
        std::vector<Reported> expected;
    };
    // Equal names form a run at any length, and abc with abcd or photos with photos 2010 and
    // photos-old form one too, though ab with abc does not; case counts. Progress is the run's end
    // over the count: sorted lib, lib, src, src, zz gives 2/5 and 4/5.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"one"}, {}},
        {{"abd", "abcd", "abc"}, {{{"abc", "abcd"}, 2.0f / 3.0f}}},
        {{"abcxyz", "abcdef"}, {}},
        {{"ab", "ab"}, {{{"ab", "ab"}, 1.0f}}},
        {{"abc", "ab"}, {}},
        {{"photos-old", "photos", "photos 2010"},
         {{{"photos", "photos 2010", "photos-old"}, 1.0f}}},
        {{"photos-old", "photos 2010"}, {}},
        {{"photos", "Photos"}, {}},
        {{"src", "lib", "src", "lib", "zz"},
         {{{"lib", "lib"}, 2.0f / 5.0f}, {{"src", "src"}, 4.0f / 5.0f}}},
        {{"b", "a", "a", "b"}, {{{"a", "a"}, 0.5f}, {{"b", "b"}, 1.0f}}},
        {{"\xc3\xa9t\xc3\xa9", "z", "\xc3\xa9t\xc3\xa9s", "Z"},
         {{{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9s"}, 1.0f}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clusters(c.names), c.expected) << (c.names.empty() ? "empty" : c.names[0]);
    }
}

TEST(ClusterByName, LeavesTheListSortedAndStopsAtTheCallbacksException) {
    std::deque<PFileInfo> files;
    std::vector<PFileInfo*> list;
    // A deque keeps the address of every element it already holds when more are added, so the
    // pointers in list stay valid.
    for (const char* name : {"b.iso", "a.iso", "b.iso", "a.iso"})
        list.push_back(&files.emplace_back(FileInfo(name, 60'000'000, 0), nullptr));
    int calls = 0;
    EXPECT_THROW(clusterByName<PFileInfo>(list,
                                          [&](std::span<PFileInfo* const>, float) {
                                              ++calls;
                                              throw std::runtime_error("stop");
                                          }),
                 std::runtime_error);
    // The first report throws, so no further run is reported; the order checked below shows the
    // list was already sorted by then.
    EXPECT_EQ(calls, 1);
    std::vector<std::string> order;
    for (const PFileInfo* f : list) order.emplace_back(f->name);
    EXPECT_EQ(order, (std::vector<std::string>{"a.iso", "a.iso", "b.iso", "b.iso"}));
}

TEST(ClusterByName, SortsNamesThatShareTheirFirstEightBytesAsNameOrderDoes) {
    // Names built from a few bytes, NUL and bytes above 0x7F among them, most of them beginning
    // with the same eight bytes, some inside those eight, some ending there.
    std::mt19937 random(3);
    const std::string bytes = {'\0', '\x01', 'A', 'a', '~', '\x80', '\xFF'};
    TreeBuilder tree;
    std::vector<DirInfo*> dirs;
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        // A fixed seed gives the same names on every run; three in four begin with prefix08, then
        // up to 11 more bytes follow.
        std::string name = random() % 4 ? "prefix08" : "";
        for (std::size_t extra = random() % 12; extra > 0; --extra)
            name += bytes[random() % bytes.size()];
        names.push_back(name);
        dirs.push_back(&tree.dir(name));
    }
    clusterByName<DirInfo>(dirs, [](std::span<DirInfo* const>, float) {});
    std::ranges::sort(names, nameLess);
    std::vector<std::string> sorted;
    for (const DirInfo* d : dirs) sorted.emplace_back(d->name);
    EXPECT_EQ(sorted, names);
}
