#pragma once
// Grouping by name: the duplicate search compares only members of one name group.

#include <functional>
#include <span>
#include <type_traits>

#include "engine/fileops_tree.h"

namespace zarfo {

// Sorts items in place into name order (not stably) and calls onCluster, in list order, with each
// run of at least two items whose names begin with the run's first name (when that name has at
// least 3 bytes) or equal it, viewed in items, and with the share of the list up to the run's
// end: i / n as a float, exactly 1.0 only for a run that ends the list. An exception from
// onCluster leaves at once. An empty list, or one without such a run, reports nothing.
// T is DirInfo or PFileInfo.
template <class T>
void clusterByName(
    std::span<T*> items,
    const std::type_identity_t<std::function<void(std::span<T* const> cluster, float progress)>>&
        onCluster);

}  // namespace zarfo
