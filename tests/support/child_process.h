#pragma once
// Runs a call that may hang or run away in a child process, so that a test can fail instead.

#include <chrono>
#include <functional>
#include <optional>

namespace zarfo::testing {

// Forks, runs `body` in the child and gives the exit code it returns, or nothing when the child
// has not ended within `limit` or ended by a signal; a child still running then is killed. The
// child makes no threads of its own but those `body` makes, and leaves by _exit.
std::optional<int> exitCodeInChild(const std::function<int()>& body,
                                   std::chrono::milliseconds limit);

}  // namespace zarfo::testing
