#pragma once
// Self-restart: the program's only way of passing state to its next run.

#include <string>

namespace zarfo::desktop {

// Starts the running executable anew with `argument` as its only argument, then ends this
// process at once with exit code 0, without waiting for worker threads. Throws std::system_error
// naming the program when it cannot be started.
[[noreturn]] void restartSelf(const std::string& argument);

}  // namespace zarfo::desktop
