/*
 * Tests the box tree a scanned folder becomes, and how that tree is laid out and drawn. boxOfDir
 * splits a folder's items into boxes of their own and one lump, and formatSize turns byte counts
 * into text. The tests also cover rectangle truncation, the recursive draw with its result lookup,
 * the collection of boxes by id and by name, and Layout's placement. SizedBox wraps a Dummy object
 * of a given size and counts how often it is placed and its size is read. LiteralLayout restates
 * Layout's rule plainly, and a random test requires Layout to match it exactly.
 */
#include "app/box.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/fileops_load.h"
#include "tests/support/tree_builder.h"

using namespace zarfo;
using zarfo::testing::TreeBuilder;

namespace {

struct Rect {
    double x, y, w, h;
};

// A box of a given size that counts its layouts and the reads of its size.
class SizedBox : public Box {
  public:
    explicit SizedBox(std::int64_t bytes) : Box(std::make_unique<Dummy>(bytes, nullptr), {}) {}
    std::int64_t size() const override {
        ++reads;
        return Box::size();
    }
    void setRect(double x, double y, double w, double h) override {
        ++layouts;
        Box::setRect(x, y, w, h);
    }
    int layouts = 0;
    // Mutable so the const size() can count; the last test caps this count to show that Layout
    // does not add up sizes again for every band.
    mutable int reads = 0;
};

Box::Children sizedBoxes(const std::vector<std::int64_t>& sizes) {
    Box::Children boxes;
    for (std::int64_t size : sizes) boxes.push_back(std::make_unique<SizedBox>(size));
    return boxes;
}

// Pairs each child's full name with its size, in child order, so one check covers both the split
// and its order.
std::vector<std::pair<std::string, std::int64_t>> namesAndSizes(const Box::Children& boxes) {
    std::vector<std::pair<std::string, std::int64_t>> result;
    for (const auto& b : boxes) result.emplace_back(b->obj->fullName(), b->size());
    return result;
}

}  // namespace

