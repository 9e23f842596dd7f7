#include "platform/core/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "platform/core/clock.h"

namespace zarfo::core {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " '" + path + "'");
}

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opens `relative` below the open folder `rootFd` one name at a time, refusing links and other
// file systems: the way of kernels without openat2.
int openBeneathByParts(int rootFd, std::string_view relative) {
    struct stat rootStat {};
    if (fstat(rootFd, &rootStat) != 0) return -1;
    int at = dup(rootFd);
    while (at >= 0 && !relative.empty()) {
        const auto slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        relative =
            slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (part.empty()) continue;
        const int next = openat(at, part.c_str(), folderFlags | O_NOFOLLOW);
        close(at);
        at = next;
        struct stat st {};
        if (at >= 0 && (fstat(at, &st) != 0 || st.st_dev != rootStat.st_dev)) {
            close(at);
            errno = EXDEV;
            at = -1;
        }
    }
    return at;
}

int openBeneath(int rootFd, const std::string& relative) {
    open_how how{};
    how.flags = folderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
    const int fd =
        static_cast<int>(syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
    if (fd < 0 && errno == ENOSYS) return openBeneathByParts(rootFd, relative);
    return fd;
}

// The buffer of getdents64: one call holds a folder of a few hundred entries.
constexpr std::size_t listingBufferSize = 32 << 10;

OpenFolder openedOrFail(int fd, const std::string& path) {
    if (fd < 0) fail("cannot open folder", path);
    return OpenFolder(fd);
}

}  // namespace

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) close(fd_);
}

void FolderTree::list(const OpenFolder& folder, const std::string& path,
                      const std::function<void(const DirEntry&)>& onEntry) {
    const int fd = folder.fd();
    struct stat self {};
    if (fstat(fd, &self) != 0) fail("cannot examine folder", path);
    alignas(dirent64) char buffer[listingBufferSize];
    DirEntry entry;
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got < 0) fail("cannot read folder", path);
        if (got == 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            at += d->d_reclen;
            const char* n = d->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            struct stat st {};
            if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                fail("cannot examine an entry of", path);
            }
            entry.name.assign(n);
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.isReparsePoint =
                S_ISLNK(st.st_mode) || (entry.isDirectory && st.st_dev != self.st_dev);
            entry.size = static_cast<std::uint64_t>(st.st_size);
            entry.mtime = ticksFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            onEntry(entry);
        }
    }
}

void listDirectory(const std::string& path, const std::function<void(const DirEntry&)>& onEntry) {
    FolderTree::list(openedOrFail(::open(path.c_str(), folderFlags), path), path, onEntry);
}

FolderTree::FolderTree(std::string rootPath)
    : rootPath_(std::move(rootPath)),
      rootFd_(::open(rootPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

FolderTree::~FolderTree() {
    if (rootFd_ >= 0) close(rootFd_);
}

void FolderTree::list(const std::string& path,
                      const std::function<void(const DirEntry&)>& onEntry) const {
    list(open(path), path, onEntry);
}

OpenFolder FolderTree::open(const std::string& path, const OpenFolder* parent) const {
    if (path == rootPath_) return openedOrFail(::open(path.c_str(), folderFlags), path);
    std::string_view relative(path);
    // A folder is named by its whole path: one that the system would refuse stays refused, though
    // from the root or its parent it would be shorter.
    const bool below = relative.starts_with(rootPath_) &&
                       (rootPath_.ends_with('/') || relative[rootPath_.size()] == '/');
    if (rootFd_ < 0 || !below || path.size() >= PATH_MAX) {
        errno = rootFd_ < 0 ? ENOENT : (!below ? EINVAL : ENAMETOOLONG);
        fail("cannot open folder", path);
    }
    relative.remove_prefix(rootPath_.size());
    while (relative.starts_with('/')) relative.remove_prefix(1);
    if (parent) relative.remove_prefix(relative.rfind('/') + 1);
    return openedOrFail(openBeneath(parent ? parent->fd() : rootFd_, std::string(relative)), path);
}

std::vector<DirEntry> listMatching(const std::string& path, std::string_view pattern) {
    const std::string p(pattern);
    std::vector<DirEntry> result;
    listDirectory(path, [&](const DirEntry& e) {
        if (fnmatch(p.c_str(), e.name.c_str(), FNM_PERIOD) == 0) result.push_back(e);
    });
    const auto key = [](const DirEntry& e) {
        std::string upper = e.name;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // As unsigned bytes: std::string compares its chars as unsigned.
        return std::pair(std::move(upper), e.name);
    };
    std::ranges::sort(result, {}, key);
    return result;
}

}  // namespace zarfo::core
