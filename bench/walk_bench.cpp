// The floor under a scan: walks a folder tree through the scan's own listing (core::FolderTree),
// on as many threads as the scan lists folders with, and records nothing.
//
//   walk_bench ROOT [THREADS]
//
// Each folder opens from its parent while that is held open (at most 256 at once), else from the
// root by its path, and is listed with a callback that only counts; links and mount points are
// not entered. Threads take folders from one shared stack.
//
// THREADS defaults to the threads that list in the scan's walk (defaultListers). Prints "folders F
// entries E failed X threads T seconds S", F counting the root, E every entry but "." and "..",
// X the folders that could not be opened or read.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "bench/measure.h"
#include "engine/fileops_listing.h"
#include "engine/fileops_scan.h"
#include "platform/core/clock.h"
#include "platform/core/listing.h"

namespace {

constexpr int maxHeldOpen = 256;

struct Folder {
    std::shared_ptr<const zarfo::core::Fd> parent;  // null when its folder is not held open
    std::string path;
};

class Walk {
  public:
    explicit Walk(const zarfo::core::FolderTree& tree) : tree_(tree) {
        pending_.push_back({nullptr, tree.rootPath()});
    }

    void run(unsigned threads) {
        std::vector<std::jthread> pool;
        for (unsigned i = 0; i < threads; ++i) pool.emplace_back([this] { work(); });
    }

    std::uint64_t folders() const { return folders_; }
    std::uint64_t entries() const { return entries_; }
    std::uint64_t failed() const { return failed_; }

  private:
    // Lists one folder and gives back its subfolders.
    std::vector<Folder> list(const Folder& f) {
        std::vector<std::string> names;
        std::uint64_t entries = 0;
        zarfo::core::Fd fd;
        try {
            fd = tree_.open(f.path, f.parent.get());
            zarfo::core::FolderTree::list(fd, f.path, [&](const zarfo::core::DirEntry& e) {
                ++entries;
                if (e.isDirectory && !e.isReparsePoint) names.push_back(e.name);
            });
        } catch (const std::system_error&) {
            ++failed_;
            return {};
        }
        ++folders_;
        entries_ += entries;
        std::shared_ptr<const zarfo::core::Fd> held;
        if (!names.empty() && heldOpen_.fetch_add(1) < maxHeldOpen)
            held = {new zarfo::core::Fd(std::move(fd)), [this](const zarfo::core::Fd* p) {
                        delete p;
                        --heldOpen_;
                    }};
        else if (!names.empty())
            --heldOpen_;
        std::vector<Folder> subs;
        subs.reserve(names.size());
        for (const std::string& name : names) subs.push_back({held, zarfo::joinPath(f.path, name)});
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

    const zarfo::core::FolderTree& tree_;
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
    const unsigned threads = argc == 3 ? static_cast<unsigned>(std::max(1, std::atoi(argv[2])))
                                       : zarfo::defaultListers();
    const std::int64_t start = zarfo::core::monotonicNanos();
    const zarfo::core::FolderTree tree(argv[1]);
    Walk walk(tree);
    walk.run(threads);
    const double seconds = zarfo::bench::secondsSince(start);
    std::printf("folders %ju entries %ju failed %ju threads %u seconds %.3f\n",
                static_cast<std::uintmax_t>(walk.folders()),
                static_cast<std::uintmax_t>(walk.entries()),
                static_cast<std::uintmax_t>(walk.failed()), threads, seconds);
    return 0;
}
