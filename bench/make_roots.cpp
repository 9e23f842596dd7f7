// Makes a scan file of COUNT empty folders that are all roots: records with no parent, no
// subfolder and no file. The file passes every load check, and Show makes one top box of 0 bytes
// for each record, which is the picture's worst case for many roots.
//
//   make_roots OUT.dmp COUNT

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "engine/fileops_dump.h"
#include "platform/core/bytes.h"
#include "platform/core/files.h"

namespace {

using namespace zarfo;

void makeRoots(const std::string& path, std::int32_t count) {
    core::ByteWriter out;
    serialize(out, DumpSignature{});
    serialize(out, DumpHeader{"/", "roots", "", 0, 0});
    for (std::int32_t id = 0; id < count; ++id)
        serialize(out, DirInfo0(id, -1, "r" + std::to_string(id), {}, {}));
    core::writeFileAtomic(path, out.bytes());
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc == 3 ? std::atol(argv[2]) : 0;
    if (count <= 0 || count > INT32_MAX) {
        std::fprintf(stderr, "usage: make_roots OUT.dmp COUNT\n");
        return 2;
    }
    try {
        makeRoots(argv[1], static_cast<std::int32_t>(count));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_roots: %s\n", e.what());
        return 1;
    }
}
