#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/listing.h"
#include "tests/support/child_process.h"
#include "tests/support/refused_calls.h"
#include "tests/support/temp_dir.h"

using namespace zarfo::core;
using zarfo::testing::TempDir;

namespace {

// While set, each allocation of this thread changes errno, as an allocator may that retries
// after a failed attempt.
thread_local bool allocationsChangeErrno = false;

}  // namespace

// Replaced as the standard allows, over malloc and free; GCC takes free in a delete it has
// inlined for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (allocationsChangeErrno) errno = EDOM;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

std::map<std::string, DirEntry> listAll(const std::string& path, const std::string& root = {},
                                        WayDown way = WayDown::best) {
    std::map<std::string, DirEntry> all;
    auto keep = [&](const DirEntry& e) { all[e.name] = e; };
    if (root.empty())
        listDirectory(path, keep);
    else
        FolderTree(root, way).list(path, keep);
    return all;
}

constexpr WayDown bothWays[] = {WayDown::best, WayDown::nameByName};

// Runs `body` on a thread of its own in a mount namespace of its own, in which `from` is
// bind-mounted on `onto`; the mount goes with the thread. Gives why that could not be done, or
// nothing.
std::string withBindMount(const std::string& from, const std::string& onto,
                          const std::function<void()>& body) {
    std::string refused;
    std::thread([&] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            refused = std::strerror(errno);
            return;
        }
        body();
    }).join();
    return refused;
}

}  // namespace

TEST(Listing, FlagsSizesAndTimes) {
    TempDir t;
    t.write("file.txt", "hello");
    t.mkdir("sub");
    ASSERT_EQ(symlink("sub", (t / "link").c_str()), 0);
    ASSERT_EQ(symlink("file.txt", (t / "filelink").c_str()), 0);
    // 2001-09-09 01:46:40.1234567 UTC
    timespec times[2] = {{1'000'000'000, 123'456'700}, {1'000'000'000, 123'456'700}};
    ASSERT_EQ(utimensat(AT_FDCWD, (t / "file.txt").c_str(), times, 0), 0);

    auto all = listAll(t.path());
    ASSERT_EQ(all.size(), 4u);
    EXPECT_FALSE(all["file.txt"].isDirectory);
    EXPECT_FALSE(all["file.txt"].isReparsePoint);
    EXPECT_EQ(all["file.txt"].size, 5u);
    EXPECT_EQ(all["file.txt"].mtime, 631'355'968'001'234'567);
    EXPECT_TRUE(all["sub"].isDirectory);
    EXPECT_FALSE(all["sub"].isReparsePoint);
    EXPECT_TRUE(all["link"].isReparsePoint);
    EXPECT_FALSE(all["link"].isDirectory) << "a link to a folder is not followed";
    EXPECT_TRUE(all["filelink"].isReparsePoint);
}

TEST(Listing, MountPointIsAReparsePoint) {
    // /proc is its own file system on every Linux machine.
    auto root = listAll("/");
    ASSERT_TRUE(root.count("proc"));
    EXPECT_TRUE(root["proc"].isDirectory);
    EXPECT_TRUE(root["proc"].isReparsePoint);
}

TEST(Listing, FolderThatCannotBeListedRaises) {
    TempDir t;
    EXPECT_THROW(listAll(t / "missing"), std::system_error);
    t.write("plain", "x");
    EXPECT_THROW(listAll(t / "plain"), std::system_error);
    t.mkdir("locked");
    chmod((t / "locked").c_str(), 0);
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    EXPECT_THROW(listAll(t / "locked"), std::system_error);
}

TEST(Listing, AFailureCarriesTheErrorOfTheCallThatFailed) {
    TempDir t;
    t.write("plain", "x");
    const struct {
        const char* what;
        std::function<void()> list;
        std::errc error;
    } cases[] = {
        {"a missing folder", [&] { listAll(t / "missing"); }, std::errc::no_such_file_or_directory},
        {"a file", [&] { listAll(t / "plain"); }, std::errc::not_a_directory},
        {"a missing folder below a root", [&] { listAll(t / "missing", t.path(), WayDown::best); },
         std::errc::no_such_file_or_directory},
        {"a missing folder below a root, name by name",
         [&] { listAll(t / "missing", t.path(), WayDown::nameByName); },
         std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        std::error_code code;
        allocationsChangeErrno = true;
        try {
            c.list();
        } catch (const std::system_error& e) {
            code = e.code();
        }
        allocationsChangeErrno = false;
        EXPECT_EQ(code, c.error) << c.what;
    }
}

TEST(Listing, MatchingByPattern) {
    TempDir t;
    t.write("1.dmp", "");
    t.write("2.DMP", "");
    t.write("3.dmp.part", "");
    t.write(".4.dmp", "");
    t.mkdir("5.dmp");
    std::set<std::string> names;
    for (const auto& e : listMatching(t.path(), "*.dmp")) names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"1.dmp", "5.dmp"}));
}

