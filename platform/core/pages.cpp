#include "platform/core/pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace zarfo::core {

void preferHugePages(void* data, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + hugePageBytes - 1) & ~(hugePageBytes - 1);
    const std::uintptr_t end = (start + bytes) & ~(hugePageBytes - 1);
    if (end <= first) return;
    // A kernel without transparent huge pages refuses with EINVAL; the memory works as before.
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace zarfo::core