TEST(BoxOfDir, ChildrenByThresholdAndSize) {
    using Expected = std::vector<std::pair<std::string, std::int64_t>>;
    // Each case lists the children boxOfDir must give: largest first, with the lump, named after
    // the folder plus "...", last. Here 4,000,000 bytes or less goes into the lump and more gets a
    // box, a folder counting by its total. There is no lump when it would hold everything or 0
    // bytes.
    const struct {
        const char* name;
        std::function<DirInfo&(TreeBuilder&)> build;
        Expected children;
    } cases[] = {
        {"500 subfolders of 3,000,000 bytes are one leaf, with no lump",
         [](TreeBuilder& t) -> DirInfo& {
             // Each subfolder totals 3,000,000 bytes, below the line, so all would go into the
             // lump; S then has no children at all.
             DirInfo& root = t.dir("S");
             for (int i = 0; i < 500; ++i)
                 t.dir("d" + std::to_string(i), {t.file("f", 3'000'000, 0)}, &root);
             return root;
         },
         {}},
        {"an empty folder is a leaf", [](TreeBuilder& t) -> DirInfo& { return t.dir("S"); }, {}},
        {"small items of 0 bytes make no lump",
         [](TreeBuilder& t) -> DirInfo& {
             DirInfo& root = t.dir("S", {t.file("big", 9'000'000, 0), t.file("empty", 0, 0)});
             t.dir("E", {}, &root);
             return root;
         },
         {{"S/big", 9'000'000}}},
        {"one file of 4,000,001 bytes and no lump",
         [](TreeBuilder& t) -> DirInfo& { return t.dir("S", {t.file("big", 4'000'001, 0)}); },
         {{"S/big", 4'000'001}}},
        {"4,000,000 bytes go into the lump, after the larger file",
         [](TreeBuilder& t) -> DirInfo& {
             return t.dir("S", {t.file("a", 4'000'000, 0), t.file("b", 5'000'000, 0)});
         },
         {{"S/b", 5'000'000}, {"S/...", 4'000'000}}},
        {"a subfolder is judged by its total; small subfolders join the lump",
         [](TreeBuilder& t) -> DirInfo& {
             // Trace: big gets a box; A totals 6,000,000 and gets one; B's 1,000,000 and z's 7
             // make the lump of 1,000,007.
             DirInfo& root = t.dir("S", {t.file("big", 10'000'000, 0), t.file("z", 7, 0)});
             t.dir("A", {t.file("x", 3'000'000, 0), t.file("y", 3'000'000, 0)}, &root);
             t.dir("B", {t.file("x", 1'000'000, 0)}, &root);
             return root;
         },
         {{"S/big", 10'000'000}, {"S/A/", 6'000'000}, {"S/...", 1'000'007}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TreeBuilder tree;
        DirInfo& root = c.build(tree);
        const auto box = boxOfDir(root);
        EXPECT_EQ(box->obj, &root);
        EXPECT_EQ(box->parent, nullptr);
        EXPECT_EQ(namesAndSizes(box->children), c.children);
        for (const auto& child : box->children) EXPECT_EQ(child->parent, box.get());
    }
}

TEST(BoxOfDir, NestedFoldersGetTheirOwnTreesAndPaths) {
    TreeBuilder tree;
    DirInfo& root = tree.dir("S");
    // S holds only A, which at 5,000,001 bytes gets a box; with nothing small beside it, S gets no
    // lump, while A's 1-byte g forms A's lump.
    DirInfo& a = tree.dir("A", {tree.file("f", 5'000'000, 0), tree.file("g", 1, 0)}, &root);
    const auto box = boxOfDir(root);

    ASSERT_EQ(box->children.size(), 1u);
    Box& boxA = *box->children[0];
    EXPECT_EQ(boxA.obj, &a);
    EXPECT_EQ(namesAndSizes(boxA.children), (std::vector<std::pair<std::string, std::int64_t>>{
                                                {"S/A/f", 5'000'000}, {"S/A/...", 1}}));
    Box& file = *boxA.children[0];
    // path() runs from the top box down to the box itself, both included.
    EXPECT_EQ(file.path(), (std::vector<Box*>{box.get(), &boxA, &file}));
    EXPECT_EQ(box->path(), std::vector<Box*>{box.get()});
}

TEST(FormatSize, Texts) {
    // The plain number shows below 1,048,576 bytes; from there MB, and from 1,073,741,824 GB, with
    // one decimal below 10 of the unit and none from 10 on. Digits are cut, not rounded: 2,097,151
    // is 1.99 MB and shows 1.9; 123,456,789 is 117.7 MB and shows 117.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {-5, "-5"},
        {1'048'575, "1048575"},
        {1'048'576, "1.0 MB"},
        {1'572'864, "1.5 MB"},
        {2'097'139, "1.9 MB"},
        {2'097'151, "1.9 MB"},
        {4'000'000, "3.8 MB"},
        {10'485'759, "9.9 MB"},
        {10'485'760, "10 MB"},
        {123'456'789, "117 MB"},
        {1'073'741'823, "1023 MB"},
        {1'073'741'824, "1.0 GB"},
        {1'610'612'736, "1.5 GB"},
        {2'147'483'639, "1.9 GB"},
        {2'147'483'647, "1.9 GB"},
        {10'737'418'240, "10 GB"},
        {5'497'558'138'880, "5120 GB"},
        {std::numeric_limits<std::int64_t>::max(), "8589934591 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatSize(bytes), text) << bytes;
}

TEST(Box, RectTruncatesEachValueByItself) {
    SizedBox box(1);
    box.setRect(10.9, 0.5, 20.9, 0.6);
    EXPECT_EQ(box.rect(), QRect(10, 0, 20, 0));  // trunc(0.5 + 0.6) would be 1
    box.setRect(0, 0, 1039.99, 669.5);
    EXPECT_EQ(box.rect(), QRect(0, 0, 1039, 669));
}

TEST(Box, SetRectLaysOutTheSubtree) {
    TreeBuilder tree;
    DirInfo& root = tree.dir("S", {tree.file("a", 18'000'000, 0), tree.file("b", 6'000'000, 0)});
    const auto box = boxOfDir(root);
    box->setRect(0, 0, 400, 300);
    const Box& a = *box->children[0];
    const Box& b = *box->children[1];
    // 18,000,000 to 6,000,000 is 3 to 1 and 400 is wider than 300, so the split runs across: 300
    // and 100 wide, both at full height.
    EXPECT_EQ(a.rect(), QRect(0, 0, 300, 300));
    EXPECT_EQ(b.rect(), QRect(300, 0, 100, 300));
}

// Every file and folder here is over 4,000,000 bytes, so each has a box of its own and none falls
// into a lump; the tree is placed in 100 by 100 before any test draws.
class BoxDraw : public ::testing::Test {
  protected:
    // S holds folder A (big file f, subfolder B with big files g and h) and a big file z.
    BoxDraw()
        : root(tree.dir("S", {tree.file("z", 50'000'000, 0)})),
          a(tree.dir("A", {tree.file("f", 10'000'000, 0)}, &root)),
          b(tree.dir("B", {tree.file("g", 8'000'000, 0), tree.file("h", 6'000'000, 0)}, &a)),
          box(boxOfDir(root)) {
        box->setRect(0, 0, 100, 100);
    }

    // Paints every box once and records what each leaf was painted with.
    void draw(const std::map<IFSObject*, const BoxResult*>& results) {
        painted.clear();
        asked.clear();
        // The paint callback keeps only the kind per leaf name; the lookup records each object it
        // is asked about and answers from `results`, with nullptr when absent.
        box->draw([&](double, double, double, double, Rel kind,
                      Box& leaf) { painted[leaf.obj->fullName()] = kind; },
                  [&](IFSObject& obj) -> const BoxResult* {
                      asked.push_back(obj.fullName());
                      auto it = results.find(&obj);
                      return it == results.end() ? nullptr : it->second;
                  });
    }

    // Folder boxes are matched by full name, which ends in '/'; any other name must be a file box,
    // and at() throws for an unknown one, failing the test.
    Box* find(const std::string& fullName) {
        std::unordered_map<std::string, Box*> files;
        box->collectFileBoxes(files);
        std::unordered_map<std::int32_t, Box*> dirs;
        box->collectDirBoxes(dirs);
        for (auto [id, dir] : dirs)
            if (dir->obj->fullName() == fullName) return dir;
        return files.at(fullName);
    }

    // Declared in the order the constructor needs: tree before the folders it builds, the folders
    // before box, and a and b before the results that point at them.
    TreeBuilder tree;
    DirInfo& root;
    DirInfo& a;
    DirInfo& b;
    std::unique_ptr<Box> box;
    std::map<std::string, Rel> painted;
    std::vector<std::string> asked;
    BoxResult newest{Rel::newer, &a};
    BoxResult older{Rel::older, &b};
};

TEST_F(BoxDraw, AnOuterResultColoursEverythingInsideIt) {
    // A's result is newer and B's, inside A, is older; the outer one decides for everything in A.
    draw({{&a, &newest}, {&b, &older}});

    EXPECT_EQ(painted, (std::map<std::string, Rel>{{"S/z", Rel::unknown},
                                                   {"S/A/f", Rel::newer},
                                                   {"S/A/B/g", Rel::newer},
                                                   {"S/A/B/h", Rel::newer}}));
    // Once A has a result nothing inside it is looked up, so B's result is never seen; S and z,
    // which have none, are asked.
    EXPECT_THAT(asked, ::testing::UnorderedElementsAre("S/", "S/z", "S/A/"));
    for (const char* inside : {"S/A/", "S/A/f", "S/A/B/", "S/A/B/g", "S/A/B/h"})
        EXPECT_EQ(find(inside)->sim, &newest) << inside;
    EXPECT_EQ(find("S/z")->sim, nullptr);
    EXPECT_EQ(box->sim, nullptr);
}

TEST_F(BoxDraw, ALookupThatFindsNothingKeepsTheLastResult) {
    draw({{&a, &newest}});
    draw({});

    // The second draw finds no result anywhere: sim still holds newest from the first draw, yet
    // the paint kind falls back to unknown.
    EXPECT_EQ(find("S/A/")->sim, &newest);
    EXPECT_EQ(find("S/A/B/g")->sim, &newest);
    EXPECT_EQ(painted.at("S/A/B/g"), Rel::unknown);
}

TEST(BoxCollect, DirectoriesByIdAndFilesByFullName) {
    // Two scans of one name holding a file at the same place: the later one's box wins.
    TreeBuilder tree;
    DirInfo& first = tree.dir("S", {tree.file("f", 5'000'000, 0), tree.file("small", 1, 0)});
    DirInfo& second = tree.dir("S", {tree.file("f", 6'000'000, 0)});
    DirInfo& inLump = tree.dir("tiny", {tree.file("t", 2, 0)}, &second);
    DirInfo& big = tree.dir("big", {tree.file("g", 7'000'000, 0)}, &second);
    const auto firstBox = boxOfDir(first);
    const auto secondBox = boxOfDir(second);

    std::unordered_map<std::int32_t, Box*> dirs;
    std::unordered_map<std::string, Box*> files;
    // Both trees go into the same maps, so the second scan's S/f, keyed by full name, replaces the
    // first's.
    for (Box* top : {firstBox.get(), secondBox.get()}) {
        top->collectDirBoxes(dirs);
        top->collectFileBoxes(files);
    }

    // Three folder boxes: both S scans, whose ids differ, and big; tiny, at 2 bytes, lies in
    // second's lump and has no box.
    EXPECT_EQ(dirs.size(), 3u);
    EXPECT_EQ(dirs.at(first.id), firstBox.get());
    EXPECT_EQ(dirs.at(second.id)->obj, &second);
    EXPECT_EQ(dirs.at(big.id)->obj, &big);
    EXPECT_FALSE(dirs.contains(inLump.id));

    // Lumps are not collected as files, so first's small and tiny's t leave no key.
    EXPECT_THAT(files,
                ::testing::UnorderedElementsAre(::testing::Key("S/f"), ::testing::Key("S/big/g")));
    EXPECT_EQ(files.at("S/f")->parent, secondBox.get());
}

TEST(Box, EveryWalkOfATreeAtTheDeepestLevelsThatLoad) {
    TreeBuilder tree;
    // The assertions below show the chain: maxTreeDepth nested folders, each holding only the
    // next, with the big file in the deepest.
    DirInfo& top = tree.chain(maxTreeDepth, "d", {tree.file("big", 5'000'000, 0)});
    auto box = boxOfDir(top);
    Box* leaf = box.get();
    while (!leaf->children.empty()) leaf = leaf->children[0].get();
    ASSERT_EQ(leaf->path().size(), maxTreeDepth + 1u) << "a box per folder and one for the file";

    box->setRect(0, 0, 800, 600);
    // With one child per level, every box fills the whole area.
    EXPECT_EQ(leaf->rect(), QRect(0, 0, 800, 600));
    int painted = 0;
    const auto paint = [&](double, double, double, double, Rel, Box&) { ++painted; };
    box->draw(paint, [](IFSObject&) { return nullptr; });
    const BoxResult result{Rel::newer, &top};
    box->drawWith(paint, result);
    // One paint from draw and one from drawWith: only the single leaf is painted, whatever the
    // depth.
    EXPECT_EQ(painted, 2);
    EXPECT_EQ(leaf->sim, &result);
    std::unordered_map<std::int32_t, Box*> dirs;
    box->collectDirBoxes(dirs);
    EXPECT_EQ(dirs.size(), std::size_t{maxTreeDepth});
    std::unordered_map<std::string, Box*> files;
    box->collectFileBoxes(files);
    EXPECT_EQ(files.size(), 1u);
    // Resetting here destroys the whole deep tree within the test, so its teardown is exercised as
    // well.
    box.reset();
}

TEST(Layout, Rectangles) {
    // Trace of {50, 20, 15, 10, 5} in 1040 by 670: 50 takes 520, more than half of 670, so it
    // becomes a full-height column. 20's 208 is not, so the prefix nearest half of the remaining
    // 50, just {20}, takes a band 0.4 high, 268. Below, 15 gets a 260 column, above 201, and 10
    // and 5 split 260 by 402 into 268 and 134.
    const struct {
        std::vector<std::int64_t> sizes;
        Rect area;
        std::vector<Rect> expected;
    } cases[] = {
        {{7}, {0, 0, 100, 50}, {{0, 0, 100, 50}}},
        {{3, 1}, {0, 0, 400, 300}, {{0, 0, 300, 300}, {300, 0, 100, 300}}},
        {{3, 1}, {0, 0, 100, 100}, {{0, 0, 100, 75}, {0, 75, 100, 25}}},
        {{6, 3, 1}, {0, 0, 1000, 100}, {{0, 0, 600, 100}, {600, 0, 300, 100}, {900, 0, 100, 100}}},
        {{6, 3, 1}, {0, 0, 100, 1000}, {{0, 0, 100, 600}, {0, 600, 100, 300}, {0, 900, 100, 100}}},
        // Bands of 3 and of 3 + 4 are equally close to 5: the shorter wins.
        {{3, 4, 3}, {0, 0, 10, 100}, {{0, 0, 10, 30}, {0, 30, 10, 40}, {0, 70, 10, 30}}},
        {{3, 4, 3},
         {0, 0, 100, 120},
         {{0, 0, 100, 36}, {0, 36, 400.0 / 7, 84}, {400.0 / 7, 36, 300.0 / 7, 84}}},
        {{40, 30, 20, 10},
         {0, 0, 100, 100},
         {{0, 0, 100, 40},
          {0, 40, 50, 60},
          {50, 40, 100.0 / 3, 60},
          {250.0 / 3, 40, 50.0 / 3, 60}}},
        {{50, 20, 15, 10, 5},
         {0, 0, 1040, 670},
         {{0, 0, 520, 670},
          {520, 0, 520, 268},
          {520, 268, 260, 402},
          {780, 268, 260, 268},
          {780, 536, 260, 134}}},
        {{5, 2, 2, 1},
         {0, 0, 10, 100},
         {{0, 0, 10, 50}, {0, 50, 10, 20}, {0, 70, 10, 20}, {0, 90, 10, 10}}},
        {{6, 3, 1}, {5, 7, 1000, 100}, {{5, 7, 600, 100}, {605, 7, 300, 100}, {905, 7, 100, 100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sizes));
        const auto boxes = sizedBoxes(c.sizes);
        Layout(boxes, c.area.x, c.area.y, c.area.w, c.area.h);
        ASSERT_EQ(boxes.size(), c.expected.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(i);
            const Box& b = *boxes[i];
            // Layout places each box through setRect, which SizedBox counts; each must be placed
            // exactly once.
            EXPECT_EQ(static_cast<const SizedBox&>(b).layouts, 1);
            EXPECT_NEAR(b.x, c.expected[i].x, 1e-9);
            EXPECT_NEAR(b.y, c.expected[i].y, 1e-9);
            EXPECT_NEAR(b.w, c.expected[i].w, 1e-9);
            EXPECT_NEAR(b.h, c.expected[i].h, 1e-9);
        }
    }
}

// Boxes of 0 bytes (a scan of nothing) and the absurd totals of a damaged scan: the layout ends,
// places each box once, and keeps every rectangle defined and from starting outside the area.
TEST(Layout, EmptyAndDamagedSizesEnd) {
    // Three sizes of int64's max saturate the sum, so each share counts as the whole and each box
    // gets the full width of 300. The second and third then end beyond the area, hence inside is
    // false for that case.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::vector<std::int64_t> sizes;
        bool inside;  // also ends within the area
    } cases[] = {
        {{0, 5, 5}, true},  {{5, 0, 5}, true},     {{5, 5, 0}, true},
        {{0, 0}, true},     {{0, 0, 0, 0}, true},  {{9, 0, 0, 0}, true},
        {{-5, 3, 2}, true}, {{3, -9, 2, 1}, true}, {{most, most, most}, false},
    };
    const Rect area{10, 20, 300, 200};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sizes));
        const auto boxes = sizedBoxes(c.sizes);
        Layout(boxes, area.x, area.y, area.w, area.h);
        for (const auto& box : boxes) {
            const Box& b = *box;
            EXPECT_EQ(static_cast<const SizedBox&>(b).layouts, 1);
            // With all sizes 0 the shares are 0 / 0; each coordinate must still be finite.
            for (double v : {b.x, b.y, b.w, b.h}) EXPECT_TRUE(std::isfinite(v));
            EXPECT_GE(b.x, area.x);
            EXPECT_GE(b.y, area.y);
            if (c.inside) {
                EXPECT_GE(b.w, 0);
                EXPECT_GE(b.h, 0);
                EXPECT_LE(b.x + b.w, area.x + area.w + 1e-9);
                EXPECT_LE(b.y + b.h, area.y + area.h + 1e-9);
            }
        }
    }
}

namespace {

// The layout rule step by step, the sizes of what is left added up anew at every pass, as a
// reference that Layout must match exactly. Sizes count as Layout takes them: a negative one as
// 0, a sum that passes what int64 holds as the most it holds; an empty band gives way to the
// first box alone and a share of nothing is 0.
class LiteralLayout {
  public:
    // Negative sizes are clamped to 0 once, here.
    explicit LiteralLayout(const std::vector<std::int64_t>& sizes) : rects(sizes.size()) {
        for (std::int64_t size : sizes) weights.push_back(std::max<std::int64_t>(size, 0));
    }

    // Places boxes [from, to) in r. Two boxes split along the longer side, a square splitting top
    // and bottom. Three or more first take full-height columns from the left while a column is
    // wider than half the height. If three or more remain, the prefix summing nearest half of them
    // takes a top band across the rest, and the loop goes on below.
    void place(std::size_t from, std::size_t to, Rect r) {
        while (true) {
            const std::size_t n = to - from;
            if (n == 0) return;
            if (n == 1) {
                rects[from] = r;
                return;
            }
            if (n == 2) {
                const double share = ratio(weights[from], sum(from, to));
                if (r.w > r.h) {
                    rects[from] = {r.x, r.y, r.w * share, r.h};
                    rects[from + 1] = {r.x + r.w * share, r.y, (1.0 - share) * r.w, r.h};
                } else {
                    rects[from] = {r.x, r.y, r.w, r.h * share};
                    rects[from + 1] = {r.x, r.y + r.h * share, r.w, (1.0 - share) * r.h};
                }
                return;
            }
            const std::int64_t total = sum(from, to);
            double left = r.x;
            std::size_t i = from;
            for (; i < to; ++i) {
                const double width = ratio(weights[i], total) * r.w;
                if (!(width > r.h / 2.0)) break;
                rects[i] = {left, r.y, width, r.h};
                left += width;
            }
            // Every box became a column, so nothing is left to place.
            if (i == to) return;
            const double rest = r.w - (left - r.x);
            if (to - i >= 3) {
                const std::int64_t remaining = sum(i, to);
                const std::int64_t half = remaining / 2;
                std::int64_t best = std::numeric_limits<std::int64_t>::max();
                std::size_t k = i;
                // The gap to half shrinks while the prefix grows, so its first rise ends the
                // search; on a tie d >= best breaks, keeping the shorter prefix.
                for (std::size_t j = i; j < to; ++j) {
                    const std::int64_t acc = sum(i, j);
                    const std::int64_t d = half > acc ? half - acc : acc - half;
                    if (d >= best) break;
                    best = d;
                    k = j;
                }
                // If the empty prefix came closest, the band still takes the first box, so each
                // pass places at least one box and the loop ends; with sizes of 0 that band has
                // height 0.
                k = std::max(k, i + 1);
                const double g = ratio(sum(i, k), remaining);
                place(i, k, {left, r.y, rest, r.h * g});
                i = k;
                r.y += r.h * g;
                r.h = (1.0 - g) * r.h;
            }
            // With fewer than three left, or after a band, the loop places the rest in what
            // remains right of the columns.
            from = i;
            r.x = left;
            r.w = rest;
        }
    }

    std::vector<Rect> rects;

  private:
    std::int64_t sum(std::size_t from, std::size_t to) const {
        constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
        std::int64_t s = 0;
        // Saturates at int64's max rather than overflowing; with weights of 0 or more, s never
        // decreases.
        for (std::size_t i = from; i < to; ++i) s = weights[i] > most - s ? most : s + weights[i];
        return s;
    }
    static double ratio(std::int64_t part, std::int64_t whole) {
        return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
    }

    std::vector<std::int64_t> weights;
};

}  // namespace

// Random lists of the kinds that reach the layout: children largest first, scan roots in any
// order, empty scans among them, and the absurd totals of damaged scans. Every rectangle must be
// the rule's to the last bit.
TEST(Layout, PlacesEveryBoxWhereTheRuleDoes) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // A fixed seed gives every run the same lists, so a failure repeats.
    std::mt19937_64 random(19);
    // Every bound passed below is positive, so the modulo is defined.
    const auto below = [&random](std::int64_t bound) {
        return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(bound));
    };
    // Damaged sizes are near int64's max two draws in three, and otherwise from -2 to 2.
    const struct {
        const char* name;
        std::function<std::int64_t()> size;
        bool largestFirst;
    } kinds[] = {
        {"all 0 bytes", [] { return std::int64_t{0}; }, false},
        {"0 to 3 bytes", [&] { return below(4); }, false},
        {"mostly empty", [&] { return below(4) ? 0 : below(1'000'000'000'000); }, false},
        {"any size", [&] { return below(1'000'000'000'000); }, false},
        {"children", [&] { return 4'000'001 + below(1'000'000'000); }, true},
        {"equal", [] { return std::int64_t{5}; }, false},
        {"damaged", [&] { return below(3) ? most - below(4) : below(5) - 2; }, false},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        for (int round = 0; round < 300; ++round) {
            // The first 30 rounds use at most 5 boxes and later ones up to 199, empty lists
            // included.
            std::vector<std::int64_t> sizes(static_cast<std::size_t>(below(round < 30 ? 6 : 200)));
            for (std::int64_t& size : sizes) size = kind.size();
            if (kind.largestFirst) std::ranges::sort(sizes, std::greater<>());
            const double width = 1.0 + static_cast<double>(below(2000));
            // Every seventh round, round 0 included, uses a square area; the others draw a height
            // from 1 to 1400 apart from the width.
            const Rect area{static_cast<double>(below(50)), static_cast<double>(below(50)), width,
                            round % 7 ? 1.0 + static_cast<double>(below(1400)) : width};
            SCOPED_TRACE(::testing::PrintToString(sizes));
            LiteralLayout literal(sizes);
            literal.place(0, sizes.size(), area);
            const auto boxes = sizedBoxes(sizes);
            Layout(boxes, area.x, area.y, area.w, area.h);
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                const Box& b = *boxes[i];
                const Rect& r = literal.rects[i];
                // Exact equality: Layout must reach the reference's doubles bit for bit, so any
                // change in the order of its floating-point steps shows here.
                ASSERT_TRUE(b.x == r.x && b.y == r.y && b.w == r.w && b.h == r.h)
                    << "box " << i << " of " << boxes.size() << " in " << area.w << " x " << area.h;
            }
        }
    }
}

// Many scans of nothing make a band for every box: the sizes of what is left must not be added
// up again for each band, which would make Show quadratic in the number of roots.
TEST(Layout, ReadsEachSizeAFewTimesHoweverLongTheList) {
    // 20,000 zero-size boxes make a band each; adding up the rest anew per band would read the
    // last box's size about 20,000 times.
    constexpr std::size_t many = 20'000;
    const struct {
        const char* name;
        std::vector<std::int64_t> sizes;
    } cases[] = {
        {"empty scans", std::vector<std::int64_t>(many, 0)},
        {"a scan of bytes first",
         [] {
             std::vector<std::int64_t> sizes(many, 0);
             sizes.front() = 1'000'000;
             return sizes;
         }()},
        {"a scan of bytes last",
         [] {
             std::vector<std::int64_t> sizes(many, 0);
             sizes.back() = 1'000'000;
             return sizes;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto boxes = sizedBoxes(c.sizes);
        Layout(boxes, 0, 0, 1040, 670);
        int most = 0;
        for (const auto& box : boxes)
            most = std::max(most, static_cast<const SizedBox&>(*box).reads);
        // At most 8 reads per box, however long the list.
        EXPECT_LE(most, 8);
    }
}
