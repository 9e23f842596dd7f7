#include "platform/core/fail.h"

#include <system_error>

namespace zarfo::core {

void fail(const std::string& what, const std::string& path, int err) {
    throw std::system_error(err, std::generic_category(), what + " '" + path + "'");
}

}  // namespace zarfo::core
