#include "platform/core/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "platform/core/clock.h"

namespace zarfo::core {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " '" + path + "'");
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

void listDirectory(const std::string& path, const std::function<void(const DirEntry&)>& onEntry) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open folder", path);
    struct stat self {};
    if (fstat(fd, &self) != 0) {
        close(fd);
        fail("cannot examine folder", path);
    }
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
        close(fd);
        fail("cannot open folder", path);
    }
    DirEntry entry;
    for (;;) {
        errno = 0;
        const dirent* d = readdir(dir.get());
        if (!d) {
            if (errno != 0) fail("cannot read folder", path);
            return;
        }
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        struct stat st {};
        if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            fail("cannot examine an entry of", path);
        }
        entry.name.assign(n);
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.isReparsePoint = S_ISLNK(st.st_mode) || (entry.isDirectory && st.st_dev != self.st_dev);
        entry.size = static_cast<std::uint64_t>(st.st_size);
        entry.mtime = ticksFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        onEntry(entry);
    }
}

std::vector<DirEntry> listMatching(const std::string& path, std::string_view pattern) {
    const std::string p(pattern);
    std::vector<DirEntry> result;
    listDirectory(path, [&](const DirEntry& e) {
        if (fnmatch(p.c_str(), e.name.c_str(), FNM_PERIOD) == 0) result.push_back(e);
    });
    return result;
}

}  // namespace zarfo::core
