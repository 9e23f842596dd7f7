#pragma once
// The links between one scan file's records, as the reader gathers them before it makes any
// record, and the checks that they form trees that every later walk can take: so that a damaged
// file is refused at about the cost of reading it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/pages.h"

namespace zarfo {

// What a record holds for its links: 16 bytes, fewer than the smallest record takes in a file.
struct RecordLink {
    std::int32_t id;
    std::int32_t parent;
    std::uint32_t subdirs;  // its subdirectory ids: the next ones of RecordLinks::subdirIds
    std::uint16_t nameLength;
    std::uint16_t longestFileName;
};

struct RecordLinks {
    // What the links take in memory.
    std::size_t bytes() const {
        return records.size() * sizeof(RecordLink) + subdirIds.size() * sizeof(std::int32_t);
    }

    core::HugeVector<RecordLink> records;  // in file order
    core::HugeVector<std::int32_t> subdirIds;
};

// The first id that a file of `records` records holding `subdirIds` subdirectory ids could not
// have handed out. Every id it uses stands somewhere in it; beyond those, a scan hands out ids
// that leave no trace (folders found by a listing that failed partway, which could not be listed
// themselves), and the allowance for them keeps the id table of a damaged file within a few
// megabytes of what its size allows.
std::size_t idLimit(std::size_t records, std::size_t subdirIds);

// The most memory that checkLinks takes besides the links.
std::size_t checkingBytes(const RecordLinks& links);

// Raises DamagedScanError naming `path` unless the records form trees that later walks can take:
// no negative record id and none at or beyond idLimit; no directory below itself or below two
// parents by subdirectory ids (of two records with one id, the later one stands for the id); no
// cycle and no more than maxTreeDepth levels, by subdirectory ids or by parent ids; no full name
// longer than maxFullName bytes.
void checkLinks(const RecordLinks& links, const std::string& path);

}  // namespace zarfo
