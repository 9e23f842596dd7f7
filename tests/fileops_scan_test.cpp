#include "engine/fileops_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/fileops_compare.h"
#include "engine/fileops_load.h"
#include "engine/lower_case.h"
#include "engine/messages.h"
#include "platform/core/files.h"
#include "platform/core/listing.h"
#include "tests/support/child_process.h"
#include "tests/support/held_calls.h"
#include "tests/support/opens_seen.h"
#include "tests/support/refused_calls.h"
#include "tests/support/temp_dir.h"

using namespace zarfo;
using namespace std::chrono_literals;
using zarfo::testing::refuseCall;
using zarfo::testing::TempDir;
using zarfo::testing::withCallsSeen;

namespace {

DumpHeader headerFor(const std::string& rootPath) { return {rootPath, "Scan", "Vol", 12, 99}; }

// The messages of one run as texts, in the order they came.
struct ScanRun {
    std::vector<std::string> messages;
    bool done = false;
    bool ended = false;  // the end notice of a worker started linked
    std::string error;   // the error that ended it
};

// Takes one scan message or end notice for `run`, waiting up to `timeout` for it; false when
// none came.
bool takeOne(ScanRun& run, std::chrono::milliseconds timeout) {
    return core::receive(
        timeout,
        [&](const MsgNumOfDirs& m) {
            run.messages.push_back("NumOfDirs " + std::to_string(m.total));
        },
        [&](const MsgScanning& m) {
            run.messages.push_back("Scanning " + m.dirPath + " " + std::to_string(m.index));
        },
        [&](const MsgDone& m) {
            run.messages.push_back("Done " + std::to_string(m.files) + " " +
                                   std::to_string(m.dirs));
            run.done = true;
        },
        [&](const core::ThreadEnd& e) {
            run.ended = true;
            run.error = e.error;
        });
}

// Receives until the linked worker has ended, for at most 30 s.
ScanRun untilEnded() {
    ScanRun run;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!run.ended && std::chrono::steady_clock::now() < deadline) takeOne(run, 50ms);
    return run;
}

// Takes every message waiting in this thread's mailbox, without blocking.
void drainInto(ScanRun& run) {
    while (takeOne(run, 0ms)) {
    }
}

// Runs a scan on this thread, with this thread as its owner.
ScanRun scanHere(ScanSettings settings, const std::string& rootPath, const std::string& file,
                 StopRequest stop = {}) {
    makeScanWith(settings, file, headerFor(rootPath), core::selfThread(), stop);
    ScanRun run;
    drainInto(run);
    return run;
}

// One line per record in file order: "id parent name [subdir ids] file:size ...".
std::vector<std::string> describe(const ScanRecords& scan) {
    std::vector<std::string> lines;
    for (const DirInfo0& d : scan.dirs) {
        std::string line = std::to_string(d.id) + " " + std::to_string(d.parent) + " " +
                           std::string(d.name) + " [";
        for (std::size_t i = 0; i < d.subdirs.size(); ++i)
            line += (i ? "," : "") + std::to_string(d.subdirs[i]);
        line += "]";
        for (const FileInfo& f : d.files)
            line += " " + std::string(f.name) + ":" + std::to_string(f.size);
        lines.push_back(line);
    }
    return lines;
}

std::string replaceRoot(std::string text, const std::string& root) {
    const auto at = text.find("ROOT");
    return at == std::string::npos ? text : text.replace(at, 4, root);
}

struct SmallCase {
    const char* what;
    std::function<void(const TempDir&)> make;
    const char* rootSuffix;             // appended to the fixture's path to give rootPath
    std::vector<std::string> messages;  // "ROOT" stands for the fixture's path
    std::vector<std::string> records;
};

// Every walk runs with the folders listed by the walk itself and by pools of listers ahead of it,
// each opening folders both ways.
std::vector<ScanSettings> everySetting() {
    std::vector<ScanSettings> all;
    for (const core::WayDown way : {core::WayDown::best, core::WayDown::nameByName})
        for (const unsigned listers : {0u, 1u, 4u}) all.push_back({listers, way});
    return all;
}

class Scan : public ::testing::TestWithParam<ScanSettings> {};
INSTANTIATE_TEST_SUITE_P(Settings, Scan, ::testing::ValuesIn(everySetting()),
                         [](const ::testing::TestParamInfo<ScanSettings>& info) {
                             return std::string(info.param.wayDown == core::WayDown::best
                                                    ? "Best"
                                                    : "NameByName") +
                                    std::to_string(info.param.listers) + "Listers";
                         });

}  // namespace

