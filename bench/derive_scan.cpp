// Makes a second scan file from a first, as if the same tree had been scanned again after a few
// of its files changed: the same folders, names and sizes, every hundredth file (in file order)
// an hour newer, and another scan name. Two such scans give the duplicate search a whole tree of
// copies to compare, some of them newer.
//
//   derive_scan IN.dmp OUT.dmp NAME
//
// Prints "files F newer N".

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fileops_dump.h"
#include "platform/core/bytes.h"
#include "platform/core/files.h"

namespace {

using namespace zarfo;

constexpr std::int64_t hourTicks = 36'000'000'000;

void derive(const std::string& in, const std::string& outPath, const std::string& name) {
    DumpHeader header;
    if (!readHeader(in, header)) throw std::runtime_error(in + " is no scan file");
    const ScanRecords records = loadDirs(in);
    header.name = name;
    core::ByteWriter out;
    serialize(out, DumpSignature{});
    serialize(out, header);
    std::uint64_t files = 0, newer = 0;
    std::vector<FileInfo> changed;
    for (const DirInfo0& r : records.dirs) {
        changed.assign(r.files.begin(), r.files.end());
        for (FileInfo& f : changed)
            if (files++ % 100 == 0) {
                f.mtime += hourTicks;
                ++newer;
            }
        // The root's record carries the scan's name.
        const std::string_view recordName = r.parent == -1 ? std::string_view(name) : r.name;
        serialize(out, DirInfo0(r.id, r.parent, recordName, r.subdirs, changed));
    }
    core::writeFileAtomic(outPath, out.bytes());
    std::printf("files %ju newer %ju\n", static_cast<std::uintmax_t>(files),
                static_cast<std::uintmax_t>(newer));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: derive_scan IN.dmp OUT.dmp NAME\n");
        return 2;
    }
    try {
        derive(argv[1], argv[2], argv[3]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "derive_scan: %s\n", e.what());
        return 1;
    }
}
