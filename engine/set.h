#pragma once
// A set of keys: directory ids (int) or file full names (text) in the search's results.

#include <ranges>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zarfo {

template <class K>
class Set {
  public:
    // Adding a key that is present changes nothing.
    void add(const K& key) { table_.insert(key); }
    // Every key once, in the hash table's own order.
    std::vector<K> keys() const { return {table_.begin(), table_.end()}; }
    // Adds each element of the range, in its order.
    template <std::ranges::input_range R>
    void addRange(R&& range) {
        for (auto&& key : range) add(key);
    }

  private:
    std::unordered_set<K> table_;
};

// The distinct keys of the range.
template <std::ranges::input_range R>
Set<std::ranges::range_value_t<R>> toSet(R&& range) {
    Set<std::ranges::range_value_t<R>> set;
    set.addRange(std::forward<R>(range));
    return set;
}

}  // namespace zarfo
