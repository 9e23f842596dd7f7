#include "tests/support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace zarfo::testing {

namespace {

// The display number that Xvfb writes to `fd` once it takes clients.
std::string readDisplayNumber(int fd) {
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return number;
        number += c;
    }
    throw std::runtime_error("Xvfb did not start");
}

}  // namespace

XSession::XSession(WindowManager manager) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    server_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten",
                                             "tcp", "-screen", "0", "1280x1024x24"},
                    std::vector<std::string>{}, dir_ / "xvfb.log", "", pipeFds[1]);
    close(pipeFds[1]);
    try {
        if (!server_->started()) throw std::runtime_error("Xvfb cannot be run");
        display_ = ":" + readDisplayNumber(pipeFds[0]);
    } catch (...) {
        close(pipeFds[0]);
        throw;
    }
    close(pipeFds[0]);
    if (manager == WindowManager::none) return;

    // Configuration and cache folders of its own: the system's defaults hold, and nothing is
    // left in the user's home.
    manager_.emplace(std::vector<std::string>{"/usr/bin/openbox"},
                     std::vector<std::string>{"DISPLAY=" + display_,
                                              "XDG_CONFIG_HOME=" + (dir_ / "config"),
                                              "XDG_CACHE_HOME=" + (dir_ / "cache")},
                     dir_ / "openbox.log");
    const bool managing = waitFor([this] {
        const auto root = tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
        return root && root->find("window id #") != std::string::npos;
    });
    if (!managing) throw std::runtime_error("openbox did not start: " + contentOf(dir_ / "openbox.log"));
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
