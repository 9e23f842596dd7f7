#pragma once
// File-tree objects: the data model of scans, loaded trees, boxes and search results.
//
// Names and file lists are views: a record and the directory made from it share one file list,
// and the bytes live in a ScanStorage that outlives every object that looks at them.
//
// Thread safety: after loading, only a DirInfo's size cache and the full-name caches of DirInfo
// and PFileInfo change. Both are published with one atomic store, so a reader on another thread
// sees either "not computed" or the whole value; two threads that fill one cache at once compute
// equal values and the first store wins.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/pages.h"

namespace zarfo {

class IAsker {
public:
    virtual ~IAsker() = default;
    virtual void askDir(std::int32_t id) = 0;
    virtual void askFile(const std::string& fullName) = 0;
};

class IFSObject {
public:
    virtual ~IFSObject() = default;
    virtual std::string fullName() = 0;
    virtual std::int64_t getSize() = 0;
    virtual std::int32_t getID() = 0;
    virtual void visit(IAsker& asker) = 0;
};

// a + b for sizes, which are never negative, or the most an int64 holds where that overflows.
inline std::int64_t addSizes(std::int64_t a, std::int64_t b) {
    return b > std::numeric_limits<std::int64_t>::max() - a
               ? std::numeric_limits<std::int64_t>::max()
               : a + b;
}

// Names compare as unsigned bytes, a prefix first; string_view's order is exactly that.
inline bool nameLess(std::string_view a, std::string_view b) { return a < b; }

class FileInfo {
public:
    FileInfo() = default;
    FileInfo(std::string_view name, std::uint64_t size, std::int64_t mtime)
        : name(name), size(size), mtime(mtime) {}
    FileInfo(const char* name, std::uint64_t size, std::int64_t mtime)
        : FileInfo(std::string_view(name), size, mtime) {}
    // The name is only viewed: a temporary string would leave it dangling.
    FileInfo(std::string&& name, std::uint64_t size, std::int64_t mtime) = delete;

    bool operator<(const FileInfo& other) const { return nameLess(name, other.name); }
    // "name (size, mtime)", for diagnostics.
    std::string toString() const;

    std::string_view name;  // lower-cased when scanned
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // ticks
};

using FileList = std::span<const FileInfo>;

class DirInfo;

// Set once from "not computed" (null) to its final text; owns that text.
class CachedText {
public:
    CachedText() = default;
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;
    ~CachedText() { delete text_.load(std::memory_order_relaxed); }

    // The stored text, or null when not yet computed.
    const std::string* get() const { return text_.load(std::memory_order_acquire); }
    // Stores `value` unless another thread stored first; returns the text that stands.
    const std::string& set(std::string value);

private:
    std::atomic<const std::string*> text_{nullptr};
};

class PFileInfo : public FileInfo, public IFSObject {
public:
    // Copies f's fields and keeps no reference to f; dir may be null.
    PFileInfo(const FileInfo& f, DirInfo* dir) : FileInfo(f), dir(dir) {}
    PFileInfo(const PFileInfo&) = delete;
    PFileInfo& operator=(const PFileInfo&) = delete;

    std::string fullName() override;
    std::int64_t getSize() override { return static_cast<std::int64_t>(size); }
    std::int32_t getID() override { return -1; }
    void visit(IAsker& asker) override { asker.askFile(fullName()); }

    DirInfo* dir;  // non-owning
    CachedText cachedFullName;
};

class DirInfoBase {
public:
    DirInfoBase() = default;
    DirInfoBase(std::int32_t id, std::string_view name, FileList files)
        : id(id), name(name), files(files) {}

    bool operator<(const DirInfoBase& other) const { return nameLess(name, other.name); }

    std::int32_t id = 0;
    std::string_view name;  // case kept; a root's is the scan's name
    FileList files;         // in name order
};

// A directory record as a scan file stores it.
class DirInfo0 : public DirInfoBase {
public:
    DirInfo0() = default;
    DirInfo0(std::int32_t id, std::int32_t parent, std::string_view name,
             std::vector<std::int32_t> subdirs, FileList files)
        : DirInfoBase(id, name, files), subdirs(std::move(subdirs)), parent(parent) {}

    std::vector<std::int32_t> subdirs;  // in the subdirectories' name order
    std::int32_t parent = -1;
};

// A directory of a loaded tree.
class DirInfo : public DirInfoBase, public IFSObject {
public:
    DirInfo() = default;
    DirInfo(std::int32_t id, DirInfo* parent, std::string_view name, std::vector<DirInfo*> subdirs,
            FileList files)
        : DirInfoBase(id, name, files), parent(parent), subdirs(std::move(subdirs)) {}
    DirInfo(const DirInfo&) = delete;
    DirInfo& operator=(const DirInfo&) = delete;

    std::string fullName() override;
    // Total size of the subtree's files, computed once; the most an int64 holds where the sizes
    // add up to more (sparse files may each claim nearly as much).
    std::int64_t getSize() override;
    std::int32_t getID() override { return id; }
    void visit(IAsker& asker) override { asker.askDir(id); }

    DirInfo* parent = nullptr;        // non-owning; null for a root
    std::vector<DirInfo*> subdirs;    // non-owning
    std::atomic<std::int64_t> cachedSize{-1};
    CachedText cachedFullName;
};

// The "..." lump of one directory's small items.
class Dummy : public IFSObject {
public:
    Dummy(std::int64_t size, DirInfo* parent) : size(size), parent(parent) {}

    std::string fullName() override;
    std::int64_t getSize() override { return size; }
    std::int32_t getID() override { return -1; }
    void visit(IAsker&) override {}

    std::int64_t size;
    DirInfo* parent;  // non-owning; may be null
};

// Owns the bytes that the names and file lists of one scan file's records point into.
struct ScanStorage {
    std::vector<std::uint8_t> names;  // the file's own bytes, the names gathered at their front
    core::HugeVector<FileInfo> files;
};
using StorageList = std::vector<std::shared_ptr<const ScanStorage>>;

}  // namespace zarfo
