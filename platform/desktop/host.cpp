#include "platform/desktop/host.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

namespace zarfo::desktop {

// Written out rather than taken from QStandardPaths, which answers "//.local/share" when HOME is
// unset and accepts a relative XDG_DATA_HOME; the caller needs to see that no folder is known.
std::string dataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.local/share";
    return {};
}

std::string hostName() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

}  // namespace zarfo::desktop
