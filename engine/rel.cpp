#include "engine/rel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace zarfo {

namespace {

std::uint64_t pairKey(std::int32_t low, std::int32_t high) {
    return std::uint64_t{static_cast<std::uint32_t>(low)} << 32 | static_cast<std::uint32_t>(high);
}

// When p relates to q by a and q relates to s by b, then p relates to s by c.
struct Rule {
    Rel a, b, c;
};

constexpr std::array<Rule, 9> rules = {{
    {Rel::older, Rel::older, Rel::older},
    {Rel::older, Rel::equal, Rel::older},
    {Rel::newer, Rel::equal, Rel::newer},
    {Rel::newer, Rel::newer, Rel::newer},
    {Rel::equal, Rel::older, Rel::older},
    {Rel::equal, Rel::equal, Rel::equal},
    {Rel::equal, Rel::newer, Rel::newer},
    {Rel::equal, Rel::different, Rel::different},
    {Rel::different, Rel::equal, Rel::different},
}};

// A whole block is first tested without branches, in a loop of fixed length that the compiler
// vectorises; most blocks hold no match, and only those that do are walked cell by cell.
constexpr std::size_t blockSize = 256;

// Whether p[k] == pv and q[k] == qv for some k in [from, from + blockSize).
bool blockHits(const Rel* p, Rel pv, const Rel* q, Rel qv, std::size_t from) {
    // Byte-wide, so that each vector compares a whole row segment.
    std::uint8_t hit = 0;
    for (std::size_t k = from; k < from + blockSize; ++k)
        hit |= static_cast<std::uint8_t>((p[k] == pv) & (q[k] == qv));
    return hit != 0;
}

// Calls fill(k) for each k below n, in increasing order, where p[k] == pv and q[k] == qv at the
// moment k is reached: fill may change both rows, but only at the k it is called with.
template <class Fill>
void forEachMatch(const Rel* p, Rel pv, const Rel* q, Rel qv, std::size_t n, Fill fill) {
    const auto walk = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            if (p[k] == pv && q[k] == qv) fill(k);
    };
    std::size_t base = 0;
    for (; base + blockSize <= n; base += blockSize)
        if (blockHits(p, pv, q, qv, base)) walk(base, base + blockSize);
    if (base == n) return;
    // The rest is tested as the last whole block, which overlaps cells already walked; those
    // no longer match, since a fill ends its own match and changes no other cell of the rows.
    if (n < blockSize || blockHits(p, pv, q, qv, n - blockSize)) walk(base, n);
}

}  // namespace

void RelCache::store(std::int32_t i, std::int32_t j, Rel r) {
    if (r == Rel::different) return;
    if (i <= j)
        table_[pairKey(i, j)] = r;
    else
        table_[pairKey(j, i)] = inverse(r);
}

Rel RelCache::lookup(std::int32_t i, std::int32_t j) const {
    const auto found = table_.find(i <= j ? pairKey(i, j) : pairKey(j, i));
    if (found == table_.end()) return Rel::unknown;
    return i <= j ? found->second : inverse(found->second);
}

RelMat::RelMat(std::int32_t n)
    : count_(n), cells_(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), Rel::unknown) {
    for (std::int32_t k = 0; k < n; ++k) mutableRow(k)[k] = Rel::equal;
}

std::span<const Rel> RelMat::row(std::int32_t k) const {
    return std::span(cells_).subspan(static_cast<std::size_t>(k) * count_, count_);
}

std::span<Rel> RelMat::mutableRow(std::int32_t k) {
    return std::span(cells_).subspan(static_cast<std::size_t>(k) * count_, count_);
}

bool RelMat::nextUnknown(std::int32_t& i, std::int32_t& j) {
    i = 0;
    j = 0;
    for (std::int32_t r = nextRow_; r < count_; ++r) {
        // memchr, not a loop over enums: the search restarts at column 0 for every pair.
        const Rel* cells = row(r).data();
        const void* open = std::memchr(cells, static_cast<int>(Rel::unknown), r);
        if (!open) continue;
        i = r;
        j = static_cast<std::int32_t>(static_cast<const Rel*>(open) - cells);
        nextRow_ = r;
        return true;
    }
    return false;
}

void RelMat::setRel(std::int32_t x, std::int32_t y, Rel r) {
    mutableRow(x)[y] = r;
    mutableRow(y)[x] = inverse(r);
}

void RelMat::addRel(std::int32_t x, std::int32_t y, Rel r) {
    setRel(x, y, r);
    const Rel* rowX = row(x).data();
    const Rel* rowY = row(y).data();
    const auto n = static_cast<std::size_t>(count_);
    // x relates to y by a, y to k by b: x relates to k by c.
    for (const Rule& rule : rules) {
        if (rule.a != r) continue;
        forEachMatch(rowY, rule.b, rowX, Rel::unknown, n,
                     [&](std::size_t k) { setRel(x, static_cast<std::int32_t>(k), rule.c); });
    }
    // k relates to x by a, x to y by b: k relates to y by c.
    for (const Rule& rule : rules) {
        if (rule.b != r) continue;
        forEachMatch(rowX, inverse(rule.a), rowY, Rel::unknown, n,
                     [&](std::size_t k) { setRel(static_cast<std::int32_t>(k), y, rule.c); });
    }
}

}  // namespace zarfo
