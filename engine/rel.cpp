#include "engine/rel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace zarfo {

namespace {

constexpr std::uint64_t pairKey(std::int32_t low, std::int32_t high) {
    return std::uint64_t{static_cast<std::uint32_t>(low)} << 32 | static_cast<std::uint32_t>(high);
}

// Ids of one scan are dense and keys differ mostly in their low bits: mix them all into the low
// bits that pick the slot.
std::size_t spread(std::uint64_t key) {
    key *= 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(key ^ key >> 32);
}

// The table's size when the first relation is stored.
constexpr std::size_t firstSlots = 1024;

// Stored pairs have the lower id first, so this key is never one of theirs.
constexpr std::uint64_t freeKey = pairKey(1, 0);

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

constexpr std::size_t codes = 5;
constexpr std::size_t wordBits = 64;

constexpr unsigned codeBit(Rel v) { return 1u << static_cast<int>(v); }

// What the rules give once x relates to y by r, for each k that x or y is still unrelated to.
struct Inference {
    unsigned fromYCodes = 0;  // y to k by one of these: x to k by fromY of it
    std::array<Rel, codes> fromY{};
    unsigned fromXCodes = 0;  // x to k by one of these: k to y by fromX of it
    std::array<Rel, codes> fromX{};
};

constexpr Inference inferenceFor(Rel r) {
    Inference inference;
    for (const Rule& rule : rules) {
        if (rule.a == r) {
            inference.fromYCodes |= codeBit(rule.b);
            inference.fromY[static_cast<std::size_t>(rule.b)] = rule.c;
        }
        if (rule.b == r) {
            inference.fromXCodes |= codeBit(inverse(rule.a));
            inference.fromX[static_cast<std::size_t>(inverse(rule.a))] = rule.c;
        }
    }
    return inference;
}

// Word w of the cells of a row that hold one of the given codes.
std::uint64_t cellsIn(const std::uint64_t* planes, std::size_t words, unsigned wanted,
                      std::size_t w) {
    std::uint64_t bits = 0;
    for (std::size_t v = 0; v < codes; ++v)
        if (wanted & 1u << v) bits |= planes[v * words + w];
    return bits;
}

}  // namespace

void RelCache::store(std::int32_t i, std::int32_t j, Rel r) {
    if (r == Rel::different) return;
    if (4 * (used_ + 1) > 3 * keys_.size()) grow();
    const std::uint64_t key = i <= j ? pairKey(i, j) : pairKey(j, i);
    const std::size_t at = probe(key);
    if (keys_[at] == freeKey) ++used_;
    mark(key);
    keys_[at] = key;
    rels_[at] = i <= j ? r : inverse(r);
}

Rel RelCache::lookup(std::int32_t i, std::int32_t j) const {
    const std::uint64_t key = i <= j ? pairKey(i, j) : pairKey(j, i);
    if (keys_.empty() || !marked(key)) return Rel::unknown;
    const std::size_t at = probe(key);
    if (keys_[at] == freeKey) return Rel::unknown;
    return i <= j ? rels_[at] : inverse(rels_[at]);
}

std::size_t RelCache::probe(std::uint64_t key) const {
    const std::size_t mask = keys_.size() - 1;
    std::size_t at = spread(key) & mask;
    while (keys_[at] != key && keys_[at] != freeKey) at = (at + 1) & mask;
    return at;
}

// One word of marks per four slots.
void RelCache::mark(std::uint64_t key) {
    const std::size_t bit = spread(key) & (64 * marks_.size() - 1);
    marks_[bit / 64] |= std::uint64_t{1} << bit % 64;
}

bool RelCache::marked(std::uint64_t key) const {
    const std::size_t bit = spread(key) & (64 * marks_.size() - 1);
    return (marks_[bit / 64] >> bit % 64 & 1) != 0;
}

void RelCache::grow() {
    const std::size_t size = std::max(firstSlots, 2 * keys_.size());
    std::vector<std::uint64_t> oldKeys = std::exchange(keys_, std::vector(size, freeKey));
    std::vector<Rel> oldRels = std::exchange(rels_, std::vector(size, Rel::unknown));
    marks_.assign(size / 4, 0);
    for (std::size_t k = 0; k < oldKeys.size(); ++k) {
        if (oldKeys[k] == freeKey) continue;
        mark(oldKeys[k]);
        const std::size_t at = probe(oldKeys[k]);
        keys_[at] = oldKeys[k];
        rels_[at] = oldRels[k];
    }
}

