#pragma once
// Time as the program counts it: ticks of 100 ns since 0001-01-01 00:00 UTC.

#include <cstdint>
#include <limits>
#include <string>

namespace zarfo::core {

// Ticks from 0001-01-01 to 1970-01-01.
inline constexpr std::int64_t unixEpochTicks = 621'355'968'000'000'000;

// Saturates at the ends of the tick range: tmpfs and btrfs take times far beyond what ticks hold.
constexpr std::int64_t ticksFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
    std::int64_t ticks = 0;
    if (__builtin_mul_overflow(seconds, 10'000'000, &ticks) ||
        __builtin_add_overflow(ticks, nanoseconds / 100 + unixEpochTicks, &ticks))
        return seconds < 0 ? std::numeric_limits<std::int64_t>::min()
                           : std::numeric_limits<std::int64_t>::max();
    return ticks;
}

// The current time in ticks.
std::int64_t nowTicks();

// A tick count as local date and time, "YYYY-Mon-DD HH:MM:SS" with an English month; empty when
// the system cannot express the time.
std::string localTimeText(std::int64_t ticks);

// A monotonic clock in nanoseconds, for measuring intervals only.
std::int64_t monotonicNanos();

}  // namespace zarfo::core
