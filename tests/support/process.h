#pragma once
// Programs run by a test: started with an environment of the test's choosing, watched, and ended
// by their process id when the test is done with them.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zarfo::testing {

// Polls `condition` until it holds or the deadline passes; whether it held. The deadline is
// generous: a loaded machine and a sanitizer slow every step of a program.
template <class F>
bool waitFor(F condition, std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The test's environment changed by `changes`: "NAME=value" sets a variable, "NAME" removes it.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);

class Child {
  public:
    // Runs `argv` (argv[0] a path) in the environment changed by `changes`, standard output to
    // `outPath` and standard error to `errPath` (both /dev/null when empty), and `extraFd`, when
    // not -1, kept open as descriptor 3.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& changes,
          const std::string& errPath = {}, const std::string& outPath = {}, int extraFd = -1);
    // Takes on a process of this test's own, such as one that a child started and that came to
    // the test on its parent's end.
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Ends the process, when it still runs, by SIGTERM and waits for it.
    ~Child();

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit code once the process has ended within the deadline (-1 when a signal ended it);
    // nothing while it still runs.
    std::optional<int> exitCode(std::chrono::milliseconds deadline = std::chrono::seconds(30));
    // For messages: "running", "exit code N" or "ended by signal N", the process left to be
    // waited for.
    std::string state() const;

  private:
    pid_t pid_ = -1;
};

// Runs `argv` to its end within 30 seconds; its standard output, or nothing when it did not end
// with exit code 0.
std::optional<std::string> outputOf(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& changes = {});

// The text of a file; empty when it cannot be read.
std::string contentOf(const std::string& path);

// Makes this process the parent of the processes that its children leave behind, so that a
// program that starts itself anew stays the test's to wait for and to end.
void adoptOrphans();

}  // namespace zarfo::testing