TEST_P(Scan, SmallTrees) {
    const std::vector<SmallCase> cases = {
        {"a root without depth-2 folders sends only MsgDone; folders keep their case",
         [](const TempDir& t) {
             t.mkdir("Docs");
             t.write("README.TXT", "hi");
         },
         "",
         {"Done 1 1"},
         {"0 -1 Scan [1] readme.txt:2", "1 0 Docs []"}},
        {"a depth-2 folder is announced; a root ending in / still carries the scan's name",
         [](const TempDir& t) { t.mkdir("Docs/Old"); },
         "/",
         {"NumOfDirs 1", "Scanning ROOT/Docs/Old 1", "Done 0 2"},
         {"0 -1 Scan [1]", "1 0 Docs [2]", "2 1 Old []"}},
        {"symbolic links to a folder and to a file are neither counted nor entered",
         [](const TempDir& t) {
             t.mkdir("real");
             t.write("f", "x");
             ASSERT_EQ(symlink("real", (t / "link").c_str()), 0);
             ASSERT_EQ(symlink("f", (t / "flink").c_str()), 0);
             ASSERT_EQ(symlink("/", (t / "real/up").c_str()), 0);
         },
         "",
         {"Done 1 1"},
         {"0 -1 Scan [1] f:1", "1 0 real []"}},
        {"names that differ only in case are both kept, lower-cased",
         [](const TempDir& t) {
             t.write("README.txt", "a");
             t.write("readme.TXT", "b");
         },
         "",
         {"Done 2 0"},
         {"0 -1 Scan [] readme.txt:1 readme.txt:1"}},
        {"a root that cannot be listed gives signature and header only",
         [](const TempDir&) {},
         "/missing",
         {"Done 0 0"},
         {}},
    };
    for (const SmallCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        c.make(t);
        const std::string root = t.path() + c.rootSuffix;
        TempDir out;
        const ScanRun run = scanHere(GetParam(), root, out / "1.dmp");
        std::vector<std::string> expected;
        for (const auto& m : c.messages) expected.push_back(replaceRoot(m, t.path()));
        EXPECT_EQ(run.messages, expected);
        DumpHeader header;
        ASSERT_TRUE(readHeader(out / "1.dmp", header));
        EXPECT_EQ(header.rootPath, root);
        EXPECT_EQ(describe(loadDirs(out / "1.dmp")), c.records);
    }
}

namespace {

// The walk order that the queue discipline promises, from the records alone: the root, the
// depth-1 folders, the depth-2 folders grouped by parent, then each depth-2 subtree depth-first
// with siblings in the reverse of their listing (= id) order.
std::vector<std::int32_t> promisedOrder(const ScanRecords& scan) {
    std::map<std::int32_t, std::vector<std::int32_t>> children;  // by id, in listing order
    for (const DirInfo0& d : scan.dirs) {
        auto ids = d.subdirs;
        std::sort(ids.begin(), ids.end());
        children[d.id] = ids;
    }
    std::vector<std::int32_t> order{0};
    const auto depth1 = children[0];
    order.insert(order.end(), depth1.begin(), depth1.end());
    std::vector<std::int32_t> depth2;
    for (auto d : depth1) depth2.insert(depth2.end(), children[d].begin(), children[d].end());
    std::function<void(std::int32_t)> preorder = [&](std::int32_t id) {
        order.push_back(id);
        const auto& c = children[id];
        for (auto it = c.rbegin(); it != c.rend(); ++it) preorder(*it);
    };
    for (auto d : depth2) preorder(d);
    return order;
}

}  // namespace

TEST_P(Scan, WalkOrderIdsRecordsAndMessages) {
    TempDir t;
    for (const char* folder :
         {"A/p/q/r", "A/p/s", "A/p/t/Deep/Deeper", "A/u", "B/v/w", "B/v/x", "B/y", "C", "D/z"})
        t.mkdir(folder);
    t.write("Readme.TXT", "12345");
    t.write("\xC3\x84rger.DOC", "");  // Ärger.DOC
    t.write("A/p/q/IMG_0001.JPG", "0123456789");
    t.write("B/\xD0\x9F\xD1\x80\xD0\xB8.txt", "");  // При.txt
    // 2001-09-09 01:46:40.1234567 UTC
    const timespec times[2] = {{1'000'000'000, 123'456'700}, {1'000'000'000, 123'456'700}};
    ASSERT_EQ(utimensat(AT_FDCWD, (t / "Readme.TXT").c_str(), times, 0), 0);

    // On a thread of its own, as the New Scan dialog starts it; linked, so that an error shows.
    TempDir out;
    core::startThread(true, makeScanWith, GetParam(), out / "1.dmp", headerFor(t.path()),
                      core::selfThread(), StopRequest{});
    const ScanRun run = untilEnded();
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.error, "");
    ASSERT_TRUE(run.done);
    EXPECT_FALSE(core::waitForWorkers());
    const ScanRecords scan = loadDirs(out / "1.dmp");

    std::map<std::int32_t, const DirInfo0*> byId;
    for (const DirInfo0& d : scan.dirs) byId[d.id] = &d;
    ASSERT_EQ(byId.size(), scan.dirs.size()) << "ids are unique";
    std::map<std::int32_t, std::string> pathOf;
    std::set<std::string> paths;
    std::vector<std::int32_t> fileOrder, discovered;
    for (const DirInfo0& d : scan.dirs) {
        fileOrder.push_back(d.id);
        pathOf[d.id] = d.id == 0 ? t.path() : pathOf.at(d.parent) + "/" + std::string(d.name);
        paths.insert(pathOf[d.id]);
        for (std::size_t i = 1; i < d.subdirs.size(); ++i)
            EXPECT_LT(byId.at(d.subdirs[i - 1])->name, byId.at(d.subdirs[i])->name);
        auto ids = d.subdirs;
        std::sort(ids.begin(), ids.end());
        discovered.insert(discovered.end(), ids.begin(), ids.end());
    }
    std::set<std::string> expectedPaths{t.path()};
    for (const char* p :
         {"A", "A/p", "A/p/q", "A/p/q/r", "A/p/s", "A/p/t", "A/p/t/Deep", "A/p/t/Deep/Deeper",
          "A/u", "B", "B/v", "B/v/w", "B/v/x", "B/y", "C", "D", "D/z"})
        expectedPaths.insert(t / p);
    EXPECT_EQ(paths, expectedPaths);
    EXPECT_EQ(scan.dirs[0].name, "Scan");
    EXPECT_EQ(scan.dirs[0].parent, -1);
    EXPECT_EQ(fileOrder, promisedOrder(scan));
    std::vector<std::int32_t> inDiscoveryOrder(scan.dirs.size() - 1);
    std::iota(inDiscoveryOrder.begin(), inDiscoveryOrder.end(), 1);
    EXPECT_EQ(discovered, inDiscoveryOrder) << "ids are given in the order of discovery";

    std::vector<std::string> expectedMessages{"NumOfDirs 5"};
    int index = 0;
    for (auto id : fileOrder)
        if (std::count(pathOf[id].begin() + t.path().size(), pathOf[id].end(), '/') == 2)
            expectedMessages.push_back("Scanning " + pathOf[id] + " " + std::to_string(++index));
    expectedMessages.push_back("Done 4 17");
    EXPECT_EQ(run.messages, expectedMessages);

    ASSERT_EQ(scan.dirs[0].files.size(), 2u);
    EXPECT_EQ(scan.dirs[0].files[0].name, "readme.txt") << "ASCII sorts before non-ASCII";
    EXPECT_EQ(scan.dirs[0].files[0].size, 5u);
    EXPECT_EQ(scan.dirs[0].files[0].mtime, 631'355'968'001'234'567);
    EXPECT_EQ(scan.dirs[0].files[1].name, "\xC3\xA4rger.doc");
    for (const DirInfo0& d : scan.dirs) {
        if (pathOf[d.id] == t / "B") {
            ASSERT_EQ(d.files.size(), 1u);
            EXPECT_EQ(d.files[0].name, "\xD0\xBF\xD1\x80\xD0\xB8.txt");
        }
        if (pathOf[d.id] == t / "A/p/q") {
            ASSERT_EQ(d.files.size(), 1u);
            EXPECT_EQ(d.files[0].name, "img_0001.jpg");
            EXPECT_EQ(d.files[0].size, 10u);
        }
    }
}

