#pragma once
// Small measuring helpers that the bench programs share.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/core/clock.h"

namespace zarfo::bench {

inline double secondsSince(std::int64_t start) {
    return static_cast<double>(core::monotonicNanos() - start) / 1e9;
}

// The middle value, the upper one of an even count; `values` must not be empty.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The process's resident size now.
inline long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long total = 0, resident = 0;
    statm >> total >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The largest resident size that the process has had so far.
inline long peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024;
}

}  // namespace zarfo::bench
