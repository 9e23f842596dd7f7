/*
 * Tests analyseCluster, which turns a group of pairwise-compared files into results, each a
 * subject with its same and older copies. It also tests the Similar result type that holds them.
 * Group builds files named A, B, C and so on, of the given sizes, answers each comparison from a
 * table of relations, and records every pair asked, so tests can see which pairs inference spared.
 * describe prints the results as "kind subject: same / older".
 */
#include "engine/fileops_analysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

using namespace zarfo;
using zarfo::testing::exitCodeInChild;

namespace {

// These are short names for the four relations. describe prints a relation's int value, and the
// expectations read "1" for newer and "3" for equal.
constexpr Rel R1 = Rel::newer, R2 = Rel::older, R3 = Rel::equal, R4 = Rel::different;

// Members as files named A, B, C, ... of the given sizes, related by a table of the pairs the
// analysis may ask about (first member later in the list) and recording what it asks.
class Group {
  public:
    // files_ and names_ are deques, so adding a member keeps earlier pointers valid, and members
    // holds pointers into files_ in the order of sizes.
    explicit Group(std::vector<std::uint64_t> sizes) {
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            // Names are single letters from 'A', so the table and the asked record key on a name's
            // first character.
            names_.push_back(std::string(1, static_cast<char>('A' + k)));
            members.push_back(&files_.emplace_back(FileInfo(names_.back(), sizes[k], 0), nullptr));
        }
    }

    // Answers `r` for (first, second) and its inverse for (second, first).
    void relate(char first, char second, Rel r) {
        // Both directions are stored, so the table answers in whichever order the analysis asks.
        table_[{first, second}] = r;
        table_[{second, first}] = inverse(r);
    }

    std::vector<Similar<std::vector<PFileInfo*>, PFileInfo*>> analyse() {
        std::vector<Similar<std::vector<PFileInfo*>, PFileInfo*>> results;
        analyseCluster<PFileInfo>(
            members,
            [&](PFileInfo& a, PFileInfo& b) {
                // Each pair is recorded before it is answered, and a pair with no entry answers
                // R4, different.
                asked.emplace_back(a.name.front(), b.name.front());
                const auto found = table_.find({a.name.front(), b.name.front()});
                return found == table_.end() ? R4 : found->second;
            },
            results);
        return results;
    }

    std::vector<PFileInfo*> members;
    std::vector<std::pair<char, char>> asked;

  private:
    std::deque<std::string> names_;
    std::deque<PFileInfo> files_;
    std::map<std::pair<char, char>, Rel> table_;
};

// "kind subject: same / older", with members by name.
std::vector<std::string> describe(
    const std::vector<Similar<std::vector<PFileInfo*>, PFileInfo*>>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) {
        std::string text =
            std::to_string(static_cast<int>(r.kind)) + " " + std::string(r.subject->name) + ":";
        for (const PFileInfo* f : r.same) text += " " + std::string(f->name);
        text += " /";
        for (const PFileInfo* f : r.older) text += " " + std::string(f->name);
        // Only same and older are printed, so every result is also checked to have an empty newer
        // group.
        EXPECT_TRUE(r.newer.empty());
        out.push_back(text);
    }
    return out;
}

}  // namespace

TEST(AnalyseCluster, InferenceSparesAskingWhatFollows) {
    Group g({1, 1, 1});
    // A equals B and C is newer than A. The analysis asks (B, A) and then (C, A), and C against B
    // follows from these, so C is the only subject, with A and B both older.
    g.relate('A', 'B', R3);
    g.relate('C', 'A', R1);
    EXPECT_EQ(describe(g.analyse()), (std::vector<std::string>{"1 C: / A B"}));
    EXPECT_EQ(g.asked, (std::vector<std::pair<char, char>>{{'B', 'A'}, {'C', 'A'}}));
}

TEST(AnalyseCluster, ResultsByGroupShape) {
    struct Case {
        std::string what;
        std::vector<std::uint64_t> sizes;
        std::vector<std::tuple<char, char, Rel>> relations;  // unlisted pairs are different
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"two equal", {1, 1}, {{'A', 'B', R3}}, {"3 A: B /", "3 B: A /"}},
        {"two equal of size 0", {0, 0}, {{'A', 'B', R3}}, {}},
        {"newer, both different from a third", {1, 1, 1}, {{'A', 'B', R1}}, {"1 A: / B"}},
        {"a chain", {1, 1, 1}, {{'A', 'B', R1}, {'B', 'C', R1}, {'A', 'C', R1}}, {"1 A: / B C"}},
        // (C, B) is never asked: C older than A older than B.
        {"a chain settled by inference",
         {1, 1, 1},
         {{'B', 'A', R1}, {'A', 'C', R1}},
         {"1 B: / A C"}},
        {"all different", {1, 1, 1}, {}, {}},
        {"an empty older copy", {1, 0, 1}, {{'A', 'B', R1}, {'A', 'C', R1}}, {"1 A: / C"}},
        {"an empty subject", {0, 1}, {{'A', 'B', R3}}, {"3 A: B /"}},
        {"equal and older copies",
         {1, 1, 1},
         {{'A', 'B', R3}, {'A', 'C', R1}},
         {"3 A: B / C", "3 B: A / C"}},
    };
    // The cases show that a size-0 member is left out of other members' groups, and two equal
    // size-0 files give no result. A size-0 subject with a non-empty equal copy still gets its own
    // result.
    for (const Case& c : cases) {
        Group g(c.sizes);
        for (const auto& [a, b, r] : c.relations) g.relate(a, b, r);
        EXPECT_EQ(describe(g.analyse()), c.expected) << c.what;
    }
}

