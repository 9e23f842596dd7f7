#pragma once
// Directory listing, one level at a time, without following links.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/fail.h"
#include "platform/core/fd.h"

namespace zarfo::core {

struct DirEntry {
    std::string name;  // as the kernel gives it: bytes, not always valid UTF-8
    bool isDirectory = false;
    // A symbolic link, or a directory that is a mount point (of another file system, or a bind
    // mount of the listed folder's own): something a walk must not enter.
    bool isReparsePoint = false;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // ticks, see clock.h
};

// Calls onEntry for every entry of the folder but "." and "..", in the kernel's order. An entry
// that vanishes between being listed and being examined is left out. Throws std::system_error
// naming the folder when it cannot be opened or read, RanOut when the system ran out; the folder
// is closed on every path.
void listDirectory(const std::string& path, const std::function<void(const DirEntry&)>& onEntry);

// How a FolderTree opens a folder below its root.
enum class WayDown {
    // One openat2 call, in which the kernel refuses links and mount points on the way, wherever
    // the system allows the call; else nameByName.
    best,
    // One openat per name, each checked as it is opened: for kernels and sandboxes that refuse
    // openat2.
    nameByName,
};

// A folder's listing in two steps, so that the entries of one big folder may be examined on several
// threads: its names, batch by batch in the kernel's order, then each batch examined. Listing
// every batch so gives what listDirectory gives.
class FolderReader {
  public:
    // `folder` as FolderTree::open gave it for `path`; both must outlive the reader. Examines the
    // folder itself; throws when it cannot.
    FolderReader(const Fd& folder, const std::string& path);
    // The names of the next entries but "." and "..", each followed by a NUL, in place of what
    // `names` held; false after the last. Throws as listDirectory does.
    bool readNames(std::string& names);
    // Calls onEntry for each entry named in `names` in their order, but those that have vanished.
    // Throws as listDirectory does. Several threads may examine batches of one reader at once.
    void examineNames(std::string_view names,
                      const std::function<void(const DirEntry&)>& onEntry) const;

  private:
    int fd_;
    const std::string& path_;
    std::uint64_t device_ = 0;  // of the folder: a subfolder on another is a mount point
};

// A folder tree that a walk must not leave, even when the tree changes while it is walked: the
// way down from the root to a folder may pass no symbolic link and no mount point. The root is
// opened once, here; the root itself may be reached through a link. Safe to share by threads.
class FolderTree {
  public:
    explicit FolderTree(std::string rootPath, WayDown way = WayDown::best);
    FolderTree(const FolderTree&) = delete;
    FolderTree& operator=(const FolderTree&) = delete;

    // listDirectory for `path`, the root or a folder below it. A path that leaves the tree on its
    // way down, or names no folder of it, fails like a folder that cannot be opened.
    void list(const std::string& path, const std::function<void(const DirEntry&)>& onEntry) const;
    // Opens `path` as list does, to list it later or to open its subfolders from it. With
    // `parent`, which must hold the folder that contains `path`, only its last name is looked up:
    // the way down to the parent was checked when it was opened.
    Fd open(const std::string& path, const Fd* parent = nullptr) const;
    // Lists a folder that open gave for `path`.
    static void list(const Fd& folder, const std::string& path,
                     const std::function<void(const DirEntry&)>& onEntry);
    const std::string& rootPath() const { return rootPath_; }

  private:
    std::string rootPath_;
    Fd rootFd_;      // holds none when the root could not be opened
    int rootError_;  // why it could not
    bool byName_;    // opens name by name
};

// The entries whose names match a shell pattern such as "*.dmp", in the order in which a Windows
// file system lists a folder: names compared byte by byte with ASCII letters taken as capitals,
// equal ones then as they stand. The kernel's order (a hash order on ext4) changes from folder to
// folder and with every new name.
std::vector<DirEntry> listMatching(const std::string& path, std::string_view pattern);

}  // namespace zarfo::core
