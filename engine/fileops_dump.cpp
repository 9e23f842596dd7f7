#include "engine/fileops_dump.h"

#include <cstring>

#include "platform/core/files.h"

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

// Minimal encoded sizes, for bounding counts: an empty text and the two numbers of a file entry.
constexpr std::size_t minFileEntry = 4 + 8 + 8;

// The records are parsed twice: once to check them and count files and name bytes, then to fill
// storage of exactly that size, so a damaged count never makes the load reserve memory.
struct Totals {
    std::size_t records = 0;
    std::size_t files = 0;
    std::size_t nameBytes = 0;
};

Totals measureRecords(ByteReader in) {
    Totals t;
    while (!in.atEnd()) {
        in.getBytes(readCount(in, 4) * 4);
        in.get<std::int32_t>();  // parent
        in.get<std::int32_t>();  // id
        t.nameBytes += readText(in).size();
        const std::size_t m = readCount(in, minFileEntry);
        for (std::size_t i = 0; i < m; ++i) {
            t.nameBytes += readText(in).size();
            in.getBytes(16);
        }
        t.files += m;
        ++t.records;
    }
    return t;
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

void serialize(ByteWriter& out, const std::vector<std::int32_t>& list) {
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

void serialize(ByteWriter& out, const DirInfo0& record) {
    serialize(out, record.subdirs);
    out.put(record.parent);
    out.put(record.id);
    serialize(out, record.name);
    out.put(static_cast<std::int32_t>(record.files.size()));
    for (const FileInfo& f : record.files) serialize(out, f);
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
    ScanRecords result;
    std::vector<std::uint8_t> bytes = core::readFile(path);
    ByteReader in(bytes);
    if (!readSignature(in)) return result;
    DumpHeader header;
    deserialize(in, header);

    const Totals totals = measureRecords(in);
    auto storage = std::make_shared<ScanStorage>();
    storage->names = std::make_unique<char[]>(totals.nameBytes);
    storage->files.resize(totals.files);
    result.dirs.resize(totals.records);
    char* nameAt = storage->names.get();
    auto keepName = [&nameAt](std::string_view s) {
        if (s.empty()) return std::string_view();
        std::memcpy(nameAt, s.data(), s.size());
        std::string_view kept(nameAt, s.size());
        nameAt += s.size();
        return kept;
    };
    FileInfo* fileAt = storage->files.data();
    for (DirInfo0& d : result.dirs) {
        const std::size_t n = readCount(in, 4);
        d.subdirs.resize(n);
        for (auto& id : d.subdirs) id = in.get<std::int32_t>();
        d.parent = in.get<std::int32_t>();
        d.id = in.get<std::int32_t>();
        d.name = keepName(readText(in));
        const std::size_t m = readCount(in, minFileEntry);
        FileInfo* first = fileAt;
        for (std::size_t i = 0; i < m; ++i, ++fileAt) {
            fileAt->name = keepName(readText(in));
            fileAt->size = in.get<std::uint64_t>();
            fileAt->mtime = in.get<std::int64_t>();
        }
        d.files = FileList(first, m);
    }
    result.storage.push_back(std::move(storage));
    return result;
}

}  // namespace zarfo
