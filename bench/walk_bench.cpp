// The floor under a scan: walks a folder tree with the system calls that the scan makes, on as
// many threads as the scan lists folders with, and records nothing.
//
//   walk_bench ROOT [THREADS]
//
// Per folder: openat2 below the tree (no symbolic link, no other file system on the way), from
// its parent while that is held open (at most 256 at once), else from the root by its path; the
// root itself by open; fstat; getdents64 into 32 KiB; close. Per entry: fstatat without following
// links. Symbolic links and folders on other file systems are not entered. These are the calls
// of platform/core/listing.cpp: when the scan's calls change, change these with them.
//
// THREADS defaults to the CPUs that the process may run on, at most 8: the scan's lister pool on
// an unrestricted machine of 8 cores or more. Prints "folders F entries E failed X threads T
// seconds S", F counting the root, E every entry but "." and "..", X the folders that could not
// be opened or read.

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/measure.h"
#include "platform/core/clock.h"
#include "platform/core/mailbox.h"

namespace {

constexpr std::size_t listingBufferSize = 32 << 10;
constexpr int maxHeldOpen = 256;
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

int openBeneath(int at, const std::string& relative) {
    open_how how{};
    how.flags = folderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
    return static_cast<int>(syscall(SYS_openat2, at, relative.c_str(), &how, sizeof how));
}

struct Folder {
    std::shared_ptr<const int> parent;  // its folder's descriptor held open; null when not held
    std::string path;                   // below the root; empty for the root
    std::string name;                   // its own, to open it from `parent`
};

class Walk {
  public:
    Walk(std::string root, int rootFd) : root_(std::move(root)), rootFd_(rootFd) {
        pending_.push_back({});
    }

    void run(unsigned threads) {
        std::vector<std::jthread> pool;
        for (unsigned i = 0; i < threads; ++i) pool.emplace_back([this] { work(); });
    }

    std::uint64_t folders() const { return folders_; }
    std::uint64_t entries() const { return entries_; }
    std::uint64_t failed() const { return failed_; }

  private:
    int open(const Folder& f) const {
        if (f.path.empty()) return ::open(root_.c_str(), folderFlags);
        return f.parent ? openBeneath(*f.parent, f.name) : openBeneath(rootFd_, f.path);
    }

    // Lists one folder and gives back its subfolders.
    std::vector<Folder> list(const Folder& f) {
        const int fd = open(f);
        struct stat self {};
        if (fd < 0 || fstat(fd, &self) != 0) {
            if (fd >= 0) close(fd);
            ++failed_;
            return {};
        }
        alignas(dirent64) char buffer[listingBufferSize];
        std::vector<std::string> names;
        std::uint64_t entries = 0;
        for (;;) {
            const ssize_t got = getdents64(fd, buffer, sizeof buffer);
            if (got < 0) ++failed_;
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
                at += d->d_reclen;
                const char* n = d->d_name;
                if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
                struct stat st {};
                if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                ++entries;
                if (S_ISDIR(st.st_mode) && st.st_dev == self.st_dev) names.emplace_back(n);
            }
        }
        ++folders_;
        entries_ += entries;
        std::shared_ptr<const int> held;
        if (!names.empty() && heldOpen_.fetch_add(1) < maxHeldOpen) {
            held = std::shared_ptr<const int>(new int(fd), [this](const int* p) {
                close(*p);
                delete p;
                --heldOpen_;
            });
        } else {
            if (!names.empty()) --heldOpen_;
            close(fd);
        }
        std::vector<Folder> subs;
        subs.reserve(names.size());
        for (std::string& name : names)
            subs.push_back({held, f.path.empty() ? name : f.path + "/" + name, std::move(name)});
        return subs;
    }

    // Takes folders from the shared stack until none is left and none is being listed.
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (pending_.empty() && busy_ > 0) {
                ++idle_;
                more_.wait(lock);
                --idle_;
            }
            if (pending_.empty()) break;
            Folder f = std::move(pending_.back());
            pending_.pop_back();
            ++busy_;
            lock.unlock();
            std::vector<Folder> subs = list(f);
            f = {};  // lets go of the parent before waiting
            lock.lock();
            --busy_;
            const std::size_t found = subs.size();
            std::ranges::move(subs, std::back_inserter(pending_));
            // Waking more threads than there is work for costs more than the work.
            for (std::size_t i = 0; i < std::min(found, idle_); ++i) more_.notify_one();
            if (pending_.empty() && busy_ == 0) more_.notify_all();
        }
    }

    const std::string root_;
    const int rootFd_;
    std::mutex mutex_;
    std::condition_variable more_;
    std::vector<Folder> pending_;
    std::size_t busy_ = 0;
    std::size_t idle_ = 0;
    std::atomic<int> heldOpen_ = 0;
    std::atomic<std::uint64_t> folders_ = 0;
    std::atomic<std::uint64_t> entries_ = 0;
    std::atomic<std::uint64_t> failed_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: walk_bench ROOT [THREADS]\n");
        return 2;
    }
    const unsigned threads =
        argc == 3 ? std::max(1, std::atoi(argv[2])) : std::clamp(zarfo::core::usableCpus(), 1u, 8u);
    const std::int64_t start = zarfo::core::monotonicNanos();
    const int rootFd = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    Walk walk(argv[1], rootFd);
    walk.run(threads);
    close(rootFd);
    const double seconds = zarfo::bench::secondsSince(start);
    std::printf("folders %ju entries %ju failed %ju threads %u seconds %.3f\n",
                static_cast<std::uintmax_t>(walk.folders()),
                static_cast<std::uintmax_t>(walk.entries()),
                static_cast<std::uintmax_t>(walk.failed()), threads, seconds);
    return 0;
}
