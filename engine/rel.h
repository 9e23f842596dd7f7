#pragma once
// Relations between two scanned objects, and the two stores of them: RelCache, which remembers
// folder relations across a whole search, and RelMat, the relation matrix of one name group.
//
// Thread safety: none; both stores belong to the search worker's thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zarfo {

// The relation of a first object to a second.
enum class Rel : std::int8_t {
    unknown = 0,    // not related yet; no comparison yields it
    newer = 1,      // the first is newer (a folder: holds everything of the second, and more)
    older = 2,      // the first is older
    equal = 3,      // same 2-second step and size; folders: equal at every level
    different = 4,  // neither
};

// The relation seen from the other side: 1 and 2 swap, the rest stay.
constexpr Rel inverse(Rel r) {
    switch (r) {
        case Rel::newer:
            return Rel::older;
        case Rel::older:
            return Rel::newer;
        default:
            return r;
    }
}

// Folder relations by directory id. Relation 4 is never kept, so such pairs are compared anew.
// store and lookup are virtual so that a test can watch the comparisons that reach the cache.
class RelCache {
  public:
    RelCache() = default;
    RelCache(const RelCache&) = delete;
    RelCache& operator=(const RelCache&) = delete;
    virtual ~RelCache() = default;

    // Records that directory i relates to directory j as r; r = 4 records nothing.
    virtual void store(std::int32_t i, std::int32_t j, Rel r);
    // The recorded relation of directory i to directory j, or 0 when none is recorded.
    virtual Rel lookup(std::int32_t i, std::int32_t j) const;

  private:
    // Open addressing with linear probing, so that no entry costs an allocation of its own. Most
    // lookups miss: sixteen bits per slot, one set for the hash of each stored key, answer most of
    // those without a visit to the keys.
    // The slot that holds key, or else the free slot where it belongs; keys_ is not empty.
    std::size_t probe(std::uint64_t key) const;
    void mark(std::uint64_t key);
    bool marked(std::uint64_t key) const;
    void grow();

    // A power of two of slots, at most three quarters in use. Key: the lower id in the high half,
    // the higher id in the low half; free slots hold a key that no ordered pair makes.
    std::vector<std::uint64_t> keys_;
    std::vector<Rel> rels_;             // the relation of each used slot's pair
    std::vector<std::uint64_t> marks_;  // a bit per hash: set for the hash of every stored key
    std::size_t used_ = 0;
};

// The relations among the n members of one name group, one byte per pair, each row contiguous.
// A cell and its mirror are always written together, the mirror holding the inverse.
class RelMat {
  public:
    explicit RelMat(std::int32_t n);
    RelMat(const RelMat&) = delete;
    RelMat& operator=(const RelMat&) = delete;
    virtual ~RelMat() = default;

    // The first cell below the diagonal that holds 0, searched row by row from the row where the
    // last search stopped: sets i > j to it and returns true. Otherwise returns false with i and j
    // set to 0.
    virtual bool nextUnknown(std::int32_t& i, std::int32_t& j);
    // Sets x's relation to y, and one step of what follows from it through the composition rules;
    // the cells so inferred are not propagated further.
    virtual void addRel(std::int32_t x, std::int32_t y, Rel r);
    // Sets x's relation to y as r and y's relation to x as inverse(r).
    void setRel(std::int32_t x, std::int32_t y, Rel r);

    std::int32_t count() const { return count_; }
    // Member k's relations to every member.
    std::span<const Rel> row(std::int32_t k) const;

  private:
    // Row k's cells that hold code v, as a bit per cell, 64 to a word.
    const std::uint64_t* plane(std::int32_t k, Rel v) const;
    // Writes one cell, keeping its row's planes in step.
    void put(std::int32_t x, std::int32_t y, Rel r);
    // The inference of addRel once x relates to y by r.
    template <Rel r>
    void infer(std::int32_t x, std::int32_t y);

    std::int32_t count_;
    std::size_t words_;       // words per plane of a row
    std::vector<Rel> cells_;  // count_ rows of count_ cells
    // Per row, one plane per code, so that inference finds its cells 64 at a time.
    std::vector<std::uint64_t> planes_;
    std::int32_t nextRow_ = 1;
};

}  // namespace zarfo
