#pragma once
// A private X display for tests that run the real program as a user meets it: Xvfb on a display
// number that the server picks itself, so that it meets no other server on the machine, with
// openbox as window manager when asked. Works without a display or a session bus of its own, as
// root too. Throws std::runtime_error when the server or the window manager does not come up.

#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace zarfo::testing {

class XSession {
  public:
    enum class WindowManager { none, openbox };

    // Returns once the server takes clients and, with a window manager, once that manages the
    // screen.
    explicit XSession(WindowManager manager = WindowManager::openbox);
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    // Ends the window manager, then the server.
    ~XSession() = default;

    const std::string& display() const { return display_; }
    // Whether the server and the window manager still run, for a failure's message.
    std::string state() const;
    // The environment changes (for Child) that make a Qt program use this display and no session
    // bus.
    std::vector<std::string> environment() const;

    // Runs an X tool (xdotool, xprop, xwininfo) on this display; its standard output, or nothing
    // when it failed.
    std::optional<std::string> tool(std::vector<std::string> argv) const;

  private:
    TempDir dir_;
    std::optional<Child> server_;
    std::string display_;
    std::optional<Child> manager_;  // made after the server, so ended before it
};

}  // namespace zarfo::testing
