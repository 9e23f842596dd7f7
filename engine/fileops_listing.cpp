#include "engine/fileops_listing.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/core/listing.h"

namespace zarfo {

namespace {

// Bounds on the finished listings that wait for the walk.
constexpr std::size_t maxFoldersAhead = 512;
constexpr std::size_t maxBytesAhead = 16 << 20;

struct Folder {
    std::string path;
    std::int32_t depth;
    // Its place in walk order, compared element by element; see keyOfSubfolder.
    std::vector<std::uint32_t> key;
    enum class Progress { unlisted, listing, listed } progress = Progress::unlisted;
    bool listedAhead = false;  // by the pool, so counted in its bounds
    Listing listing;
    std::exception_ptr error;  // raised by listing it or by learning of its subfolders
};

struct Earlier {
    bool operator()(const Folder* a, const Folder* b) const { return a->key < b->key; }
    bool operator()(const std::unique_ptr<Folder>& a, const std::unique_ptr<Folder>& b) const {
        return a->key < b->key;
    }
};

// The root is {0}; the depth-1 folders {1, i} and the depth-2 folders {2, i, j} come in listing
// order (i: the depth-1 parent's place among the root's subfolders); below, each folder's key
// extends its parent's with the reverse of its place, so a subtree comes whole, and before the
// next depth-2 folder.
std::vector<std::uint32_t> keyOfSubfolder(const Folder& parent, std::uint32_t place,
                                          std::uint32_t count) {
    if (parent.depth == 0) return {1, place};
    if (parent.depth == 1) return {2, parent.key[1], place};
    auto key = parent.key;
    key.push_back(count - 1 - place);
    return key;
}

std::size_t bytesOf(const Listing& l) {
    return l.names.capacity() + l.entries.capacity() * sizeof(Listing::Entry);
}

}  // namespace

Listing listFolder(const std::string& path, const std::string& rootPath) {
    Listing listing;
    try {
        core::listDirectory(
            path,
            [&listing](const core::DirEntry& e) {
                listing.entries.push_back({listing.names.size(),
                                           static_cast<std::uint32_t>(e.name.size()), e.isDirectory,
                                           e.isReparsePoint, e.size, e.mtime});
                listing.names += e.name;
            },
            rootPath);
    } catch (const std::system_error&) {
        listing.failed = true;
    }
    return listing;
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

struct ListingAhead::State {
    State(std::string root, StopRequest stop)
        : rootPath(std::move(root)), stopScan(std::move(stop)) {}

    bool roomAhead() const { return aheadCount < maxFoldersAhead && aheadBytes < maxBytesAhead; }

    // The subfolders that f's listing shows, made without the lock.
    static std::vector<std::unique_ptr<Folder>> subfoldersOf(const Folder& f) {
        std::uint32_t count = 0;
        for (const auto& e : f.listing.entries) count += e.isSubfolder();
        std::vector<std::unique_ptr<Folder>> subs;
        subs.reserve(count);
        for (const auto& e : f.listing.entries) {
            if (!e.isSubfolder()) continue;
            auto sub = std::make_unique<Folder>();
            sub->path = joinPath(f.path, f.listing.name(e));
            sub->depth = f.depth + 1;
            sub->key = keyOfSubfolder(f, static_cast<std::uint32_t>(subs.size()), count);
            subs.push_back(std::move(sub));
        }
        return subs;
    }

    // Under the lock. Wakes only as many idle pool threads as there is work for: waking them all
    // on every listing costs more than the listing.
    void wakeListers(std::size_t work) {
        for (std::size_t i = 0; i < std::min(work, idle); ++i) workToDo.notify_one();
    }

    // Lists f, which the caller has marked as being listed; takes the lock to publish it.
    void list(Folder& f) {
        std::vector<std::unique_ptr<Folder>> subs;
        try {
            f.listing = listFolder(f.path, rootPath);
            subs = subfoldersOf(f);
        } catch (...) {
            f.error = std::current_exception();
        }
        std::lock_guard lock(mutex);
        for (auto& sub : subs) {
            unlisted.insert(sub.get());
            untaken.insert(std::move(sub));
        }
        wakeListers(subs.size());
        if (f.listedAhead) aheadBytes += bytesOf(f.listing);
        f.progress = Folder::Progress::listed;
        if (awaited == &f) listed.notify_one();
    }

    void listAhead() {
        std::unique_lock lock(mutex);
        for (;;) {
            while (!closing && !stopScan.isSet() && (unlisted.empty() || !roomAhead())) {
                ++idle;
                workToDo.wait(lock);
                --idle;
            }
            if (closing || stopScan.isSet()) return;
            Folder& f = **unlisted.begin();
            unlisted.erase(unlisted.begin());
            f.progress = Folder::Progress::listing;
            f.listedAhead = true;
            ++aheadCount;
            lock.unlock();
            list(f);
            lock.lock();
        }
    }

    const std::string rootPath;
    const StopRequest stopScan;
    std::mutex mutex;
    std::condition_variable workToDo;  // for the pool: a folder to list, room again, or the end
    std::condition_variable listed;    // for the walk: a listing is ready
    std::set<std::unique_ptr<Folder>, Earlier> untaken;  // known, not yet taken by the walk
    std::set<Folder*, Earlier> unlisted;                 // of those, the ones nobody lists yet
    std::size_t aheadCount = 0;       // listed or being listed by the pool, not yet taken
    std::size_t aheadBytes = 0;       // held by the finished ones among those
    std::size_t idle = 0;             // pool threads waiting for work
    const Folder* awaited = nullptr;  // the folder whose listing the walk waits for
    bool closing = false;
};

ListingAhead::ListingAhead(const std::string& rootPath, unsigned threads, StopRequest stopScan)
    : state_(std::make_unique<State>(rootPath, std::move(stopScan))) {
    auto root = std::make_unique<Folder>();
    root->path = rootPath;
    root->depth = 0;
    root->key = {0};
    state_->unlisted.insert(root.get());
    state_->untaken.insert(std::move(root));
    for (unsigned i = 0; i < threads; ++i)
        pool_.emplace_back([s = state_.get()] { s->listAhead(); });
}

ListingAhead::~ListingAhead() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->workToDo.notify_all();
    pool_.clear();  // joins
}

Listing ListingAhead::take(const std::string& path) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    if (s.untaken.empty() || (*s.untaken.begin())->path != path)
        throw std::logic_error("listing ahead lost the walk at '" + path + "'");
    std::unique_ptr<Folder> f = std::move(s.untaken.extract(s.untaken.begin()).value());
    if (f->progress == Folder::Progress::unlisted) {
        s.unlisted.erase(f.get());
        f->progress = Folder::Progress::listing;
        lock.unlock();
        s.list(*f);
    } else {
        s.awaited = f.get();
        s.listed.wait(lock, [&f] { return f->progress == Folder::Progress::listed; });
        s.awaited = nullptr;
        const bool wasFull = !s.roomAhead();
        --s.aheadCount;
        s.aheadBytes -= bytesOf(f->listing);
        if (wasFull && s.roomAhead()) s.wakeListers(1);
    }
    if (f->error) std::rethrow_exception(f->error);
    return std::move(f->listing);
}

}  // namespace zarfo
