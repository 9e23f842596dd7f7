/*
 * Tests of the loaded folder tree: how folder sizes and full names are computed and cached, what
 * IDs and visits give for folders, file objects and Dummy lumps, the byte order of names, and how
 * the caches behave at the deepest tree that loads and when two threads fill them at once. Most
 * tests build SmallTree by hand, whose parent and subdir pointers refer to members of the same
 * object.
 */
#include "engine/fileops_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/fileops_load.h"
#include "tests/support/tree_builder.h"

using namespace zarfo;
using zarfo::testing::TreeBuilder;

namespace {

// A loaded tree of one scan "S": S/ holds file big (7 bytes) and folder A/, which holds f.txt
// (5 bytes) and the empty folder E/.
struct SmallTree {
    std::vector<FileInfo> rootFiles{{"big", 7, 1}};
    std::vector<FileInfo> aFiles{{"f.txt", 5, 2}};
    // DirInfo fields run id, parent, name, subdirs, files; subdirs start empty because a child is
    // declared after its parent, so the links are set in the constructor.
    DirInfo root{0, nullptr, "S", {}, rootFiles};
    DirInfo a{1, &root, "A", {}, aFiles};
    DirInfo e{2, &a, "E", {}, {}};

    SmallTree() {
        root.subdirs = {&a};
        a.subdirs = {&e};
    }
};

// Writes each visit callback as a string, so a test can compare the whole sequence of calls at
// once.
class Recorder : public IAsker {
  public:
    void askDir(std::int32_t id) override { calls.push_back("dir " + std::to_string(id)); }
    void askFile(const std::string& fullName) override { calls.push_back("file " + fullName); }
    std::vector<std::string> calls;
};

}  // namespace

// getSize sums the files of the whole subtree, 7 + 5 + 0 = 12; -1 marks a size not yet computed,
// and the root's walk also stores A's 5 and E's 0.
TEST(Tree, SizesAreTotalsOfTheSubtreeAndCached) {
    SmallTree t;
    EXPECT_EQ(t.root.cachedSize.load(), -1);
    EXPECT_EQ(t.root.getSize(), 12);
    EXPECT_EQ(t.a.cachedSize.load(), 5) << "subfolders are filled on the way";
    EXPECT_EQ(t.e.cachedSize.load(), 0) << "0 counts as computed";
    EXPECT_EQ(t.e.getSize(), 0);
}

// Folder names end in a slash and build on their parent's; a file object or Dummy appends its own
// name (a Dummy shows as "...") to its folder's; without a parent only the object's own name is
// left.
TEST(Tree, FullNamesAndTheirCaches) {
    SmallTree t;
    const FileInfo& f = t.aFiles[0];
    PFileInfo file(f, &t.a);
    PFileInfo loose(f, nullptr);
    Dummy lump(3, &t.a);
    Dummy orphan(3, nullptr);
    const std::vector<std::pair<IFSObject*, std::string>> cases = {
        {&t.root, "S/"},   {&t.a, "S/A/"},     {&t.e, "S/A/E/"}, {&file, "S/A/f.txt"},
        {&loose, "f.txt"}, {&lump, "S/A/..."}, {&orphan, "..."},
    };
    for (const auto& [object, name] : cases) {
        EXPECT_EQ(object->fullName(), name);
        EXPECT_EQ(object->fullName(), name) << "asked again";
    }
    EXPECT_EQ(t.root.cachedFullName.get(), nullptr) << "a root's name is made anew";
    ASSERT_NE(t.a.cachedFullName.get(), nullptr);
    EXPECT_EQ(*t.e.cachedFullName.get(), "S/A/E/");
    EXPECT_EQ(*file.cachedFullName.get(), "S/A/f.txt");
    EXPECT_EQ(loose.cachedFullName.get(), nullptr);

    SmallTree sameName;  // a second scan named S: equal full names at equal places
    EXPECT_EQ(sameName.e.fullName(), t.e.fullName());
}

// Folders report their own ID and file objects and Dummies report -1; visit calls askDir for a
// folder and askFile with the full name for a file, and nothing for a Dummy, so three visits make
// two calls.
TEST(Tree, IdsAndVisits) {
    SmallTree t;
    PFileInfo file(t.aFiles[0], &t.a);
    Dummy lump(3, &t.a);
    EXPECT_EQ(t.root.getID(), 0);
    EXPECT_EQ(t.e.getID(), 2);
    EXPECT_EQ(file.getID(), -1);
    EXPECT_EQ(lump.getID(), -1);
    EXPECT_EQ(file.getSize(), 5);
    EXPECT_EQ(lump.getSize(), 3);

    Recorder asker;
    t.e.visit(asker);
    file.visit(asker);
    lump.visit(asker);
    EXPECT_EQ(asker.calls, (std::vector<std::string>{"dir 2", "file S/A/f.txt"}));
}

// A file's name is a view: made from a temporary string it would dangle, so that does not compile.
static_assert(!std::is_constructible_v<FileInfo, std::string, std::uint64_t, std::int64_t>);
// An lvalue string, a string_view and a string literal are accepted, since each refers to
// characters stored outside the new FileInfo.
static_assert(std::is_constructible_v<FileInfo, const std::string&, std::uint64_t, std::int64_t>);
static_assert(std::is_constructible_v<FileInfo, std::string_view, std::uint64_t, std::int64_t>);
static_assert(std::is_constructible_v<FileInfo, const char (&)[2], std::uint64_t, std::int64_t>);