// As a Windows folder lists: ordinal, letters without case ("_" after the capitals), the same
// every time; the kernel's hash order would differ from folder to folder.
TEST(Listing, MatchingListsInWindowsOrder) {
    const std::vector<std::string> ordered = {
        "638452192890000000.dmp", "638452192890000001.dmp", "9.dmp", "a.dmp", "B.dmp", "b.dmp",
        "ba.dmp",                 "b_.dmp",                 "_.dmp", "\xc3\xa9.dmp"};
    for (int round = 0; round < 2; ++round) {
        TempDir t;
        // Made in another order each round.
        for (std::size_t i = 0; i < ordered.size(); ++i)
            t.write(ordered[round == 0 ? i : ordered.size() - 1 - i], "");
        std::vector<std::string> names;
        for (const auto& e : listMatching(t.path(), "*.dmp")) names.push_back(e.name);
        EXPECT_EQ(names, ordered) << round;
    }
}

namespace {

// The checks that fail, one bit each, on a tree `t` where t/a is bind-mounted on t/b.
int bindMountFaults(const TempDir& t) {
    int faults = 0;
    int bit = 1;
    const auto check = [&](bool holds) {
        if (!holds) faults |= bit;
        bit <<= 1;
    };
    const auto throws = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::system_error&) {
            return true;
        }
        return false;
    };
    check(listAll(t.path())["b"].isReparsePoint);
    check(!listAll(t.path())["a"].isReparsePoint);
    for (const WayDown way : bothWays) {
        check(throws([&] { listAll(t / "b", t.path(), way); }));
        // A root is listed whatever it is.
        check(listAll(t / "b", t / "b", way).count("inner") == 1);
    }
    return faults;
}

}  // namespace

TEST(Listing, ABindMountOfTheSameFileSystemIsAMountPoint) {
    TempDir t;
    t.write("a/inner", "");
    t.mkdir("b");
    int faults = 0;
    const std::string refused =
        withBindMount(t / "a", t / "b", [&] { faults = bindMountFaults(t); });
    if (!refused.empty()) GTEST_SKIP() << "no permission to bind-mount: " << refused;
    EXPECT_EQ(faults, 0);
}

// Where statx is refused, /proc tells the mount points. In a child process, since the refusal is
// remembered for the whole process, and in a mount namespace of its own.
TEST(Listing, ABindMountIsAMountPointWhereStatxIsRefused) {
    TempDir t;
    t.write("a/inner", "");
    t.mkdir("b");
    constexpr int unmounted = 100, unfiltered = 101;  // exit codes beyond the faults' bits
    const auto code = zarfo::testing::exitCodeInChild(
        [&] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount((t / "a").c_str(), (t / "b").c_str(), nullptr, MS_BIND, nullptr) != 0)
                return unmounted;
            if (!zarfo::testing::refuseCall(SYS_statx, EPERM)) return unfiltered;
            return bindMountFaults(t);
        },
        std::chrono::seconds(30));
    if (code == unmounted) GTEST_SKIP() << "no permission to bind-mount";
    EXPECT_EQ(code, 0) << "the checks that failed, one bit each";
}

TEST(Listing, BelowARootTheWayDownPassesNoLinkAndNoMount) {
    for (const WayDown way : bothWays) {
        SCOPED_TRACE(int(way));
        TempDir t;
        t.write("root/a/b/inside", "");
        t.write("outside/b/secret", "");
        ASSERT_EQ(symlink((t / "outside").c_str(), (t / "root/link").c_str()), 0);
        ASSERT_EQ(symlink((t / "root").c_str(), (t / "rootlink").c_str()), 0);
        const std::string root = t / "root";

        EXPECT_EQ(listAll(root + "/a/b", root, way).count("inside"), 1u);
        EXPECT_THROW(listAll(root + "/link", root, way), std::system_error);
        EXPECT_THROW(listAll(root + "/link/b", root, way), std::system_error);
        // The root itself may be reached through a link; only the way below it is checked.
        EXPECT_EQ(listAll(t / "rootlink/a/b", t / "rootlink", way).count("inside"), 1u);
        // /proc is another file system below /.
        EXPECT_THROW(listAll("/proc/self", "/", way), std::system_error);
        // A sibling whose name begins with the root's is not below it.
        t.write("rootx/a/b/inside", "");
        EXPECT_THROW(listAll(t / "rootx/a", root, way), std::system_error);
    }
}

TEST(Listing, ARootReplacedAfterTheTreeIsMadeStaysTheFolderListed) {
    for (const WayDown way : bothWays) {
        SCOPED_TRACE(int(way));
        TempDir t;
        t.write("root/sub/first", "");
        const FolderTree tree(t / "root", way);
        ASSERT_EQ(rename((t / "root").c_str(), (t / "moved").c_str()), 0);
        t.write("root/sub/second", "");
        t.write("root/other", "");
        std::set<std::string> names;
        for (const char* folder : {"root", "root/sub"})
            tree.list(t / folder, [&](const DirEntry& e) { names.insert(e.name); });
        EXPECT_EQ(names, (std::set<std::string>{"sub", "first"}));
    }
}
