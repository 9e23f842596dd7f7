#pragma once
// The error of a system call that failed on one file or folder.

#include <cerrno>
#include <string>

namespace zarfo::core {

// Throws std::system_error of `err`, saying "what 'path'".
[[noreturn]] void fail(const std::string& what, const std::string& path, int err = errno);

}  // namespace zarfo::core
