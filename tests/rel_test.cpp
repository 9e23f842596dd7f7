/*
 * Tests the relation values, the pair cache and the relation matrix. RelCache is checked against a
 * std::map while its table grows. RelMat's addRel is checked against LiteralMat, a cell-by-cell
 * reading of the same nine inference rules, on random matrices of several sizes. Inference is one
 * step only: cells that addRel fills in from a new pair are not fed back into further inference.
 */
#include "engine/rel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

using namespace zarfo;

namespace {

// Short names keep the rule tables below readable: R0 unknown, R1 newer, R2 older, R3 equal, R4
// different.
constexpr Rel R0 = Rel::unknown, R1 = Rel::newer, R2 = Rel::older, R3 = Rel::equal,
              R4 = Rel::different;

}  // namespace

TEST(Rel, InverseSwapsNewerAndOlderOnly) {
    const std::vector<std::pair<Rel, Rel>> cases = {
        {R0, R0}, {R1, R2}, {R2, R1}, {R3, R3}, {R4, R4}};
    for (const auto& [r, expected] : cases) EXPECT_EQ(inverse(r), expected) << int(r);
}

TEST(RelCache, StoresOrderedPairsAndNeverDifferent) {
    RelCache cache;
    // Each store fills both orders, the reverse with the inverse. A different is not kept, so 5,9
    // and 9,5 read as unknown, and so do pairs never stored.
    cache.store(7, 3, R1);
    cache.store(5, 9, R4);
    cache.store(-2, 4, R2);
    cache.store(8, 8, R3);
    const std::vector<std::tuple<std::int32_t, std::int32_t, Rel>> cases = {
        {3, 7, R2}, {7, 3, R1},  {5, 9, R0},  {9, 5, R0},
        {1, 2, R0}, {-2, 4, R2}, {4, -2, R1}, {8, 8, R3},
    };
    for (const auto& [i, j, expected] : cases)
        EXPECT_EQ(cache.lookup(i, j), expected) << i << "," << j;

    // Storing 3,7 again overwrites what 7,3 reads.
    cache.store(3, 7, R3);
    EXPECT_EQ(cache.lookup(7, 3), R3) << "a later store replaces the entry";
}

TEST(RelMat, StartsWithTheDiagonalEqualAndMirrorsEveryWrite) {
    RelMat m(3);
    EXPECT_EQ(m.count(), 3);
    for (std::int32_t a = 0; a < 3; ++a)
        for (std::int32_t b = 0; b < 3; ++b) EXPECT_EQ(m.row(a)[b], a == b ? R3 : R0);
    // Setting 2,0 to newer writes 0,2 as older, its inverse.
    m.setRel(2, 0, R1);
    EXPECT_EQ(m.row(2)[0], R1);
    EXPECT_EQ(m.row(0)[2], R2);
}

TEST(RelMat, NextUnknownWalksBelowTheDiagonalRowByRow) {
    RelMat m(4);
    std::vector<std::pair<std::int32_t, std::int32_t>> asked;
    // Both start at -1 for the first call, and each cell found is set at once. After the sixth and
    // last cell below the diagonal of a 4×4 matrix, the call returns false with i and j at 0.
    std::int32_t i = -1, j = -1;
    while (m.nextUnknown(i, j)) {
        asked.emplace_back(i, j);
        m.setRel(i, j, R4);
    }
    EXPECT_EQ(asked, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                         {1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}}));
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, 0);

    // A 1×1 matrix has nothing below its diagonal.
    RelMat single(1);
    EXPECT_FALSE(single.nextUnknown(i, j));
}

