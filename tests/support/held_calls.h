#pragma once
// System calls held until a test has seen them, as a seccomp filter that notifies holds them.

#include <functional>
#include <string>

namespace zarfo::testing {

// Runs `body` on a thread of its own, each of whose calls `call` whose first argument is a
// descriptor, and those of the threads it starts, waits until `onCall` has run on the calling
// thread with the path of that descriptor. False when the system offers no seccomp filter that
// notifies.
bool withCallsSeen(long call, const std::function<void()>& body,
                   const std::function<void(const std::string&)>& onCall);

}  // namespace zarfo::testing