TEST(ScanParts, ListersGiveTheSequentialScan) {
    // An irregular tree: wide and deep parts, empty folders, files here and there.
    TempDir t;
    std::mt19937 random(7);
    std::vector<std::string> folders{""};
    for (int i = 0; i < 3000; ++i) {
        // The first folders spread over the top levels, the later ones mostly near the newest.
        const std::size_t span =
            i < 100 ? folders.size() : std::min<std::size_t>(folders.size(), 40);
        const std::string& parent = folders[folders.size() - 1 - random() % span];
        folders.push_back(parent + (random() % 2 ? "/Dir" : "/dir") + std::to_string(i));
        t.mkdir(folders.back().substr(1));
        if (random() % 3 == 0) t.write(folders.back().substr(1) + "/File" + std::to_string(i), "x");
    }
    // A folder whose names take many reads of the kernel's listing, its subfolders among them:
    // its entries are examined on several threads.
    const std::string big = folders[folders.size() / 2].substr(1) + "/Big";
    for (int i = 0; i < 4000; ++i) {
        const std::string name = big + "/Entry with a long name, number " + std::to_string(i);
        if (i % 40 == 0)
            t.mkdir(name);
        else
            t.write(name, std::string(i % 7, 'x'));
    }
    std::vector<std::uint8_t> sequential;
    std::vector<std::string> sequentialMessages;
    for (const core::WayDown way : {core::WayDown::best, core::WayDown::nameByName})
        for (unsigned listers : {0u, 1u, 3u, 8u}) {
            SCOPED_TRACE(listers);
            TempDir out;
            const ScanRun run = scanHere({listers, way}, t.path(), out / "1.dmp");
            const auto bytes = core::readFile(out / "1.dmp");
            if (sequential.empty()) {
                sequential = bytes;
                sequentialMessages = run.messages;
                ASSERT_GT(run.messages.size(), 10u);
                const ScanRecords scan = loadDirs(out / "1.dmp");
                const auto bigRecord = std::ranges::find(scan.dirs, "Big", &DirInfo0::name);
                ASSERT_NE(bigRecord, scan.dirs.end());
                EXPECT_EQ(bigRecord->subdirs.size(), 100u);
                EXPECT_EQ(bigRecord->files.size(), 3900u);
            } else {
                EXPECT_EQ(run.messages, sequentialMessages);
                EXPECT_TRUE(bytes == sequential);
            }
        }
}

