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

// Writes c as UTF-8 at `at`; gives the end of what it wrote.
char* putUtf8(char* at, char32_t c) {
    if (c < 0x80) {
        *at++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *at++ = static_cast<char>(0xC0 | (c >> 6));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *at++ = static_cast<char>(0xE0 | (c >> 12));
        *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *at++ = static_cast<char>(0xF0 | (c >> 18));
        *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return at;
}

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
    // check comes before each folder is taken, not after the last: a stop set during the last
    // folder's step is not seen.
    bool walk(const StopRequest& stopScan, ListingAhead& folders) {
        while (!folders.done()) {
            if (stopScan.isSet()) return false;
            const std::optional<WalkedFolder> next = folders.take();
            reportProgress(*next);
            addRecord(*next);
        }
        return true;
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
    {
        ListingAhead folders(tree, settings.listers, stopScan);
        if (!scan.walk(stopScan, folders)) return;
    }
    scan.commit();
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
    appendLowerCase(out, name);
    return out;
}

void appendLowerCase(std::string& out, std::string_view name) {
    // No letter of the table has a lower case that takes more bytes than it does.
    const std::size_t start = out.size();
    out.resize(start + name.size());
    char* at = out.data() + start;
    for (std::size_t i = 0; i < name.size();) {
        const char b = name[i];
        if (static_cast<unsigned char>(b) < 0x80) {  // most names are ASCII: no decoding
            *at++ = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 0x20) : b;
            ++i;
            continue;
        }
        char32_t c;
        const std::size_t n = decodeUtf8(name, i, c);
        if (n == 0) {
            *at++ = name[i++];  // not UTF-8: kept as it is
        } else {
            at = putUtf8(at, lowerCodePoint(c));
            i += n;
        }
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

}  // namespace zarfo
