#include "engine/fileops_dump.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>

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

[[noreturn]] void cutShort() { throw StreamError(); }

// Reads a file into `bytes`, a block of its size, as a pass over it reaches each part, with
// ByteReader's reads. Once told to give the bytes back, it keeps only the part that the pass
// stands in, and a later pass must read the file again.
class FileReading {
  public:
    FileReading(const core::FileReader& file, std::vector<std::uint8_t>& bytes)
        : file_(file), bytes_(bytes), at_(bytes.data()), end_(bytes.data()) {}

    template <class T>
    requires std::is_arithmetic_v<T> T get() {
        need(sizeof(T));
        T value;
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    std::string_view getBytes(std::size_t n) {
        need(n);
        const std::string_view s(reinterpret_cast<const char*>(at_), n);
        at_ += n;
        return s;
    }
    std::size_t remaining() const { return bytes_.size() - position(); }
    bool atEnd() const { return remaining() == 0; }

    void giveBack() {
        givingBack_ = true;
        releaseBehind();
        const std::size_t read = offsetOf(end_);
        core::releasePages(bytes_.data() + read, bytes_.size() - read);
    }
    bool gaveBack() const { return givingBack_; }

  private:
    static constexpr std::size_t step = 4 * core::hugePageBytes;

    std::size_t offsetOf(const std::uint8_t* p) const {
        return static_cast<std::size_t>(p - bytes_.data());
    }
    std::size_t position() const { return offsetOf(at_); }
    void need(std::size_t n) {
        if (static_cast<std::size_t>(end_ - at_) < n) readOn(n);
    }
    // Reads at least a step on, and at least what the next `n` bytes need.
    void readOn(std::size_t n) {
        if (n > remaining()) cutShort();
        if (givingBack_) releaseBehind();
        const std::size_t from = offsetOf(end_);
        const std::size_t wanted = std::min(
            std::max(n - static_cast<std::size_t>(end_ - at_), step), bytes_.size() - from);
        // A file that has become shorter than it was counts as cut.
        if (file_.readAt(std::span(bytes_).subspan(from, wanted), from) < wanted) cutShort();
        end_ += wanted;
    }
    void releaseBehind() {
        const std::size_t to = position();
        core::releasePages(bytes_.data() + released_, to - released_);
        released_ = to;
    }

    const core::FileReader& file_;
    std::vector<std::uint8_t>& bytes_;
    const std::uint8_t* at_;
    const std::uint8_t* end_;  // of what has been read
    bool givingBack_ = false;
    std::size_t released_ = 0;  // the pages before it are given back
};

// A count or byte length, checked against what is left so that nothing absurd is reserved. Read
// for every name: the bound is a constant and the throw out of line, so that it inlines.
template <std::size_t bytesPerItem, class Reader>
std::size_t readCount(Reader& in) {
    const std::int32_t n = in.template get<std::int32_t>();
    if (n < 0 || static_cast<std::size_t>(n) > in.remaining() / bytesPerItem) cutShort();
    return static_cast<std::size_t>(n);
}

template <class Reader>
std::string_view readText(Reader& in) {
    return in.getBytes(readCount<1>(in));
}

template <class Reader>
void readSignatureFields(Reader& in, DumpSignature& s) {
    s.magic = in.template get<std::uint16_t>();
    s.version = in.template get<std::uint16_t>();
}

template <class Reader>
bool readSignature(Reader& in) {
    DumpSignature s;
    readSignatureFields(in, s);
    return s.magic == 0xDDDD && s.version == 1;
}

template <class Reader>
void readHeaderFields(Reader& in, DumpHeader& h) {
    h.rootPath = readText(in);
    h.name = readText(in);
    h.volumeName = readText(in);
    h.volumeSize = in.template get<std::int32_t>();
    h.time = in.template get<std::int64_t>();
}

// Minimal encoded sizes, for bounding counts: a file entry with an empty name, and a record with
// an empty name and no subdirectories or files.
constexpr std::size_t minFileEntry = 4 + 8 + 8;
constexpr std::size_t minRecord = 4 + 4 + 4 + 4 + 4;

// A digest of what the checks read of the records: every id, count and length. The second pass
// reads the file anew, and one written to in between must not pass unchecked.
class LinksDigest {
  public:
    void add(std::uint64_t value) {
        state_ = (state_ ^ value) * 0x9E3779B97F4A7C15u;
        state_ ^= state_ >> 32;
    }
    std::uint64_t value() const { return state_; }

