#include "engine/fileops_dump.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/fileops_links.h"
#include "platform/core/files.h"
#include "platform/core/format.h"
#include "platform/core/pages.h"

namespace zarfo {

using core::ByteReader;
using core::ByteWriter;
using core::StreamError;

namespace {

constexpr std::size_t headerReadLimit = 10'000;

// A count or byte length, checked against what is left so that nothing absurd is reserved.
std::size_t readCount(ByteReader& in, std::size_t bytesPerItem) {
    const std::int32_t n = in.get<std::int32_t>();
    if (n < 0 || static_cast<std::size_t>(n) > in.remaining() / bytesPerItem) throw StreamError();
    return static_cast<std::size_t>(n);
}

std::string_view readText(ByteReader& in) { return in.getBytes(readCount(in, 1)); }

bool readSignature(ByteReader& in) {
    DumpSignature s;
    deserialize(in, s);
    return s.magic == 0xDDDD && s.version == 1;
}

// Minimal encoded sizes, for bounding counts: a file entry with an empty name, and a record with
// an empty name and no subdirectories or files.
constexpr std::size_t minFileEntry = 4 + 8 + 8;
constexpr std::size_t minRecord = 4 + 4 + 4 + 4 + 4;

// The one reading of a directory record, told field by field to `sink`; every count and length
// is checked against what remains.
template <class Sink>
void readRecord(ByteReader& in, Sink& sink) {
    const std::size_t n = readCount(in, 4);
    sink.subdirCount(n);
    for (std::size_t i = 0; i < n; ++i) sink.subdir(in.get<std::int32_t>());
    const auto parent = in.get<std::int32_t>();
    const auto id = in.get<std::int32_t>();
    sink.directory(id, parent, readText(in));
    const std::size_t m = readCount(in, minFileEntry);
    sink.fileCount(m);
    for (std::size_t i = 0; i < m; ++i) {
        const std::string_view name = readText(in);
        const auto size = in.get<std::uint64_t>();
        sink.file(name, size, in.get<std::int64_t>());
    }
}

// The first pass: refuses sizes beyond maxFileSize as soon as they are seen, gathers every
// record's links and counts what the second pass stores. Nothing it keeps grows beyond the file's
// size.
class Gathering {
  public:
    Gathering(const std::string& path, std::size_t bytes) : path_(path) {
        links.records.reserve(bytes / minRecord);
        links.subdirIds.reserve(bytes / 4);
    }

    void subdirCount(std::size_t n) { subdirs_ = static_cast<std::uint32_t>(n); }
    void subdir(std::int32_t id) { links.subdirIds.push_back(id); }
    void directory(std::int32_t id, std::int32_t parent, std::string_view name) {
        links.records.push_back({id, parent, subdirs_, lengthOf(name), 0});
    }
    void fileCount(std::size_t m) { files += m; }
    void file(std::string_view name, std::uint64_t size, std::int64_t) {
        std::uint16_t& longest = links.records.back().longestFileName;
        longest = std::max(longest, lengthOf(name));
        if (size > maxFileSize)
            throw DamagedScanError(
                path_, core::formatText("a file's size is more than %s bytes", maxFileSize));
    }

    RecordLinks links;
    std::size_t files = 0;
    std::size_t nameBytes = 0;

  private:
    // A longer name counts as the longest that a link holds, for which there is no room in a full
    // name either.
    std::uint16_t lengthOf(std::string_view name) {
        nameBytes += name.size();
        return static_cast<std::uint16_t>(
            std::min<std::size_t>(name.size(), std::numeric_limits<std::uint16_t>::max()));
    }

    const std::string& path_;
    std::uint32_t subdirs_ = 0;
};

// The second pass: fills `dir`, one record after another, and the storage that its names and
// files live in, which the first pass sized. The names are gathered at the front of the file's
// own bytes, always behind the reading, as no name is longer than what holds it; the files are
// appended to their reserved list, so that nothing moves. The bytes read past beyond the names'
// room give their pages back a step at a time: what the pass makes of them takes their place
// instead of adding to them.
class Filling {
  public:
    // `in` reads the bytes that `storage` holds as its names from their start; the names take
    // `nameBytes` at their front.
    Filling(ScanStorage& storage, const ByteReader& in, std::size_t nameBytes)
        : storage_(storage), in_(in), released_(nameBytes) {}

    void subdirCount(std::size_t n) { dir->subdirs.reserve(n); }
    void subdir(std::int32_t id) { dir->subdirs.push_back(id); }
    void directory(std::int32_t id, std::int32_t parent, std::string_view name) {
        dir->id = id;
        dir->parent = parent;
        dir->name = keep(name);
    }
    void fileCount(std::size_t m) {
        dir->files = FileList(storage_.files.data() + storage_.files.size(), m);
    }
    void file(std::string_view name, std::uint64_t size, std::int64_t mtime) {
        storage_.files.emplace_back(keep(name), size, mtime);
    }

