#include "platform/core/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/fail.h"
#include "platform/core/mounts.h"

namespace zarfo::core {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// What a listing needs to know of one file or folder.
struct Examined {
    mode_t mode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // ticks
    dev_t device = 0;
    // Known only where statx tells it: fstatat cannot tell a bind mount, which is a mount root on
    // the file system of its folder, and neither can the statx of kernels before 5.8 or the one
    // that glibc makes of fstatat where a sandbox refuses the call with ENOSYS.
    std::optional<bool> mountRoot;
};

// Set once a sandbox has refused statx: fstatat serves then. Wherever statx cannot tell the mount
// roots, /proc tells them.
std::atomic<bool> statxRefused{false};

// statx or fstatat of `name` in the folder `dirFd`, with the AT_ flags given; false with errno
// set when neither can examine it.
bool examine(int dirFd, const char* name, int flags, Examined& out) {
    if (!statxRefused.load(std::memory_order_relaxed)) {
        struct statx sx;  // filled whole by a statx that succeeds
        // AT_NO_AUTOMOUNT: as fstatat, which never mounts what it examines.
        if (statx(dirFd, name, flags | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME,
                  &sx) == 0) {
            out.mode = sx.stx_mode;
            out.size = sx.stx_size;
            out.mtime = ticksFromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
            out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
            if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
                out.mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
            else
                out.mountRoot.reset();
            return true;
        }
        // statx itself knows no EPERM: that is a sandbox's answer for a call it does not allow.
        if (errno != EPERM && errno != ENOSYS) return false;
        statxRefused.store(true, std::memory_order_relaxed);
    }
    struct stat st {};
    if (fstatat(dirFd, name, &st, flags) != 0) return false;
    out.mode = st.st_mode;
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.mtime = ticksFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    out.device = st.st_dev;
    out.mountRoot.reset();
    return true;
}

// Whether the folder `name`, which examine gave as `e`, is a mount root of the open folder `fd`;
// `mountPoints` holds those of `fd` once the mount table had to be read.
bool isMountRoot(const Examined& e, int fd, const char* name,
                 std::optional<std::vector<std::string>>& mountPoints) {
    if (e.mountRoot) return *e.mountRoot;
    if (!mountPoints) mountPoints = mountPointsIn(fd);
    return std::ranges::find(*mountPoints, name) != mountPoints->end();
}

// 0 for the open folder `fd` when it is of the same file system and mount as the folder
// `rootFd`, examined as `root`; else why not: EXDEV, or the error of examining it. Raises RanOut
// when /proc, which tells the mount where statx is refused, cannot be read for want of room.
int whyOutside(int fd, int rootFd, const Examined& root) {
    Examined e;
    if (!examine(fd, "", AT_EMPTY_PATH, e)) return errno;
    if (e.device != root.device) return EXDEV;
    if (e.mountRoot) return *e.mountRoot ? EXDEV : 0;
    return mountOf(fd) == mountOf(rootFd) ? 0 : EXDEV;
}

// Opens `relative` below the open folder `rootFd` one name at a time, refusing links and mount
// points.
int openBeneathByParts(int rootFd, std::string_view relative) {
    Examined root;
    if (!examine(rootFd, "", AT_EMPTY_PATH, root)) return -1;
    Fd at(dup(rootFd));
    while (at.isOpen() && !relative.empty()) {
        const auto slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        relative =
            slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (part.empty()) continue;
        at.reset(openat(at.get(), part.c_str(), folderFlags | O_NOFOLLOW));
        const int error = at.isOpen() ? whyOutside(at.get(), rootFd, root) : 0;
        if (error != 0) {
            at.reset();
            errno = error;
        }
    }
    return at.release();
}

int openat2Beneath(int dirFd, const char* relative, std::uint64_t flags) {
    open_how how{};
    how.flags = flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
    return static_cast<int>(syscall(SYS_openat2, dirFd, relative, &how, sizeof how));
}

// Whether openat2 works here: older kernels lack it, and sandboxes refuse calls they do not know,
// with any error they choose.
bool offersOpenat2(int rootFd) {
    if (rootFd < 0) return false;
    return Fd(openat2Beneath(rootFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)).isOpen();
}

// The buffer of getdents64: one call holds a folder of a few hundred entries.
constexpr std::size_t listingBufferSize = 32 << 10;

Fd openedOrFail(int fd, const std::string& path) {
    if (fd < 0) fail("cannot open folder", path);
    return Fd(fd);
}

}  // namespace

