#include "platform/core/mailbox.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <list>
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
        if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout &&
            scanned == queue_.size())
            return std::nullopt;
    }
}

namespace {

thread_local ThreadId currentThread;

struct Worker {
    std::thread thread;
    std::shared_ptr<ThreadEnd> outcome = std::make_shared<ThreadEnd>();
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

std::mutex workersMutex;
std::list<Worker> workers;

// Joins the workers that have finished, so that the list stays as long as the running ones.
void reapFinished() {
    for (auto it = workers.begin(); it != workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

ThreadId selfThread() {
    if (!currentThread) currentThread = std::make_shared<Mailbox>();
    return currentThread;
}

namespace detail {

ThreadId start(bool linked, std::function<void()> body) {
    auto id = std::make_shared<Mailbox>();
    ThreadId owner = linked ? selfThread() : nullptr;
    std::lock_guard lock(workersMutex);
    reapFinished();
    Worker& w = workers.emplace_back();
    w.thread = std::thread([id, owner, body = std::move(body), outcome = w.outcome, done = w.done] {
        currentThread = id;
        try {
            body();
        } catch (const std::exception& e) {
            outcome->failed = true;
            outcome->error = e.what();
        } catch (...) {
            outcome->failed = true;
            outcome->error = "unknown error";
        }
        outcome->thread = id;
        if (owner) send(owner, *outcome);
        currentThread.reset();
        done->store(true);
    });
    return id;
}

}  // namespace detail

std::optional<std::string> waitForWorkers() {
    std::list<Worker> running;
    {
        std::lock_guard lock(workersMutex);
        reapFinished();
        running.splice(running.end(), workers);
    }
    std::optional<std::string> firstError;
    for (auto& w : running) {
        w.thread.join();
        if (w.outcome->failed && !firstError) firstError = w.outcome->error;
    }
    return firstError;
}

unsigned usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace zarfo::core