RelMat::RelMat(std::int32_t n)
    : count_(n),
      words_((static_cast<std::size_t>(n) + wordBits - 1) / wordBits),
      cells_(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), Rel::unknown),
      planes_(static_cast<std::size_t>(n) * codes * words_) {
    for (std::int32_t k = 0; k < n; ++k) {
        std::uint64_t* open = planes_.data() + static_cast<std::size_t>(k) * codes * words_;
        std::fill_n(open, words_, ~std::uint64_t{0});
        if (n % wordBits != 0) open[words_ - 1] = (std::uint64_t{1} << n % wordBits) - 1;
        put(k, k, Rel::equal);
    }
}

std::span<const Rel> RelMat::row(std::int32_t k) const {
    return std::span(cells_).subspan(static_cast<std::size_t>(k) * count_, count_);
}

const std::uint64_t* RelMat::plane(std::int32_t k, Rel v) const {
    return planes_.data() +
           (static_cast<std::size_t>(k) * codes + static_cast<std::size_t>(v)) * words_;
}

void RelMat::put(std::int32_t x, std::int32_t y, Rel r) {
    Rel& cell = cells_[static_cast<std::size_t>(x) * count_ + y];
    const std::size_t w = static_cast<std::size_t>(y) / wordBits;
    const std::uint64_t bit = std::uint64_t{1} << static_cast<std::size_t>(y) % wordBits;
    std::uint64_t* planes = planes_.data() + static_cast<std::size_t>(x) * codes * words_;
    planes[static_cast<std::size_t>(cell) * words_ + w] &= ~bit;
    planes[static_cast<std::size_t>(r) * words_ + w] |= bit;
    cell = r;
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
    put(x, y, r);
    put(y, x, inverse(r));
}

void RelMat::addRel(std::int32_t x, std::int32_t y, Rel r) {
    setRel(x, y, r);
    switch (r) {
        case Rel::newer:
            return infer<Rel::newer>(x, y);
        case Rel::older:
            return infer<Rel::older>(x, y);
        case Rel::equal:
            return infer<Rel::equal>(x, y);
        case Rel::different:
            return infer<Rel::different>(x, y);
        default:
            return;
    }
}

// Pass 1 (x to y by a, y to k by b: x to k by c) fills only cells where x is unrelated to k and
// y is not, pass 2 (k to x by a, x to y by b: k to y by c) only where y is unrelated to k and x is
// not. Neither reads a cell that the other writes, and each writes no cell that it reads for
// another k, so both can be made in one sweep over the planes of x and y as they stood before it.
template <Rel r>
void RelMat::infer(std::int32_t x, std::int32_t y) {
    constexpr Inference inference = inferenceFor(r);
    const std::uint64_t* planesX = plane(x, Rel::unknown);
    const std::uint64_t* planesY = plane(y, Rel::unknown);
    const Rel* rowX = row(x).data();
    const Rel* rowY = row(y).data();
    for (std::size_t w = 0; w < words_; ++w) {
        std::uint64_t viaY = planesX[w] & cellsIn(planesY, words_, inference.fromYCodes, w);
        std::uint64_t viaX = planesY[w] & cellsIn(planesX, words_, inference.fromXCodes, w);
        for (; viaY != 0; viaY &= viaY - 1) {
            const std::size_t k = w * wordBits + static_cast<std::size_t>(std::countr_zero(viaY));
            setRel(x, static_cast<std::int32_t>(k),
                   inference.fromY[static_cast<std::size_t>(rowY[k])]);
        }
        for (; viaX != 0; viaX &= viaX - 1) {
            const std::size_t k = w * wordBits + static_cast<std::size_t>(std::countr_zero(viaX));
            setRel(static_cast<std::int32_t>(k), y,
                   inference.fromX[static_cast<std::size_t>(rowX[k])]);
        }
    }
}

}  // namespace zarfo
