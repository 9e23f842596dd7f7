#pragma once
// System calls held until a test has seen them, as a seccomp filter that notifies holds them.

#include <functional>
#include <string>

namespace zarfo::testing {

// Runs `body` on a thread of its own, each of whose calls `call` whose first argument is a
// descriptor, and those of the threads it starts, waits until `onCall` has run with the path of
// that descriptor, and then fails with the error number that onCall gives, or goes on when it
// gives 0. Each call's onCall runs on a thread of its own, so that one call may wait for another.
// False when the system offers no seccomp filter that notifies.
bool withCallsSeen(long call, const std::function<void()>& body,
                   const std::function<int(const std::string&)>& onCall);

}  // namespace zarfo::testing
