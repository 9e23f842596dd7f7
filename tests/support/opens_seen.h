#pragma once
// The opens of one file, as inotify reports them.

#include <functional>
#include <string>

namespace zarfo::testing {

// How often `path` is opened while `body` runs. Throws std::system_error when the file cannot be
// watched.
int opensDuring(const std::string& path, const std::function<void()>& body);

}  // namespace zarfo::testing
