#include "engine/fileops_listing.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <numeric>
#include <set>
#include <system_error>

#include "engine/fileops_dump.h"
#include "engine/lower_case.h"
#include "platform/core/bytes.h"
#include "platform/core/listing.h"

namespace zarfo {

namespace {

// Bounds on the finished listings that wait for the walk.
constexpr std::size_t maxFoldersAhead = 512;
constexpr std::size_t maxBytesAhead = 16 << 20;
// The room, in folders, that wakes the listers who wait for room.
constexpr std::size_t roomToWakeFor = 64;
// A listed folder stays open for its subfolders, which then open with one lookup instead of one
// per level below the root; the bound keeps clear of the process's limit on open files.
constexpr std::size_t maxFoldersHeldOpen = 256;

struct Folder {
    enum class Progress { unlisted, listing, listed };

    std::string path;
    std::int32_t id = 0;  // given by the walk when it takes the parent
    std::int32_t parentId = -1;
    std::int32_t depth = 0;
    WalkKey key;
    // Set to `listed` last, when everything below is final; the walk may read it without the lock.
    std::atomic<Progress> progress = Progress::unlisted;
    bool listedAhead = false;                        // by the pool, so counted in its bounds
    std::shared_ptr<const core::Fd> parent;  // null when the parent is not held open
    Listing listing;
    std::vector<std::unique_ptr<Folder>> subfolders;  // in listing order
    std::exception_ptr error;  // raised by listing it or by learning of its subfolders
};

// Folders in walk order.
struct Earlier {
    bool operator()(const Folder* a, const Folder* b) const { return a->key < b->key; }
};

using Unlisted = std::set<Folder*, Earlier>;

std::size_t bytesOf(const Listing& l) {
    std::size_t bytes = l.files.capacity() + l.subfoldersByName.capacity() * sizeof(std::uint32_t);
    for (const std::string& name : l.subfolders) bytes += sizeof name + name.capacity();
    return bytes;
}

// Makes listings ready for their records: one for each thread that lists, its memory reused from
// folder to folder.
class ListingMaker {
  public:
    void add(Listing& listing, const core::DirEntry& e) {
        if (e.isReparsePoint) return;
        if (e.isDirectory) {
            listing.subfolders.push_back(e.name);
            return;
        }
        // A name holds no "/", so it is already the last part of the entry's full path.
        const std::size_t at = lowered_.size();
        appendLowerCase(lowered_, e.name);
        fileAt_.push_back({at, lowered_.size() - at, e.size, e.mtime});
    }

    // After the last entry, or after the error that ended the listing.
    void finish(Listing& listing) {
        listing.fileCount = static_cast<std::int32_t>(fileAt_.size());
        if (!listing.failed) {
            auto& byName = listing.subfoldersByName;
            byName.resize(listing.subfolders.size());
            std::iota(byName.begin(), byName.end(), 0u);
            std::ranges::sort(byName, [&names = listing.subfolders](auto a, auto b) {
                return nameLess(names[a], names[b]);
            });
            // The names are viewed only now that `lowered_` has stopped growing.
            files_.clear();
            for (const FileAt& f : fileAt_)
                files_.emplace_back(std::string_view(lowered_).substr(f.at, f.length), f.size,
                                    f.mtime);
            std::sort(files_.begin(), files_.end());
            core::ByteWriter out;
            out.reserve(encodedSize(files_));
            serializeFiles(out, files_);
            listing.files = out.take();
        }
        lowered_.clear();
        fileAt_.clear();
    }

  private:
    struct FileAt {
        std::size_t at;  // into lowered_
        std::size_t length;
        std::uint64_t size;
        std::int64_t mtime;
    };

