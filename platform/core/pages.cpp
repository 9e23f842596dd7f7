#include "platform/core/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace zarfo::core {

namespace {

// Gives the advice over the whole pages of `pageBytes` inside [data, data + bytes). Only advice:
// a refusal leaves the memory working as before.
void advise(void* data, std::size_t bytes, std::size_t pageBytes, int advice) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + pageBytes - 1) & ~(pageBytes - 1);
    const std::uintptr_t end = (start + bytes) & ~(pageBytes - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, advice);
}

}  // namespace

void preferHugePages(void* data, std::size_t bytes) {
    // A kernel without transparent huge pages refuses with EINVAL.
    advise(data, bytes, hugePageBytes, MADV_HUGEPAGE);
}

void releasePages(void* data, std::size_t bytes) {
    advise(data, bytes, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), MADV_DONTNEED);
}

}  // namespace zarfo::core
