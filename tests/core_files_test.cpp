/*
 * Tests the file helpers: whole and prefix reads, which take only regular files and refuse others
 * without opening them; PendingFile, which writes a replacement in the target's folder and puts it
 * in place on commit; and the folder helpers. Each PendingFile test runs under both namings, an
 * unnamed file where the file system offers one and a hidden name otherwise. Tests that could hang
 * or must die run their body in a child process with a time limit, and most work in a TempDir of
 * their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include "platform/core/files.h"
#include "tests/support/child_process.h"
#include "tests/support/opens_seen.h"
#include "tests/support/temp_dir.h"

using namespace zarfo::core;
using zarfo::testing::exitCodeInChild;
using zarfo::testing::opensDuring;
using zarfo::testing::TempDir;

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Names come in the folder's own order, without . and ..; callers compare against a single name or
// sort first.
std::vector<std::string> entriesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename());
    return names;
}

using Naming = PendingFile::Naming;
constexpr Naming bothNamings[] = {Naming::unnamedWhereOffered, Naming::hidden};

}  // namespace

TEST(Files, ReadWholeAndPrefix) {
    TempDir t;
    t.write("f", "0123456789");
    EXPECT_EQ(readFile(t / "f"), bytesOf("0123456789"));
    EXPECT_EQ(readFilePrefix(t / "f", 4), bytesOf("0123"));
    EXPECT_EQ(readFilePrefix(t / "f", 100), bytesOf("0123456789"));
    t.write("empty", "");
    EXPECT_TRUE(readFile(t / "empty").empty());
    EXPECT_THROW(readFile(t / "missing"), std::system_error);
    t.mkdir("dir");
    // A folder can be opened but is not a regular file, so even a prefix read must raise.
    EXPECT_THROW(readFilePrefix(t / "dir", 10), std::system_error);
    // A pseudo file reports no size and is read to its end.
    EXPECT_NE(readFile("/proc/self/mountinfo").size(), 0u);
}

TEST(Files, OnlyRegularFilesAreReadAndNothingWaitsForAWriter) {
    TempDir t;
    ASSERT_EQ(mkfifo((t / "fifo.dmp").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", (t / "device.dmp").c_str()), 0);
    for (const char* name : {"fifo.dmp", "device.dmp"}) {
        const std::string path = t / name;
        // Gives 0 when the read raised an error naming the path, 2 when the error leaves the path
        // out, 1 when the read succeeded; the two results are or-ed, so the child exits 0 only
        // when both reads were refused with the path.
        const auto refused = [&path](auto read) {
            try {
                read();
            } catch (const std::system_error& e) {
                return std::string(e.what()).find(path) != std::string::npos ? 0 : 2;
            }
            return 1;
        };
        // Opening a fifo for reading waits for a writer, so the reads run in a child that the time
        // limit can end instead of the whole test run hanging.
        const auto code = exitCodeInChild(
            [&] {
                return refused([&] { readFile(path); }) | refused([&] { readFilePrefix(path, 9); });
            },
            std::chrono::seconds(10));
        EXPECT_EQ(code, 0) << name << (code ? " was read" : " kept the read waiting");
    }
}

TEST(Files, NothingButARegularFileIsOpened) {
    TempDir t;
    t.write("file.dmp", "0123456789");
    ASSERT_EQ(mkfifo((t / "fifo.dmp").c_str(), 0600), 0);
    // A device node of its own, so that no other process's opens count; making one needs root.
    const bool devices = mknod((t / "device.dmp").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    struct Case {
        const char* name;
        bool regular;
    };
    for (const Case c :
         {Case{"file.dmp", true}, Case{"fifo.dmp", false}, Case{"device.dmp", false}}) {
        // Without root there is no device node, so that case is left out and the test is marked
        // skipped at its end.
        if (!devices && c.name == std::string("device.dmp")) continue;
        const std::string path = t / c.name;
        bool refused = true;
        const int opens = opensDuring(path, [&] {
            try {
                readFilePrefix(path, 4);
                readFile(path);
                refused = false;
            } catch (const std::system_error&) {
            }
        });
        EXPECT_EQ(refused, !c.regular) << c.name;
        // A regular file must show opens, which proves the watch works, so a zero for the others
        // means they were not opened.
        if (c.regular)
            EXPECT_GT(opens, 0) << "the watch sees no opens";
        else
            EXPECT_EQ(opens, 0) << c.name << " was opened";
    }
    if (!devices) GTEST_SKIP() << "no device node can be made here";
}

TEST(Files, PendingFileCreatesAndReplaces) {
    for (const Naming naming : bothNamings) {
        TempDir t;
        // The second, longer content replaces the first through a new PendingFile, so a kept
        // temporary file or wrong content would show.
        for (const std::string content : {"first", "second, longer"}) {
            PendingFile file(t / "a.dmp", naming);
            file.write(bytesOf(content));
            file.commit();
            EXPECT_EQ(contentOf(t / "a.dmp"), content);
        }
        EXPECT_EQ(entriesIn(t.path()), std::vector<std::string>{"a.dmp"})
            << "a temporary file was left behind";
        // The constructor already makes the pending file, so a missing folder fails there rather
        // than at commit.
        EXPECT_THROW(PendingFile(t / "missing/a.dmp", naming), std::system_error);
    }
    TempDir t;
    writeFileAtomic(t / "b.dmp", bytesOf("whole"));
    EXPECT_EQ(contentOf(t / "b.dmp"), "whole");
}

TEST(Files, PendingFileNotCommittedLeavesTheOldFile) {
    for (const Naming naming : bothNamings) {
        TempDir t;
        t.write("a.dmp", "old");
        {
            PendingFile file(t / "a.dmp", naming);
            file.write(bytesOf("new content"));
            const auto names = entriesIn(t.path());
            // An unnamed pending file leaves the folder as it was; a hidden one is the only other
            // entry and already holds the written bytes.
            if (naming == Naming::unnamedWhereOffered && t.offersUnnamedFiles()) {
                EXPECT_EQ(names, std::vector<std::string>{"a.dmp"}) << "the file has no name";
            } else {
                ASSERT_EQ(names.size(), 2u);
                const std::string temp = names[0] == "a.dmp" ? names[1] : names[0];
                EXPECT_EQ(contentOf(t / temp), "new content");
                // The temporary name must not look like a scan file.
                EXPECT_NE(std::filesystem::path(temp).extension(), ".dmp");
                EXPECT_EQ(temp[0], '.');
            }
        }
        EXPECT_EQ(contentOf(t / "a.dmp"), "old");
        EXPECT_EQ(entriesIn(t.path()), std::vector<std::string>{"a.dmp"});
    }
}

TEST(Files, PendingFileOfAKilledProcessLeavesNothing) {
    TempDir t;
    if (!t.offersUnnamedFiles()) GTEST_SKIP() << "the file system makes no unnamed files";
    t.write("a.dmp", "old");
    const auto code = exitCodeInChild(
        [&] {
            PendingFile file(t / "a.dmp");
            file.write(bytesOf("new content"));
            // _exit skips destructors and atexit handlers, so the PendingFile is never cleaned up
            // and only an unnamed file vanishes by itself. The return below is never reached and
            // only gives the lambda its int result.
            _exit(7);  // as a kill: nothing is cleaned up
            return 0;
        },
        std::chrono::seconds(10));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(contentOf(t / "a.dmp"), "old");
    EXPECT_EQ(entriesIn(t.path()), std::vector<std::string>{"a.dmp"});
}

// A child process that writes through a hidden name and waits until it is killed, as a scan of a
// big folder on a file system without unnamed files would be.
class HiddenWriter {
  public:
    // The parent blocks until the child has written and signalled through the pipe; closing its
    // own write end first makes a child that dies early give end of file instead of a read that
    // never returns.
    explicit HiddenWriter(const std::string& path) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_ = fork();
        if (pid_ == 0) {
            PendingFile file(path, Naming::hidden);
            file.write(bytesOf("partial"));
            if (::write(ready[1], "x", 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char c;
        EXPECT_EQ(read(ready[0], &c, 1), 1) << "the writer made no file";
        close(ready[0]);
    }
    ~HiddenWriter() { kill9(); }

    // The pid_ check and reset make a second call, as from the destructor, do nothing; waitpid
    // reaps the child so it is gone before the folder is looked at.
    void kill9() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_;
};

TEST(Files, HiddenFilesOfKilledWritersAreRemovedByTheNextWrite) {
    TempDir t;
    HiddenWriter live(t / "1.dmp");
    // Taken while the live writer's hidden file is the only entry, so its name is known apart from
    // the killed writer's.
    const std::vector<std::string> liveOnly = entriesIn(t.path());
    ASSERT_EQ(liveOnly.size(), 1u);
    const std::string liveName = liveOnly[0];
    HiddenWriter killed(t / "2.dmp");
    killed.kill9();
    ASSERT_EQ(entriesIn(t.path()).size(), 2u) << "the killed writer left nothing behind";
    for (const Naming naming : bothNamings) {
        PendingFile file(t / "3.dmp", naming);
        file.write(bytesOf("whole"));
        file.commit();
        std::vector<std::string> after = entriesIn(t.path());
        std::sort(after.begin(), after.end());
        // After each commit only the live writer's hidden file and 3.dmp remain, whichever naming
        // the committing file used.
        EXPECT_EQ(after, (std::vector<std::string>{liveName, "3.dmp"}))
            << "the killed writer's file must go and the live one's stay";
    }
}

TEST(Files, PendingFileModeFollowsTheUmask) {
    for (const mode_t mask : {mode_t{077}, mode_t{022}, mode_t{0}}) {
        for (const Naming naming : bothNamings) {
            TempDir t;
            // umask is process-wide and is put back before any check can end the test; the
            // expected mode is 0666 less the mask, so 022 gives 0644 and 077 gives 0600.
            const mode_t old = umask(mask);
            PendingFile file(t / "a.dmp", naming);
            file.write(bytesOf("x"));
            file.commit();
            umask(old);
            struct stat st {};
            ASSERT_EQ(stat((t / "a.dmp").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
        }
    }
}

TEST(Files, FoldersExistenceAndDeletion) {
    TempDir t;
    EXPECT_FALSE(fileExists(t / "d"));
    makeDirectory(t / "d");
    EXPECT_TRUE(fileExists(t / "d"));
    EXPECT_THROW(makeDirectory(t / "d"), std::system_error);
    EXPECT_THROW(makeDirectory(t / "x/y"), std::system_error) << "only one level is made";
    t.write("d/f", "x");
    deleteFile(t / "d/f");
    EXPECT_FALSE(fileExists(t / "d/f"));
    EXPECT_THROW(deleteFile(t / "d/f"), std::system_error);
}
