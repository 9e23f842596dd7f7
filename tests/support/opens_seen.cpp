/*
 * Counts the IN_OPEN events for one path by adding an inotify watch before body runs and draining
 * the nonblocking queue afterwards.
 */
#include "tests/support/opens_seen.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/core/fd.h"

namespace zarfo::testing {

int opensDuring(const std::string& path, const std::function<void()>& body) {
    const core::Fd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch.isOpen() || inotify_add_watch(watch.get(), path.c_str(), IN_OPEN) < 0)
        throw std::system_error(errno, std::generic_category(), "cannot watch " + path);
    body();
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    // The nonblocking read returns -1 once the queue is empty, which ends the loop. Each event is
    // a fixed header followed by len bytes of name, so at advances past both.
    for (ssize_t n; (n = read(watch.get(), buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            opens += (event->mask & IN_OPEN) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    return opens;
}

}  // namespace zarfo::testing
