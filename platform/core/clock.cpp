#include "platform/core/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace zarfo::core {

std::int64_t nowTicks() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ticksFromUnix(ts.tv_sec, ts.tv_nsec);
}

std::string localTimeText(std::int64_t ticks) {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    constexpr std::int64_t perSecond = 10'000'000;
    // Whole seconds first, so that no tick count a scan file holds can overflow; floored, so that
    // times before 1970 keep their second.
    std::int64_t seconds = ticks / perSecond;
    if (ticks % perSecond < 0) --seconds;
    const std::time_t t = static_cast<std::time_t>(seconds - unixEpochTicks / perSecond);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%s-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  months[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::int64_t monotonicNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace zarfo::core