// Names that lower-casing makes one: a copy whose kernel lists them in another order (here, made
// in the reverse order on tmpfs, which lists the newest first) gives the same record and compares
// equal to the original.
TEST(ScanParts, ACopyListedInAnotherOrderComparesEqual) {
    if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    TempDir t("/dev/shm");
    const std::vector<std::string> names{"A.TXT", "a.txt", "A.txt", "README", "readme"};
    std::vector<std::vector<std::string>> listed;
    for (const bool reversed : {false, true}) {
        const std::string folder = reversed ? "copy" : "original";
        t.mkdir(folder);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::size_t n = reversed ? names.size() - 1 - i : i;
            const std::string file = t / (folder + "/" + names[n]);
            t.write(folder + "/" + names[n], std::string(n % 3, 'x'));
            const timespec times[2] = {{1'000'000'000 + static_cast<time_t>(n / 2), 0},
                                       {1'000'000'000 + static_cast<time_t>(n / 2), 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
        listed.emplace_back();
        for (const auto& e : std::filesystem::directory_iterator(t / folder))
            listed.back().push_back(e.path().filename());
    }
    ASSERT_NE(listed[0], listed[1]) << "the file system lists both in one order";
    TempDir out;
    scanHere({}, t / "original", out / "original.dmp");
    scanHere({}, t / "copy", out / "copy.dmp");
    EXPECT_EQ(describe(loadDirs(out / "copy.dmp")), describe(loadDirs(out / "original.dmp")));
    const DirList loaded = useIndex(loadScans({out / "original.dmp", out / "copy.dmp"}));
    ASSERT_EQ(loaded.dirs.size(), 2u);
    RelCache cache;
    EXPECT_EQ(compareDirs(loaded.dirs[0], loaded.dirs[1], cache), Rel::equal);
}

namespace {

// A chain of folders, each named with 255 letters, whose full paths at some depth pass PATH_MAX:
// a folder that even root cannot open by its path. Made and removed level by level through
// descriptors, since the long paths cannot be used.
class LongChain {
  public:
    LongChain(const std::string& at, int levels) : at_(at), levels_(levels) {
        int fd = open(at.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < levels; ++i) {
            mkdirat(fd, name().c_str(), 0755);
            const int next = openat(fd, name().c_str(), O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
        }
        close(fd);
    }
    LongChain(const LongChain&) = delete;
    LongChain& operator=(const LongChain&) = delete;
    ~LongChain() {
        std::vector<int> fds{open(at_.c_str(), O_RDONLY | O_DIRECTORY)};
        for (int i = 0; i + 1 < levels_; ++i)
            fds.push_back(openat(fds.back(), name().c_str(), O_RDONLY | O_DIRECTORY));
        for (auto it = fds.rbegin(); it != fds.rend(); ++it) {
            unlinkat(*it, name().c_str(), AT_REMOVEDIR);
            close(*it);
        }
    }
    static std::string name() { return std::string(255, 'n'); }

  private:
    std::string at_;
    int levels_;
};

}  // namespace

TEST_P(Scan, FolderThatCannotBeListedKeepsItsIdButHasNoRecord) {
    TempDir t;
    t.write("f", "");
    // The first level whose path reaches PATH_MAX.
    const int levels = static_cast<int>((PATH_MAX - t.path().size() + 255) / 256);
    LongChain chain(t.path(), levels);
    TempDir out;
    const ScanRun run = scanHere(GetParam(), t.path(), out / "1.dmp");
    const ScanRecords scan = loadDirs(out / "1.dmp");
    ASSERT_EQ(scan.dirs.size(), static_cast<std::size_t>(levels)) << "the last level has no record";
    EXPECT_EQ(scan.dirs.back().subdirs, std::vector<std::int32_t>{levels});
    EXPECT_EQ(run.messages.back(), "Done 1 " + std::to_string(levels));
}

TEST_P(Scan, MountPointsAreSkippedButARootMountIsScanned) {
    TempDir t;
    t.mkdir("disk");
    t.write("disk/under", "");
    t.write("top", "");
    if (mount("zarfo-test", (t / "disk").c_str(), "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "no permission to mount";
    t.write("disk/on-the-mount", "");
    TempDir out;
    const ScanRun across = scanHere(GetParam(), t.path(), out / "1.dmp");
    const ScanRun inside = scanHere(GetParam(), t / "disk", out / "2.dmp");
    umount2((t / "disk").c_str(), MNT_DETACH);
    EXPECT_EQ(across.messages, std::vector<std::string>{"Done 1 0"});
    EXPECT_EQ(describe(loadDirs(out / "1.dmp")), std::vector<std::string>{"0 -1 Scan [] top:0"});
    EXPECT_EQ(inside.messages, std::vector<std::string>{"Done 1 0"});
}

TEST_P(Scan, BindMountsOfTheSameFileSystemAreSkipped) {
    TempDir t;
    t.write("a/inner", "x");
    t.mkdir("b");
    t.write("c/file", "yy");
    t.write("top", "");
    TempDir out;
    // On a thread of its own in a mount namespace of its own, which the listers it starts share;
    // the mount goes with the thread.
    std::string refused;
    ScanRun run;
    std::thread([&] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount((t / "a").c_str(), (t / "b").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            refused = std::strerror(errno);
            return;
        }
        makeScanWith(GetParam(), out / "1.dmp", headerFor(t.path()), core::selfThread(), {});
        drainInto(run);
    }).join();
    if (!refused.empty()) GTEST_SKIP() << "no permission to bind-mount: " << refused;
    EXPECT_EQ(run.messages, std::vector<std::string>{"Done 3 2"});
    std::set<std::string> folders;
    for (const DirInfo0& d : loadDirs(out / "1.dmp").dirs)
        folders.insert(std::string(d.name) + " " + std::to_string(d.subdirs.size()) + " " +
                       std::to_string(d.files.size()));
    EXPECT_EQ(folders, (std::set<std::string>{"Scan 2 1", "a 0 1", "c 0 1"}));
}

namespace {

// A tree with folders at every depth of the walk's order, and a file in each.
void makeSmallTree(const TempDir& t) {
    for (const char* folder : {"A/p/q/r", "A/s", "B/v/w", "C"}) t.mkdir(folder);
    for (const char* file : {"top", "A/p/in-p", "A/p/q/r/in-r", "B/in-b"}) t.write(file, "x");
}

}  // namespace

TEST(ScanParts, SandboxesThatRefuseOpenat2GetTheWholeTree) {
    TempDir t;
    makeSmallTree(t);
    TempDir out;
    const ScanRun free = scanHere({}, t.path(), out / "free.dmp");
    const auto expected = describe(loadDirs(out / "free.dmp"));
    ASSERT_EQ(expected.size(), 10u);
    for (const int error : {EPERM, ENOSYS, EACCES}) {
        for (const unsigned listers : {0u, 4u}) {
            SCOPED_TRACE(std::string(strerrorname_np(error)) + ", listers " +
                         std::to_string(listers));
            const std::string file = out / "sandboxed.dmp";
            bool filtered = false;
            ScanRun run;
            std::thread([&] {
                filtered = refuseCall(SYS_openat2, error);
                if (!filtered) return;
                makeScanWith({listers}, file, headerFor(t.path()), core::selfThread(), {});
                drainInto(run);
            }).join();
            ASSERT_TRUE(filtered) << "no seccomp filter";
            EXPECT_EQ(run.messages, free.messages);
            EXPECT_EQ(describe(loadDirs(file)), expected);
        }
    }
}

// Where statx cannot tell the mount roots of bind mounts, /proc tells them; every way down and
// every pool gives the scan that statx gives. A sandbox refuses statx with EPERM, or with ENOSYS,
// for which glibc answers statx through fstatat with no attributes known; openat2 may be refused
// too. In a child process per sandbox, since a refusal is remembered for the whole process and
// seccomp filters only add up, each in a mount namespace of its own where mounting is allowed.
TEST(ScanParts, SandboxesThatRefuseStatxGetTheSameScan) {
    TempDir t;
    makeSmallTree(t);
    t.write("src/b/on-src", "x");
    t.write("cover/b/hidden", "x");
    t.write("elsewhere/e", "x");
    t.mkdir("a \\ name");  // which the mount table writes escaped
    const struct {
        const char* from;
        const char* onto;
    } binds[] = {
        {"A/p", "a \\ name"},  // a folder of the tree seen again below it
        // A mount at cover/b that cover's own mount hides: cover/b is src/b, no mount point.
        {"elsewhere", "cover/b"},
        {"src", "cover"},
    };
    const std::string roots[] = {t.path(), t / "cover"};
    const std::vector<ScanSettings> settings = everySetting();
    const struct {
        int error;
        bool openat2Refused;
    } sandboxes[] = {{EPERM, false}, {EPERM, true}, {ENOSYS, false}, {ENOSYS, true}};
    for (const auto& sandbox : sandboxes) {
        SCOPED_TRACE(std::string(strerrorname_np(sandbox.error)) +
                     (sandbox.openat2Refused ? ", openat2 refused" : ""));
        TempDir out;
        const auto file = [&](std::size_t root, std::size_t setting) {
            return out / (std::to_string(root) + "-" + std::to_string(setting) + ".dmp");
        };
        constexpr int bound = 0, unbound = 1, unfiltered = 2;  // the child's exit codes
        const auto code = zarfo::testing::exitCodeInChild(
            [&] {
                bool mounted = unshare(CLONE_NEWNS) == 0 &&
                               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
                for (const auto& b : binds)
                    mounted = mounted && mount((t / b.from).c_str(), (t / b.onto).c_str(), nullptr,
                                               MS_BIND, nullptr) == 0;
                for (std::size_t r = 0; r < std::size(roots); ++r)
                    makeScanWith({}, out / (std::to_string(r) + "-free.dmp"), headerFor(roots[r]),
                                 core::selfThread(), {});
                if (!refuseCall(SYS_statx, sandbox.error) ||
                    (sandbox.openat2Refused && !refuseCall(SYS_openat2, sandbox.error)))
                    return unfiltered;
                for (std::size_t r = 0; r < std::size(roots); ++r)
                    for (std::size_t i = 0; i < settings.size(); ++i)
                        makeScanWith(settings[i], file(r, i), headerFor(roots[r]),
                                     core::selfThread(), {});
                return mounted ? bound : unbound;
            },
            60s);
        ASSERT_TRUE(code == bound || code == unbound) << (code ? std::to_string(*code) : "no end");
        for (std::size_t r = 0; r < std::size(roots); ++r) {
            const auto free = describe(loadDirs(out / (std::to_string(r) + "-free.dmp")));
            for (std::size_t i = 0; i < settings.size(); ++i)
                EXPECT_EQ(describe(loadDirs(file(r, i))), free)
                    << roots[r] << ", listers " << settings[i].listers << ", way "
                    << int(settings[i].wayDown);
        }
        if (code == unbound) GTEST_SKIP() << "no permission to bind-mount";
        const auto top = describe(loadDirs(out / "0-free.dmp"));
        EXPECT_EQ(top.size(), 10u + 3) << "'a \\ name' and cover are mount points; src, src/b "
                                          "and elsewhere are not";
        EXPECT_EQ(describe(loadDirs(out / "1-free.dmp")),
                  (std::vector<std::string>{"0 -1 Scan [1]", "1 0 b [] on-src:1"}));
    }
}

namespace {

// Gives the calling process a mount namespace of its own without /proc, as a chroot or a minimal
// sandbox has; false when that is refused.
bool hideProc() {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    while (umount2("/proc", MNT_DETACH) == 0) {
    }
    return !core::fileExists("/proc/self");
}

}  // namespace

// Without /proc scans are still written, replaced, listed and read in the data folder, a killed
// writer's hidden file still goes, and a FIFO named as a scan is still never opened.
TEST(ScanParts, WithoutProcScansAreWrittenListedAndRead) {
    TempDir t;
    makeSmallTree(t);
    TempDir withProc;
    scanHere({}, t.path(), withProc / "1.dmp");
    const auto expected = describe(loadScans({withProc / "1.dmp", withProc / "1.dmp"}));
    ASSERT_EQ(expected.size(), 2u * 10);
    TempDir data;
    ASSERT_EQ(mkfifo((data / "fifo.dmp").c_str(), 0600), 0);
    data.write(".0.dmp.abc123.part", "what a killed writer left");
    data.write("1.dmp", "an older scan, replaced");
    const struct {
        const char* what;
        std::function<bool()> holds;
    } checks[] = {
        {"no /proc to hide", [] { return hideProc(); }},
        {"the scans are written",
         [&] {
             for (const char* name : {"1.dmp", "2.dmp"})
                 makeScanWith({}, data / name, headerFor(t.path()), core::selfThread(), {});
             return true;
         }},
        {"the data folder lists them and the FIFO",
         [&] {
             std::vector<std::string> names;
             for (const auto& e : core::listMatching(data.path(), "*.dmp")) names.push_back(e.name);
             return names == std::vector<std::string>{"1.dmp", "2.dmp", "fifo.dmp"};
         }},
        {"their headers read",
         [&] {
             DumpHeader header;
             return readHeader(data / "1.dmp", header) && header.rootPath == t.path() &&
                    readHeader(data / "2.dmp", header);
         }},
        {"they load as those written with /proc",
         [&] {
             return describe(loadScans({data / "1.dmp", data / "2.dmp"})) == expected;
         }},
        {"the FIFO is neither opened nor read",
         [&] {
             DumpHeader header;
             bool read = false;
             const int opens = zarfo::testing::opensDuring(data / "fifo.dmp", [&] {
                 read = readHeader(data / "fifo.dmp", header);
                 try {
                     loadDirs(data / "fifo.dmp");
                     read = true;
                 } catch (const std::system_error&) {
                 }
             });
             return !read && opens == 0;
         }},
        {"nothing else is left in the folder, the killed writer's file gone",
         [&] {
             std::set<std::string> names;
             for (const auto& e : std::filesystem::directory_iterator(data.path()))
                 names.insert(e.path().filename());
             return names == std::set<std::string>{"1.dmp", "2.dmp", "fifo.dmp"};
         }},
    };
    const auto failed = zarfo::testing::exitCodeInChild(
        [&] {
            for (std::size_t i = 0; i < std::size(checks); ++i) {
                bool held = false;
                try {
                    held = checks[i].holds();
                } catch (const std::exception&) {
                }
                if (!held) return static_cast<int>(i);
            }
            return static_cast<int>(std::size(checks));
        },
        60s);
    ASSERT_TRUE(failed) << "the child did not end";
    if (*failed == 0) GTEST_SKIP() << "no mount namespace without /proc";
    ASSERT_LE(*failed, static_cast<int>(std::size(checks)));
    EXPECT_EQ(*failed, static_cast<int>(std::size(checks))) << "fails: " << checks[*failed].what;
}

// With few descriptors left a scan holds fewer folders open, and when it runs out all the same it
// fails with that error: running out says nothing of the folder at hand.
TEST(ScanParts, ALowOpenFileLimitGivesTheWholeTreeOrAnError) {
    TempDir t;
    for (int i = 0; i < 300; ++i)
        for (int j = 0; j < 3; ++j)
            t.write("d" + std::to_string(i) + "/s" + std::to_string(j) + "/f", "");
    TempDir out;
    scanHere({}, t.path(), out / "free.dmp");
    const auto whole = describe(loadDirs(out / "free.dmp"));
    ASSERT_EQ(whole.size(), 1u + 300 + 900);
    constexpr int done = 0, ranOut = 3, otherwise = 4;  // the child's exit codes
    const struct {
        rlim_t limit;
        bool whole;  // whether the whole tree must come, or running out may end the run
    } cases[] = {{12, false}, {24, false}, {64, true}};
    for (const auto& c : cases)
        for (const ScanSettings& settings : everySetting()) {
            SCOPED_TRACE(std::to_string(c.limit) + " files, " + std::to_string(settings.listers) +
                         " listers, way " + std::to_string(int(settings.wayDown)));
            const std::string file = out / "limited.dmp";
            const auto outcome = zarfo::testing::exitCodeInChild(
                [&] {
                    rlimit limit{};
                    getrlimit(RLIMIT_NOFILE, &limit);
                    limit.rlim_cur = c.limit;
                    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
                    try {
                        makeScanWith(settings, file, headerFor(t.path()), core::selfThread(), {});
                    } catch (const std::system_error& e) {
                        ScanRun run;
                        drainInto(run);
                        return e.code() == std::errc::too_many_files_open && !run.done ? ranOut
                                                                                       : otherwise;
                    }
                    return done;
                },
                60s);
            ASSERT_TRUE(outcome == done || (outcome == ranOut && !c.whole))
                << (outcome ? std::to_string(*outcome) : "no end");
            if (outcome == done) {
                EXPECT_EQ(describe(loadDirs(file)), whole);
            } else {
                EXPECT_FALSE(core::fileExists(file));
            }
            std::filesystem::remove(file);
        }
}

TEST_P(Scan, StopSetBeforeTheStartSendsAndWritesNothing) {
    TempDir t;
    t.mkdir("a/b/c");
    TempDir out;
    StopRequest stop;
    stop.set();
    const ScanRun run = scanHere(GetParam(), t.path(), out / "1.dmp", stop);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_FALSE(core::fileExists(out / "1.dmp"));
}

// With no listers the walk lists each folder in the step that takes it: a stop set while a
// folder is read is set during that folder's step, and is seen only when another folder follows.
TEST(ScanParts, AStopSetWhileTheLastFolderIsListedIsNotSeen) {
    const struct {
        const char* what;
        std::vector<std::string> folders;
        std::string stopWhileReading;  // relative to the root
        std::vector<std::string> messages;
    } cases[] = {
        {"the root, the only folder", {}, "", {"Done 0 0"}},
        {"the last folder", {"a/b"}, "a/b", {"NumOfDirs 1", "Scanning ROOT/a/b 1", "Done 0 2"}},
        {"a folder before the last", {"a/b"}, "a", {}},
    };
    for (const core::WayDown way : {core::WayDown::best, core::WayDown::nameByName})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            TempDir t;
            for (const auto& folder : c.folders) t.mkdir(folder);
            const std::string stopAt =
                std::filesystem::canonical(t.path() + "/" + c.stopWhileReading);
            TempDir out;
            StopRequest stop;
            ScanRun run;
            if (!withCallsSeen(
                    SYS_getdents64,
                    [&] {
                        run = scanHere({0, way}, t.path(), out / "1.dmp", stop);
                    },
                    [&](const std::string& folder) {
                        if (folder == stopAt) stop.set();
                        return 0;
                    }))
                GTEST_SKIP() << "no seccomp filter that notifies";
            EXPECT_TRUE(stop.isSet());
            std::vector<std::string> expected;
            for (const auto& m : c.messages) expected.push_back(replaceRoot(m, t.path()));
            EXPECT_EQ(run.messages, expected);
            EXPECT_EQ(core::fileExists(out / "1.dmp"), !expected.empty());
        }
}

// Once the stop is set, a big folder listed ahead of the walk, which the walk will then never give,
// is given up between two reads of its names. The head, which the walk gives all the same, waits
// for the stop, so that the folder ahead stays behind it.
TEST(ScanParts, AStopGivesUpABigFolderListedAhead) {
    TempDir t;
    t.mkdir("x");
    t.mkdir("y");
    std::vector<std::string> inWalkOrder;  // the root's listing order
    for (const auto& e : std::filesystem::directory_iterator(t.path()))
        inWalkOrder.push_back(e.path().filename());
    // Long names, so that its names take some twenty reads.
    for (int i = 0; i < 5000; ++i)
        t.write(inWalkOrder[1] + "/" + std::string(100, 'n') + std::to_string(i), "");
    const std::string head = t / inWalkOrder[0];
    const std::string ahead = t / inWalkOrder[1];
    for (const unsigned listers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(listers) + " listers");
        TempDir out;
        StopRequest stop;
        std::mutex m;
        std::condition_variable stopSet;
        std::atomic<int> readsAfterTheStop = 0;
        ScanRun run;
        if (!withCallsSeen(
                SYS_getdents64, [&] { run = scanHere({listers}, t.path(), out / "1.dmp", stop); },
                [&](const std::string& folder) {
                    std::unique_lock lock(m);
                    if (folder == ahead && stop.isSet()) {
                        ++readsAfterTheStop;
                    } else if (folder == ahead) {
                        stop.set();
                        stopSet.notify_all();
                    } else if (folder == head) {
                        stopSet.wait_for(lock, 30s, [&] { return stop.isSet(); });
                    }
                    return 0;
                }))
            GTEST_SKIP() << "no seccomp filter that notifies";
        EXPECT_TRUE(stop.isSet());
        EXPECT_LE(readsAfterTheStop, 1) << "the one after the read during which the stop came";
        EXPECT_TRUE(run.messages.empty());
        EXPECT_FALSE(core::fileExists(out / "1.dmp"));
    }
}

// A big folder's read that fails keeps what the reads before it gave, whichever read fails and
// whether its names are examined on one thread or several: the folder gets no record, its files
// read before count, its subfolders read before are walked and load as roots of their own.
TEST(ScanParts, AFolderWhoseReadFailsKeepsWhatCameBefore) {
    TempDir t;
    t.write("top", "x");
    // Long names, so that the folder's names take a few reads; a subfolder every 25 entries.
    for (int i = 0; i < 1200; ++i) {
        const std::string name = "Big/" + std::string(100, 'n') + std::to_string(i);
        if (i % 25 == 0)
            t.write(name + "/inside", "yy");
        else
            t.write(name, "x");
    }
    const std::string big = std::filesystem::canonical(t / "Big");
    // The entries that each read gives, as one thread reads them.
    std::vector<std::vector<core::DirEntry>> reads;
    {
        const core::FolderTree tree(t.path());
        const core::Fd open = tree.open(big);
        core::FolderReader reader(open, big);
        std::string names;
        while (reader.readNames(names)) {
            reads.emplace_back();
            reader.examineNames(names, [&](const core::DirEntry& e) { reads.back().push_back(e); });
        }
    }
    ASSERT_GE(reads.size(), 3u);
    for (const unsigned listers : {0u, 4u})
        for (const std::size_t failing :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, reads.size() + 1}) {
            SCOPED_TRACE(std::to_string(listers) + " listers, read " + std::to_string(failing) +
                         " of " + std::to_string(reads.size() + 1) + " fails");
            std::vector<std::string> records{"0 -1 Scan [1] top:1"};  // Big, 1, has none
            std::vector<std::string> messages;
            int files = 1, dirs = 1;
            for (std::size_t r = 0; r + 1 < failing; ++r)
                for (const core::DirEntry& e : reads[r]) {
                    ++files;
                    if (!e.isDirectory) continue;
                    ++dirs;
                    records.push_back(std::to_string(dirs) + " 1 " + e.name + " [] inside:2");
                    messages.push_back("Scanning " + t / ("Big/" + e.name) + " " +
                                       std::to_string(dirs - 1));
                }
            if (!messages.empty())
                messages.insert(messages.begin(), "NumOfDirs " + std::to_string(messages.size()));
            messages.push_back("Done " + std::to_string(files) + " " + std::to_string(dirs));
            TempDir out;
            std::atomic<std::size_t> readsOfBig = 0;
            ScanRun run;
            if (!withCallsSeen(
                    SYS_getdents64, [&] { run = scanHere({listers}, t.path(), out / "1.dmp"); },
                    [&](const std::string& folder) {
                        return folder == big && ++readsOfBig == failing ? EIO : 0;
                    }))
                GTEST_SKIP() << "no seccomp filter that notifies";
            EXPECT_EQ(run.messages, messages);
            EXPECT_EQ(describe(loadDirs(out / "1.dmp")), records);
            const DirList loaded = useIndex(loadScans({out / "1.dmp"}));
            EXPECT_EQ(std::ranges::count(loaded.dirs, nullptr, &DirInfo::parent), dirs)
                << "the root and Big's subfolders";
        }
}

TEST(ScanParts, AStopStaysWithItsRun) {
    StopRequest first;
    StopRequest heldByTheWorker = first;
    first.set();
    StopRequest next;  // what a later Start hands its own run
    EXPECT_TRUE(heldByTheWorker.isSet());
    EXPECT_FALSE(next.isSet());
}

TEST_P(Scan, StopWhileScanningEndsWithAWholeFileOrNone) {
    TempDir t;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 10; ++j)
            t.mkdir("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f");
    TempDir out;
    StopRequest stop;
    core::startThread(true, makeScanWith, GetParam(), out / "1.dmp", headerFor(t.path()),
                      core::selfThread(), stop);
    ScanRun run;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!run.ended && std::chrono::steady_clock::now() < deadline) {
        takeOne(run, 50ms);
        if (!run.messages.empty()) stop.set();
    }
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.error, "");
    EXPECT_FALSE(core::waitForWorkers());
    const bool done = run.done;
    EXPECT_EQ(core::fileExists(out / "1.dmp"), done);
    if (done) {
        EXPECT_EQ(loadDirs(out / "1.dmp").dirs.size(), 1u + 40 + 400 + 400);
    }
}

