#include "tests/support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace zarfo::testing {

namespace {

// A loaded machine and a sanitizer's start-up both slow a server and a window manager coming up.
constexpr auto startDeadline = std::chrono::seconds(120);

// The display number that Xvfb writes to `fd` once it takes clients; empty when it closed `fd`
// first or did not write within the deadline.
std::string readDisplayNumber(int fd) {
    std::string number;
    const auto end = std::chrono::steady_clock::now() + startDeadline;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return number;
        number += c;
    }
    return {};
}

}  // namespace

XSession::XSession(WindowManager manager) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // -displayfd: the server takes the first display number whose sockets it can bind, which no
    // other server then holds, and tells it. -noreset: a server that resets when its last client
    // leaves drops a client connecting at that moment ("could not connect to display").
    server_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-noreset",
                                             "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                    std::vector<std::string>{}, dir_ / "xvfb.log", "", pipeFds[1]);
    close(pipeFds[1]);
    const std::string number = server_->started() ? readDisplayNumber(pipeFds[0]) : "";
    close(pipeFds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start (" + server_->state() +
                                 "): " + contentOf(dir_ / "xvfb.log"));
    display_ = ":" + number;
    if (manager == WindowManager::none) return;

    // Configuration and cache folders of its own: the system's defaults hold, and nothing is
    // left in the user's home. openbox runs the startup command once it manages the screen and
    // takes new windows as they come; the supporting-window property shows up earlier, while a
    // window mapped then is managed as one found at start-up and is not given the focus.
    const std::string running = dir_ / "openbox-running";
    manager_.emplace(std::vector<std::string>{"/usr/bin/openbox", "--startup",
                                              "/usr/bin/touch '" + running + "'"},
                     std::vector<std::string>{"DISPLAY=" + display_,
                                              "XDG_CONFIG_HOME=" + (dir_ / "config"),
                                              "XDG_CACHE_HOME=" + (dir_ / "cache")},
                     dir_ / "openbox.log");
    const bool managing = waitFor(
        [&] { return std::filesystem::exists(running) || manager_->state() != "running"; },
        startDeadline);
    if (!managing || !std::filesystem::exists(running))
        throw std::runtime_error("openbox did not start (" + manager_->state() +
                                 "): " + contentOf(dir_ / "openbox.log"));
}

std::string XSession::state() const {
    std::string text = "Xvfb on " + display_ + ": " + server_->state();
    if (manager_) text += "; openbox: " + manager_->state();
    return text;
}

std::vector<std::string> XSession::environment() const {
    return {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY",
            // No session bus: the task-bar progress then makes no object, as on a bare desktop.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus")};
}

std::optional<std::string> XSession::tool(std::vector<std::string> argv) const {
    argv[0] = "/usr/bin/" + argv[0];
    return outputOf(argv, {"DISPLAY=" + display_});
}

}  // namespace zarfo::testing
