/*
 * Checks the clock functions: Unix seconds and nanoseconds to ticks, the local-time text of a tick
 * count, and the wall and monotonic readings. Ticks count 10'000'000 to a second from 0001-Jan-01,
 * as the saturation cases compute, and conversions beyond the int64 range pin to its ends.
 * LocalZone fixes TZ around each test that formats text, so the expected strings do not depend on
 * the machine's zone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <ctime>
#include <limits>

#include "platform/core/clock.h"

using namespace zarfo::core;

namespace {

// Runs the test's body with the local time zone set to `tz`.
class LocalZone {
public:
    // tzset follows each change of TZ so the C library's local-time conversions use the new zone
    // at once.
    explicit LocalZone(const char* tz) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // Puts back the earlier TZ, or removes it when there was none, so later tests in the process
    // keep the machine's zone.
    ~LocalZone() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace

TEST(Clock, LocalTimeText) {
    LocalZone utc("UTC");
    struct Case {
        std::int64_t ticks;
        const char* text;
    } cases[] = {
        {unixEpochTicks, "1970-Jan-01 00:00:00"},
        {ticksFromUnix(1'000'000'000, 999'999'999), "2001-Sep-09 01:46:40"},
        {ticksFromUnix(951'782'400, 0), "2000-Feb-29 00:00:00"},
        {ticksFromUnix(1'703'980'799, 0), "2023-Dec-30 23:59:59"},
        {unixEpochTicks - 1, "1969-Dec-31 23:59:59"},
        {0, "0001-Jan-01 00:00:00"},
        // The ends of the range, as a damaged header may hold them.
        {INT64_MAX, "29228-Sep-14 02:48:05"},
        {INT64_MIN, "-29227-Apr-19 21:11:54"},
    };
    for (const auto& c : cases) EXPECT_EQ(localTimeText(c.ticks), c.text) << c.ticks;
}

TEST(Clock, TimesBeyondTheTickRangeSaturate) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    // The largest Unix second whose tick count still fits: one second more adds 10'000'000 ticks
    // past the int64 maximum and must saturate to most.
    const std::int64_t lastSecond = (most - unixEpochTicks) / 10'000'000;
    struct Case {
        std::int64_t seconds, nanoseconds, ticks;
    } cases[] = {
        {1'000'000'000'000, 0, most},  // tmpfs and btrfs take such dates
        {-1'000'000'000'000, 0, least},
        {std::numeric_limits<std::int64_t>::max(), 999'999'999, most},
        {std::numeric_limits<std::int64_t>::min(), 0, least},
        {lastSecond, 0, lastSecond * 10'000'000 + unixEpochTicks},
        {lastSecond + 1, 0, most},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ticksFromUnix(c.seconds, c.nanoseconds), c.ticks) << c.seconds;
}

TEST(Clock, LocalTimeTextOfEveryTickCount) {
    LocalZone utc("UTC");
    // A damaged scan file may hold any time.
    EXPECT_EQ(localTimeText(0), "0001-Jan-01 00:00:00");
    EXPECT_EQ(localTimeText(std::numeric_limits<std::int64_t>::max()), "29228-Sep-14 02:48:05");
    EXPECT_EQ(localTimeText(std::numeric_limits<std::int64_t>::min()), "-29227-Apr-19 21:11:54");
}

TEST(Clock, LocalTimeTextFollowsTheZone) {
    LocalZone berlin("Europe/Berlin");
    // Berlin keeps summer time in September, two hours ahead of UTC, so 01:46:40 UTC reads
    // 03:46:40.
    EXPECT_EQ(localTimeText(ticksFromUnix(1'000'000'000, 0)), "2001-Sep-09 03:46:40");
}

TEST(Clock, NowIsTheSystemTime) {
    // time() truncates to whole seconds, so nowTicks may lead before by up to a second plus the
    // gap between the calls; 20'000'000 ticks allows two seconds.
    const std::int64_t before = ticksFromUnix(std::time(nullptr), 0);
    const std::int64_t now = nowTicks();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 20'000'000);
}

TEST(Clock, MonotonicNeverGoesBack) {
    auto a = monotonicNanos();
    auto b = monotonicNanos();
    EXPECT_LE(a, b);
}
