// The scan worker when memory runs out at any one allocation during a run: the run ends with
// std::bad_alloc, sends no MsgDone and leaves no file, on whichever thread the allocation failed,
// and neither hangs nor ends the process. A binary of its own, since it replaces operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/fileops_scan.h"
#include "engine/messages.h"
#include "platform/core/files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

// The allocations still to succeed before one fails; negative when none is to fail.
std::atomic<long> allocationsBeforeFailure = -1;

void* allocate(std::size_t size) {
    if (allocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 &&
        allocationsBeforeFailure.fetch_sub(1) == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace zarfo;
using namespace std::chrono_literals;
using zarfo::testing::TempDir;

namespace {

int doneMessages() {
    int done = 0;
    while (core::receive(
        0ms, [](const MsgNumOfDirs&) {}, [](const MsgScanning&) {},
        [&](const MsgDone&) { ++done; })) {
    }
    return done;
}

}  // namespace

// The nth allocation of a run fails, for every n up to the run's last allocation; each run in a
// child process, which a hang or std::terminate would not leave by its exit code in time.
TEST(ScanOutOfMemory, AnyAllocationThatFailsEndsTheRunWithTheError) {
    TempDir t;
    for (const char* folder : {"a/b/c", "a/d", "e/f"}) t.mkdir(folder);
    // A folder whose names take several reads, examined on several threads; short names, which
    // strings hold without allocating, keep the allocations of a run few.
    for (int i = 0; i < 2000; ++i) {
        const std::string number = std::to_string(i);
        const std::string name = "a/big/" + std::string(15 - number.size(), 'n') + number;
        if (i % 500 == 0)
            t.mkdir(name);
        else
            t.write(name, "x");
    }
    const DumpHeader header{t.path(), "Scan", "", 0, 0};
    TempDir out;
    const std::string file = out / "1.dmp";
    makeScanWith({}, file, header, core::selfThread(), {});
    const auto whole = core::readFile(file);
    ASSERT_EQ(doneMessages(), 1);
    std::filesystem::remove(file);

    // The child's exit codes.
    constexpr int ended = 0;        // raised, no MsgDone, no file
    constexpr int noneFailed = 1;   // n beyond the run's allocations: the whole scan
    constexpr int afterCommit = 2;  // raised by sending MsgDone, the file written whole
    constexpr int otherwise = 3;
    for (const unsigned listers : {0u, 3u}) {
        int runs = 0;
        for (long n = 0;; ++n) {
            SCOPED_TRACE(std::to_string(listers) + " listers, allocation " + std::to_string(n));
            const auto code = zarfo::testing::exitCodeInChild(
                [&] {
                    bool raised = false;
                    allocationsBeforeFailure = n;
                    try {
                        makeScanWith({listers}, file, header, core::selfThread(), {});
                    } catch (const std::bad_alloc&) {
                        raised = true;
                    }
                    const bool failed = allocationsBeforeFailure < 0;
                    allocationsBeforeFailure = -1;
                    const bool done = doneMessages() == 1;
                    const bool written = core::fileExists(file) && core::readFile(file) == whole;
                    if (raised && !done && !core::fileExists(file)) return ended;
                    if (!raised && done && written) return failed ? otherwise : noneFailed;
                    if (raised && !done && written) return afterCommit;
                    return otherwise;
                },
                60s);
            ASSERT_TRUE(code == ended || code == noneFailed || code == afterCommit)
                << (code ? "exit code " + std::to_string(*code) : "hung or killed");
            std::filesystem::remove(file);
            ++runs;
            if (code == noneFailed) break;
        }
        EXPECT_GT(runs, 100) << "allocations in a run";
    }
}
