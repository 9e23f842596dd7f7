#pragma once
// The scan file: a signature, a header, then one directory record per listed folder up to the end
// of the file. Little-endian numbers; a text is an int32 byte count and that many UTF-8 bytes; a
// list of int32 is a count and the values. No record count, checksum or end marker.

#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/fileops_tree.h"
#include "platform/core/bytes.h"

namespace zarfo {

struct DumpSignature {
    std::uint16_t magic = 0xDDDD;
    std::uint16_t version = 1;
};

struct DumpHeader {
    std::string rootPath;
    std::string name;
    std::string volumeName;
    std::int32_t volumeSize = 0;  // decimal gigabytes
    std::int64_t time = 0;        // ticks; also names the file
};

// A scan file whose records cannot form trees that every later walk can take (fileops_links.h
// says which); the message names the file and what is wrong with it.
class DamagedScanError : public std::runtime_error {
  public:
    DamagedScanError(const std::string& path, const std::string& what);
};

// More levels than any real file system allows, and few enough that the tree walks of the later
// stages cannot run out of stack.
inline constexpr int maxTreeDepth = 4096;
// A bound that only damaged files exceed: a real scan's full names are a scan name of less than
// 10,000 bytes (or readHeader would not list it) and a path shorter than PATH_MAX. Within it no
// full name grows past 64 KiB.
inline constexpr std::size_t maxFullName = 64 << 10;
// The largest size of a file: what the file system's offsets and a tree object's getSize hold.
inline constexpr std::uint64_t maxFileSize = std::numeric_limits<std::int64_t>::max();

// The records of one scan file, in file order, with the storage their names and files live in.
struct ScanRecords {
    core::HugeVector<DirInfo0> dirs;
    StorageList storage;
};

void serialize(core::ByteWriter& out, const DumpSignature& s);
void serialize(core::ByteWriter& out, const DumpHeader& h);
void serialize(core::ByteWriter& out, const DirInfo0& record);
void serialize(core::ByteWriter& out, const FileInfo& f);
void serialize(core::ByteWriter& out, std::string_view text);
void serialize(core::ByteWriter& out, std::span<const std::int32_t> list);
// A directory record in its two parts, for a writer that encodes the files apart: what comes
// before the files, then the files with their count. Together they give serialize(DirInfo0).
void serializeRecordHead(core::ByteWriter& out, std::int32_t id, std::int32_t parent,
                         std::string_view name, std::span<const std::int32_t> subdirs);
void serializeFiles(core::ByteWriter& out, FileList files);
// The bytes that serializeFiles writes for `files`.
std::size_t encodedSize(FileList files);

// Each raises core::StreamError ("not enough data in stream") for a field that lies beyond the
// end, or a count or length that is negative or larger than the bytes that remain.
void deserialize(core::ByteReader& in, DumpSignature& s);
void deserialize(core::ByteReader& in, DumpHeader& h);

// True when the file is a scan file and its header was read; reads at most 10,000 bytes and
// never raises. After false, `header` holds nothing of use.
bool readHeader(const std::string& path, DumpHeader& header);

// Every record of one scan file. A file that does not start with the signature gives no records; a
// cut or malformed one raises core::StreamError, one with a file larger than maxFileSize or whose
// records cannot form trees raises DamagedScanError, both naming the file and before any
// record is made; a file that cannot be read raises std::system_error. A damaged file is refused
// at a cost of at most a quarter more than its size where its links take less than it does: the
// file is read as its records are checked, and given back first when the checks would hold too
// much besides, to be read again after them. A file written to while it is read (its size,
// change time or last-write time not those of its opening) raises DamagedScanError too.
ScanRecords loadDirs(const std::string& path);

}  // namespace zarfo
