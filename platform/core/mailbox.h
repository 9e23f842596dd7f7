#pragma once
// Threads with mailboxes.
//
// Every thread has one unbounded mailbox. send() copies a message into a thread's mailbox and never
// blocks. receive() takes the oldest waiting message of a type that it has a handler for, runs that
// handler and says whether it took one; messages of other types stay queued in order.
//
// Every started thread keeps its outcome with its identity, where anyone holding that identity
// may ask for it (threadEnd). A thread started linked also posts its end notice to its starter's
// mailbox after all of its own messages; the receive that meets it raises LinkedThreadEnded, once.
// A receive may instead take the notice with a handler of ThreadEnd, which is how a window discards
// an earlier worker's end. An unlinked thread's end is reported to nobody.
//
// All functions here are thread-safe.

#include <any>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace zarfo::core {

class Mailbox;
// The identity of a thread: a handle on its mailbox, valid after the thread has ended.
using ThreadId = std::shared_ptr<Mailbox>;

// How a thread ended: the answer of threadEnd, and the end notice of a linked thread as it waits
// in its starter's mailbox.
struct ThreadEnd {
    ThreadId thread;
    bool failed = false;  // ended by an error that left its routine
    std::string error;    // that error's text
};

// Raised by receive() when it meets the end notice of a linked thread.
class LinkedThreadEnded : public std::runtime_error {
public:
    explicit LinkedThreadEnded(ThreadEnd end);
    const ThreadEnd& end() const { return end_; }

private:
    ThreadEnd end_;
};

namespace detail {
ThreadId start(bool linked, std::function<void()> body);
}

class Mailbox {
public:
    Mailbox() = default;
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    void post(std::any message);
    // Removes and returns the oldest message whose type `accepts` approves, waiting up to
    // `timeout` for one to arrive; nothing when none came in time.
    std::optional<std::any> take(const std::function<bool(const std::type_info&)>& accepts,
                                 std::chrono::milliseconds timeout);

private:
    friend ThreadId detail::start(bool linked, std::function<void()> body);
    friend std::optional<ThreadEnd> threadEnd(const ThreadId& thread);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::any> queue_;
    // The outcome of the thread whose mailbox this is, set once when its routine has left; under
    // mutex_. Not a ThreadEnd, which would hold this mailbox's own identity.
    bool ended_ = false;
    bool failed_ = false;
    std::string error_;
};

// The calling thread's identity; the main thread's is made on first use.
ThreadId selfThread();

template <class Message>
void send(const ThreadId& to, Message message) {
    to->post(std::any(std::move(message)));
}

namespace detail {

template <class F>
struct HandlerArg : HandlerArg<decltype(&std::decay_t<F>::operator())> {};
template <class C, class R, class A>
struct HandlerArg<R (C::*)(A) const> {
    using type = std::decay_t<A>;
};
template <class C, class R, class A>
struct HandlerArg<R (C::*)(A)> {
    using type = std::decay_t<A>;
};
template <class R, class A>
struct HandlerArg<R (*)(A)> {
    using type = std::decay_t<A>;
};

template <class H>
bool tryHandle(std::any& message, H& handler) {
    using Arg = typename HandlerArg<H>::type;
    if (auto* m = std::any_cast<Arg>(&message)) {
        handler(*m);
        return true;
    }
    return false;
}

}  // namespace detail

// Takes one message for one of the handlers (each a callable of one message type), waiting up
// to `timeout` (0: not at all). True when a message was taken and its handler ran.
template <class... Handlers>
bool receive(std::chrono::milliseconds timeout, Handlers&&... handlers) {
    auto accepts = [](const std::type_info& t) {
        return t == typeid(ThreadEnd) ||
               ((t == typeid(typename detail::HandlerArg<Handlers>::type)) || ...);
    };
    auto message = selfThread()->take(accepts, timeout);
    if (!message) return false;
    if ((detail::tryHandle(*message, handlers) || ...)) return true;
    throw LinkedThreadEnded(std::any_cast<ThreadEnd>(std::move(*message)));
}

// Runs f(args...) on a new thread with copies of the arguments. Linked: the calling thread gets
// the end notice. The new thread's identity is returned before the thread runs. A thread that
// cannot be made raises std::system_error and leaves nothing for waitForWorkers.
template <class F, class... Args>
ThreadId startThread(bool linked, F f, Args... args) {
    return detail::start(linked, [f = std::move(f), a = std::make_tuple(std::move(args)...)]() mutable {
        std::apply(f, std::move(a));
    });
}

// How `thread` ended, once its routine has left and, when it was linked, its end notice has been
// posted: from then on it sends nothing. Nothing while it runs, and for a thread that startThread
// did not start.
std::optional<ThreadEnd> threadEnd(const ThreadId& thread);

// The CPUs that the calling thread may run on, which taskset, cpusets and containers narrow below
// the machine's count; at least 1. Threads started from it inherit the same set.
unsigned usableCpus();

// Started threads, each to be joined by waitForWorkers.
struct Worker {
    std::thread thread;
    ThreadId id;
};
using Workers = std::list<Worker>;

// Takes the started threads that are still running off the record of started threads: the ones
// whose errors the caller answers for. Those that have ended already are joined and dropped, their
// errors told to nobody.
Workers takeRunningWorkers();

// Joins each of `taken`. Returns the text of the first error that ended one of them, also one
// that ended after it was taken, or nothing when all of them ended normally.
std::optional<std::string> waitForWorkers(Workers taken);

// Waits for every started thread that is still running now.
inline std::optional<std::string> waitForWorkers() { return waitForWorkers(takeRunningWorkers()); }

}  // namespace zarfo::core
