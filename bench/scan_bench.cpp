// Runs one scan as the New Scan dialog does and reports it.
//
//   scan_bench ROOT OUT.dmp [LISTERS]
//
// Scans ROOT into OUT.dmp with makeScan (or with LISTERS threads listing ahead, 0 for none) and
// prints "files F dirs D bytes B seconds S peak-rss-mib M".

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/measure.h"
#include "engine/fileops_scan.h"
#include "engine/messages.h"
#include "platform/core/clock.h"

int main(int argc, char** argv) {
    using namespace zarfo;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: scan_bench ROOT OUT.dmp [LISTERS]\n");
        return 2;
    }
    const DumpHeader header{argv[1], "bench", "", 0, core::nowTicks()};
    const auto owner = core::selfThread();
    const auto start = core::monotonicNanos();
    if (argc == 4)
        makeScanWith({.listers = static_cast<unsigned>(std::stoul(argv[3]))}, argv[2], header,
                     owner, {});
    else
        makeScan(argv[2], header, owner, {});
    const double seconds = bench::secondsSince(start);

    MsgDone done;
    while (core::receive(
        std::chrono::milliseconds(0), [&](const MsgDone& m) { done = m; },
        [](const MsgScanning&) {}, [](const MsgNumOfDirs&) {})) {
    }
    std::printf("files %d dirs %d bytes %ju seconds %.3f peak-rss-mib %.1f\n", done.files,
                done.dirs, static_cast<std::uintmax_t>(std::filesystem::file_size(argv[2])),
                seconds, static_cast<double>(bench::peakResidentBytes()) / 1048576.0);
    return 0;
}
