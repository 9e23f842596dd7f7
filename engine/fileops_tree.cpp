/*
 * Computes full names and subtree sizes on demand and keeps each in a once-set cache, so readers
 * on other threads see either nothing or the finished value. A full name is built on the parent's
 * full name, which fills the parent caches first. A directory's size adds its files to its
 * subdirectories' sizes, which are computed the same way.
 */
#include "engine/fileops_tree.h"

#include "platform/core/format.h"

namespace zarfo {

std::string FileInfo::toString() const {
    return core::formatText("%s (%s, %s)", name, size, mtime);
}

const std::string& CachedText::set(std::string value) {
    auto* mine = new std::string(std::move(value));
    const std::string* expected = nullptr;
    // When the exchange fails, `expected` receives the text another thread stored first; our copy
    // is freed and that text is returned.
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
    // The cache starts at -1 for "not computed"; sizes are never negative, so any value of zero or
    // more is final.
    if (known >= 0) return known;
    // Loading holds every size within int64.
    std::int64_t total = 0;
    for (const FileInfo& f : files) total = addSizes(total, static_cast<std::int64_t>(f.size));
    for (DirInfo* d : subdirs) total = addSizes(total, d->getSize());
    cachedSize.store(total, std::memory_order_release);
    return total;
}

std::string Dummy::fullName() { return parent ? parent->fullName() + "..." : "..."; }

}  // namespace zarfo
