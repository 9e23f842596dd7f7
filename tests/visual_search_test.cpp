/*
 * Tests the duplicate search worker `searchDups` by running it on its own thread over in-memory
 * directory trees and recording every message it sends back to the test thread. `Trees` builds the
 * scans and keeps the flat directory list the worker is given. `search` starts the worker, and
 * `receiveUntil` gathers `MsgAnalyzing`, `MsgSearchComplete` and `MsgCancel` into a `Sent` until
 * the linked thread's end arrives. `describe` turns the result maps into sorted text lines, so
 * comparisons do not depend on hash order. `HeldDir` lets one test pause the worker inside a
 * group, so it can set the stop request in the middle of an analysis.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/visual.h"
#include "engine/messages.h"
#include "platform/core/mailbox.h"
#include "tests/support/tree_builder.h"

using namespace zarfo;
using namespace std::chrono_literals;

namespace {

// Two modification times 1,000,000,000 units apart; in the cases below a copy stamped t2 is the
// newer one.
constexpr std::int64_t t1 = 100'000'000'000, t2 = t1 + 1'000'000'000;

// In-memory scans and the list of all their directories, as the window hands it over.
struct Trees {
    DirInfo& dir(std::string_view name, std::vector<FileInfo> files = {},
                 DirInfo* parent = nullptr) {
        // Each directory is also appended to `dirs` in creation order; the worker sorts this list
        // by name in place, as the first test checks.
        return *dirs.emplace_back(&builder.dir(name, std::move(files), parent));
    }
    FileInfo file(std::string_view name, std::uint64_t size, std::int64_t mtime) {
        return builder.file(name, size, mtime);
    }

    // Owns the built directories; `dirs` only points into them, so a `Trees` must outlive any
    // search run over it.
    zarfo::testing::TreeBuilder builder;
    std::vector<DirInfo*> dirs;
};

// What a worker sent, in order: "analyzing NAME SIZE", "complete", "cancel", then "end".
struct Sent {
    std::vector<std::string> log;
    std::vector<float> progress;
    // The last completion message, copied whole so its result maps and object maps can be read
    // after the worker has ended.
    MsgSearchComplete complete;
    core::ThreadEnd end;

    // "end" is always logged last, so a run is over exactly when it is the final entry.
    bool ended() const { return !log.empty() && log.back() == "end"; }
};

void startSearch(std::vector<DirInfo*>& dirs, StopRequest stop) {
    // The span views the caller's vector itself, so the worker's in-place sort shows in `t.dirs`;
    // `selfThread()` routes its messages back to this test thread.
    core::startThread(true, searchDups, std::span<DirInfo*>(dirs), core::selfThread(), stop);
}

// Takes the worker's messages until `done` holds, giving up at a deadline.
void receiveUntil(Sent& run, const std::function<bool()>& done) {
    // The 60-second deadline keeps a hung worker from stalling the whole suite; the loop then
    // simply returns and the later expectations fail.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        try {
            // Each receive waits at most 50 ms, so `done` and the deadline are checked again at
            // least that often.
            core::receive(
                50ms,
                [&](const MsgAnalyzing& m) {
                    run.log.push_back("analyzing " + m.clusterName + " " +
                                      std::to_string(m.clusterSize));
                    run.progress.push_back(m.progress);
                },
                [&](const MsgSearchComplete& m) {
                    run.log.push_back("complete");
                    run.complete = m;
                },
                [&](const MsgCancel&) { run.log.push_back("cancel"); });
        } catch (const core::LinkedThreadEnded& e) {
            run.log.push_back("end");
            run.end = e.end();
        }
    }
}

Sent search(std::vector<DirInfo*>& dirs, StopRequest stop = {}) {
    startSearch(dirs, stop);
    Sent run;
    receiveUntil(run, [&] { return run.ended(); });
    // Every full run must end without failure; the worker's error text is printed if it did fail.
    EXPECT_FALSE(run.end.failed) << run.end.error;
    return run;
}

// One line per result, "SUBJECT KIND newer:... same:... older:...", members by the full names
// of their objects ("?" for a key without one), every list sorted.
template <class K>
std::vector<std::string> describe(const std::unordered_map<K, KeyResult<K>>& results,
                                  const std::unordered_map<K, IFSObject*>& objects) {
    const auto name = [&](const K& key) {
        const auto found = objects.find(key);
        // Keys missing from the object map print as "?", so a result whose subject was never
        // registered still shows up in the comparison.
        return found == objects.end() ? std::string("?") : found->second->fullName();
    };
    const auto names = [&](const Set<K>& set) {
        std::vector<std::string> all;
        for (const K& key : set.keys()) all.push_back(name(key));
        std::ranges::sort(all);
        std::string joined;
        for (const std::string& n : all) joined += (joined.empty() ? "" : ",") + n;
        return joined;
    };
    std::vector<std::string> lines;
    // The kind is printed as its integer value; for example, `Alpha/Photos/ 3 newer:
    // same:Beta/Photos/ older:` is a subject of kind 3 with one equal copy.
    for (const auto& [key, r] : results)
        lines.push_back(name(key) + " " + std::to_string(static_cast<int>(r.kind)) + " newer:" +
                        names(r.newer) + " same:" + names(r.same) + " older:" + names(r.older));
    // Sorting the lines makes the output independent of unordered_map iteration order.
    std::ranges::sort(lines);
    return lines;
}

std::vector<std::string> dirLines(const MsgSearchComplete& m) {
    return describe(m.dirResults, m.dirObjects);
}
std::vector<std::string> fileLines(const MsgSearchComplete& m) {
    return describe(m.fileResults, m.fileObjects);
}

// Every worker is joined before the next test starts.
class SearchDups : public ::testing::Test {
  protected:
    // `waitForWorkers` must report false, so a worker still running after a test fails that test
    // rather than leaking into the next one.
    void TearDown() override { EXPECT_FALSE(core::waitForWorkers()); }
};

}  // namespace

TEST_F(SearchDups, AnalysesDirectoryGroupsThenBigFileGroupsWithTheirProgress) {
    Trees t;
    DirInfo& alpha = t.dir("Alpha");
    t.dir("Photos", {t.file("a.jpg", 10, t1)}, &alpha);
    t.dir("Films", {t.file("movie.mkv", 50'000'001, t1), t.file("exact.bin", 50'000'000, t1)},
          &alpha);
    DirInfo& beta = t.dir("Beta");
    t.dir("Photos", {t.file("a.jpg", 10, t1)}, &beta);
    t.dir("Video", {t.file("movie.mkv", 50'000'001, t2), t.file("exact.bin", 50'000'000, t1)},
          &beta);

    // Directory groups are announced before file groups, and a file needs more than 50,000,000
    // bytes to be grouped at all.
    const Sent run = search(t.dirs);

    // exact.bin is not over the limit, so it forms no group.
    EXPECT_EQ(run.log, (std::vector<std::string>{"analyzing Photos 2", "analyzing movie.mkv 2",
                                                 "complete", "end"}));
    ASSERT_EQ(run.progress.size(), 2u);
    EXPECT_FLOAT_EQ(run.progress[0], 5.0f / 6 * 0.75f);  // the group ends at the 5th of 6
    EXPECT_FLOAT_EQ(run.progress[1], 1.0f);
    EXPECT_EQ(dirLines(run.complete),
              (std::vector<std::string>{"Alpha/Photos/ 3 newer: same:Beta/Photos/ older:",
                                        "Beta/Photos/ 3 newer: same:Alpha/Photos/ older:"}));
    // Beta's movie.mkv carries t2, so Alpha's copy (kind 2) lists it as newer, and Beta's (kind 1)
    // lists Alpha's as older.
    EXPECT_EQ(fileLines(run.complete),
              (std::vector<std::string>{
                  "Alpha/Films/movie.mkv 2 newer:Beta/Video/movie.mkv same: older:",
                  "Beta/Video/movie.mkv 1 newer: same: older:Alpha/Films/movie.mkv"}));
    // The search leaves the caller's directory list sorted by name.
    EXPECT_TRUE(std::ranges::is_sorted(t.dirs, {}, &DirInfo::name));
}

TEST_F(SearchDups, ResultMaps) {
    struct Case {
        const char* name;
        std::function<void(Trees&)> build;
        std::vector<std::string> log;
        std::vector<std::string> dirResults;
        std::vector<std::string> fileResults;
    };
    // Each case builds a fresh tree, runs a complete search, and compares the message log and both
    // result maps as sorted text lines.
    const std::vector<Case> cases = {
        {"no directories", [](Trees&) {}, {"complete", "end"}, {}, {}},
        {"only single names",
         [](Trees& t) {
             t.dir("Cats", {}, &t.dir("A"));
             t.dir("Dogs", {}, &t.dir("B"));
         },
         {"complete", "end"},
         {},
         {}},
        {"a group over 2000 members is announced and gives nothing",
         [](Trees& t) {
             // 2001 top-level folders with the same name and content make one group that is
             // announced with its size but yields no results.
             for (int k = 0; k < 2001; ++k) t.dir("Same", {t.file("f", 10, t1)});
         },
         {"analyzing Same 2001", "complete", "end"},
         {},
         {}},
        // A/Proj/Lib lies directly in the result A/Proj and goes, with the older copy it names;
        // A/Proj/Mid/Sub lies two levels below it and stays.
        {"results directly inside another result's folder are dropped",
         [](Trees& t) {
             DirInfo& aProj = t.dir("Proj", {t.file("g", 10, t1)}, &t.dir("A"));
             t.dir("Lib", {t.file("h", 10, t2)}, &aProj);
             t.dir("Sub", {t.file("f", 10, t1)}, &t.dir("Mid", {}, &aProj));
             DirInfo& bProj = t.dir("Proj", {t.file("g", 10, t1)}, &t.dir("B"));
             t.dir("Lib", {t.file("h", 10, t1)}, &bProj);
             // C/Sub matches A/Proj/Mid/Sub, which lies two levels under A/Proj, so both stay in
             // the results.
             t.dir("Sub", {t.file("f", 10, t1)}, &t.dir("C"));
         },
         {"analyzing Lib 2", "analyzing Proj 2", "analyzing Sub 2", "complete", "end"},
         {"A/Proj/ 1 newer: same: older:B/Proj/", "A/Proj/Mid/Sub/ 3 newer: same:C/Sub/ older:",
          "B/Proj/ 2 newer:A/Proj/ same: older:", "C/Sub/ 3 newer: same:A/Proj/Mid/Sub/ older:"},
         {}},
        {"an older copy of two equal newest copies names both",
         [](Trees& t) {
             t.dir("Doc", {t.file("f", 10, t2)}, &t.dir("X"));
             t.dir("Doc", {t.file("f", 10, t2)}, &t.dir("Y"));
             t.dir("Doc", {t.file("f", 10, t1)}, &t.dir("Z"));
         },
         {"analyzing Doc 3", "complete", "end"},
         {"X/Doc/ 3 newer: same:Y/Doc/ older:Z/Doc/", "Y/Doc/ 3 newer: same:X/Doc/ older:Z/Doc/",
          "Z/Doc/ 2 newer:X/Doc/,Y/Doc/ same: older:"},
         {}},
        // Both files have the key S/Films/movie.mkv, so they share one entry.
        {"two scans of one name share file keys",
         [](Trees& t) {
             t.dir("Films", {t.file("movie.mkv", 60'000'000, t1)}, &t.dir("S"));
             // Both files map to the key S/Films/movie.mkv, so the single file entry lists that
             // same name as both newer and older.
             t.dir("Films", {t.file("movie.mkv", 60'000'000, t2)}, &t.dir("S"));
         },
         {"analyzing Films 2", "analyzing S 2", "analyzing movie.mkv 2", "complete", "end"},
         {"S/ 1 newer: same: older:S/", "S/ 2 newer:S/ same: older:"},
         {"S/Films/movie.mkv 1 newer:S/Films/movie.mkv same: older:S/Films/movie.mkv"}},
    };
    for (const Case& c : cases) {
        // Names the failing case in the messages, since all cases share one test.
        SCOPED_TRACE(c.name);
        Trees t;
        c.build(t);
        const Sent run = search(t.dirs);
        EXPECT_EQ(run.log, c.log);
        EXPECT_EQ(dirLines(run.complete), c.dirResults);
        EXPECT_EQ(fileLines(run.complete), c.fileResults);
    }
}

TEST_F(SearchDups, FileObjectOfASharedKeyIsTheResultSubject) {
    Trees t;
    // Two scans named S hold the same file path with different times, so the two files collide on
    // one key.
    t.dir("Films", {t.file("movie.mkv", 60'000'000, t1)}, &t.dir("S"));
    t.dir("Films", {t.file("movie.mkv", 60'000'000, t2)}, &t.dir("S"));

    const Sent run = search(t.dirs);

    const auto& objects = run.complete.fileObjects;
    ASSERT_EQ(objects.size(), 1u);
    // The stored object must be a `PFileInfo`, and it is the t2 copy, meaning the newer file won
    // the key.
    const auto* file = dynamic_cast<PFileInfo*>(objects.begin()->second);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->mtime, t2);
    EXPECT_EQ(run.complete.fileResults.at("S/Films/movie.mkv").subject, file);
}

TEST_F(SearchDups, StopRequestedBeforeTheFirstGroup) {
    struct Case {
        const char* name;
        std::function<void(Trees&)> build;
        std::vector<std::string> log;
    };
    // With the stop already set, a tree with a group ends in "cancel" and never completes, while a
    // tree without groups still sends "complete".
    const std::vector<Case> cases = {
        {"with groups",
         [](Trees& t) {
             t.dir("Doc", {}, &t.dir("X"));
             t.dir("Doc", {}, &t.dir("Y"));
         },
         {"cancel", "end"}},
        // Only the group callbacks read the request.
        {"without groups",
         [](Trees& t) {
             t.dir("X");
             t.dir("Y");
         },
         {"complete", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trees t;
        c.build(t);
        StopRequest stop;
        // The stop is set before the worker starts, so the first group callback already sees it.
        stop.set();
        EXPECT_EQ(search(t.dirs, stop).log, c.log);
    }
}

namespace {

// A folder whose size the analysis asks for: it keeps the worker inside the group's analysis
// until the test lets it go.
class HeldDir : public DirInfo {
  public:
    using DirInfo::DirInfo;
    std::int64_t getSize() override {
        // Blocks the worker until `released_` is no longer false; `getSize` only returns once
        // `release` has run.
        released_.wait(false);
        return DirInfo::getSize();
    }
    void release() {
        // The store comes before `notify_all` so that the woken waiter sees true; otherwise
        // `wait(false)` would go back to sleep.
        released_ = true;
        released_.notify_all();
    }

  private:
    std::atomic<bool> released_{false};
};

}  // namespace

TEST_F(SearchDups, StopRequestedDuringAGroupTakesEffectAtTheNext) {
    Trees t;
    DirInfo& x = t.dir("X");
    const std::vector<FileInfo> docFiles = {t.file("f", 10, t1)};
    // Built directly rather than through the builder, so it must be hooked into its parent and the
    // search list by hand on the next two lines.
    HeldDir held(1000, &x, "Doc", {}, docFiles);
    x.subdirs.push_back(&held);
    t.dirs.push_back(&held);
    t.dir("Doc", {t.file("f", 10, t1)}, &t.dir("Y"));
    // The Zeta folders form a second group, which lets the test see whether a later group is still
    // analysed after the stop.
    t.dir("Zeta", {t.file("z", 10, t1)}, &x);
    t.dir("Zeta", {t.file("z", 10, t1)}, &t.dir("W"));

    StopRequest stop;
    startSearch(t.dirs, stop);
    Sent run;
    // Returns at the first message, "analyzing Doc 2", with the worker expected to be waiting
    // inside `HeldDir::getSize`.
    receiveUntil(run, [&] { return !run.log.empty(); });
    // The stop must be set before the release: otherwise the worker could finish Doc and pass the
    // next group's check first, and then Zeta would be announced.
    stop.set();
    held.release();
    receiveUntil(run, [&] { return run.ended(); });

    // The Doc group finishes, and the stop takes effect at the Zeta group, which is never
    // announced; no completion message is sent.
    EXPECT_EQ(run.log, (std::vector<std::string>{"analyzing Doc 2", "cancel", "end"}));
    EXPECT_FALSE(run.end.failed) << run.end.error;
}
