#include "platform/desktop/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace zarfo::desktop {

namespace {

// Written out rather than taken from QStandardPaths, which answers "//.local/share" when HOME is
// unset and accepts a relative XDG_DATA_HOME; the caller needs to see that no folder is known.
std::string dataHomePath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.local/share";
    return {};
}

void makeWithParents(const std::string& path) {
    for (auto slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) return;
    }
}

}  // namespace

std::string dataHome() {
    std::string path = dataHomePath();
    struct stat st {};
    if (!path.empty() && stat(path.c_str(), &st) != 0) makeWithParents(path);
    return path;
}

std::string hostName() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

}  // namespace zarfo::desktop