// p relates to q by a, q to s by b: what follows for p to s, whichever of the two pairs is added
// last (pass 1 or pass 2 of addRel).
TEST(RelMat, AddRelInfersOneStepThroughTheNineRules) {
    // The first nine rows are the inference rules. Every other pairing, such as newer then older,
    // allows no conclusion and must leave p-s unknown.
    const std::vector<std::tuple<Rel, Rel, Rel>> cases = {
        {R2, R2, R2}, {R2, R3, R2}, {R1, R3, R1}, {R1, R1, R1}, {R3, R2, R2}, {R3, R3, R3},
        {R3, R1, R1}, {R3, R4, R4}, {R4, R3, R4}, {R1, R2, R0}, {R2, R1, R0}, {R1, R4, R0},
        {R4, R1, R0}, {R2, R4, R0}, {R4, R2, R0}, {R4, R4, R0},
    };
    constexpr std::int32_t p = 0, q = 1, s = 2;
    for (const auto& [a, b, expected] : cases) {
        // setRel only mirrors, so the inferred cell can come only from the later addRel, once
        // through each of its two passes.
        RelMat pqLast(3);
        pqLast.setRel(q, s, b);
        pqLast.addRel(p, q, a);
        EXPECT_EQ(pqLast.row(p)[s], expected) << int(a) << " then " << int(b) << ", p-q last";
        EXPECT_EQ(pqLast.row(s)[p], inverse(expected));

        RelMat qsLast(3);
        qsLast.setRel(p, q, a);
        qsLast.addRel(q, s, b);
        EXPECT_EQ(qsLast.row(p)[s], expected) << int(a) << " then " << int(b) << ", q-s last";
        EXPECT_EQ(qsLast.row(s)[p], inverse(expected));
    }
}

TEST(RelMat, InferredCellsAreNotPropagated) {
    RelMat m(4);
    m.setRel(2, 3, R1);
    m.setRel(1, 2, R1);
    // 0 > 1 and 1 > 2 give 0 > 2. Together with 2 > 3, that would give 0 > 3 only if the inferred
    // cell were used for inference again.
    m.addRel(0, 1, R1);
    EXPECT_EQ(m.row(0)[2], R1) << "0 > 1 > 2";
    EXPECT_EQ(m.row(0)[3], R0) << "0 > 2 was inferred, so 0 > 3 is not";
}

// Rows longer than the blocks that addRel tests at once: fills in the first block, a later block
// and the tail, and none where the mirror is already set.
TEST(RelMat, AddRelFillsAcrossWholeRows) {
    constexpr std::int32_t n = 600;
    RelMat m(n);
    // Row 1 is equal to every k not divisible by 3. With 0 newer than 1, the newer-then-equal rule
    // fills 0,k with newer for those k and leaves every third one unknown, e.g. k = 2 filled, k =
    // 3 not.
    for (std::int32_t k = 2; k < n; ++k)
        if (k % 3 != 0) m.setRel(1, k, R3);
    m.addRel(0, 1, R1);
    for (std::int32_t k = 2; k < n; ++k) {
        EXPECT_EQ(m.row(0)[k], k % 3 != 0 ? R1 : R0) << k;
        EXPECT_EQ(m.row(k)[0], k % 3 != 0 ? R2 : R0) << k;
    }
}

namespace {

// addRel as plainly as its rules read, cell by cell and pass by pass: the reference for RelMat,
// which infers from planes of bits.
class LiteralMat {
  public:
    explicit LiteralMat(std::int32_t n) : rows(n, std::vector<Rel>(n, R0)) {
        for (std::int32_t i = 0; i < n; ++i) rows[i][i] = R3;
    }
    void setRel(std::int32_t x, std::int32_t y, Rel r) {
        rows[x][y] = r;
        rows[y][x] = inverse(r);
    }
    // Pass 1 reaches through y: for each rule starting with r, every k where y-k is b and x-k is
    // unknown gets x-k set to c. Pass 2 reaches back through x: for each rule ending in r, every k
    // where k-x is a and k-y is unknown gets k-y set to c. Each pass reads cells written earlier
    // in the same call, so RelMat must match the results of this exact order.
    void addRel(std::int32_t x, std::int32_t y, Rel r) {
        setRel(x, y, r);
        const std::int32_t n = static_cast<std::int32_t>(rows.size());
        for (const auto& [a, b, c] : rules)
            if (a == r)
                for (std::int32_t k = 0; k < n; ++k)
                    if (rows[y][k] == b && rows[x][k] == R0) setRel(x, k, c);
        for (const auto& [a, b, c] : rules)
            if (b == r)
                for (std::int32_t k = 0; k < n; ++k)
                    if (rows[x][k] == inverse(a) && rows[y][k] == R0) setRel(k, y, c);
    }

