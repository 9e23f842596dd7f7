#include "engine/fileops_scan.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/fileops_listing.h"
#include "engine/messages.h"
#include "platform/core/bytes.h"
#include "platform/core/files.h"

namespace zarfo {

namespace {

char32_t lowerCodePoint(char32_t c) {
    auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
    const bool even = c % 2 == 0;
    if (in(0x41, 0x5A) || in(0xC0, 0xD6) || in(0xD8, 0xDE)) return c + 0x20;
    if (c == 0x130) return 0x69;
    if (even && (in(0x100, 0x137) || in(0x14A, 0x177))) return c + 1;
    if (!even && (in(0x139, 0x148) || in(0x179, 0x17E))) return c + 1;
    if (c == 0x178) return 0xFF;
    if (even && in(0x200, 0x217)) return c + 1;
    if (in(0x401, 0x40C) || in(0x40E, 0x40F)) return c + 0x50;
    if (in(0x410, 0x42F)) return c + 0x20;
    if (even && in(0x460, 0x47F)) return c + 1;
    if (in(0x531, 0x556) || in(0x10A0, 0x10C5)) return c + 0x30;
    if (in(0xFF21, 0xFF3A)) return c + 0x20;
    return c;
}

// The length of the valid UTF-8 sequence that starts at s[i], storing its code point in `c`;
// 0 when none starts there (a stray continuation byte, an overlong form, a surrogate, a cut).
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& c) {
    const auto byte = [&s](std::size_t at) { return static_cast<unsigned char>(s[at]); };
    const unsigned b0 = byte(i);
    std::size_t n;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 < 0x80) {
        c = b0;
        return 1;
    } else if (b0 < 0xC2) {
        return 0;
    } else if (b0 < 0xE0) {
        n = 2;
        c = b0 & 0x1F;
    } else if (b0 < 0xF0) {
        n = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 < 0xF5) {
        n = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - i < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned b = byte(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    return n;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

struct ScanItem {
    std::string name;  // the full path; the root's is exactly the header's rootPath
    std::int32_t id;
    std::int32_t parentID;  // -1 for the root
    std::int32_t depth;     // 0 for the root
};

// One run: its buffer, queue and counts.
class Scan {
  public:
    Scan(DumpHeader header, core::ThreadId owner)
        : header_(std::move(header)), owner_(std::move(owner)) {
        serialize(out_, DumpSignature{});
        serialize(out_, header_);
        addDir(header_.rootPath, -1, 0, rootKey());
    }
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

    // Walks until the queue is empty (true) or a check finds the stop request set (false).
    // `list` gives the listing of a folder, and is asked for the folders in walk order.
    template <class ListFolder>
    bool walk(const StopRequest& stopScan, ListFolder&& list) {
        while (!queue_.empty()) {
            if (stopScan.isSet()) return false;
            auto next = queue_.extract(queue_.begin());
            reportProgress(next.mapped());
            addRecord(next.mapped(), next.key(), list(next.mapped().name));
        }
        return true;
    }

    const std::vector<std::uint8_t>& bytes() const { return out_.bytes(); }
    MsgDone counts() const { return {fileCount_, dirCount_}; }

  private:
    // Gives a folder its id and queues it at its place in the walk.
    std::int32_t addDir(std::string path, std::int32_t parentID, std::int32_t depth, WalkKey key) {
        const std::int32_t id = nextId_++;
        queue_.emplace(std::move(key), ScanItem{std::move(path), id, parentID, depth});
        if (depth == 2) ++depth2Found_;
        return id;
    }

    // Once every depth-1 folder is listed, the number of depth-2 folders is final.
    void reportProgress(const ScanItem& item) {
        if (item.depth != 2) return;
        if (depth2Taken_ == 0) core::send(owner_, MsgNumOfDirs{depth2Found_});
        core::send(owner_, MsgScanning{item.name, ++depth2Taken_});
    }

    void addRecord(const ScanItem& item, const WalkKey& key, const Listing& listing) {
        subdirs_.clear();
        lowered_.clear();
        fileAt_.clear();
        const auto count = static_cast<std::uint32_t>(
            std::ranges::count_if(listing.entries, &Listing::Entry::isSubfolder));
        for (const Listing::Entry& e : listing.entries) {
            if (e.isReparsePoint) continue;
            const std::string_view name = listing.name(e);
            if (e.isDirectory) {
                const auto place = static_cast<std::uint32_t>(subdirs_.size());
                subdirs_.emplace_back(name,
                                      addDir(joinPath(item.name, name), item.id, item.depth + 1,
                                             keyOfSubfolder(key, item.depth, place, count)));
                ++dirCount_;
            } else {
                ++fileCount_;
                // A name holds no "/", so it is already the last part of the entry's full path.
                const std::size_t at = lowered_.size();
                lowered_ += lowerCase(name);
                fileAt_.push_back({at, lowered_.size() - at, e.size, e.mtime});
            }
        }
        if (listing.failed) return;

        // The names are viewed only now that `lowered_` has stopped growing.
        files_.clear();
        for (const FileAt& f : fileAt_)
            files_.emplace_back(std::string_view(lowered_).substr(f.at, f.length), f.size, f.mtime);
        std::sort(files_.begin(), files_.end());
        std::sort(subdirs_.begin(), subdirs_.end(),
                  [](const auto& a, const auto& b) { return nameLess(a.first, b.first); });
        std::vector<std::int32_t> ids;
        ids.reserve(subdirs_.size());
        for (const auto& s : subdirs_) ids.push_back(s.second);
        const std::string_view name = item.name == header_.rootPath ? std::string_view(header_.name)
                                                                    : lastPathPart(item.name);
        serialize(out_, DirInfo0(item.id, item.parentID, name, std::move(ids), files_));
    }

    struct FileAt {
        std::size_t at;  // into lowered_
        std::size_t length;
        std::uint64_t size;
        std::int64_t mtime;
    };

    const DumpHeader header_;
    const core::ThreadId owner_;
    core::ByteWriter out_;
    std::map<WalkKey, ScanItem> queue_;
    std::int32_t nextId_ = 0;
    std::int32_t depth2Found_ = 0;
    std::int32_t depth2Taken_ = 0;
    std::int32_t fileCount_ = 0;
    std::int32_t dirCount_ = 0;
    // The folder being recorded; kept between folders only to reuse their memory.
    std::vector<std::pair<std::string_view, std::int32_t>> subdirs_;  // views into the listing
    std::string lowered_;
    std::vector<FileAt> fileAt_;
    std::vector<FileInfo> files_;
};

}  // namespace

void makeScanWith(ScanSettings settings, std::string path, DumpHeader header, core::ThreadId owner,
                  StopRequest stopScan) {
    const core::FolderTree tree(header.rootPath, settings.wayDown);
    std::optional<ListingAhead> ahead;
    if (settings.listers > 0) ahead.emplace(tree, settings.listers, stopScan);
    Scan scan(std::move(header), owner);
    const bool finished = scan.walk(stopScan, [&ahead, &tree](const std::string& folder) {
        return ahead ? ahead->take(folder) : listFolder(folder, tree);
    });
    if (!finished) return;
    ahead.reset();
    core::writeFileAtomic(path, scan.bytes());
    core::send(owner, scan.counts());
}

void makeScan(std::string path, DumpHeader header, core::ThreadId owner, StopRequest stopScan) {
    // Listing is the walk's cost; a few threads ahead of it hide most of the waiting.
    const unsigned listers = std::clamp(core::usableCpus(), 1u, 8u);
    makeScanWith({.listers = listers}, std::move(path), std::move(header), std::move(owner),
                 std::move(stopScan));
}

std::string_view lastPathPart(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string lowerCase(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        char32_t c;
        const std::size_t n = decodeUtf8(name, i, c);
        if (n == 0) {
            out += name[i++];  // not UTF-8: kept as it is
        } else {
            appendUtf8(out, lowerCodePoint(c));
            i += n;
        }
    }
    return out;
}

}  // namespace zarfo