// PFileInfo copies size and time when it is made, so later changes to f do not reach it; toString
// prints "name (size, time)".
TEST(Tree, AFileObjectKeepsNoReferenceToItsFile) {
    FileInfo f("a", 5, 9);
    PFileInfo p(f, nullptr);
    f.size = 6;
    f.mtime = 10;
    EXPECT_EQ(p.size, 5u);
    EXPECT_EQ(p.mtime, 9);
    EXPECT_EQ(p.toString(), "a (5, 9)");
}

// Each case lists a pair in strict order and checks it both ways, plus that no name is less than
// itself.
TEST(Tree, NameOrder) {
    struct Case {
        std::string less, greater;
    };
    const std::vector<Case> cases = {
        {"", "a"},
        {"ab", "abc"},                 // a beginning sorts first
        {"Z", "a"},                    // every upper-case ASCII letter before every lower-case one
        {"z", "\xC3\xA4"},             // non-ASCII after ASCII
        {"~", "\x80"},                 // bytes compare unsigned
        {"\xC3\xA4", "\xE2\x82\xAC"},  // UTF-8 byte order is code-point order
    };
    for (const auto& [a, b] : cases) {
        EXPECT_TRUE(nameLess(a, b)) << a << " < " << b;
        EXPECT_FALSE(nameLess(b, a)) << b << " < " << a;
        EXPECT_FALSE(nameLess(a, a));
    }
    std::vector<FileInfo> files{
        {"b", 0, 0}, {"B", 0, 0}, {"\xC3\xA4", 0, 0}, {"a", 0, 0}, {"ab", 0, 0}};
    // Sorting FileInfo follows the same byte order, so "B" comes before "a", and the two-byte
    // UTF-8 name comes last.
    std::sort(files.begin(), files.end());
    std::vector<std::string_view> names;
    for (const auto& f : files) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"B", "a", "ab", "b", "\xC3\xA4"}));
    // Folders compare by name as well: 'D' sorts before 'd'.
    EXPECT_TRUE(DirInfoBase(0, "Docs", {}) < DirInfoBase(1, "docs", {}));
}

// Each level named "d" adds "d/" to the name, so three levels give "d/d/d/", 6 characters; the
// file adds 1 and a Dummy's "..." adds 3.
TEST(Tree, SizesAndFullNamesAtTheDeepestLevelsThatLoad) {
    TreeBuilder tree;
    const FileInfo leaf = tree.file("f", 3, 0);
    DirInfo& top = tree.chain(maxTreeDepth, "d", {leaf});
    DirInfo* deepest = &top;
    while (!deepest->subdirs.empty()) deepest = deepest->subdirs[0];
    EXPECT_EQ(top.getSize(), 3);
    EXPECT_EQ(deepest->fullName().size(), 2u * maxTreeDepth);
    EXPECT_EQ(PFileInfo(deepest->files[0], deepest).fullName().size(), 2u * maxTreeDepth + 1);
    EXPECT_EQ(Dummy(1, deepest).fullName().size(), 2u * maxTreeDepth + 3);
}

// Every folder holds the same 3-byte file, so the top folder totals 3 * 500 = 1500.
TEST(Tree, TwoThreadsFillTheCachesAtOnce) {
    // A deep chain, so that each thread is still summing and joining when the other one stores.
    constexpr int depth = 500;
    std::vector<std::string> names;
    std::string expectedName;
    for (int i = 0; i < depth; ++i) {
        names.push_back("folder" + std::to_string(i));
        expectedName += names.back() + "/";
    }
    expectedName += "f";
    const std::vector<FileInfo> files{{"f", 3, 0}};

    // Twenty rounds each build a fresh chain, so each round starts with empty caches and the race
    // is tried again.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<DirInfo>> chain;
        for (int i = 0; i < depth; ++i) {
            chain.push_back(std::make_unique<DirInfo>(i, i ? chain.back().get() : nullptr, names[i],
                                                      std::vector<DirInfo*>{}, files));
            // Each folder becomes the single subfolder of the one before it.
            if (i) chain[i - 1]->subdirs = {chain[i].get()};
        }
        PFileInfo leafFile(files[0], chain.back().get());
        std::string gotName[2];
        std::int64_t gotSize[2];
        // Both threads wait here, so they start walking the chain at the same moment.
        std::latch start(2);
        auto work = [&](int who) {
            start.arrive_and_wait();
            gotSize[who] = chain[0]->getSize();
            gotName[who] = leafFile.fullName();
        };
        std::thread other(work, 1);
        work(0);
        other.join();
        for (int who : {0, 1}) {
            EXPECT_EQ(gotSize[who], 3 * depth);
            EXPECT_EQ(gotName[who], expectedName);
        }
        // Folder 250's cached name is the expected name cut where "folder251" begins, that is
        // "folder0/" through "folder250/".
        EXPECT_EQ(
            *chain[depth / 2]->cachedFullName.get(),
            expectedName.substr(0, expectedName.find("folder" + std::to_string(depth / 2 + 1))));
    }
}