    std::vector<std::vector<Rel>> rows;

  private:
    // The nine rules as {p-q, q-s, p-s}, the same rows the nine-rules test lists before its
    // unknown ones.
    static constexpr std::tuple<Rel, Rel, Rel> rules[] = {
        {R2, R2, R2}, {R2, R3, R2}, {R1, R3, R1}, {R1, R1, R1}, {R3, R2, R2},
        {R3, R3, R3}, {R3, R1, R1}, {R3, R4, R4}, {R4, R3, R4},
    };
};

}  // namespace

TEST(RelMat, InfersAsTheRulesReadOnRandomMatrices) {
    std::mt19937 random(11);
    // code(0) draws any of the five relations, unknown included, for the set-up; code(1) draws
    // from newer to different, since addRel is never given unknown here.
    const auto code = [&random](int from) { return Rel(from + random() % (5 - from)); };
    for (const std::int32_t n : {2, 3, 5, 63, 64, 65, 130}) {
        for (int trial = 0; trial < 20; ++trial) {
            RelMat fast(n);
            LiteralMat literal(n);
            const auto pick = [&random, n] { return static_cast<std::int32_t>(random() % n); };
            // From an open matrix to one set nearly everywhere.
            for (std::int32_t cells = n * n * (trial % 4) / 4; cells > 0; --cells) {
                // trial % 4 chooses 0, n²/4, n²/2 or 3n²/4 writes, e.g. 3,072 for n = 64 at trial
                // 3. Picks that land on the diagonal are skipped, so the diagonal stays equal.
                const std::int32_t x = pick(), y = pick();
                if (x == y) continue;
                const Rel r = code(0);
                fast.setRel(x, y, r);
                literal.setRel(x, y, r);
            }
            for (int step = 0; step < 8; ++step) {
                const std::int32_t x = pick(), y = pick();
                if (x == y) continue;
                const Rel r = code(1);
                fast.addRel(x, y, r);
                literal.addRel(x, y, r);
                // Every row is compared after every step, so the first step where the two differ
                // is the one reported.
                for (std::int32_t k = 0; k < n; ++k)
                    ASSERT_TRUE(std::ranges::equal(fast.row(k), literal.rows[k]))
                        << "n " << n << ", trial " << trial << ", step " << step << ", row " << k;
            }
        }
    }
}

TEST(RelCache, AnswersAsAMapAcrossGrowth) {
    std::mt19937 random(5);
    RelCache cache;
    std::map<std::pair<std::int32_t, std::int32_t>, Rel> map;
    // Ids run from -10 to 2,989, so negative ids and many repeated pairs get stored.
    const auto id = [&random] { return static_cast<std::int32_t>(random() % 3000) - 10; };
    // Far past the first table's 1,024 slots, so that it grows several times.
    for (int stored = 0; stored < 40'000; ++stored) {
        const std::int32_t i = id(), j = id();
        const Rel r = Rel(1 + random() % 4);
        cache.store(i, j, r);
        // The map follows the cache's expected rules: a different leaves any earlier entry in
        // place. The reverse is written first, so when i == j the relation r itself stays, not its
        // inverse.
        if (r != R4) {
            map[{j, i}] = inverse(r);
            map[{i, j}] = r;
        }
        // Checked every 4,000 stores and after the last one, each time across every pair stored so
        // far.
        if (stored % 4000 == 0 || stored == 39'999) {
            for (const auto& [pair, rel] : map)
                ASSERT_EQ(cache.lookup(pair.first, pair.second), rel)
                    << pair.first << "," << pair.second << " after " << stored;
        }
    }
    // Random pairs, most never stored, must read as unknown unless the map holds them.
    for (int asked = 0; asked < 100'000; ++asked) {
        const std::int32_t i = id(), j = id();
        const auto found = map.find({i, j});
        ASSERT_EQ(cache.lookup(i, j), found == map.end() ? R0 : found->second) << i << "," << j;
    }
}
