// The scan worker against a tree that another process changes under it: folders vanish, turn
// unreadable, are renamed or swapped for symbolic links while it walks. Every run must end with a
// file that loads, hold the folders that nobody touched, and never follow a link out of the tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "engine/fileops_load.h"
#include "engine/fileops_scan.h"
#include "engine/messages.h"
#include "tests/support/temp_dir.h"

using namespace zarfo;
using zarfo::testing::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int folders = 120;

std::string folderName(int i) { return "d" + std::to_string(i); }

void makeFolder(const TempDir& t, int i) {
    for (int j = 0; j < 5; ++j)
        t.write("root/" + folderName(i) + "/sub" + std::to_string(j) + "/f" + std::to_string(j),
                "x");
}

// Keeps changing the folders d1..d(folders-1) for ever; d0 is never touched.
[[noreturn]] void churn(const TempDir& t) {
    std::mt19937 random(7);
    std::error_code ec;
    for (;;) {
        const int i = 1 + static_cast<int>(random() % (folders - 1));
        const fs::path p = t / ("root/" + folderName(i));
        switch (random() % 6) {
            case 0:
                fs::remove_all(p, ec);
                break;
            case 1:
                chmod(p.c_str(), 0);
                break;
            case 2:
                fs::remove_all(p, ec);
                fs::create_directory_symlink(t / "outside", p, ec);
                break;
            case 3: {  // two folders swap names
                const fs::path other =
                    t / ("root/" + folderName(1 + static_cast<int>(random() % (folders - 1))));
                const fs::path aside = t / "root-aside";
                fs::rename(p, aside, ec);
                fs::rename(other, p, ec);
                fs::rename(aside, other, ec);
                break;
            }
            case 4:  // renamed one level down, into a sibling, and back
                fs::rename(p, t / ("root/" + folderName(i % (folders - 1) + 1) + "/moved"), ec);
                fs::rename(t / ("root/" + folderName(i % (folders - 1) + 1) + "/moved"), p, ec);
                break;
            default:
                fs::remove(p, ec);  // a link, or an empty folder
                if (!fs::exists(p, ec)) makeFolder(t, i);
                chmod(p.c_str(), 0755);
        }
    }
}

int doneMessages() {
    int done = 0;
    while (core::receive(
        std::chrono::milliseconds(0), [](const MsgNumOfDirs&) {}, [](const MsgScanning&) {},
        [&](const MsgDone&) { ++done; })) {
    }
    return done;
}

}  // namespace

TEST(ScanFaults, TreeChangingDuringTheScan) {
    TempDir t;
    for (int i = 0; i < folders; ++i) makeFolder(t, i);
    t.write("outside/sub/outside-marker", "must never be scanned");

    // Another process, as a user's programs would be: the scan shares no memory with it.
    const pid_t changer = fork();
    ASSERT_GE(changer, 0);
    if (changer == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        churn(t);
    }
    for (int run = 0; run < 24; ++run) {
        const ScanSettings settings{run % 2 ? 4u : 0u,
                                    run % 4 < 2 ? core::WayDown::best : core::WayDown::nameByName};
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string file = t / (std::to_string(run) + ".dmp");
        DumpHeader header{t / "root", "Churn", "", 0, 0};
        makeScanWith(settings, file, header, core::selfThread(), StopRequest());
        EXPECT_EQ(doneMessages(), 1);

        DirList dirs = useIndex(loadScans({file}));
        int untouchedSubfolders = 0;
        for (DirInfo& d : dirs.dirs) {
            const std::string name = d.fullName();
            EXPECT_EQ(name.find("outside"), std::string::npos) << "followed a link: " << name;
            for (const FileInfo& f : d.files) EXPECT_NE(f.name, "outside-marker");
            if (name.starts_with("Churn/d0/sub")) ++untouchedSubfolders;
        }
        EXPECT_EQ(untouchedSubfolders, 5);
    }
    kill(changer, SIGKILL);
    waitpid(changer, nullptr, 0);
}
