// Preloaded into the real program by tests: every start of a program fails, as when the system
// has no room for another process.

#include <spawn.h>

#include <cerrno>

extern "C" int posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*,
                           const posix_spawnattr_t*, char* const[], char* const[]) {
    return EAGAIN;
}
