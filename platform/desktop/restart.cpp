#include "platform/desktop/restart.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/core/fail.h"

extern char** environ;

namespace zarfo::desktop {

void restartSelf(const std::string& argument) {
    // /proc/self/exe runs this very image, also when its file was replaced since the start.
    const char* self = "/proc/self/exe";
    std::error_code ec;
    std::string name = std::filesystem::read_symlink(self, ec).string();
    if (ec) name = self;
    std::string arg = argument;
    char* argv[] = {name.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (const int err = posix_spawn(&pid, self, nullptr, nullptr, argv, environ))
        core::fail("cannot start program", name, err);
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace zarfo::desktop