TEST(ScanParts, FailedWriteSendsNoDone) {
    TempDir t;
    EXPECT_THROW(scanHere({}, t.path(), t / "missing/1.dmp"), std::system_error);
    ScanRun run;
    drainInto(run);
    EXPECT_TRUE(run.messages.empty());
}

TEST(ScanParts, KilledWhileWritingLeavesTheOldFile) {
    TempDir t;
    for (int i = 0; i < 20; ++i) t.write("dir/file" + std::to_string(i), "");
    TempDir out;
    const std::string old = "the previous scan";
    out.write("1.dmp", old);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The write of the new file passes this limit and the kernel kills the process with
        // SIGXFSZ, before the rename.
        const rlimit small{256, 256};
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        setrlimit(RLIMIT_FSIZE, &small);
        makeScanWith({}, out / "1.dmp", headerFor(t.path()), core::selfThread(), {});
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(core::readFile(out / "1.dmp"), std::vector<std::uint8_t>(old.begin(), old.end()));
    if (!out.offersUnnamedFiles()) GTEST_SKIP() << "the file system makes no unnamed files";
    for (const auto& e : std::filesystem::directory_iterator(out.path()))
        EXPECT_EQ(e.path().filename(), "1.dmp") << "the write left a file behind";
}

TEST(ScanParts, LastPathPart) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/ann/Photos", "Photos"}, {"/", ""}, {"Photos", "Photos"}, {"/home/ann/", ""},
        {"C:\\x\\y", "C:\\x\\y"},       {"", ""},
    };
    for (const auto& [path, last] : cases) EXPECT_EQ(lastPathPart(path), last) << path;
}

