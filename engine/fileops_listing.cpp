// The walk in order, and who may touch what.
//
// Every thread of a walk runs the same loop (Walk::run): the caller's and `threads` more. A thread
// lists a folder, or examines a batch of the names of a big folder that another thread lists, or,
// holding the writer's role, gives the folders that are ready, in walk order, to onFolder. Two
// things order all of it:
// - Walk::mutex_ guards the state the threads share: the folders nobody lists yet, the next folder
//   in walk order (head_), whether somebody holds the writer's role, the counts of folders and
//   bytes waiting, the big folders' batches to take, the end. Each Folder's `progress` and
//   `bytes`, each Batch's `done` and each Spread's counts are read and written only under it.
// - the writer's role (writer_), held by one thread at a time and passed on under the mutex,
//   guards the walk's own state: the queue of folders known and not yet given, their ids, and
//   whatever onFolder keeps from one call to the next.
//
// The life of a folder:
// 1. made, with its path, depth, key and parent held open, by the thread that listed its parent,
//    into the parent's `subfolders`, which own it; nobody else sees it yet.
// 2. published with its parent, when the parent's progress becomes `listed` (under the mutex):
//    its pointer joins `unlisted`. From here only the mutex's holder reads or writes its
//    `progress`.
// 3. taken from `unlisted` under the mutex by one thread (progress `listing`), which alone then
//    writes its listing, subfolders and error, and gives back the parent held open, without the
//    lock (a batch of a big folder's names goes to another thread under the mutex, and that
//    thread alone writes the batch's entries until it counts it done under the mutex); it
//    publishes them under the mutex again (progress `listed`) and touches it no more.
// 4. once its parent is given, the writer moves it, with its ownership, from the parent's
//    `subfolders` to the walk's queue and gives it its id and its parent's id: fields that no
//    lister touches. Step 2 always comes before this one (a parent is given once listed); step 3
//    before or after it.
// 5. given and destroyed by the writer once it is head_ and `listed`: only then does no other
//    thread hold a pointer to it. The folders that the walk ends without giving go with it, once
//    every thread has left.
//
// The stop request is checked under the mutex before head_ moves on, so once a thread sees it set
// under the mutex, no folder but head_ will be given: the lister of any other big folder gives it
// up between two batches.
#include "engine/fileops_listing.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

#include "engine/fileops_dump.h"
#include "engine/lower_case.h"
#include "platform/core/bytes.h"
#include "platform/core/limits.h"
#include "platform/core/listing.h"
#include "platform/core/mutex.h"