    std::string lowered_;
    std::vector<FileAt> fileAt_;
    std::vector<FileInfo> files_;
};

}  // namespace

// The root is {0}; the depth-1 folders {1, i} and the depth-2 folders {2, i, j} come in listing
// order (i: the depth-1 parent's place among the root's subfolders); below, each folder's key
// extends its parent's with the reverse of its place, so a subtree comes whole, and before the
// next depth-2 folder.
WalkKey rootKey() { return {0}; }

WalkKey keyOfSubfolder(const WalkKey& parent, std::int32_t parentDepth, std::uint32_t place,
                       std::uint32_t count) {
    if (parentDepth == 0) return {1, place};
    if (parentDepth == 1) return {2, parent[1], place};
    WalkKey key = parent;
    key.push_back(count - 1 - place);
    return key;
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
    State(const core::FolderTree& tree, StopRequest stop) : tree(tree), stopScan(std::move(stop)) {}

    bool roomAhead() const { return aheadCount < maxFoldersAhead && aheadBytes < maxBytesAhead; }

    // Lists f, from its parent when that is held open. Gives f itself still open when it has
    // subfolders and the bound leaves room.
    std::shared_ptr<const core::Fd> listOpen(Folder& f, ListingMaker& maker) {
        const auto parent = std::move(f.parent);
        std::shared_ptr<const core::Fd> self;
        try {
            core::Fd open = tree.open(f.path, parent.get());
            core::FolderTree::list(open, f.path, [&f, &maker](const core::DirEntry& e) {
                maker.add(f.listing, e);
            });
            const bool hasSubfolders = !f.listing.subfolders.empty();
            if (hasSubfolders && heldOpen.fetch_add(1) < maxFoldersHeldOpen)
                self = {new core::Fd(std::move(open)),
                        [&held = heldOpen](const core::Fd* o) {
                            delete o;
                            --held;
                        }};
            else if (hasSubfolders)
                --heldOpen;
        } catch (const std::system_error&) {
            f.listing.failed = true;
        }
        maker.finish(f.listing);
        return self;
    }

    // Makes the subfolders that f's listing shows, without the lock; `self` is f held open.
    // Gives them in a set of their own, so that publishing them splices nodes instead of
    // allocating under the lock.
    static Unlisted subfoldersOf(Folder& f, const std::shared_ptr<const core::Fd>& self) {
        const auto count = static_cast<std::uint32_t>(f.listing.subfolders.size());
        Unlisted subs;
        f.subfolders.reserve(count);
        for (const std::string& name : f.listing.subfolders) {
            auto sub = std::make_unique<Folder>();
            sub->path = joinPath(f.path, name);
            sub->depth = f.depth + 1;
            sub->parent = self;
            sub->key = keyOfSubfolder(f.key, f.depth,
                                      static_cast<std::uint32_t>(f.subfolders.size()), count);
            subs.insert(sub.get());
            f.subfolders.push_back(std::move(sub));
        }
        return subs;
    }

    // Under the lock: moves the folders of `run` into `unlisted`. One folder's subfolders follow
    // one another in walk order, so only the first needs a search; each next one goes right after.
    void insertRun(Unlisted& run) {
        auto at = unlisted.end();
        while (!run.empty()) {
            auto node = run.extract(run.begin());
            at = std::next(at == unlisted.end() ? unlisted.insert(std::move(node)).position
                                                : unlisted.insert(at, std::move(node)));
        }
    }

    // Threads to wake once the lock is let go: one woken under it only sleeps again on the lock.
    struct Wakes {
        std::size_t listers = 0;
        bool walk = false;
    };

    // Under the lock. As many idle pool threads as there is work for: waking them all on every
    // listing costs more than the listing.
    std::size_t listersFor(std::size_t work) const { return roomAhead() ? std::min(work, idle) : 0; }

    void wake(Wakes& wakes) {
        if (wakes.walk) listed.notify_one();
        for (std::size_t i = 0; i < wakes.listers; ++i) workToDo.notify_one();
        wakes = {};
    }

    // Lists f, which the caller has marked as being listed, and makes its subfolders; without
    // the lock. An error is kept for the walk to raise.
    Unlisted fill(Folder& f, ListingMaker& maker) {
        try {
            const auto self = listOpen(f, maker);
            return subfoldersOf(f, self);
        } catch (...) {
            f.error = std::current_exception();
            return {};
        }
    }

    // Under the lock: makes f's listing and subfolders known.
    [[nodiscard]] Wakes publish(Folder& f, Unlisted subs) {
        const std::size_t found = subs.size();
        insertRun(subs);
        if (f.listedAhead) aheadBytes += bytesOf(f.listing);
        f.progress.store(Folder::Progress::listed, std::memory_order_release);
        return {.listers = listersFor(found), .walk = awaited == &f};
    }

    // Called under the lock for f marked as being listed: lets go of the lock, wakes whom `wakes`
    // holds, lists f, and publishes it under the lock again; `wakes` then holds whom that wakes.
    void list(Folder& f, ListingMaker& maker, std::unique_lock<std::mutex>& lock, Wakes& wakes) {
        lock.unlock();
        wake(wakes);
        auto subs = fill(f, maker);
        lock.lock();
        wakes = publish(f, std::move(subs));
    }

    // Under the lock: the first folder that nobody lists yet, to be listed ahead of the walk.
    Folder& takeUnlisted() {
        Folder& f = **unlisted.begin();
        unlisted.erase(unlisted.begin());
        f.progress = Folder::Progress::listing;
        f.listedAhead = true;
        ++aheadCount;
        return f;
    }

    void listAhead() {
        ListingMaker maker;
        Wakes wakes;
        std::unique_lock lock(mutex);
        for (;;) {
            while (!closing && !stopScan.isSet() && (unlisted.empty() || !roomAhead())) {
                if (wakes.walk || wakes.listers > 0) {
                    lock.unlock();
                    wake(wakes);
                    lock.lock();
                    continue;
                }
                ++idle;
                workToDo.wait(lock);
                --idle;
            }
            if (closing || stopScan.isSet()) {
                lock.unlock();
                wake(wakes);
                return;
            }
            list(takeUnlisted(), maker, lock, wakes);
        }
    }

    // For the walk: returns once f is listed, having listed it itself if nobody had yet.
    void awaitListing(Folder& f) {
        if (f.progress.load(std::memory_order_acquire) == Folder::Progress::listed) return;
        Wakes wakes;
        std::unique_lock lock(mutex);
        if (f.progress == Folder::Progress::unlisted) {
            unlisted.erase(&f);
            f.progress = Folder::Progress::listing;
            list(f, walkMaker, lock, wakes);
        }
        // Waiting for f, the walk lists later folders rather than sleep: a sleep and a wake-up
        // for every folder cost more than the walk's own work.
        while (f.progress == Folder::Progress::listing && !unlisted.empty() && roomAhead() &&
               !stopScan.isSet())
            list(takeUnlisted(), walkMaker, lock, wakes);
        if (f.progress == Folder::Progress::listing) {
            awaited = &f;
            listed.wait(lock, [&f] { return f.progress == Folder::Progress::listed; });
            awaited = nullptr;
        }
        lock.unlock();
        wake(wakes);
    }

    // For the walk, once it takes f: f no longer counts among the folders listed ahead. Listers
    // that wait for room are woken once there is room for several folders, not for every one
    // taken: only the walk lowers the counts, so each value on the way down is passed.
    void release(const Folder& f) {
        if (!f.listedAhead) return;
        const std::size_t count = aheadCount.fetch_sub(1) - 1;
        const std::size_t bytes = bytesOf(f.listing);
        const std::size_t bytesBefore = aheadBytes.fetch_sub(bytes);
        const bool bytesFreed = bytesBefore >= maxBytesAhead && bytesBefore - bytes < maxBytesAhead;
        if (count != maxFoldersAhead - roomToWakeFor && !bytesFreed) return;
        std::unique_lock lock(mutex);
        Wakes wakes{.listers = listersFor(unlisted.size())};
        lock.unlock();
        wake(wakes);
    }

    const core::FolderTree& tree;
    const StopRequest stopScan;
    std::atomic<std::size_t> heldOpen = 0;  // folders held open for their subfolders; outlives them
    std::mutex mutex;
    std::condition_variable workToDo;  // for the pool: a folder to list, room again, or the end
    std::condition_variable listed;    // for the walk: a listing is ready
    Unlisted unlisted;                 // known, and nobody lists them yet
    // Raised under the lock, lowered by the walk without it.
    std::atomic<std::size_t> aheadCount = 0;  // listed or being listed by the pool, not yet taken
    std::atomic<std::size_t> aheadBytes = 0;  // held by the finished ones among those
    std::size_t idle = 0;              // pool threads waiting for work
    const Folder* awaited = nullptr;   // the folder whose listing the walk waits for
    bool closing = false;
    // The walk's own: the folders known and not yet taken, which they own. Depths 1 and 2 go
    // breadth-first, in listing order; below, each subtree depth-first, from the folder last
    // listed: so the walk takes from `below` while it holds any.
    std::deque<std::unique_ptr<Folder>> nearTop;
    std::vector<std::unique_ptr<Folder>> below;
    ListingMaker walkMaker;
    std::int32_t nextId = 1;  // the root has 0
};

ListingAhead::ListingAhead(const core::FolderTree& tree, unsigned threads, StopRequest stopScan)
    : state_(std::make_unique<State>(tree, std::move(stopScan))) {
    auto root = std::make_unique<Folder>();
    root->path = tree.rootPath();
    root->key = rootKey();
    state_->unlisted.insert(root.get());
    state_->nearTop.push_back(std::move(root));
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

std::optional<WalkedFolder> ListingAhead::take() {
    State& s = *state_;
    const bool fromBelow = !s.below.empty();
    if (!fromBelow && s.nearTop.empty()) return std::nullopt;
    s.awaitListing(fromBelow ? *s.below.back() : *s.nearTop.front());
    std::unique_ptr<Folder> f;
    if (fromBelow) {
        f = std::move(s.below.back());
        s.below.pop_back();
    } else {
        f = std::move(s.nearTop.front());
        s.nearTop.pop_front();
    }
    s.release(*f);
    if (f->error) std::rethrow_exception(f->error);
    // Only this thread reads or writes the ids of the folders that are not taken.
    WalkedFolder taken{std::move(f->path), f->id,  f->parentId,
                       f->depth,           s.nextId, std::move(f->listing)};
    for (auto& sub : f->subfolders) {
        sub->id = s.nextId++;
        sub->parentId = taken.id;
        (taken.depth < 2 ? s.nearTop.emplace_back(std::move(sub))
                         : s.below.emplace_back(std::move(sub)));
    }
    return taken;
}

}  // namespace zarfo
