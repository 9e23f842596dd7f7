// The duplicate-search worker of module visual: the body of the thread that the window's Search
// starts. It runs on that thread alone and reaches the window only through its mailbox.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/visual.h"
#include "engine/fileops_analysis.h"
#include "engine/fileops_cluster.h"
#include "engine/fileops_compare.h"
#include "engine/messages.h"
#include "engine/rel.h"
#include "engine/set.h"
#include "platform/core/mailbox.h"

namespace zarfo {

namespace {

// Only files above this size are worth comparing on their own.
constexpr std::uint64_t bigFileSize = 50'000'000;

template <class T>
using Results = std::vector<Similar<std::vector<T*>, T*>>;

std::int32_t key(DirInfo& dir) { return dir.id; }
std::string key(PFileInfo& file) { return file.fullName(); }

template <class T>
using Key = decltype(key(std::declval<T&>()));

template <class T>
Set<Key<T>> keySet(const std::vector<T*>& members) {
    // A loop, not a view pipeline: clang cannot compile this standard library's views.
    Set<Key<T>> keys;
    for (T* member : members) keys.add(key(*member));
    return keys;
}

// Each older member becomes, or stays, an older copy of the subject; an entry that is already
// there keeps its kind.
template <class T>
void markOlder(const std::vector<T*>& older, const Key<T>& subjectKey,
               std::unordered_map<Key<T>, KeyResult<Key<T>>>& results) {
    for (T* member : older)
        results.try_emplace(key(*member), Rel::older, member).first->second.newer.add(subjectKey);
}

// The results by their subjects' keys, and every object that they name by its key.
template <class T>
std::pair<std::unordered_map<Key<T>, KeyResult<Key<T>>>, std::unordered_map<Key<T>, IFSObject*>>
resultMaps(const Results<T>& list) {
    std::unordered_map<Key<T>, KeyResult<Key<T>>> results;
    std::unordered_map<Key<T>, IFSObject*> objects;
    for (const auto& r : list) {
        const Key<T> subjectKey = key(*r.subject);
        results.insert_or_assign(subjectKey, r.map(keySet<T>));
        markOlder<T>(r.older, subjectKey, results);
        for (T* member : r.same) objects[key(*member)] = member;
        for (T* member : r.older) objects[key(*member)] = member;
        objects[subjectKey] = r.subject;
    }
    return {std::move(results), std::move(objects)};
}

// A new file object for every big file, directory by directory in list order.
std::shared_ptr<std::deque<PFileInfo>> collectBigFiles(std::span<DirInfo* const> dirs) {
    auto files = std::make_shared<std::deque<PFileInfo>>();
    for (DirInfo* dir : dirs)
        for (const FileInfo& file : dir->files)
            if (file.size > bigFileSize) files->emplace_back(file, dir);
    return files;
}

// One run: the relations found so far and the results of both phases.
class Search {
  public:
    Search(core::ThreadId owner, StopRequest stopSearch)
        : owner_(std::move(owner)), stopSearch_(std::move(stopSearch)) {}

    MsgSearchComplete run(std::span<DirInfo*> dirs) {
        clusterByName<DirInfo>(dirs, [this](std::span<DirInfo* const> group, float p) {
            analyseDirCluster(group, p);
        });
        dropNestedDirResults();
        auto bigFiles = collectBigFiles(dirs);
        std::vector<PFileInfo*> files(bigFiles->size());
        std::ranges::transform(*bigFiles, files.begin(), [](PFileInfo& file) { return &file; });
        clusterByName<PFileInfo>(files, [this](std::span<PFileInfo* const> group, float p) {
            analyseFileCluster(group, p);
        });
        MsgSearchComplete complete;
        std::tie(complete.dirResults, complete.dirObjects) = resultMaps(dirResults_);
        std::tie(complete.fileResults, complete.fileObjects) = resultMaps(fileResults_);
        complete.bigFiles = std::move(bigFiles);
        return complete;
    }

  private:
    Rel relateDirs(DirInfo& a, DirInfo& b) { return compareDirsCached(a, b, cache_); }
    Rel relateFiles(PFileInfo& a, PFileInfo& b) { return compareFiles(a, b, cache_); }

    // The stop request is read here only, so that a group is either announced and analysed or
    // not started at all.
    void announce(std::string_view name, std::size_t size, double progress) {
        if (stopSearch_.isSet()) throw Cancelled();
        core::send(owner_, MsgAnalyzing{std::string(name), static_cast<std::int32_t>(size),
                                        static_cast<float>(progress)});
    }

    void analyseDirCluster(std::span<DirInfo* const> group, float p) {
        announce(group.front()->name, group.size(), static_cast<double>(p) * 0.75);
        analyseCluster<DirInfo>(
            group, [this](DirInfo& a, DirInfo& b) { return relateDirs(a, b); }, dirResults_);
    }

    void analyseFileCluster(std::span<PFileInfo* const> group, float p) {
        announce(group.front()->name, group.size(), 0.75 + static_cast<double>(p) * 0.25);
        analyseCluster<PFileInfo>(
            group, [this](PFileInfo& a, PFileInfo& b) { return relateFiles(a, b); }, fileResults_);
    }

    // A copy of a folder that is itself a result says nothing new about the folder's contents.
    void dropNestedDirResults() {
        std::unordered_set<std::int32_t> subjectIds;
        for (const auto& r : dirResults_) subjectIds.insert(r.subject->id);
        std::erase_if(dirResults_, [&](const auto& r) {
            return r.subject->parent && subjectIds.contains(r.subject->parent->id);
        });
    }

    RelCache cache_;
    core::ThreadId owner_;
    StopRequest stopSearch_;
    Results<DirInfo> dirResults_;
    Results<PFileInfo> fileResults_;
};

}  // namespace

void searchDups(std::span<DirInfo*> dirs, core::ThreadId owner, StopRequest stopSearch) {
    try {
        // The run ends before its message goes, so that its relations and matrices are freed
        // by the time the window hands the memory back.
        MsgSearchComplete complete = Search(owner, stopSearch).run(dirs);
        core::send(owner, std::move(complete));
    } catch (const Cancelled&) {
        core::send(owner, MsgCancel{});
    }
}

}  // namespace zarfo
