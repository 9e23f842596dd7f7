#pragma once
// The error of a system call that failed on one file or folder.

#include <cerrno>
#include <string>
#include <system_error>

namespace zarfo::core {

// What a failed call raises when the system ran out of descriptors or memory, which says nothing
// of the file or folder at hand.
class RanOut : public std::system_error {
  public:
    using std::system_error::system_error;
};

// Whether an error number says that the system ran out of descriptors or memory.
bool ranOut(int error);

// Throws std::system_error of `err`, saying "what 'path'"; RanOut when the system ran out. `what`
// is plain text, so that no allocation comes between the failed call and the reading of errno.
[[noreturn]] void fail(const char* what, const std::string& path, int err = errno);

}  // namespace zarfo::core
