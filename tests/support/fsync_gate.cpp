// Preloaded into the real program by tests: the fsync of a scan file being written (named
// ".<name>.dmp.XXXXXX.part") waits until the file named by $ZARFO_FSYNC_GATE exists and then fails
// with EIO, so that a scan worker is still running when the program ends, and then fails. Every
// other fsync is the system's.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

bool isScanBeingWritten(int fd) {
    char target[4096];
    const auto n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    const std::string path = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
    return path.ends_with(".part") && path.find(".dmp.") != std::string::npos;
}

}  // namespace

extern "C" int fsync(int fd) {
    const char* gate = std::getenv("ZARFO_FSYNC_GATE");
    if (gate && isScanBeingWritten(fd)) {
        while (access(gate, F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        errno = EIO;
        return -1;
    }
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return next(fd);
}
