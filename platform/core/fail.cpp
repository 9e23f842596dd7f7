/*
 * Turns a failed call's errno into an exception naming the path, with exhausted descriptors or
 * memory raised apart as RanOut.
 */
#include "platform/core/fail.h"

#include <cerrno>

namespace zarfo::core {

bool ranOut(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

void fail(const char* what, const std::string& path, int err) {
    // For example "cannot open file '/tmp/a'"; the quotes make an empty path visible.
    const std::string message = what + (" '" + path + "'");
    if (ranOut(err)) throw RanOut(err, std::generic_category(), message);
    throw std::system_error(err, std::generic_category(), message);
}

}  // namespace zarfo::core