  private:
    // Drawn anew in each process, so that no change can be made to keep the digest.
    inline static const std::uint64_t seed_ = std::random_device{}();
    std::uint64_t state_ = seed_;
};

// The one reading of a directory record, told field by field to `sink`, which digests its links;
// every count and length is checked against what remains.
template <class Reader, class Sink>
void readRecord(Reader& in, Sink& sink) {
    LinksDigest& digest = sink.digest;
    const std::size_t n = readCount<4>(in);
    sink.subdirCount(n);
    digest.add(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto id = in.template get<std::int32_t>();
        digest.add(static_cast<std::uint32_t>(id));
        sink.subdir(id);
    }
    const auto parent = in.template get<std::int32_t>();
    const auto id = in.template get<std::int32_t>();
    const std::string_view name = readText(in);
    digest.add(static_cast<std::uint32_t>(parent));
    digest.add(static_cast<std::uint32_t>(id));
    digest.add(name.size());
    sink.directory(id, parent, name);
    const std::size_t m = readCount<minFileEntry>(in);
    sink.fileCount(m);
    std::size_t longest = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const std::string_view fileName = readText(in);
        longest = std::max(longest, fileName.size());
        const auto size = in.template get<std::uint64_t>();
        if (size > maxFileSize) sink.tooLarge();
        sink.file(fileName, size, in.template get<std::int64_t>());
    }
    digest.add(m);
    digest.add(longest);
    sink.longestFileName(longest);
}

[[noreturn]] void tooLargeFile(const std::string& path) {
    throw DamagedScanError(path,
                           core::formatText("a file's size is more than %s bytes", maxFileSize));
}

// What the first pass learnt of a file whose records passed the checks: what the second pass
// stores, and the digest that it must find again.
struct CheckedRecords {
    std::size_t records = 0;
    std::size_t files = 0;
    std::size_t nameBytes = 0;
    std::uint64_t digest = 0;
};

// The first pass: gathers every record's links, refuses sizes beyond maxFileSize as soon as they
// are seen, and counts what the second pass stores.
class Gathering {
  public:
    Gathering(const std::string& path, std::size_t bytes) : path_(path) {
        links.records.reserve(bytes / minRecord);
        links.subdirIds.reserve(bytes / 4);
    }

    void subdirCount(std::size_t n) { subdirs_ = static_cast<std::uint32_t>(n); }
    void subdir(std::int32_t id) { links.subdirIds.push_back(id); }
    void directory(std::int32_t id, std::int32_t parent, std::string_view name) {
        nameBytes += name.size();
        links.records.push_back({id, parent, subdirs_, lengthOf(name.size()), 0});
    }
    void fileCount(std::size_t m) { files += m; }
    void file(std::string_view name, std::uint64_t, std::int64_t) { nameBytes += name.size(); }
    void tooLarge() { tooLargeFile(path_); }
    void longestFileName(std::size_t length) {
        links.records.back().longestFileName = lengthOf(length);
    }

    RecordLinks links;
    LinksDigest digest;
    std::size_t files = 0;
    std::size_t nameBytes = 0;

  private:
    // A longer name counts as the longest that a link holds, for which there is no room in a full
    // name either.
    std::uint16_t lengthOf(std::size_t length) {
        return static_cast<std::uint16_t>(
            std::min<std::size_t>(length, std::numeric_limits<std::uint16_t>::max()));
    }

    const std::string& path_;
    std::uint32_t subdirs_ = 0;
};

