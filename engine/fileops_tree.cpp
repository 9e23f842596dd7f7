#include "engine/fileops_tree.h"

#include "platform/core/format.h"

namespace zarfo {

std::string FileInfo::toString() const {
    return core::formatText("%s (%s, %s)", name, size, mtime);
}

const std::string& CachedText::set(std::string value) {
    auto* mine = new std::string(std::move(value));
    const std::string* expected = nullptr;
    if (text_.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return *mine;
    delete mine;
    return *expected;
}

std::string PFileInfo::fullName() {
    if (!dir) return std::string(name);
    if (const std::string* cached = cachedFullName.get()) return *cached;
    return cachedFullName.set(dir->fullName() + std::string(name));
}

std::string DirInfo::fullName() {
    if (!parent) return std::string(name) + "/";
    if (const std::string* cached = cachedFullName.get()) return *cached;
    return cachedFullName.set(parent->fullName() + std::string(name) + "/");
}

std::int64_t DirInfo::getSize() {
    std::int64_t known = cachedSize.load(std::memory_order_acquire);
    if (known >= 0) return known;
    // Unsigned, so that absurd sizes from a damaged file wrap instead of overflowing.
    std::uint64_t total = 0;
    for (const FileInfo& f : files) total += f.size;
    for (DirInfo* d : subdirs) total += static_cast<std::uint64_t>(d->getSize());
    const auto result = static_cast<std::int64_t>(total);
    cachedSize.store(result, std::memory_order_release);
    return result;
}

std::string Dummy::fullName() { return parent ? parent->fullName() + "..." : "..."; }

}  // namespace zarfo
