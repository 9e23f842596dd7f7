// Preloaded into the real program by tests: the fsync of a file being written in a folder named
// "Zarfo" (a scan file, whether unnamed or under a hidden name) first creates the file named by
// $ZARFO_FSYNC_GATE + ".held", then waits until the file named by $ZARFO_FSYNC_GATE exists and
// fails with EIO, so that a scan worker is still running when the program ends, and then fails.
// Every other fsync is the system's.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

bool isScanBeingWritten(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char target[4096];
    const auto n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    const std::string path = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
    const auto slash = path.rfind('/');
    return slash != std::string::npos && path.substr(0, slash).ends_with("/Zarfo");
}

}  // namespace

extern "C" int fsync(int fd) {
    const char* gate = std::getenv("ZARFO_FSYNC_GATE");
    if (gate && isScanBeingWritten(fd)) {
        close(open((std::string(gate) + ".held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        while (access(gate, F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        errno = EIO;
        return -1;
    }
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return next(fd);
}
