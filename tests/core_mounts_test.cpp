#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/core/mounts.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

using zarfo::testing::TempDir;

// The table writes a blank, a tab, a newline and a backslash in a mount point as octal escapes;
// the folder's entries come back by their own names. In a child process with a mount namespace
// of its own.
TEST(Mounts, MountPointsInNamesEntriesThatTheTableEscapes) {
    TempDir t;
    std::vector<std::string> names = {"a b", "tab\there", "new\nline", "back\\slash", "\\134"};
    std::ranges::sort(names);
    t.mkdir("from");
    t.mkdir("plain");
    for (const auto& name : names) t.mkdir(name);
    constexpr int unmounted = 100;
    const auto code = zarfo::testing::exitCodeInChild(
        [&] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return unmounted;
            for (const auto& name : names)
                if (mount((t / "from").c_str(), (t / name).c_str(), nullptr, MS_BIND, nullptr) != 0)
                    return unmounted;
            const int fd = open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
            auto found = zarfo::core::mountPointsIn(fd);
            std::ranges::sort(found);
            return found == names ? 0 : 1;
        },
        std::chrono::seconds(30));
    if (code == unmounted) GTEST_SKIP() << "no permission to bind-mount";
    EXPECT_EQ(code, 0) << "other names than those mounted on";
}
