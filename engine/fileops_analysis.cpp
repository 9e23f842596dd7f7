#include "engine/fileops_analysis.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace zarfo {

namespace {

// Above this the matrix of n × n bytes grows past 4 MB and the pairs past two million.
constexpr std::size_t maxMembers = 2000;

// The other members that member k relates to by v and whose size is above 0, in index order.
template <class T>
std::vector<T*> select(std::span<T* const> items, std::span<const Rel> row, std::size_t k, Rel v) {
    std::vector<T*> chosen;
    for (std::size_t j = 0; j < items.size(); ++j)
        if (j != k && row[j] == v && items[j]->getSize() > 0) chosen.push_back(items[j]);
    return chosen;
}

}  // namespace

template <class T>
void analyseCluster(std::span<T* const> items,
                    const std::type_identity_t<std::function<Rel(T&, T&)>>& rel,
                    std::vector<Similar<std::vector<T*>, T*>>& results) {
    if (items.size() > maxMembers) return;
    RelMat m(static_cast<std::int32_t>(items.size()));
    std::int32_t i = 0, j = 0;
    while (m.nextUnknown(i, j)) {
        const Rel r = rel(*items[i], *items[j]);
        // 0 would leave the pair open for ever, and a code above 4 has no place in the matrix.
        if (r < Rel::newer || r > Rel::different)
            throw std::logic_error("the relation of two members must be 1, 2, 3 or 4");
        m.addRel(i, j, r);
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::span<const Rel> row = m.row(static_cast<std::int32_t>(k));
        if (std::ranges::find(row, Rel::older) != row.end()) continue;
        std::vector<T*> same = select(items, row, k, Rel::equal);
        std::vector<T*> older = select(items, row, k, Rel::newer);
        if (same.empty() && older.empty()) continue;
        results.emplace_back(items[k], std::move(same), std::move(older));
    }
}

template void analyseCluster<DirInfo>(std::span<DirInfo* const>,
                                      const std::function<Rel(DirInfo&, DirInfo&)>&,
                                      std::vector<Similar<std::vector<DirInfo*>, DirInfo*>>&);
template void analyseCluster<PFileInfo>(std::span<PFileInfo* const>,
                                        const std::function<Rel(PFileInfo&, PFileInfo&)>&,
                                        std::vector<Similar<std::vector<PFileInfo*>, PFileInfo*>>&);

}  // namespace zarfo