namespace zarfo {

namespace {

// Bounds on the finished listings that wait for the walk.
constexpr std::size_t maxFoldersAhead = 4096;
constexpr std::size_t maxBytesAhead = 16 << 20;
// The room, in folders, that wakes the listers who wait for room.
constexpr std::size_t roomToWakeFor = 256;
// A listed folder stays open for its subfolders, which then open with one lookup instead of one
// per level below the root.
constexpr std::size_t maxFoldersHeldOpen = 256;

std::size_t bytesOf(const Listing& l) {
    std::size_t bytes = l.files.capacity() + l.subfoldersByName.capacity() * sizeof(std::uint32_t);
    for (const std::string& name : l.subfolders) bytes += sizeof name + name.capacity();
    return bytes;
}

// The order of a record's files: by name, then, for the names that lower-casing made equal, by
// size and last-write time, so that equal folders give equal records whatever order the kernel
// lists them in.
// A function object rather than a function, so that the sort inlines it.
constexpr auto inRecordOrder = [](const FileInfo& a, const FileInfo& b) {
    // The name order is string_view's, whose three-way form spares a second comparison.
    if (const auto byName = a.name <=> b.name; byName != 0) return byName < 0;
    return std::tie(a.size, a.mtime) < std::tie(b.size, b.mtime);
};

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
            std::ranges::sort(files_, inRecordOrder);
            core::ByteWriter out;
            out.reserve(encodedSize(files_));
            serializeFiles(out, files_);
            listing.files = out.take();
        }
    }

    // Forgets the entries added, for the next folder, however its listing ended.
    void clear() {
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

namespace {

class Walk {
  public:
    Walk(const core::FolderTree& tree, unsigned threads, const StopRequest& stop,
         const std::function<void(const WalkedFolder&)>& onFolder)
        : tree_(tree), stopScan_(stop), onFolder_(onFolder) {
        auto root = std::make_unique<Folder>();
        root->path = tree.rootPath();
        root->key = rootKey();
        MutexLock lock(mutex_);
        // One spread at most for each thread, which lists one folder at a time: so that
        // registering a spread never allocates, and never fails once its batch is in.
        spreads_.reserve(threads + 1);
        head_ = root.get();
        unlisted_.insert(root.get());
        writer_.acquire();
        nearTop_.push_back(std::move(root));
        writer_.release();
    }

    // The loop of every thread of the walk, until its end. Raises nothing: what a folder's
    // listing raises goes to the folder, what giving it raises ends the walk.
    void run() EXCLUDES(mutex_) {
        ListingMaker maker;
        mutex_.lock();
        while (!ended_) {
            // head_ points to a live folder whenever nobody writes and the walk goes on; on the
            // paths that end it, the writer destroys the folder it gave last and leaves head_.
            if (!writing_ && head_->progress == Folder::Progress::listed) {
                becomeWriter();
                mutex_.unlock();
                giveReady();
            } else if (!spreads_.empty()) {
                examineTaken(*spreads_.front());
            } else if (mayList()) {
                Folder& f = takeUnlisted();
                mutex_.unlock();
                Unlisted subs = fill(f, maker);
                mutex_.lock();
                publish(f, std::move(subs));
            } else {
                ++idle_;
                workToDo_.wait(mutex_);
                --idle_;
            }
        }
        mutex_.unlock();
    }

    // Ends the walk where it stands, for every thread.
    void end() EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        endHere();
    }

    // After every thread has left run: whether the walk reached its last folder; raises what
    // ended it otherwise.
    bool finished() EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
        return finished_;
    }

  private:
    using MutexLock = core::MutexLock;

    struct Folder {
        enum class Progress { unlisted, listing, listed };

        std::string path;
        // Given by the writer when it gives the parent.
        std::int32_t id GUARDED_BY(&Walk::writer_) = 0;
        std::int32_t parentId GUARDED_BY(&Walk::writer_) = -1;
        std::int32_t depth = 0;
        WalkKey key;
        Progress progress GUARDED_BY(&Walk::mutex_) = Progress::unlisted;
        // Of the listing, as counted among those waiting when it was published.
        std::size_t bytes GUARDED_BY(&Walk::mutex_) = 0;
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

    // One batch of a big folder's names, examined by whichever thread takes it.
    struct Batch {
        std::string names;
        std::vector<core::DirEntry> entries;          // those that still exist, in listing order
        std::exception_ptr error;                     // what examining them raised, after `entries`
        bool done GUARDED_BY(&Walk::mutex_) = false;  // examined
    };

    // A folder whose names come in more than one batch: the thread that lists it reads them all,
    // and idle threads help to examine them. Only the lister adds batches, under the walk's
    // mutex; the references to those added stay valid.
    struct Spread {
        const core::FolderReader& reader;
        std::deque<Batch> batches;
        // Batches added, taken by a thread, and examined.
        std::size_t posted GUARDED_BY(&Walk::mutex_) = 0;
        std::size_t taken GUARDED_BY(&Walk::mutex_) = 0;
        std::size_t done GUARDED_BY(&Walk::mutex_) = 0;
    };

    bool roomAhead() const REQUIRES(mutex_) {
        return aheadCount_ < maxFoldersAhead && aheadBytes_ < maxBytesAhead;
    }

    // The head is listed whatever the room and the stop request: the walk waits for it. Beyond
    // it, no folder once the stop request is set.
    bool mayList() const REQUIRES(mutex_) {
        if (unlisted_.empty()) return false;
        return *unlisted_.begin() == head_ || (roomAhead() && !stopScan_.isSet());
    }

    // f will never be given: the stop request is set, and head_, which the walk then gives last,
    // is another folder.
    bool abandoned(const Folder& f) const REQUIRES(mutex_) {
        return &f != head_ && stopScan_.isSet();
    }

    // The first folder that nobody lists yet: the one that the walk takes soonest.
    Folder& takeUnlisted() REQUIRES(mutex_) {
        Folder& f = **unlisted_.begin();
        unlisted_.erase(unlisted_.begin());
        f.progress = Folder::Progress::listing;
        ++aheadCount_;
        return f;
    }

    // The next batch of names into `names`; false after the last, and after a read that failed,
    // whose error goes to `error` to be raised once the batches before it are listed.
    static bool readNext(core::FolderReader& reader, std::string& names,
                         std::exception_ptr& error) {
        try {
            return reader.readNames(names);
        } catch (...) {
            error = std::current_exception();
            return false;
        }
    }

    // Lists the entries of f, open as `open`, into its listing, then raises what reading them
    // raised: the entries read before a read that failed are listed too. A folder of one batch of
    // names is examined here; the batches of a bigger one are spread over the idle threads.
    void listEntries(const core::Fd& open, Folder& f, ListingMaker& maker) EXCLUDES(mutex_) {
        core::FolderReader reader(open, f.path);
        std::exception_ptr readError;
        std::string first;
        std::string names;
        if (readNext(reader, first, readError)) {
            if (readNext(reader, names, readError))
                listSpread(reader, f, maker, std::move(first), std::move(names), readError);
            else
                reader.examineNames(first,
                                    [&](const core::DirEntry& e) { maker.add(f.listing, e); });
        }
        if (readError) std::rethrow_exception(readError);
    }

    // Lists f's batches, the first two read, the others still to read, up to a read that fails
    // (its error to `readError`). Gives f up between two batches once it is abandoned: its
    // listing, incomplete, then counts as failed.
    void listSpread(core::FolderReader& reader, Folder& f, ListingMaker& maker, std::string first,
                    std::string second, std::exception_ptr& readError) EXCLUDES(mutex_) {
        Spread spread{reader, {}};
        // However this ends, the batches that other threads examine are done before it goes.
        struct Settle {
            Walk& walk;
            Spread& spread;
            ~Settle() { walk.settle(spread); }
        } settle{*this, spread};
        bool going = post(spread, f, std::move(first)) && post(spread, f, std::move(second));
        std::string names;
        while (going && readNext(reader, names, readError))
            going = post(spread, f, std::move(names));
        // In listing order, as one thread would have met them, up to the first error; each batch
        // as soon as it is examined, by this thread when nobody has taken it yet.
        for (std::size_t k = 0; going && k < spread.batches.size(); ++k) {
            Batch& b = spread.batches[k];
            mutex_.lock();
            if (spread.taken == k && !abandoned(f)) examineTaken(spread);
            while (!b.done && !abandoned(f)) batchesDone_.wait(mutex_);
            going = !abandoned(f);
            mutex_.unlock();
            if (!going) break;
            for (const core::DirEntry& e : b.entries) maker.add(f.listing, e);
            if (b.error) std::rethrow_exception(b.error);
            b.entries = {};
            b.names = {};
        }
        if (!going) f.listing.failed = true;
    }

    // Adds a batch of f's names for any thread to take; false, adding none, once f is abandoned.
    bool post(Spread& spread, const Folder& f, std::string names) EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        if (abandoned(f)) return false;
        spread.batches.push_back({std::move(names), {}, {}});
        if (spread.taken == spread.posted) spreads_.push_back(&spread);  // within the reserve
        ++spread.posted;
        wakeListers(1);
        return true;
    }

    // Takes the next batch of `spread` and examines it without the lock; what examining it
    // raises goes to the batch.
    void examineTaken(Spread& spread) REQUIRES(mutex_) {
        Batch& b = spread.batches[spread.taken++];
        if (spread.taken == spread.posted) std::erase(spreads_, &spread);
        mutex_.unlock();
        try {
            b.entries.reserve(static_cast<std::size_t>(std::ranges::count(b.names, '\0')));
            spread.reader.examineNames(b.names,
                                       [&b](const core::DirEntry& e) { b.entries.push_back(e); });
        } catch (...) {
            b.error = std::current_exception();
        }
        mutex_.lock();
        b.done = true;
        ++spread.done;
        batchesDone_.notifyAll();
    }

    // Waits until no thread examines a batch of `spread`, of which nobody takes a batch more: so
    // that it may go.
    void settle(Spread& spread) EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        std::erase(spreads_, &spread);
        spread.posted = spread.taken;
        while (spread.done < spread.taken) batchesDone_.wait(mutex_);
    }

    // Lists f, from its parent when that is held open. Gives f itself still open when it has
    // subfolders and the bound leaves room. Raises what listing it raised, but failing to open or
    // read it unless the system ran out.
    std::shared_ptr<const core::Fd> listOpen(Folder& f, ListingMaker& maker) {
        const auto parent = std::move(f.parent);
        // However the listing ends, the maker starts the next folder afresh.
        struct Clear {
            ListingMaker& maker;
            ~Clear() { maker.clear(); }
        } clear{maker};
        std::shared_ptr<const core::Fd> self;
        try {
            core::Fd open = tree_.open(f.path, parent.get());
            listEntries(open, f, maker);
            const bool hasSubfolders = !f.listing.subfolders.empty();
            if (hasSubfolders && heldOpen_.fetch_add(1) < heldOpenBound_)
                self = {new core::Fd(std::move(open)), [&held = heldOpen_](const core::Fd* o) {
                            delete o;
                            --held;
                        }};
            else if (hasSubfolders)
                --heldOpen_;
        } catch (const core::RanOut&) {
            // Running out says nothing of the folder: the run ends rather than leave it out.
            throw;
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

    // Lists f, which the caller has taken, and makes its subfolders; without the lock. An error
    // is kept for the writer to raise.
    Unlisted fill(Folder& f, ListingMaker& maker) EXCLUDES(mutex_) {
        try {
            const auto self = listOpen(f, maker);
            return subfoldersOf(f, self);
        } catch (...) {
            f.error = std::current_exception();
            return {};
        }
    }

    // Makes f's listing and subfolders known, and wakes as many idle threads as there is new
    // work for: waking them all on every listing costs more than the listing.
    void publish(Folder& f, Unlisted subs) REQUIRES(mutex_) {
        const std::size_t found = subs.size();
        insertRun(subs);
        f.bytes = bytesOf(f.listing);
        aheadBytes_ += f.bytes;
        f.progress = Folder::Progress::listed;
        wakeListers(roomAhead() ? found : 0);
    }

    // Moves the folders of `run` into `unlisted_`. One folder's subfolders follow one another in
    // walk order, so only the first needs a search; each next one goes right after.
    void insertRun(Unlisted& run) REQUIRES(mutex_) {
        auto at = unlisted_.end();
        while (!run.empty()) {
            auto node = run.extract(run.begin());
            at = std::next(at == unlisted_.end() ? unlisted_.insert(std::move(node)).position
                                                 : unlisted_.insert(at, std::move(node)));
        }
    }

    void wakeListers(std::size_t work) REQUIRES(mutex_) {
        for (std::size_t i = 0; i < std::min(work, idle_); ++i) workToDo_.notifyOne();
    }

    void becomeWriter() REQUIRES(mutex_) ACQUIRE(writer_) {
        writing_ = true;
        writer_.acquire();
    }

    void stopWriting() REQUIRES(mutex_) RELEASE(writer_) {
        writing_ = false;
        writer_.release();
    }

    void endHere() REQUIRES(mutex_) {
        ended_ = true;
        workToDo_.notifyAll();
    }

    // As the writer, without the lock: gives head_ and each next folder while it is listed.
    // Returns holding the lock, the role given up.
    void giveReady() EXCLUDES(mutex_) RELEASE(writer_) ACQUIRE(mutex_) {
        for (;;) {
            std::unique_ptr<Folder> f = takeNext();  // destroyed once head_ no longer points to it
            try {
                give(*f);
            } catch (...) {
                mutex_.lock();
                failure_ = std::current_exception();
                // Its subfolders not yet moved to the queue may be listed still.
                failed_ = std::move(f);
                endHere();
                stopWriting();
                return;
            }
            const bool last = below_.empty() && nearTop_.empty();
            mutex_.lock();
            // The check before the next folder, none after the last; under the mutex, so that a
            // lister who sees the request set knows that head_ stays.
            const bool stopped = !last && stopScan_.isSet();
            releaseGiven(*f);
            if (last || stopped) {
                finished_ = last;
                endHere();
            } else {
                head_ = next();
                if (head_->progress == Folder::Progress::listed) {
                    mutex_.unlock();
                    continue;
                }
            }
            stopWriting();
            return;
        }
    }

    // head_, which the walk gives now, out of the queue.
    std::unique_ptr<Folder> takeNext() REQUIRES(writer_) {
        std::unique_ptr<Folder> f;
        if (!below_.empty()) {
            f = std::move(below_.back());
            below_.pop_back();
        } else {
            f = std::move(nearTop_.front());
            nearTop_.pop_front();
        }
        return f;
    }

    // Gives f, which is listed, to onFolder and learns of its subfolders.
    void give(Folder& f) REQUIRES(writer_) {
        if (f.error) std::rethrow_exception(f.error);
        const WalkedFolder given{std::move(f.path), f.id,    f.parentId,
                                 f.depth,           nextId_, std::move(f.listing)};
        for (auto& sub : f.subfolders) {
            sub->id = nextId_++;
            sub->parentId = given.id;
            (given.depth < 2 ? nearTop_.emplace_back(std::move(sub))
                             : below_.emplace_back(std::move(sub)));
        }
        onFolder_(given);
    }

    // The folder that the walk gives next. Depths 1 and 2 go breadth-first, in listing order;
    // below, each subtree depth-first, from the folder last listed: so the walk takes from
    // `below_` while it holds any.
    Folder* next() const REQUIRES(writer_) {
        return below_.empty() ? nearTop_.front().get() : below_.back().get();
    }

    // A folder given no longer counts among those waiting. Threads that wait for room are woken
    // once there is room for several folders, not for every one given.
    void releaseGiven(const Folder& f) REQUIRES(mutex_) {
        const bool bytesFreed =
            aheadBytes_ >= maxBytesAhead && aheadBytes_ - f.bytes < maxBytesAhead;
        --aheadCount_;
        aheadBytes_ -= f.bytes;
        if (aheadCount_ == maxFoldersAhead - roomToWakeFor || bytesFreed)
            wakeListers(unlisted_.size());
    }

    const core::FolderTree& tree_;
    const StopRequest& stopScan_;
    const std::function<void(const WalkedFolder&)>& onFolder_;
    // At most half of the files that the process could still open: the other half is for the
    // folders being listed, the scan file and the rest of the program.
    const std::size_t heldOpenBound_ = core::openFilesLeft(2 * maxFoldersHeldOpen) / 2;
    std::atomic<std::size_t> heldOpen_ = 0;  // folders held open for their subfolders

    core::Mutex mutex_;
    core::CondVar workToDo_;     // a folder or a batch to take, the head listed, room, or the end
    core::CondVar batchesDone_;  // for the listers of big folders: a batch examined
    Unlisted unlisted_ GUARDED_BY(mutex_);       // known, and nobody lists them yet
    Folder* head_ GUARDED_BY(mutex_) = nullptr;  // the next folder in walk order
    bool writing_ GUARDED_BY(mutex_) = false;    // a thread holds the writer's role
    // Listed or being listed, and not yet given; the bytes of the listed ones among those.
    std::size_t aheadCount_ GUARDED_BY(mutex_) = 0;
    std::size_t aheadBytes_ GUARDED_BY(mutex_) = 0;
    std::size_t idle_ GUARDED_BY(mutex_) = 0;          // threads waiting for work
    std::vector<Spread*> spreads_ GUARDED_BY(mutex_);  // those with batches nobody has taken
    bool ended_ GUARDED_BY(mutex_) = false;
    bool finished_ GUARDED_BY(mutex_) = false;  // ended after the last folder
    std::exception_ptr failure_ GUARDED_BY(mutex_);

    core::Role writer_;
    std::deque<std::unique_ptr<Folder>> nearTop_ GUARDED_BY(writer_);
    std::vector<std::unique_ptr<Folder>> below_ GUARDED_BY(writer_);
    std::unique_ptr<Folder> failed_ GUARDED_BY(writer_);  // the one whose giving ended the walk
    std::int32_t nextId_ GUARDED_BY(writer_) = 1;         // the root has 0
};

}  // namespace

bool walkInOrder(const core::FolderTree& tree, unsigned threads, const StopRequest& stopScan,
                 const std::function<void(const WalkedFolder&)>& onFolder) {
    if (stopScan.isSet()) return false;
    Walk walk(tree, threads, stopScan, onFolder);
    {
        std::vector<std::jthread> pool;
        // Ends the walk before the pool is joined, also when starting a thread fails.
        struct EndFirst {
            Walk& walk;
            ~EndFirst() { walk.end(); }
        } endFirst{walk};
        for (unsigned i = 0; i < threads; ++i) pool.emplace_back([&walk] { walk.run(); });
        walk.run();
    }
    return walk.finished();
}

}  // namespace zarfo
