// Times the refusal of damaged scan files that are big: a valid header followed by zeros, which
// read as records that all have id 0 and parent 0, and prints what the refusal costs.
//
//   damaged_bench FOLDER MEGABYTES...
//
// For each size, writes FOLDER/zeros.dmp of that many MB (10^6 bytes) after its header, loads it
// as Show does, and prints one line: "mb M seconds S seconds_per_100mb T peak_rss_mib R
// peak_over_file F", F being the peak resident memory of the process over the file's size, and
// the error that refused it. Each size runs in a process of its own, so that the peaks are its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "engine/fileops_load.h"
#include "platform/core/bytes.h"
#include "platform/core/clock.h"

namespace {

void writeZeros(const std::string& path, long megabytes) {
    zarfo::core::ByteWriter header;
    zarfo::serialize(header, zarfo::DumpSignature{});
    zarfo::serialize(header, zarfo::DumpHeader{"/", "zeros", "", 0, 0});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.bytes().data()),
              static_cast<std::streamsize>(header.bytes().size()));
    const std::vector<char> block(1'000'000, 0);
    for (long i = 0; i < megabytes; ++i) out.write(block.data(), block.size());
}

void measure(const std::string& path, long megabytes) {
    const std::int64_t start = zarfo::core::monotonicNanos();
    std::string error = "loaded";
    try {
        zarfo::useIndex(zarfo::loadScans({path}));
    } catch (const std::exception& e) {
        error = e.what();
    }
    const double seconds = static_cast<double>(zarfo::core::monotonicNanos() - start) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::printf(
        "mb %ld seconds %.3f seconds_per_100mb %.3f peak_rss_mib %.0f peak_over_file %.2f\n",
        megabytes, seconds, seconds * 100.0 / static_cast<double>(megabytes), peakMib,
        peakMib * 1024 * 1024 / (static_cast<double>(megabytes) * 1e6));
    std::printf("  %s\n", error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER MEGABYTES...\n", argv[0]);
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/zeros.dmp";
    for (int i = 2; i < argc; ++i) {
        const long megabytes = std::atol(argv[i]);
        writeZeros(path, megabytes);
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            measure(path, megabytes);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::remove(path.c_str());
    }
    return 0;
}
