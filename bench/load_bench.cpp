// Loads scan files as the main window's Show does (loadScans, then useIndex, records dropped) and
// prints how long that takes and how much resident memory the loaded list adds.
//
//   load_bench SCAN_FILE [RUNS]
//
// The first load is the one that Show makes, in a process that has loaded nothing before; the
// RUNS loads after it (default 5) find the heap warm. Output, one "key value" per line:
// first_load_seconds, first_peak_bytes (the process's peak resident size after the first load),
// load_seconds (median of the RUNS later loads), added_bytes and added_trimmed_bytes (resident
// growth with the list loaded, before and after free heap pages go back to the system),
// file_bytes, files, dirs.

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "engine/fileops_load.h"
#include "platform/core/clock.h"

namespace {

using zarfo::bench::residentBytes;

zarfo::DirList load(const std::string& path) { return zarfo::useIndex(zarfo::loadScans({path})); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SCAN_FILE [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    malloc_trim(0);
    const long before = residentBytes();
    long added = 0, addedTrimmed = 0;
    std::size_t files = 0, dirs = 0;
    double firstSeconds = 0;
    long firstPeak = 0;
    {
        const std::int64_t start = zarfo::core::monotonicNanos();
        zarfo::DirList list = load(path);
        firstSeconds = zarfo::bench::secondsSince(start);
        firstPeak = zarfo::bench::peakResidentBytes();
        added = residentBytes() - before;
        malloc_trim(0);
        addedTrimmed = residentBytes() - before;
        dirs = list.dirs.size();
        for (const zarfo::DirInfo& d : list.dirs) files += d.files.size();
    }

    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const std::int64_t start = zarfo::core::monotonicNanos();
        zarfo::DirList list = load(path);
        seconds.push_back(zarfo::bench::secondsSince(start));
    }

    std::printf("first_load_seconds %.6f\n", firstSeconds);
    std::printf("first_peak_bytes %ld\n", firstPeak);
    std::printf("load_seconds %.6f\n", zarfo::bench::median(seconds));
    std::printf("added_bytes %ld\n", added);
    std::printf("added_trimmed_bytes %ld\n", addedTrimmed);
    std::printf("file_bytes %ju\n", static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
    std::printf("files %zu\n", files);
    std::printf("dirs %zu\n", dirs);
}
