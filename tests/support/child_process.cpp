/*
 * Forks, runs a function in the child, and polls every 10 ms for it to end until the limit passes.
 * A child still running then is killed and reaped.
 */
#include "tests/support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace zarfo::testing {

std::optional<int> exitCodeInChild(const std::function<int()>& body,
                                   std::chrono::milliseconds limit) {
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // The child leaves with 125 when body throws, since the catch takes every exception.
        int code = 125;
        try {
            code = body();
        } catch (...) {
        }
        // _exit skips the atexit handlers and static destructors that the child shares with the
        // test process.
        _exit(code);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // ended is 0 only when the deadline passed with the child still running.
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace zarfo::testing
