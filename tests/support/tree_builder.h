#pragma once
// Loaded directory trees built in memory, for the engine's comparison and grouping: folders get
// ids in the order they are made and are linked to their parents in name order.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fileops_tree.h"

namespace zarfo::testing {

class TreeBuilder {
  public:
    TreeBuilder() = default;
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    // A folder holding `files` (sorted here into name order), inside `parent`, or a root.
    DirInfo& dir(std::string_view name, std::vector<FileInfo> files = {},
                 DirInfo* parent = nullptr) {
        std::sort(files.begin(), files.end());
        const std::string_view kept = names_.emplace_back(name);
        const std::vector<FileInfo>& list = files_.emplace_back(std::move(files));
        DirInfo& made = dirs_.emplace_back(static_cast<std::int32_t>(dirs_.size()), parent, kept,
                                           std::vector<DirInfo*>{}, list);
        if (parent) {
            auto& siblings = parent->subdirs;
            siblings.insert(std::ranges::upper_bound(siblings, kept, {}, &DirInfo::name), &made);
        }
        return made;
    }

    // A chain of `levels` folders named `name` inside `parent` (or a root), each inside the one
    // before, the last holding `files`; gives the first.
    DirInfo& chain(int levels, std::string_view name, std::vector<FileInfo> files = {},
                   DirInfo* parent = nullptr) {
        DirInfo* first = nullptr;
        for (int level = 0; level < levels; ++level) {
            parent = &dir(name, level + 1 == levels ? std::move(files) : std::vector<FileInfo>{},
                          parent);
            if (!first) first = parent;
        }
        return *first;
    }

    // A file whose name the builder keeps.
    FileInfo file(std::string_view name, std::uint64_t size, std::int64_t mtime) {
        return {names_.emplace_back(name), size, mtime};
    }

  private:
    std::deque<std::string> names_;
    std::deque<std::vector<FileInfo>> files_;
    std::deque<DirInfo> dirs_;
};

}  // namespace zarfo::testing
