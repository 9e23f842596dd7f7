#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/core/limits.h"
#include "tests/support/child_process.h"

using namespace std::chrono_literals;
using zarfo::core::openFilesLeft;

namespace {

// Lowers the soft limit on open files to `soft`, keeping the hard one; false when refused.
bool lowerSoftLimit(rlim_t soft) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max <= soft) return false;
    limit.rlim_cur = soft;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace

// Each in a child process, since limits are the process's.
TEST(OpenFileLimit, RaisingTakesTheSoftLimitToTheHardOne) {
    const auto code = zarfo::testing::exitCodeInChild(
        [] {
            if (!lowerSoftLimit(64)) return 2;
            zarfo::core::raiseOpenFileLimit();
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            return limit.rlim_cur == limit.rlim_max ? 0 : 1;
        },
        30s);
    EXPECT_EQ(code, 0);
}

TEST(OpenFileLimit, TheFilesLeftAreThoseThatCanStillBeOpened) {
    const auto code = zarfo::testing::exitCodeInChild(
        [] {
            if (!lowerSoftLimit(48)) return 2;
            const std::size_t left = openFilesLeft(1000);
            if (openFilesLeft(3) != 3) return 3;  // counted only as far as asked
            std::vector<int> opened;
            for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) opened.push_back(fd);
            if (errno != EMFILE || opened.size() != left) return 4;
            if (openFilesLeft(1000) != 0) return 5;
            for (int i = 0; i < 5; ++i) close(opened[i]);
            return openFilesLeft(1000) == 5 ? 0 : 6;
        },
        30s);
    EXPECT_EQ(code, 0);
}