TEST(ScanParts, LowerCaseMapping) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AZaz09@[`{", "azaz09@[`{"},
        {"\u00C0\u00D6\u00D7\u00D8\u00DE\u00DF", "\u00E0\u00F6\u00D7\u00F8\u00FE\u00DF"},
        {"\u0100\u0101\u0136\u0137\u0138", "\u0101\u0101\u0137\u0137\u0138"},
        {"\u0130", "i"},
        {"\u0139\u0147\u0148\u014A\u0176\u0177", "\u013A\u0148\u0148\u014B\u0177\u0177"},
        {"\u0178\u0179\u017D\u017E", "\u00FF\u017A\u017E\u017E"},
        {"\u0200\u0216\u0217\u0218", "\u0201\u0217\u0217\u0218"},
        {"\u0401\u040C\u040D\u040E\u040F", "\u0451\u045C\u040D\u045E\u045F"},
        {"\u0410\u042F\u0430", "\u0430\u044F\u0430"},
        {"\u0460\u047E\u047F\u0480", "\u0461\u047F\u047F\u0480"},
        {"\u0530\u0531\u0556\u0557", "\u0530\u0561\u0586\u0557"},
        {"\u10A0\u10C5\u10C6", "\u10D0\u10F5\u10C6"},
        {"\uFF21\uFF3A\uFF3B", "\uFF41\uFF5A\uFF3B"},
        {"\u0391\u03A3", "\u0391\u03A3"},  // Greek capitals are not in the table
        {"\U0001F600A", "\U0001F600a"},
        // Bytes that are not UTF-8 stay, and the valid text around them is still mapped.
        {"A\xC3"
         "A",
         "a\xC3"
         "a"},
        {"\xC3\x80\x80", "\xC3\xA0\x80"},
        {"\xC0\x81"
         "A",
         "\xC0\x81"
         "a"},                                     // an overlong form
        {"\xED\xA0\x80", "\xED\xA0\x80"},          // a surrogate
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // beyond U+10FFFF
        {"\xD0", "\xD0"},                          // cut
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(lowerCase(in), out) << in;
}
