#include "engine/fileops_scan.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/fileops_listing.h"
#include "engine/messages.h"
#include "platform/core/bytes.h"
#include "platform/core/files.h"

namespace zarfo {

namespace {

// Scan file bytes gathered before each write: few writes, and little memory whatever the size.
constexpr std::size_t writeChunk = 1 << 20;

// One run: its file and counts.
class Scan {
  public:
    Scan(DumpHeader header, core::ThreadId owner, std::string path)
        : header_(std::move(header)), owner_(std::move(owner)), path_(std::move(path)) {
        serialize(out_, DumpSignature{});
        serialize(out_, header_);
    }
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

    // Walks until the last folder (true) or a check finds the stop request set (false). The
    // check comes before each folder, not after the last: a stop set during the last folder's
    // step is not seen. The folders come on the walk's threads, one at a time.
    bool walk(const core::FolderTree& tree, unsigned listers, const StopRequest& stopScan) {
        return walkInOrder(tree, listers, stopScan, [this](const WalkedFolder& f) {
            reportProgress(f);
            addRecord(f);
        });
    }

    // Puts the whole file in place.
    void commit() {
        flush();
        file().commit();
    }

    MsgDone counts() const { return {fileCount_, dirCount_}; }

  private:
    // Once every depth-1 folder is listed, the number of depth-2 folders is final.
    void reportProgress(const WalkedFolder& f) {
        if (f.depth != 2) return;
        if (depth2Taken_ == 0) core::send(owner_, MsgNumOfDirs{depth2Found_});
        core::send(owner_, MsgScanning{f.path, ++depth2Taken_});
    }

    void addRecord(const WalkedFolder& f) {
        const Listing& listing = f.listing;
        const auto subfolders = static_cast<std::int32_t>(listing.subfolders.size());
        if (f.depth == 1) depth2Found_ += subfolders;
        dirCount_ += subfolders;
        fileCount_ += listing.fileCount;
        if (listing.failed) return;

        ids_.clear();
        for (const std::uint32_t place : listing.subfoldersByName)
            ids_.push_back(f.firstSubfolderId + static_cast<std::int32_t>(place));
        const std::string_view name =
            f.depth == 0 ? std::string_view(header_.name) : lastPathPart(f.path);
        serializeRecordHead(out_, f.id, f.parentId, name, ids_);
        if (listing.files.size() < writeChunk) {
            out_.putBytes(listing.files);
        } else {
            flush();
            file().write(listing.files);
        }
        if (out_.size() >= writeChunk) flush();
    }

    // Made at the first write, so that a run stopped early makes no file at all.
    core::PendingFile& file() {
        if (!file_) file_.emplace(path_);
        return *file_;
    }

    void flush() {
        file().write(out_.bytes());
        out_.clear();
    }

    const DumpHeader header_;
    const core::ThreadId owner_;
    const std::string path_;
    std::optional<core::PendingFile> file_;
    core::ByteWriter out_;  // not yet written
    std::int32_t depth2Found_ = 0;
    std::int32_t depth2Taken_ = 0;
    std::int32_t fileCount_ = 0;
    std::int32_t dirCount_ = 0;
    std::vector<std::int32_t> ids_;  // the record's subfolders; kept to reuse its memory
};

}  // namespace

void makeScanWith(ScanSettings settings, std::string path, DumpHeader header, core::ThreadId owner,
                  StopRequest stopScan) {
    const core::FolderTree tree(header.rootPath, settings.wayDown);
    Scan scan(std::move(header), owner, std::move(path));
    if (!scan.walk(tree, settings.listers, stopScan)) return;
    scan.commit();
    core::send(owner, scan.counts());
}

unsigned defaultListers() { return std::clamp(core::usableCpus(), 1u, 8u); }

void makeScan(std::string path, DumpHeader header, core::ThreadId owner, StopRequest stopScan) {
    makeScanWith({.listers = defaultListers() - 1}, std::move(path), std::move(header),
                 std::move(owner), std::move(stopScan));
}

std::string_view lastPathPart(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace zarfo
