#include "engine/fileops_cluster.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zarfo {

namespace {

// An item with the first eight bytes of its name as a number that orders as the name does.
template <class T>
struct Keyed {
    std::uint64_t prefix;
    std::string_view name;
    T* item;
};

template <class T>
Keyed<T> keyed(T* item) {
    const std::string_view name = item->name;
    std::uint64_t prefix = 0;
    for (std::size_t k = 0; k < sizeof prefix; ++k)
        prefix = prefix << 8 | (k < name.size() ? static_cast<unsigned char>(name[k]) : 0u);
    return {prefix, name, item};
}

// Whether a's name comes before b's, most often decided by the prefixes alone.
template <class T>
bool keyLess(const Keyed<T>& a, const Keyed<T>& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // With one name inside the prefix, the other begins with it and then holds only zero bytes.
    if (std::min(a.name.size(), b.name.size()) <= sizeof a.prefix)
        return a.name.size() < b.name.size();
    return nameLess(a.name.substr(sizeof a.prefix), b.name.substr(sizeof b.prefix));
}

// Sorts items into name order without visiting them or their names for most comparisons. The
// answers are those of nameLess, so the same sort leaves every item, equal names included, exactly
// where sorting the items themselves would.
template <class T>
void sortByName(std::span<T*> items) {
    std::vector<Keyed<T>> keys;
    keys.reserve(items.size());
    for (T* item : items) keys.push_back(keyed(item));
    std::ranges::sort(keys, [](const Keyed<T>& a, const Keyed<T>& b) { return keyLess(a, b); });
    for (std::size_t k = 0; k < items.size(); ++k) items[k] = keys[k].item;
}

}  // namespace

template <class T>
void clusterByName(
    std::span<T*> items,
    const std::type_identity_t<std::function<void(std::span<T* const>, float)>>& onCluster) {
    if (items.empty()) return;
    sortByName(items);
    const std::size_t n = items.size();
    const auto report = [&](std::size_t start, std::size_t last, float progress) {
        if (last > start) onCluster(items.subspan(start, last - start + 1), progress);
    };
    std::string_view key = items[0]->name;
    std::size_t start = 0;
    std::size_t last = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const std::string_view name = items[i]->name;
        const std::size_t m = std::min(key.size(), name.size());
        if ((m >= 3 && key.substr(0, m) == name.substr(0, m)) || key == name) {
            last = i;
            key = key.substr(0, m);
        } else {
            report(start, last, static_cast<float>(i) / static_cast<float>(n));
            key = name;
            start = i;
            last = i;
        }
    }
    report(start, last, 1.0f);
}

template void clusterByName<DirInfo>(std::span<DirInfo*>,
                                     const std::function<void(std::span<DirInfo* const>, float)>&);
template void clusterByName<PFileInfo>(
    std::span<PFileInfo*>, const std::function<void(std::span<PFileInfo* const>, float)>&);

}  // namespace zarfo