FolderReader::FolderReader(const Fd& folder, const std::string& path)
    : fd_(folder.get()), path_(path) {
    Examined self;
    if (!examine(fd_, "", AT_EMPTY_PATH, self)) fail("cannot examine folder", path);
    device_ = self.device;
}

bool FolderReader::readNames(std::string& names) {
    alignas(dirent64) char buffer[listingBufferSize];
    names.clear();
    // Reads on past a batch of "." and ".." alone, so that only the end gives no names.
    while (names.empty()) {
        const ssize_t got = getdents64(fd_, buffer, sizeof buffer);
        if (got < 0) fail("cannot read folder", path_);
        if (got == 0) return false;
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            at += d->d_reclen;
            const char* n = d->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            names.append(n, std::strlen(n) + 1);
        }
    }
    return true;
}

void FolderReader::examineNames(std::string_view names,
                                const std::function<void(const DirEntry&)>& onEntry) const {
    DirEntry entry;
    std::optional<std::vector<std::string>> mountPoints;
    for (std::size_t at = 0; at < names.size();) {
        const char* n = names.data() + at;
        const std::size_t length = std::strlen(n);
        at += length + 1;
        Examined e;
        if (!examine(fd_, n, AT_SYMLINK_NOFOLLOW, e)) {
            if (errno == ENOENT) continue;
            fail("cannot examine an entry of", path_);
        }
        entry.name.assign(n, length);
        entry.isDirectory = S_ISDIR(e.mode);
        entry.isReparsePoint =
            S_ISLNK(e.mode) ||
            (entry.isDirectory && (e.device != device_ || isMountRoot(e, fd_, n, mountPoints)));
        entry.size = e.size;
        entry.mtime = e.mtime;
        onEntry(entry);
    }
}

void FolderTree::list(const Fd& folder, const std::string& path,
                      const std::function<void(const DirEntry&)>& onEntry) {
    FolderReader reader(folder, path);
    std::string names;
    while (reader.readNames(names)) reader.examineNames(names, onEntry);
}

void listDirectory(const std::string& path, const std::function<void(const DirEntry&)>& onEntry) {
    FolderTree::list(openedOrFail(::open(path.c_str(), folderFlags), path), path, onEntry);
}

FolderTree::FolderTree(std::string rootPath, WayDown way)
    : rootPath_(std::move(rootPath)),
      rootFd_(::open(rootPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      rootError_(rootFd_.isOpen() ? 0 : errno),
      byName_(way == WayDown::nameByName || !offersOpenat2(rootFd_.get())) {}

void FolderTree::list(const std::string& path,
                      const std::function<void(const DirEntry&)>& onEntry) const {
    list(open(path), path, onEntry);
}

Fd FolderTree::open(const std::string& path, const Fd* parent) const {
    if (!rootFd_.isOpen()) {
        errno = rootError_;
        fail("cannot open folder", path);
    }
    if (path == rootPath_) return openedOrFail(openat(rootFd_.get(), ".", folderFlags), path);
    std::string_view relative(path);
    // A folder is named by its whole path: one that the system would refuse stays refused, though
    // from the root or its parent it would be shorter.
    const bool below = relative.starts_with(rootPath_) &&
                       (rootPath_.ends_with('/') || relative[rootPath_.size()] == '/');
    if (!below || path.size() >= PATH_MAX) {
        errno = !below ? EINVAL : ENAMETOOLONG;
        fail("cannot open folder", path);
    }
    relative.remove_prefix(rootPath_.size());
    while (relative.starts_with('/')) relative.remove_prefix(1);
    if (parent) relative.remove_prefix(relative.rfind('/') + 1);
    const int from = (parent ? *parent : rootFd_).get();
    const std::string way(relative);
    return openedOrFail(
        byName_ ? openBeneathByParts(from, way) : openat2Beneath(from, way.c_str(), folderFlags),
        path);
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