// The first pass. The file's bytes stay for the second only while they and what the checks hold
// take at most a quarter more than the file, as they do for real scans; the links of a damaged
// file can take nearly as much as the file itself.
CheckedRecords checkRecords(FileReading& in, const std::string& path, std::size_t fileBytes) {
    const std::size_t spare = fileBytes / 4;
    Gathering gathering(path, in.remaining());
    while (!in.atEnd()) {
        readRecord(in, gathering);
        if (!in.gaveBack() && gathering.links.bytes() > spare / 2) in.giveBack();
    }
    if (!in.gaveBack() && gathering.links.bytes() + checkingBytes(gathering.links) > spare)
        in.giveBack();
    checkLinks(gathering.links, path);
    return {gathering.links.records.size(), gathering.files, gathering.nameBytes,
            gathering.digest.value()};
}

[[noreturn]] void changedWhileRead(const std::string& path) {
    throw DamagedScanError(path, "it changed while it was read");
}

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
    Filling(ScanStorage& storage, const ByteReader& in, std::size_t nameBytes,
            const std::string& path)
        : storage_(storage), in_(in), released_(nameBytes), path_(path) {}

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
        // More files than the first pass counted would move the list.
        if (storage_.files.size() == storage_.files.capacity()) changedWhileRead(path_);
        storage_.files.emplace_back(keep(name), size, mtime);
    }
    void tooLarge() { tooLargeFile(path_); }
    void longestFileName(std::size_t) {}

    void afterRecord() {
        if (in_.position() >= released_ + releaseStep) releaseRead();
    }
    // Gives back every page read past beyond the names' room; for the end of the pass.
    void releaseRead() {
        if (in_.position() <= released_) return;
        core::releasePages(storage_.names.data() + released_, in_.position() - released_);
        released_ = in_.position();
    }
    std::size_t nameBytes() const {
        return static_cast<std::size_t>(nameAt_ - reinterpret_cast<char*>(storage_.names.data()));
    }

    DirInfo0* dir = nullptr;
    LinksDigest digest;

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
    const std::string& path_;
    char* nameAt_ = reinterpret_cast<char*>(storage_.names.data());
};

// The records that follow the header, where `in` stands in `bytes`, which the records' names come
// to live in; `checked` is what the first pass found of them.
ScanRecords fillRecords(std::vector<std::uint8_t> bytes, ByteReader in,
                        const CheckedRecords& checked, const std::string& path) {
    ScanRecords result;
    result.dirs.resize(checked.records);
    auto storage = std::make_shared<ScanStorage>();
    storage->names = std::move(bytes);  // the same block, which `in` still reads
    storage->files.reserve(checked.files);
    Filling filling(*storage, in, checked.nameBytes, path);
    for (DirInfo0& d : result.dirs) {
        filling.dir = &d;
        readRecord(in, filling);
        filling.afterRecord();
    }
    filling.releaseRead();
    if (!in.atEnd() || filling.digest.value() != checked.digest ||
        filling.nameBytes() != checked.nameBytes || storage->files.size() != checked.files)
        changedWhileRead(path);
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

void deserialize(ByteReader& in, DumpSignature& s) { readSignatureFields(in, s); }

void deserialize(ByteReader& in, DumpHeader& h) { readHeaderFields(in, h); }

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

// Two passes: the first reads the file as it checks the records, and gives the bytes back when
// the checks would otherwise hold too much with them; the file is then read again for the second.
ScanRecords loadDirs(const std::string& path) {
    const core::FileReader file(path);
    try {
        std::vector<std::uint8_t> bytes = file.block();
        DumpHeader header;
        CheckedRecords checked;
        {
            FileReading reading(file, bytes);
            if (!readSignature(reading)) return {};
            readHeaderFields(reading, header);
            checked = checkRecords(reading, path, bytes.size());
            if (reading.gaveBack() && file.readAt(bytes, 0) < bytes.size()) cutShort();
        }
        // A rewrite in place between two reads would load as a mix of two files, and one pass
        // has no second to compare with.
        if (!file.unchanged()) changedWhileRead(path);
        ByteReader in(bytes);
        if (!readSignature(in)) changedWhileRead(path);
        deserialize(in, header);
        return fillRecords(std::move(bytes), in, checked, path);
    } catch (const StreamError&) {
        throw StreamError(core::formatText("scan file '%s'", path));
    }
}

DamagedScanError::DamagedScanError(const std::string& path, const std::string& what)
    : std::runtime_error(core::formatText("damaged scan file '%s': %s", path, what)) {}

}  // namespace zarfo
