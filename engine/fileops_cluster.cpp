#include "engine/fileops_cluster.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace zarfo {

template <class T>
void clusterByName(
    std::span<T*> items,
    const std::type_identity_t<std::function<void(std::span<T* const>, float)>>& onCluster) {
    if (items.empty()) return;
    std::ranges::sort(items, nameLess, [](const T* item) { return std::string_view(item->name); });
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