    void afterRecord() {
        if (in_.position() >= released_ + releaseStep) releaseRead();
    }
    // Gives back every page read past beyond the names' room; for the end of the pass.
    void releaseRead() {
        if (in_.position() <= released_) return;
        core::releasePages(storage_.names.data() + released_, in_.position() - released_);
        released_ = in_.position();
    }

    DirInfo0* dir = nullptr;

  private:
    static constexpr std::size_t releaseStep = 4 * core::hugePageBytes;

    // The name's bytes may overlap the place it moves to.
    std::string_view keep(std::string_view s) {
        if (s.empty()) return {};
        std::memmove(nameAt_, s.data(), s.size());
        const std::string_view kept(nameAt_, s.size());
        nameAt_ += s.size();
        return kept;
    }

    ScanStorage& storage_;
    const ByteReader& in_;
    std::size_t released_;  // the bytes before it are the names' room or given back
    char* nameAt_ = reinterpret_cast<char*>(storage_.names.data());
};

// The records that follow the header, where `in` stands in `bytes`, which the records' names come
// to live in; damage is found by the first pass, before any is made.
ScanRecords readRecords(std::vector<std::uint8_t> bytes, ByteReader in, const std::string& path) {
    ScanRecords result;
    std::size_t files = 0, nameBytes = 0;
    {
        Gathering gathering(path, in.remaining());
        for (ByteReader pass = in; !pass.atEnd();) readRecord(pass, gathering);
        checkLinks(gathering.links, path);
        result.dirs.resize(gathering.links.records.size());
        files = gathering.files;
        nameBytes = gathering.nameBytes;
    }
    auto storage = std::make_shared<ScanStorage>();
    storage->names = std::move(bytes);  // the same block, which `in` still reads
    storage->files.reserve(files);
    Filling filling(*storage, in, nameBytes);
    for (DirInfo0& d : result.dirs) {
        filling.dir = &d;
        readRecord(in, filling);
        filling.afterRecord();
    }
    filling.releaseRead();
    result.storage.push_back(std::move(storage));
    return result;
}

}  // namespace

void serialize(ByteWriter& out, const DumpSignature& s) {
    out.put(s.magic);
    out.put(s.version);
}

void serialize(ByteWriter& out, std::string_view text) {
    out.put(static_cast<std::int32_t>(text.size()));
    out.putBytes(text);
}

void serialize(ByteWriter& out, std::span<const std::int32_t> list) {
    out.put(static_cast<std::int32_t>(list.size()));
    for (std::int32_t v : list) out.put(v);
}

void serialize(ByteWriter& out, const DumpHeader& h) {
    serialize(out, std::string_view(h.rootPath));
    serialize(out, std::string_view(h.name));
    serialize(out, std::string_view(h.volumeName));
    out.put(h.volumeSize);
    out.put(h.time);
}

void serialize(ByteWriter& out, const FileInfo& f) {
    serialize(out, f.name);
    out.put(f.size);
    out.put(f.mtime);
}

void serializeRecordHead(ByteWriter& out, std::int32_t id, std::int32_t parent,
                         std::string_view name, std::span<const std::int32_t> subdirs) {
    serialize(out, subdirs);
    out.put(parent);
    out.put(id);
    serialize(out, name);
}

void serializeFiles(ByteWriter& out, FileList files) {
    out.put(static_cast<std::int32_t>(files.size()));
    for (const FileInfo& f : files) serialize(out, f);
}

std::size_t encodedSize(FileList files) {
    std::size_t bytes = 4;
    for (const FileInfo& f : files) bytes += minFileEntry + f.name.size();
    return bytes;
}

void serialize(ByteWriter& out, const DirInfo0& record) {
    serializeRecordHead(out, record.id, record.parent, record.name, record.subdirs);
    serializeFiles(out, record.files);
}

void deserialize(ByteReader& in, DumpSignature& s) {
    s.magic = in.get<std::uint16_t>();
    s.version = in.get<std::uint16_t>();
}

void deserialize(ByteReader& in, DumpHeader& h) {
    h.rootPath = readText(in);
    h.name = readText(in);
    h.volumeName = readText(in);
    h.volumeSize = in.get<std::int32_t>();
    h.time = in.get<std::int64_t>();
}

bool readHeader(const std::string& path, DumpHeader& header) {
    try {
        const auto bytes = core::readFilePrefix(path, headerReadLimit);
        ByteReader in(bytes);
        if (!readSignature(in)) return false;
        deserialize(in, header);
        return true;
    } catch (...) {
        return false;
    }
}

ScanRecords loadDirs(const std::string& path) {
    std::vector<std::uint8_t> bytes = core::readFile(path);
    try {
        ByteReader in(bytes);
        if (!readSignature(in)) return {};
        DumpHeader header;
        deserialize(in, header);
        return readRecords(std::move(bytes), in, path);
    } catch (const StreamError&) {
        throw StreamError(core::formatText("scan file '%s'", path));
    }
}

DamagedScanError::DamagedScanError(const std::string& path, const std::string& what)
    : std::runtime_error(core::formatText("damaged scan file '%s': %s", path, what)) {}

}  // namespace zarfo
