// loadScans and useIndex on up to three arbitrary files, then every walk that later stages make
// over the trees: a damaged file may be refused with an error, never crash or hang a walk.
#include <cstdint>
#include <exception>
#include <system_error>

#include "engine/fileops_compare.h"
#include "engine/fileops_load.h"
#include "engine/rel.h"
#include "tests/fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto dirs = zarfo::fuzz::loadOrRefuse(zarfo::fuzz::writeInputs(data, size, 3));
    if (!dirs) return 0;
    std::vector<zarfo::DirInfo*> roots;
    for (zarfo::DirInfo& d : dirs->dirs) {
        d.getSize();
        d.fullName();
        for (const zarfo::FileInfo& f : d.files) zarfo::PFileInfo(f, &d).fullName();
        if (!d.parent) roots.push_back(&d);
    }
    zarfo::RelCache cache;
    for (zarfo::DirInfo* a : roots)
        for (zarfo::DirInfo* b : roots) zarfo::compareDirsCached(*a, *b, cache);
    return 0;
}
