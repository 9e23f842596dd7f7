/*
 * Each thread's Mailbox is a locked deque with a condition variable: post appends and wakes
 * waiters, and take removes the oldest message of an accepted type. detail::start records every
 * new std::thread in a list guarded by workersMutex. Its routine catches any exception, sends the
 * ThreadEnd to a linked owner, and only then stores the outcome in its own mailbox under that
 * mailbox's mutex. threadEnd reads that outcome, and reapFinished, takeRunningWorkers and
 * waitForWorkers use it to join threads.
 */
#include "platform/core/mailbox.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

namespace zarfo::core {

LinkedThreadEnded::LinkedThreadEnded(ThreadEnd end)
    : std::runtime_error(end.failed ? "linked thread failed: " + end.error : "linked thread ended"),
      end_(std::move(end)) {}

void Mailbox::post(std::any message) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(message));
    }
    arrived_.notify_all();
}

std::optional<std::any> Mailbox::take(const std::function<bool(const std::type_info&)>& accepts,
                                      std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    // Lets a wakeup rescan only the messages that arrived since, as the refused ones stay where
    // they were.
    std::size_t scanned = 0;  // messages before this index were refused already
    for (;;) {
        auto& q = queue_;
        for (; scanned < q.size(); ++scanned) {
            if (accepts(q[scanned].type())) {
                std::any message = std::move(q[scanned]);
                q.erase(q.begin() + static_cast<std::ptrdiff_t>(scanned));
                return message;
            }
        }
        // A timeout returns nothing only when no message came since the last scan; otherwise the
        // new ones are scanned first, and a spurious wakeup just rescans.
        if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout &&
            scanned == queue_.size())
            return std::nullopt;
    }
}

namespace {

thread_local ThreadId currentThread;

std::mutex workersMutex;
Workers workers;

// Joins the workers that have finished, so that the list stays as long as the running ones.
void reapFinished() {
    for (auto it = workers.begin(); it != workers.end();) {
        // Once ended_ is set, join waits only for the routine's last steps.
        if (threadEnd(it->id)) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

ThreadId selfThread() {
    // Threads started here set theirs first thing, so this makes one only for others, such as the
    // main thread.
    if (!currentThread) currentThread = std::make_shared<Mailbox>();
    return currentThread;
}

namespace detail {

ThreadId start(bool linked, std::function<void()> body) {
    auto id = std::make_shared<Mailbox>();
    // Taken before the lock, since selfThread may make the caller's mailbox.
    ThreadId owner = linked ? selfThread() : nullptr;
    std::lock_guard lock(workersMutex);
    reapFinished();
    // The thread is made first and recorded after, by a splice that cannot fail: a thread that
    // could not be made is never joined.
    std::list<Worker> made(1);
    made.front().id = id;
    made.front().thread = std::thread([id, owner, body = std::move(body)] {
        currentThread = id;
        ThreadEnd end{id, false, {}};
        try {
            body();
        } catch (const std::exception& e) {
            end.failed = true;
            end.error = e.what();
        } catch (...) {
            end.failed = true;
            end.error = "unknown error";
        }
        // Sent before ended_ is set, so whoever sees the thread ended knows its notice is already
        // queued.
        if (owner) send(owner, end);
        {
            std::lock_guard outcome(id->mutex_);
            id->failed_ = end.failed;
            id->error_ = std::move(end.error);
            id->ended_ = true;
        }
        // Drops only the thread_local reference; the lambda's copy of id keeps the mailbox.
        currentThread.reset();
    });
    workers.splice(workers.end(), made);
    return id;
}

}  // namespace detail

std::optional<ThreadEnd> threadEnd(const ThreadId& thread) {
    std::lock_guard lock(thread->mutex_);
    if (!thread->ended_) return std::nullopt;
    return ThreadEnd{thread, thread->failed_, thread->error_};
}

Workers takeRunningWorkers() {
    Workers running;
    std::lock_guard lock(workersMutex);
    reapFinished();
    running.splice(running.end(), workers);
    return running;
}

std::optional<std::string> waitForWorkers(Workers taken) {
    std::optional<std::string> firstError;
    for (auto& w : taken) {
        w.thread.join();
        // After join the routine has stored its outcome, so end holds a value here.
        const auto end = threadEnd(w.id);
        // Every thread is joined even after a failure; only the first error in list order is kept.
        if (end->failed && !firstError) firstError = end->error;
    }
    return firstError;
}

unsigned usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // When the affinity cannot be read, one CPU is assumed.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace zarfo::core
