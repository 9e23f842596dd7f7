// Runs the duplicate search's grouping and analysis as the search worker does, without sending
// anything: the directory phase, then the big-file phase, nothing dropped.
//
//   analysis_bench real RUNS SCAN_FILE...   loads the scans together and analyses them
//   analysis_bench worst RUNS               one 2,000-folder group all different, one all equal
//
// Output, one "key value" per line, times the median of RUNS. real: load_seconds,
// analysis_seconds, groups, largest_group, relation_calls, dir_results, file_results.
// worst: different_seconds, equal_seconds, different_calls, equal_calls.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "engine/fileops_analysis.h"
#include "engine/fileops_cluster.h"
#include "engine/fileops_compare.h"
#include "engine/fileops_load.h"
#include "platform/core/clock.h"

namespace {

using namespace zarfo;
using bench::median;
using bench::secondsSince;

constexpr std::uint64_t bigFileBytes = 50'000'000;

struct Figures {
    std::size_t groups = 0;
    std::size_t largestGroup = 0;
    std::uint64_t relationCalls = 0;
    std::size_t dirResults = 0;
    std::size_t fileResults = 0;
};

// Groups and analyses one list of T with the given relation, as the worker's callbacks do.
template <class T>
void analyseAll(std::span<T*> items, const std::function<Rel(T&, T&)>& relate,
                std::vector<Similar<std::vector<T*>, T*>>& results, Figures& figures) {
    const std::function<Rel(T&, T&)> counted = [&](T& a, T& b) {
        ++figures.relationCalls;
        return relate(a, b);
    };
    clusterByName<T>(items, [&](std::span<T* const> group, float) {
        ++figures.groups;
        figures.largestGroup = std::max(figures.largestGroup, group.size());
        analyseCluster<T>(group, counted, results);
    });
}

Figures search(std::vector<DirInfo*>& dirs) {
    Figures figures;
    RelCache cache;
    std::vector<Similar<std::vector<DirInfo*>, DirInfo*>> dirResults;
    analyseAll<DirInfo>(
        dirs, [&](DirInfo& a, DirInfo& b) { return compareDirsCached(a, b, cache); }, dirResults,
        figures);

    std::deque<PFileInfo> bigFiles;
    std::vector<PFileInfo*> big;
    for (DirInfo* d : dirs)
        for (const FileInfo& f : d->files)
            if (f.size > bigFileBytes) big.push_back(&bigFiles.emplace_back(f, d));
    std::vector<Similar<std::vector<PFileInfo*>, PFileInfo*>> fileResults;
    analyseAll<PFileInfo>(
        big, [&](PFileInfo& a, PFileInfo& b) { return compareFiles(a, b, cache); }, fileResults,
        figures);
    figures.dirResults = dirResults.size();
    figures.fileResults = fileResults.size();
    return figures;
}

int real(int runs, const std::vector<std::string>& scans) {
    std::vector<double> loads, analyses;
    Figures figures;
    for (int i = 0; i < runs; ++i) {
        std::int64_t start = core::monotonicNanos();
        DirList list = useIndex(loadScans(scans));
        loads.push_back(secondsSince(start));

        std::vector<DirInfo*> dirs;
        for (DirInfo& d : list.dirs) dirs.push_back(&d);
        start = core::monotonicNanos();
        figures = search(dirs);
        analyses.push_back(secondsSince(start));
    }
    std::printf("load_seconds %.6f\n", median(loads));
    std::printf("analysis_seconds %.6f\n", median(analyses));
    std::printf("groups %zu\nlargest_group %zu\n", figures.groups, figures.largestGroup);
    std::printf("relation_calls %ju\n", static_cast<std::uintmax_t>(figures.relationCalls));
    std::printf("dir_results %zu\nfile_results %zu\n", figures.dirResults, figures.fileResults);
    return 0;
}

// 2,000 folders named alike, each holding one file "x" of one time; of one size when `equal`,
// of 2,000 sizes otherwise. Returns the median time of grouping and analysing them.
double worstGroup(int runs, bool equal, std::uint64_t& calls) {
    constexpr int members = 2000;
    std::vector<std::vector<FileInfo>> files;
    for (int k = 0; k < members; ++k)
        files.push_back({FileInfo("x", equal ? 1 : static_cast<std::uint64_t>(k) + 1, 0)});
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        std::deque<DirInfo> storage;
        std::vector<DirInfo*> dirs;
        for (int k = 0; k < members; ++k)
            dirs.push_back(
                &storage.emplace_back(k, nullptr, "d", std::vector<DirInfo*>{}, files[k]));
        const std::int64_t start = core::monotonicNanos();
        Figures figures = search(dirs);
        seconds.push_back(secondsSince(start));
        calls = figures.relationCalls;
    }
    return median(seconds);
}

int worst(int runs) {
    std::uint64_t differentCalls = 0, equalCalls = 0;
    std::printf("different_seconds %.6f\n", worstGroup(runs, false, differentCalls));
    std::printf("equal_seconds %.6f\n", worstGroup(runs, true, equalCalls));
    std::printf("different_calls %ju\nequal_calls %ju\n",
                static_cast<std::uintmax_t>(differentCalls),
                static_cast<std::uintmax_t>(equalCalls));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
    if (mode == "real" && argc > 3 && runs > 0)
        return real(runs, std::vector<std::string>(argv + 3, argv + argc));
    if (mode == "worst" && argc == 3 && runs > 0) return worst(runs);
    std::fprintf(stderr, "usage: %s real RUNS SCAN_FILE... | %s worst RUNS\n", argv[0], argv[0]);
    return 2;
}
