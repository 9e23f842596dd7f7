/*
 * Tests the per-thread mailboxes and the workers around them. send queues a message for a
 * ThreadId; receive waits up to its timeout, runs one handler for the oldest message any of its
 * handlers accepts, and leaves other types queued. A linked worker's end reaches its starter as a
 * ThreadEnd message, or as LinkedThreadEnded from receive when no handler takes it, while
 * threadEnd, waitForWorkers and takeRunningWorkers report how workers ended. Messages go to the
 * test thread's own mailbox, which lasts across tests, so the tests take what they send.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/mailbox.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"

using namespace zarfo::core;
using namespace std::chrono_literals;

namespace {

// sender lets the many-senders test check the order per sender.
struct Num {
    int sender;
    int value;
};
struct Text {
    std::string s;
};

// Receives until `pred` holds or the deadline passes.
template <class Pred, class... H>
bool receiveUntil(Pred pred, H&&... handlers) {
    // Receives in 50 ms slices so pred is checked after each message or empty slice; the result is
    // pred itself, so the caller learns whether it came true, not only that time ran out.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pred() && std::chrono::steady_clock::now() < deadline) receive(50ms, handlers...);
    return pred();
}

// Waits until `thread` has ended; its outcome, or nothing when it did not end in time.
std::optional<ThreadEnd> endOf(const ThreadId& thread) {
    // threadEnd is asked again after the wait, so the result is empty when the wait gave up first.
    zarfo::testing::waitFor([&] { return threadEnd(thread).has_value(); });
    return threadEnd(thread);
}

}  // namespace

TEST(Mailbox, ZeroTimeoutOnEmptyMailboxTakesNothing) {
    int calls = 0;
    // A zero timeout returns false at once from an empty mailbox, running no handler.
    EXPECT_FALSE(receive(0ms, [&](const Num&) { ++calls; }));
    EXPECT_EQ(calls, 0);
}

TEST(Mailbox, OtherTypesStayQueuedInOrder) {
    auto me = selfThread();
    send(me, Text{"a"});
    send(me, Num{0, 1});
    send(me, Text{"b"});
    send(me, Num{0, 2});
    std::vector<int> nums;
    // With only a Num handler the Text messages are passed over and stay queued, and the later
    // drain still finds them in the order sent.
    while (receive(0ms, [&](const Num& n) { nums.push_back(n.value); })) {
    }
    EXPECT_EQ(nums, (std::vector<int>{1, 2}));
    std::string texts;
    while (receive(0ms, [&](const Text& t) { texts += t.s; })) {
    }
    EXPECT_EQ(texts, "ab");
}

TEST(Mailbox, OneReceiveRunsOneHandlerForTheOldestHandledMessage) {
    auto me = selfThread();
    send(me, Text{"x"});
    send(me, Num{0, 7});
    std::vector<std::string> seen;
    // The Text was sent first, so it is taken although the Num handler is listed first; the Num
    // stays for the next receive.
    EXPECT_TRUE(receive(0ms, [&](const Num&) { seen.push_back("num"); },
                        [&](const Text&) { seen.push_back("text"); }));
    EXPECT_EQ(seen, std::vector<std::string>{"text"});
    EXPECT_TRUE(receive(0ms, [&](const Num&) { seen.push_back("num"); }));
    EXPECT_FALSE(receive(0ms, [&](const Num&) {}, [&](const Text&) {}));
}

TEST(Mailbox, ManySendersKeepEachSendersOrder) {
    constexpr int senders = 6, perSender = 2000;
    auto me = selfThread();
    for (int s = 0; s < senders; ++s)
        startThread(false, [me, s] {
            for (int i = 0; i < perSender; ++i) send(me, Num{s, i});
        });
    std::vector<int> next(senders, 0);
    int total = 0;
    bool ordered = true;
    ASSERT_TRUE(receiveUntil([&] { return total == senders * perSender; }, [&](const Num& n) {
        // next[s] is the value expected next from sender s: senders may interleave, but each
        // sender's 0, 1, 2 ... must arrive in turn, 12'000 messages in all.
        ordered = ordered && n.value == next[n.sender];
        next[n.sender] = n.value + 1;
        ++total;
    }));
    EXPECT_TRUE(ordered);
    // waitForWorkers gives an error text only when a worker failed, so empty means all six ended
    // cleanly.
    EXPECT_FALSE(waitForWorkers());
}

TEST(Mailbox, ReceiveWaitsForAMessageUpToItsTimeout) {
    auto me = selfThread();
    startThread(false, [me] {
        std::this_thread::sleep_for(50ms);
        send(me, Num{0, 42});
    });
    int got = 0;
    EXPECT_TRUE(receive(10s, [&](const Num& n) { got = n.value; }));
    EXPECT_EQ(got, 42);
    waitForWorkers();
}

TEST(Mailbox, LinkedEndIsRaisedOnceAfterAllOfTheThreadsMessages) {
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing" : "normal");
        auto me = selfThread();
        ThreadId worker = startThread(true, [me, failing] {
            for (int i = 0; i < 100; ++i) send(me, Num{0, i});
            if (failing) throw std::runtime_error("boom");
        });
        int messages = 0, ends = 0;
        ThreadEnd end;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (ends == 0 && std::chrono::steady_clock::now() < deadline) {
            try {
                receive(50ms, [&](const Num&) { ++messages; });
            } catch (const LinkedThreadEnded& e) {
                // The end must follow all 100 of the worker's messages; the loop stops at the
                // first end so the check below can show it is not raised again.
                EXPECT_EQ(messages, 100) << "the end came before the thread's messages";
                end = e.end();
                ++ends;
            }
        }
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(end.thread, worker);
        EXPECT_EQ(end.failed, failing);
        // A failing worker's error is the what() text of its exception; a clean one has none.
        EXPECT_EQ(end.error, failing ? "boom" : "");
        EXPECT_FALSE(receive(100ms, [&](const Num&) {})) << "raised a second time";
        waitForWorkers();
    }
}

TEST(Mailbox, EndNoticeCanBeTakenByAHandler) {
    ThreadId worker = startThread(true, [] {});
    ThreadId seen;
    // With a handler for ThreadEnd the notice is taken as a message and no LinkedThreadEnded is
    // thrown.
    EXPECT_TRUE(receive(10s, [&](const ThreadEnd& e) { seen = e.thread; }));
    EXPECT_EQ(seen, worker);
    waitForWorkers();
}

TEST(Mailbox, UnlinkedEndIsReportedToNobody) {
    startThread(false, [] { throw std::runtime_error("unseen"); });
    waitForWorkers();
    EXPECT_FALSE(receive(0ms, [](const Num&) {}));
}

// The outcome stays with the thread's identity, linked or not, for whoever holds it to ask.
TEST(Mailbox, ThreadEndIsKeptWithTheThreadsIdentity) {
    for (bool linked : {false, true})
        for (bool failing : {false, true}) {
            SCOPED_TRACE(std::string(linked ? "linked" : "unlinked") +
                         (failing ? ", failing" : ""));
            std::promise<void> release;
            ThreadId worker =
                startThread(linked, [failing, released = release.get_future().share()] {
                    released.wait();
                    if (failing) throw std::runtime_error("boom");
                });
            EXPECT_FALSE(threadEnd(worker)) << "ended while its routine runs";
            release.set_value();
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!threadEnd(worker) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            const auto end = threadEnd(worker);
            ASSERT_TRUE(end);
            EXPECT_EQ(end->thread, worker);
            EXPECT_EQ(end->failed, failing);
            EXPECT_EQ(end->error, failing ? "boom" : "");
            // Only a linked worker leaves a notice, so receive with a ThreadEnd handler returns
            // true exactly then.
            EXPECT_EQ(receive(0ms, [](const ThreadEnd&) {}), linked)
                << "the end notice is not waiting once the thread has ended";
            waitForWorkers();
        }
    EXPECT_FALSE(threadEnd(selfThread())) << "a thread that startThread did not start";
}

// A thread that cannot be made raises and leaves nothing that the program's end would wait for.
TEST(Mailbox, AThreadThatCannotBeMadeIsNotWaitedFor) {
    enum { fine, noLimit, noFailure, waitedFor };
    const auto code = zarfo::testing::exitCodeInChild(
        [] {
            // The limit binds no process with root's powers; a change of user takes them away.
            const rlimit none{0, 0};
            // With no process allowed, making the worker's thread fails and startThread must raise
            // system_error.
            if ((geteuid() == 0 && setuid(65534) != 0) || setrlimit(RLIMIT_NPROC, &none) != 0)
                return noLimit;
            try {
                startThread(false, [] {});
                return noFailure;
            } catch (const std::system_error&) {
            }
            // After the failure nothing may be left for waitForWorkers to wait on or report.
            return waitForWorkers() ? waitedFor : fine;
        },
        30s);
    EXPECT_EQ(code, fine) << "2: the limit cannot be set, 3: the thread was made, "
                             "125: the wait raised";
}

TEST(Mailbox, WaitForWorkersReportsAnErrorOfAThreadStillRunning) {
    std::atomic<bool> go{false};
    startThread(false, [&go] {
        while (!go) std::this_thread::sleep_for(1ms);
        throw std::runtime_error("late failure");
    });
    std::thread release([&go] {
        std::this_thread::sleep_for(20ms);
        go = true;
    });
    // Blocks until the still-running worker has thrown, about 20 ms later, and returns its error;
    // the second call is empty, so the error is reported once.
    auto error = waitForWorkers();
    release.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "late failure");
    EXPECT_FALSE(waitForWorkers());
}

// The program's end takes the running workers when its loop ends and waits for them after its
// windows are gone: a worker that fails in between is still reported, one that had failed before
// the taking is not.
TEST(Mailbox, TakenWorkersAnswerForTheErrorsOfThoseRunningWhenTaken) {
    ThreadId early = startThread(false, [] { throw std::runtime_error("before the taking"); });
    ASSERT_TRUE(endOf(early));
    std::promise<void> release;
    ThreadId late = startThread(false, [released = release.get_future().share()] {
        released.wait();
        throw std::runtime_error("after the taking");
    });
    // early has already ended with its error while late is held in its routine; taken answers only
    // for late, and neither this wait nor the one after reports early's error.
    Workers taken = takeRunningWorkers();
    release.set_value();
    ASSERT_TRUE(endOf(late));
    EXPECT_EQ(waitForWorkers(std::move(taken)), "after the taking");
    EXPECT_FALSE(waitForWorkers());
}

TEST(Mailbox, StartedThreadGetsCopiesOfItsArguments) {
    auto me = selfThread();
    std::string text = "original";
    startThread(false, [me](std::string s) { send(me, Text{s}); }, text);
    // Changed after startThread, so receiving "original" shows the routine got its own copy.
    text = "changed";
    std::string got;
    EXPECT_TRUE(receive(10s, [&](const Text& t) { got = t.s; }));
    EXPECT_EQ(got, "original");
    waitForWorkers();
}

// A thread narrowed to fewer CPUs than the machine has (as taskset does) must count only those,
// and so must the threads it starts.
TEST(Mailbox, UsableCpusFollowTheAffinity) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usableCpus(), static_cast<unsigned>(CPU_COUNT(&all)));
    std::thread([&all] {
        cpu_set_t one;
        CPU_ZERO(&one);
        // Picks the first CPU this thread may use and narrows the thread to it alone;
        // sched_setaffinity with 0 changes only the calling thread.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(usableCpus(), 1u);
        unsigned inherited = 0;
        // A thread started from the narrowed one inherits its mask, so it too must count one CPU.
        std::thread([&inherited] { inherited = usableCpus(); }).join();
        EXPECT_EQ(inherited, 1u);
    }).join();
}