TEST(AnalyseCluster, GroupsOfUpTo2000MembersAreAnalysed) {
    // With every pair equal, 2000 members take 1999 comparisons and give 2000 results, the last
    // with the last member as subject and 1999 same copies. At 2001 members nothing is compared
    // and nothing is returned.
    for (const std::size_t n : {std::size_t{2000}, std::size_t{2001}}) {
        Group g(std::vector<std::uint64_t>(n, 1));
        std::vector<Similar<std::vector<PFileInfo*>, PFileInfo*>> results;
        int calls = 0;
        analyseCluster<PFileInfo>(
            g.members,
            [&](PFileInfo&, PFileInfo&) {
                ++calls;
                return R3;
            },
            results);
        if (n == 2000) {
            EXPECT_EQ(calls, 1999) << "every other pair follows from (k, 0)";
            ASSERT_EQ(results.size(), 2000u);
            EXPECT_EQ(results.back().same.size(), 1999u);
            EXPECT_EQ(results.back().subject, g.members.back());
        } else {
            EXPECT_EQ(calls, 0);
            EXPECT_TRUE(results.empty());
        }
    }
}

TEST(AnalyseCluster, ARelationThatIsNoneOfTheFourCodesIsAnInternalError) {
    for (const int code : {0, 5, -1}) {
        // In a child, since a pair left open would be asked about for ever.
        const auto exitCode = exitCodeInChild(
            [code] {
                // The child exits 0 only when a logic_error leaves analyseCluster, and 1 when the
                // analysis returns without one.
                Group g({1, 1, 1});
                std::vector<Similar<std::vector<PFileInfo*>, PFileInfo*>> results;
                try {
                    analyseCluster<PFileInfo>(
                        g.members, [code](PFileInfo&, PFileInfo&) { return Rel(code); }, results);
                } catch (const std::logic_error&) {
                    return 0;
                }
                return 1;
            },
            std::chrono::seconds(10));
        EXPECT_EQ(exitCode, 0) << code;
    }
}

TEST(Similar, AnalysisShapeKindFollowsTheSameGroup) {
    PFileInfo a(FileInfo("a", 1, 0), nullptr), b(FileInfo("b", 1, 0), nullptr);
    using Result = Similar<std::vector<PFileInfo*>, PFileInfo*>;
    // kind is equal exactly when the same group holds an object and newer otherwise, whatever
    // older holds.
    EXPECT_EQ(Result(&a, {}, {}).kind, R1);
    EXPECT_EQ(Result(&a, {}, {&b}).kind, R1);
    EXPECT_EQ(Result(&a, {&b}, {}).kind, R3);
    EXPECT_EQ(Result(&a, {&b}, {&b}).kind, R3);
}

TEST(Similar, MapConvertsEachGroupOnceInOrder) {
    PFileInfo subject(FileInfo("s", 1, 0), nullptr);
    using Result = Similar<std::vector<PFileInfo*>, PFileInfo*>;
    const Result empty(&subject, {}, {});
    std::vector<std::size_t> seen;
    // map is called once per group, and it returns the call count, so the 1, 2 and 3 stored in
    // newer, same and older show the order of the calls.
    const auto mapped = empty.map([&](const std::vector<PFileInfo*>& group) {
        seen.push_back(group.size());
        return static_cast<int>(seen.size());
    });
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(mapped.kind, R1);
    EXPECT_EQ(mapped.subject, static_cast<IFSObject*>(&subject));
    EXPECT_EQ(std::vector({mapped.newer, mapped.same, mapped.older}), std::vector({1, 2, 3}));

    PFileInfo other(FileInfo("o", 1, 0), nullptr);
    Result full(&subject, {&other}, {});
    // Group sizes 2, 1 and 3 tell newer, same and older apart in the recorded order.
    full.newer = {&other, &other};
    full.older = {&other, &other, &other};
    std::vector<std::size_t> sizes;
    full.map([&](const std::vector<PFileInfo*>& group) {
        sizes.push_back(group.size());
        return 0;
    });
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 1, 3})) << "newer, same, older";

    // A result made from a relation alone has a null subject, and map keeps it null.
    const Similar<std::vector<PFileInfo*>, PFileInfo*> none(R2, nullptr);
    EXPECT_EQ(none.map([](const std::vector<PFileInfo*>&) { return 0; }).subject, nullptr);
}
