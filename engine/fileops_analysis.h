#pragma once
// The analysis of one name group, and its results.
//
// A Similar is about one object, its subject: which members of its name group are newer than it,
// equal to it or older than it. Its groups are lists of tree objects as the analysis makes them,
// key sets (Set) of ids or full names as the search sends them, or box results as the window
// shows them; map turns one shape into another.

#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/fileops_tree.h"
#include "engine/rel.h"

namespace zarfo {

// T: the group type; O: the subject type (a tree object pointer; null is no subject).
template <class T, class O>
class Similar {
  public:
    // Analysis shape: kind 3 when same is non-empty, else 1; no newer group.
    Similar(O subject, T same, T older)
        : kind(same.empty() ? Rel::newer : Rel::equal),
          subject(subject),
          same(std::move(same)),
          older(std::move(older)) {}
    // Key-set and box shapes: the groups start empty.
    Similar(Rel kind, O subject) : kind(kind), subject(subject) {}

    // A result over convert's group type with this kind and subject, its groups converted in the
    // order newer, same, older: convert is called exactly three times, also for empty groups.
    template <class Convert>
    auto map(Convert convert) const
        -> Similar<std::remove_cvref_t<std::invoke_result_t<Convert&, const T&>>, IFSObject*> {
        Similar<std::remove_cvref_t<std::invoke_result_t<Convert&, const T&>>, IFSObject*> result(
            kind, subject);
        result.newer = convert(newer);
        result.same = convert(same);
        result.older = convert(older);
        return result;
    }

    Rel kind;  // 1 newest copy, 3 has equal copies, 2 older copy; never 0 or 4
    O subject;
    T newer;
    T same;
    T older;
};

// Relates every pair of the members (asking rel only about (items[i], items[j]) with i > j, and
// only where inference through the composition rules has not settled the pair first), then
// appends, in member order, one analysis-shape result per member that no member is newer than and
// that has equal or older members of non-zero size. Groups of more than 2000 members append
// nothing. rel must answer 1, 2, 3 or 4; any other answer raises std::logic_error. T is DirInfo or
// PFileInfo.
template <class T>
void analyseCluster(std::span<T* const> items,
                    const std::type_identity_t<std::function<Rel(T&, T&)>>& rel,
                    std::vector<Similar<std::vector<T*>, T*>>& results);

}  // namespace zarfo
