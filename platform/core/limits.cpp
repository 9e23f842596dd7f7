/*
 * Wraps getrlimit and setrlimit for open files; openFilesLeft counts the numbers below the soft
 * limit for which fcntl reports EBADF.
 */
#include "platform/core/limits.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>

namespace zarfo::core {

void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);  // where it is refused the soft limit stays
}

std::size_t openFilesLeft(std::size_t enough) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    std::size_t left = 0;
    // Stops at `enough`, so a large soft limit is not probed whole.
    for (rlim_t fd = 0; fd < limit.rlim_cur && left < enough; ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) < 0 && errno == EBADF) ++left;
    return left;
}

}  // namespace zarfo::core
