/*
 * Tests the `Visual` window: its controls and starting layout, the cushion picture and the hit map
 * from pixels to boxes, the colouring of leaves by search results, resizing through
 * `pendingResize` and the timer tick, the hover line, the outlines and stacked size labels of the
 * hovered path, and the modal windows it opens. `TestVisual` exposes the window's protected state
 * and counts renders. Scans are written with `ScanFileBuilder` and read back through `load`. Most
 * tests call the handlers directly (`OnPictureMouseMove`, `Resized`, `OnTimerTick`) instead of
 * going through real events. They then read the rendered `image()`, the hit map, or a grab of the
 * picture box, and the grab also contains the overlay drawn over the image. When results are
 * involved, `coloring` is set and `render` called before the pointer moves, because leaves pick up
 * their results while being drawn.
 */
#include "app/visual.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/details.h"
#include "app/legend.h"
#include "engine/fileops_load.h"
#include "platform/core/clock.h"
#include "tests/support/qt_app.h"
#include "tests/support/scan_file_builder.h"
#include "tests/support/temp_dir.h"

using namespace zarfo;
using zarfo::testing::eventually;
using zarfo::testing::load;
using zarfo::testing::ScanFileBuilder;

namespace {

// The window with its state in reach.
class TestVisual : public Visual {
  public:
    using Visual::coloring;
    using Visual::hitMap;
    using Visual::hoverBox;
    using Visual::hoverGroup;
    using Visual::hoverPath;
    using Visual::labelFont;
    using Visual::OnPictureDoubleClick;
    using Visual::OnPictureMouseMove;
    using Visual::OnTimerTick;
    using Visual::pendingResize;
    using Visual::picHeight;
    using Visual::picWidth;
    using Visual::Resized;
    using Visual::scanRects;
    using Visual::topBoxes;
    using Visual::Visual;

    void render() override {
        // Counts every render so that tests can tell a deferred resize from an immediate one.
        ++renders;
        Visual::render();
    }

    // The rendered cushion picture alone; the hover overlay appears only in a grab of the widget.
    const QImage& image() { return findChild<MyPictureBox*>("picBox")->image(); }
    // The pixel's 0x00RRGGBB value.
    std::uint32_t pixel(int x, int y) { return image().pixel(x, y) & 0xFFFFFF; }
    // The hit map is stored row by row, `picWidth` entries per row, so point (3, 2) at width 1040
    // is entry 2083; the cast keeps the product in `size_t`.
    Box* hit(int x, int y) { return hitMap[static_cast<std::size_t>(y) * picWidth + x]; }

    int renders = 0;  // since construction
};

// A scan whose root holds one file of `bytes`: a single leaf up to 4,000,000 bytes.
ScanFileBuilder scanOf(const char* name, std::uint64_t bytes) {
    // One root directory holding the single file "f", so the scan draws as one box.
    return std::move(ScanFileBuilder(name).dir(0, -1, name, {}, {{"f", bytes, 0}}));
}

// Channel helpers for the 0x00RRGGBB values returned by `pixel`.
std::uint32_t red(std::uint32_t p) { return p >> 16 & 0xFF; }
std::uint32_t green(std::uint32_t p) { return p >> 8 & 0xFF; }
std::uint32_t blue(std::uint32_t p) { return p & 0xFF; }

class VisualTest : public ::testing::Test {
  protected:
    // Every test shares one application object, which must exist before any widget is built.
    QApplication& app = zarfo::testing::application();
};

}  // namespace

TEST_F(VisualTest, ControlsTitleAndStartingLayout) {
    TestVisual w(load({scanOf("Home", 10), scanOf("Data", 20)}), {"Home", "Data"});
    EXPECT_EQ(w.windowTitle(), "Zarfo: Home, Data");
    // The 670-pixel picture height is 730 minus the 24-pixel top row, the 24-pixel file row and
    // the 12 pixels below it, as the geometries below show.
    EXPECT_EQ(w.size(), QSize(1040, 730));
    EXPECT_EQ(w.minimumSize(), QSize(500, 200));
    const struct {
        const char* name;
        const char* text;
        QRect bounds;
        bool shown;
    } controls[] = {
        {"picBox", nullptr, {0, 24, 1040, 670}, true},
        {"lblFile", "---", {0, 694, 1000, 24}, true},
        {"lblStatus", "", {0, 0, 384, 24}, true},
        {"btnSearch", "Search", {392, 0, 72, 24}, true},
        {"btnCancel", "Cancel", {704, 0, 56, 24}, false},
        {"progressBar", nullptr, {472, 0, 224, 24}, true},
        {"btnHelp", "?", {1008, 698, 24, 24}, true},
    };
    for (const auto& c : controls) {
        auto* control = w.findChild<QWidget*>(c.name);
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(control->geometry(), c.bounds) << c.name;
        EXPECT_EQ(control->isVisibleTo(&w), c.shown) << c.name;
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_EQ(button->text(), c.text);
        }
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->text(), c.text);
        }
    }
    auto* lblFile = w.findChild<QLabel*>("lblFile");
    EXPECT_EQ(lblFile->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(lblFile->textFormat(), Qt::PlainText) << "a file named like markup stays text";
    auto* bar = w.findChild<QProgressBar*>("progressBar");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 0);
    auto* timer = w.findChild<QTimer*>("timer");
    EXPECT_EQ(timer->interval(), 100);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(w.labelFont.family(), "Arial");
    EXPECT_EQ(w.labelFont.pointSize(), 10);

    // Two scans of 10 and 20 bytes: a third and two thirds of the width, side by side.
    ASSERT_EQ(w.topBoxes.size(), 2u);
    // Widths follow the byte shares and are truncated: 1040 × 10/30 gives 346, and the second
    // rectangle is 693 wide, ending one column short of 1040.
    EXPECT_EQ(w.scanRects, (std::vector<QRect>{{0, 0, 346, 670}, {346, 0, 693, 670}}));
    EXPECT_EQ(w.image().size(), QSize(1040, 670));

    w.show();
    // `reject` closes the dialog, and closing is what stops the timer.
    w.reject();
    EXPECT_FALSE(timer->isActive()) << "closing stops the timer";
}

TEST_F(VisualTest, OneScanIsOneGreyCushionOverTheWholePicture) {
    TestVisual w(load({scanOf("Home", 1000)}), {"Home"});
    Box* leaf = w.topBoxes.at(0).get();
    std::uint32_t brightest = 0;
    for (int y = 0; y < 670; ++y) {
        for (int x = 0; x < 1040; ++x) {
            // With a single leaf, every pixel of the picture maps to it, and every pixel is grey
            // because red, green and blue are equal.
            ASSERT_EQ(w.hit(x, y), leaf) << x << "," << y;
            const std::uint32_t p = w.pixel(x, y);
            ASSERT_TRUE(red(p) == green(p) && green(p) == blue(p)) << x << "," << y;
            if (x == 0 || y == 0) {
                // The first row and column sit at the floor brightness of 50, which no pixel goes
                // below.
                ASSERT_EQ(blue(p), 50u) << "edge " << x << "," << y;
            }
            ASSERT_GE(blue(p), 50u);
            brightest = std::max(brightest, blue(p));
        }
    }
    // The peak is allowed to be 249 or 250 to absorb rounding of the shading.
    EXPECT_GE(brightest, 249u);
    EXPECT_LE(brightest, 250u);
    // The sines run over 3 radians, not pi: they peak at pi/6 of each side (column 545, row 351)
    // and end near sin 3 = 0.141, so the far edges are not as dark as the near ones.
    EXPECT_NEAR(blue(w.pixel(1039, 351)), 78, 2);
    EXPECT_NEAR(blue(w.pixel(545, 669)), 78, 2);
}

TEST_F(VisualTest, LeavesTakeTheColourOfTheirResult) {
    // A folder leaf (two files of 3,000,000 bytes, none big enough for a box) and a big file.
    auto scan = ScanFileBuilder("Home")
                    .dir(0, -1, "/", {1}, {{"big", 9'000'000, 0}})
                    .dir(1, 0, "docs", {}, {{"a", 3'000'000, 0}, {"b", 3'000'000, 0}});
    const struct {
        Rel dirKind;
        Rel fileKind;
        std::uint32_t dirLit;  // 0x00RRGGBB: FF where a channel holds the brightness
        std::uint32_t fileLit;
    } cases[] = {
        {Rel::newer, Rel::older, 0x00FF00, 0xFF0000},
        {Rel::equal, Rel::different, 0xFFFF00, 0x000000},
        {Rel::unknown, Rel::newer, 0xFFFFFF, 0x00FF00},
    };
    for (const auto& c : cases) {
        // A fresh window per case, so no colouring from an earlier case carries over.
        TestVisual w(load({scan}), {"Home"});
        const auto& children = w.topBoxes.at(0)->children;
        ASSERT_EQ(children.size(), 2u);
        Box& file = *children[0];  // 9,000,000 bytes, first
        Box& docs = *children[1];
        std::unordered_map<std::int32_t, BoxResult> byId;
        // Folder results are keyed by object ID, and file results by full name.
        byId.emplace(docs.obj->getID(), BoxResult(c.dirKind, docs.obj));
        std::unordered_map<std::string, BoxResult> byName;
        byName.emplace(file.obj->fullName(), BoxResult(c.fileKind, file.obj));
        w.coloring = std::make_unique<Coloring>(std::move(byId), std::move(byName));
        // Rendering after `coloring` is set is what hands each leaf its `sim` result.
        w.render();

        const struct {
            Box* box;
            std::uint32_t lit;
            const BoxResult* result;
        } leaves[] = {{&docs, c.dirLit, &w.coloring->groupsById.begin()->second},
                      {&file, c.fileLit, &w.coloring->groupsByName.begin()->second}};
        for (auto [box, lit, result] : leaves) {
            EXPECT_EQ(box->sim, result) << "the drawing hands the leaf its result";
            const QRect r = box->rect();
            const QPoint inside = r.topLeft() + QPoint(r.width() / 2, r.height() / 2);
            EXPECT_EQ(w.hit(inside.x(), inside.y()), box);
            const std::uint32_t p = w.pixel(inside.x(), inside.y());
            const std::uint32_t v = std::max({red(p), green(p), blue(p)});
            // Lit channels carry the pixel's brightness and unlit ones are zero: with v = 230 and
            // lit 0x00FF00, 230 × 0x010101 = 0xE6E6E6 masked to 0x00E600; `Rel::different` gives
            // black.
            EXPECT_EQ(p, lit ? (v * 0x010101 & lit) : 0u) << box->obj->fullName();
            if (lit) {
                EXPECT_GT(v, 200u);
            }
        }
    }
}

TEST_F(VisualTest, ThinLeavesAreDarkLinesAndUnpaintedPixelsBlack) {
    const struct {
        const char* what;
        std::vector<std::uint64_t> scanBytes;
        QSize client;
        QRect line;  // where the last scan's leaf, or no leaf, lies
        bool painted;
    } cases[] = {
        {"a leaf one pixel wide", {1023'000'000, 1'000'000}, {1024, 730}, {1023, 0, 1, 670}, true},
        {"a leaf one pixel high", {1023'000'000, 1'000'000}, {600, 1084}, {0, 1023, 600, 1}, true},
        // The two edges of the second scan add up to 1039.9999999999998.
        {"a column that no leaf reaches",
         {1'000'000, 130'000'000},
         {1040, 730},
         {1039, 0, 1, 670},
         false},
    };
    for (const auto& c : cases) {
        std::vector<ScanFileBuilder> scans;
        for (std::uint64_t bytes : c.scanBytes) scans.push_back(scanOf("S", bytes));
        // Two scans, both named S; only the ratio of their sizes matters here.
        TestVisual w(load(scans), {"S", "S"});
        w.resize(c.client);
        // Applies the new size at once instead of waiting for the timer.
        w.Resized();
        // The picture is always 60 pixels shorter than the client area.
        ASSERT_EQ(w.image().size(), QSize(c.client.width(), c.client.height() - 60)) << c.what;
        const Box* last = w.topBoxes.back().get();
        for (int y = 0; y < w.picHeight; ++y) {
            for (int x = 0; x < w.picWidth; ++x) {
                const Box* hit = w.hit(x, y);
                const std::uint32_t p = w.pixel(x, y);
                if (c.line.contains(x, y)) {
                    // The layout splits along the longer side: a 1024-wide picture gives the
                    // 1:1023 scan a one-pixel column, and a 1024-high picture gives it a one-pixel
                    // row.
                    ASSERT_EQ(hit, c.painted ? last : nullptr) << c.what << " " << x << "," << y;
                    // A thin leaf is flat 0x323232 with no cushion shading; a column that no leaf
                    // reaches maps to no box and stays black.
                    ASSERT_EQ(p, c.painted ? 0x323232u : 0u) << c.what << " " << x << "," << y;
                } else {
                    ASSERT_NE(hit, nullptr) << c.what << " " << x << "," << y;
                    // Every other pixel belongs to some box and is at least as bright as a cushion
                    // edge.
                    ASSERT_GE(blue(p), 50u) << c.what << " " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(VisualTest, ResizedLaysTheRowsOutByTheClientSize) {
    const struct {
        const char* what;
        QSize client;
        bool progressRow;
        QSize picture;
        QRect lblFile;
        QRect btnHelp;
    } cases[] = {
        {"smaller", {800, 500}, true, {800, 440}, {0, 464, 760, 24}, {768, 468, 24, 24}},
        {"the smallest usable height",
         {600, 100},
         true,
         {600, 40},
         {0, 64, 560, 24},
         {568, 68, 24, 24}},
        {"without the progress row",
         {1040, 706},
         false,
         {1040, 670},
         {0, 670, 1000, 24},
         {1008, 674, 24, 24}},
        {"minimized: kept as it was",
         {800, 99},
         true,
         {1040, 670},
         {0, 694, 1000, 24},
         {1008, 698, 24, 24}},
    };
    for (const auto& c : cases) {
        TestVisual w(load({scanOf("Home", 1000)}), {"Home"});
        // Removes the 500×200 floor so that the smaller cases can actually be applied.
        w.setMinimumSize(0, 0);
        // Hiding the progress bar changes the layout: a 706-high client then gets the same
        // 670-pixel picture that 730 gets when the bar is shown.
        w.findChild<QProgressBar*>("progressBar")->setVisible(c.progressRow);
        const QImage before = w.image();
        w.resize(c.client);
        // A pending change is planted so the test can check that `Resized` clears it, even when it
        // keeps the old layout.
        w.pendingResize = Visual::SizeChange{c.client, core::monotonicNanos()};
        w.Resized();
        EXPECT_FALSE(w.pendingResize) << c.what;
        EXPECT_EQ(QSize(w.picWidth, w.picHeight), c.picture) << c.what;
        EXPECT_EQ(w.image().size(), c.picture) << c.what;
        EXPECT_EQ(w.findChild<QWidget*>("picBox")->geometry(), QRect(QPoint(0, 24), c.picture))
            << c.what;
        EXPECT_EQ(w.findChild<QWidget*>("lblFile")->geometry(), c.lblFile) << c.what;
        EXPECT_EQ(w.findChild<QWidget*>("btnHelp")->geometry(), c.btnHelp) << c.what;
        EXPECT_EQ(w.scanRects, (std::vector<QRect>{{{0, 0}, c.picture}})) << c.what;
        // When the picture size is unchanged, the image must be exactly the one drawn before, as
        // in the minimized case below 100 pixels.
        if (c.picture == before.size()) {
            EXPECT_EQ(w.image(), before) << c.what;
        }
    }
}

TEST_F(VisualTest, TheTickAppliesASizeChangeOnlyAfterItRested200ms) {
    TestVisual w(load({scanOf("Home", 1000)}), {"Home"});
    w.resize(800, 500);
    const std::int64_t now = core::monotonicNanos();
    // A change 0 ms or 150 ms old is still waiting: the tick leaves it pending and keeps the
    // 1040-wide picture.
    for (std::int64_t age : {0, 150'000'000}) {
        w.pendingResize = Visual::SizeChange{w.size(), now - age};
        w.OnTimerTick();
        EXPECT_TRUE(w.pendingResize) << age;
        EXPECT_EQ(w.picWidth, 1040) << age;
    }
    // Just past 200 ms, the tick applies the change and clears it.
    w.pendingResize = Visual::SizeChange{w.size(), now - 201'000'000};
    w.OnTimerTick();
    EXPECT_FALSE(w.pendingResize);
    EXPECT_EQ(QSize(w.picWidth, w.picHeight), QSize(800, 440));
}

TEST_F(VisualTest, AShownWindowFollowsItsSize) {
    TestVisual w(load({scanOf("Home", 1000), scanOf("Data", 3000)}), {"Home", "Data"});
    w.show();
    w.resize(700, 500);
    // A shown window gets its resize through real events and the timer, so the test polls until
    // the picture has followed.
    EXPECT_TRUE(eventually([&] { return w.image().size() == QSize(700, 440); }));
    // 1000 and 3000 bytes split 700 pixels into 175 and 525.
    EXPECT_EQ(w.scanRects, (std::vector<QRect>{{0, 0, 175, 440}, {175, 0, 525, 440}}));
    w.reject();
}

namespace {

// A folder of two files of 3,000,000 bytes (a leaf) beside a big file, in the scan "Home".
ScanFileBuilder homeScan() {
    // big (9,000,000 bytes) is the root's first child and docs (6,000,000) its second, a leaf.
    return std::move(ScanFileBuilder("Home")
                         .dir(0, -1, "Home", {1}, {{"big", 9'000'000, 0}})
                         .dir(1, 0, "docs", {}, {{"a", 3'000'000, 0}, {"b", 3'000'000, 0}}));
}

QPoint centre(const Box& box) {
    const QRect r = box.rect();
    // Integer halves keep the point inside the box, even for a box one pixel wide.
    return r.topLeft() + QPoint(r.width() / 2, r.height() / 2);
}

}  // namespace

TEST_F(VisualTest, PointerNamesTheLeafItEntersAndIgnoresPointsWithoutOne) {
    TestVisual w(load({homeScan(), scanOf("Data", 2'000'000)}), {"Home", "Data"});
    auto* lblFile = w.findChild<QLabel*>("lblFile");
    const auto& children = w.topBoxes.at(0)->children;
    Box* big = children.at(0).get();
    Box* data = w.topBoxes.at(1).get();
    const QPoint onBig = centre(*big);
    const struct {
        const char* what;
        QPoint at;
        Box* hovered;
        std::string text;
    } moves[] = {
        {"a file", onBig, big, "Home/big (8.5 MB, parent: 14 MB)"},
        {"right of the picture", {w.picWidth, 10}, big, "Home/big (8.5 MB, parent: 14 MB)"},
        {"below the picture", {10, w.picHeight}, big, "Home/big (8.5 MB, parent: 14 MB)"},
        {"left of the picture", {-1, 10}, big, "Home/big (8.5 MB, parent: 14 MB)"},
        {"above the picture", {10, -1}, big, "Home/big (8.5 MB, parent: 14 MB)"},
        {"a scan root without child boxes", centre(*data), data, "Data/ (1.9 MB, parent: -)"},
        {"a folder", centre(*children.at(1)), children.at(1).get(),
         "Home/docs/ (5.7 MB, parent: 14 MB)"},
    };
    for (const auto& m : moves) {
        w.OnPictureMouseMove(m.at);
        EXPECT_EQ(w.hoverBox, m.hovered) << m.what;
        EXPECT_EQ(lblFile->text().toStdString(), m.text) << m.what;
        EXPECT_EQ(w.hoverPath, m.hovered->path()) << m.what;
        // Without a colouring there is no result group to take.
        EXPECT_EQ(w.hoverGroup, nullptr) << m.what;
    }

    // The picture box hands its pointer moves on, with no button held.
    QMouseEvent move(QEvent::MouseMove, QPointF(onBig), QPointF(onBig), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // The picture box forwards a real move event to the hover handler.
    QApplication::sendEvent(w.findChild<QWidget*>("picBox"), &move);
    EXPECT_EQ(w.hoverBox, big);
}

namespace {

constexpr std::uint32_t opaque = 0xFF000000;

// Whether some pixel inside r, off its first row and column, has exactly the colour.
bool holds(const QImage& image, const QRect& r, QRgb color) {
    for (int y = r.top() + 1; y <= r.bottom(); ++y)
        for (int x = r.left() + 1; x <= r.right(); ++x)
            if (image.pixel(x, y) == color) return true;
    return false;
}

}  // namespace

TEST_F(VisualTest, OverlayFillsTheHoveredResultAndOutlinesScansAndPath) {
    TestVisual w(load({homeScan(), scanOf("Data", 2'000'000)}), {"Home", "Data"});
    Box& home = *w.topBoxes.at(0);
    Box& big = *home.children.at(0);
    Box& docs = *home.children.at(1);
    Box& data = *w.topBoxes.at(1);
    auto* picBox = w.findChild<QWidget*>("picBox");

    const QImage untouched = picBox->grab().toImage();
    const QPoint inside = centre(big);
    // Before any hover, the grab shows the plain image at the box's centre.
    EXPECT_EQ(untouched.pixel(inside), w.image().pixel(inside)) << "no fill before a hover";
    for (const QRect& r : w.scanRects) {
        EXPECT_EQ(untouched.pixel(r.topLeft()), opaque | 0xFF0000);
        EXPECT_EQ(untouched.pixel(r.bottomRight()), opaque | 0xFF0000);
        // One pixel inside a scan's corner, the grab already matches the image, so the red scan
        // outline is one pixel wide.
        EXPECT_EQ(untouched.pixel(r.topLeft() + QPoint(1, 1)),
                  w.image().pixel(r.x() + 1, r.y() + 1))
            << "an outline is one pixel wide";
    }

    // A hand-made group with data as newer, docs as the same and big as older, keyed by big's full
    // name.
    BoxResult result(Rel::equal, big.obj);
    result.newer.boxes = {&data};
    result.same.boxes = {&docs};
    result.older.boxes = {&big};
    std::unordered_map<std::string, BoxResult> byName;
    byName.emplace(big.obj->fullName(), std::move(result));
    w.coloring = std::make_unique<Coloring>(std::unordered_map<std::int32_t, BoxResult>{},
                                            std::move(byName));
    w.render();
    // Entering big after the render is what sets `hoverGroup` to big's result.
    w.OnPictureMouseMove(inside);
    ASSERT_EQ(w.hoverGroup, &w.coloring->groupsByName.begin()->second);
    const QImage overlay = picBox->grab().toImage();

    EXPECT_EQ(overlay.pixel(centre(data)), opaque | 0x80FF80) << "newer: light green";
    EXPECT_EQ(overlay.pixel(centre(docs)), opaque | 0xFFFF80) << "same: light yellow";
    EXPECT_EQ(overlay.pixel(inside), opaque | 0xFF8080) << "older: light red";
    const QRect dataRect = data.rect();
    EXPECT_EQ(overlay.pixel(dataRect.right(), dataRect.center().y()), opaque | 0xFF0000)
        << "scan outlines go over the fills";
    // The path: Home in red, then big in yellow over it where their edges meet.
    const QRect homeRect = home.rect(), bigRect = big.rect();
    // A column on Home's bottom edge between big's right edge and Home's right edge, where only
    // Home's outline lies.
    const int besideBig = (bigRect.right() + homeRect.right()) / 2;
    EXPECT_EQ(overlay.pixel(besideBig, homeRect.bottom()), opaque | 0xFF0000);
    // big is the second box on the path, and its outline is yellow, drawn over Home's red where
    // the two edges meet.
    EXPECT_EQ(overlay.pixel(bigRect.right(), bigRect.center().y()), opaque | 0xFFFF00);
    EXPECT_EQ(overlay.pixel(0, bigRect.center().y()), opaque | 0xFFFF00);

    // Both labels start at the shared corner; big's moves below Home's.
    const QFontMetrics metrics(w.labelFont);
    const QSize homeLabel = metrics.size(Qt::TextSingleLine, "14 MB");
    const QSize bigLabel = metrics.size(Qt::TextSingleLine, "8.5 MB");
    EXPECT_TRUE(holds(overlay, QRect(QPoint(0, 0), homeLabel), opaque | 0xFF0000));
    EXPECT_FALSE(holds(overlay, QRect(QPoint(0, 0), homeLabel), opaque | 0xFFFF00));
    // Labels stack from the shared corner: big's label starts one label height down, below Home's.
    EXPECT_TRUE(holds(overlay, QRect(QPoint(0, homeLabel.height()), bigLabel), opaque | 0xFFFF00));
}

TEST_F(VisualTest, ThePathIsOutlinedInTheCycleOfEightColoursWithStackedLabels) {
    // Ten nested folders, each beside a lump of 3,000,000 bytes; the innermost is a leaf.
    ScanFileBuilder scan("Deep");
    // Each of folders 0 to 8 holds a 3,000,000-byte file "s" beside its next folder; folder 9
    // holds two files.
    for (int k = 0; k < 9; ++k)
        scan.dir(k, k - 1, k ? "d" : "Deep", {k + 1}, {{"s", 3'000'000, 0}});
    scan.dir(9, 8, "d", {}, {{"a", 3'000'000, 0}, {"b", 3'000'000, 0}});
    TestVisual w(load({scan}), {"Deep"});
    Box* leaf = w.topBoxes.at(0).get();
    while (!leaf->children.empty()) leaf = leaf->children.front().get();
    w.OnPictureMouseMove(centre(*leaf));
    ASSERT_EQ(w.hoverPath.size(), 10u);
    const QImage overlay = w.findChild<QWidget*>("picBox")->grab().toImage();

    const QRgb palette[] = {0xFF0000, 0xFFFF00, 0x00FF00, 0x0000FF,
                            0xFF00FF, 0x00FFFF, 0xFFFFFF, 0xFF8000};
    const QFontMetrics metrics(w.labelFont);
    int labelTop = 0;
    for (std::size_t k = 0; k < 10; ++k) {
        const QRect r = w.hoverPath[k]->rect();
        // Colours repeat every eight levels, so depths 8 and 9 are outlined in red and yellow
        // again.
        const QRgb color = opaque | palette[k % 8];
        // A point of this box's outline that no deeper box's outline covers.
        auto onLaterOutline = [&](QPoint p) {
            for (std::size_t later = k + 1; later < 10; ++later) {
                const QRect q = w.hoverPath[later]->rect();
                if (q.contains(p) && (p.x() == q.left() || p.x() == q.right() || p.y() == q.top() ||
                                      p.y() == q.bottom()))
                    return true;
            }
            return false;
        };
        const QPoint right(r.right(), r.center().y()), bottom(r.center().x(), r.bottom());
        // Takes the right-edge midpoint unless a deeper outline covers it, and then the
        // bottom-edge midpoint.
        const QPoint edge = onLaterOutline(right) ? bottom : right;
        ASSERT_FALSE(onLaterOutline(edge)) << k;
        EXPECT_EQ(overlay.pixel(edge), color) << k;

        // Every box starts at the same corner, so each label lies just below the one before,
        // and is drawn only where it fits in its box.
        const QRect label(
            QPoint(0, labelTop),
            metrics.size(Qt::TextSingleLine, QString::fromStdString(w.hoverPath[k]->sizeText())));
        ASSERT_EQ(r.topLeft(), QPoint(0, 0)) << k;
        // Each label is drawn only when it fits inside its box, but it still moves the next label
        // down.
        EXPECT_EQ(holds(overlay, label, color), r.contains(label)) << k;
        labelTop += label.height();
    }
}

TEST_F(VisualTest, DoubleClickOpensTheHoveredResultAndHelpTheLegend) {
    TestVisual w(load({homeScan()}), {"Home"});
    w.show();
    QStringList opened;
    QTimer closer;  // closes each modal window that opens, keeping its kind
    // Polling every 10 ms closes each modal dialog soon after it opens and records its kind, so
    // the modal calls below return instead of blocking.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* modal = QApplication::activeModalWidget(); modal && modal != &w) {
            opened << (dynamic_cast<Details*>(modal)  ? "Details"
                       : dynamic_cast<Legend*>(modal) ? "Legend"
                                                      : "other");
            modal->close();
        }
    });
    closer.start(10);

    Box& big = *w.topBoxes.at(0)->children.at(0);
    w.OnPictureMouseMove(centre(big));
    // With no colouring, big has no result, so a double-click opens nothing.
    w.OnPictureDoubleClick();  // no result: nothing opens, and nothing blocks
    EXPECT_TRUE(opened.isEmpty());

    std::unordered_map<std::string, BoxResult> byName;
    byName.emplace(big.obj->fullName(), BoxResult(Rel::newer, big.obj));
    w.coloring = std::make_unique<Coloring>(std::unordered_map<std::int32_t, BoxResult>{},
                                            std::move(byName));
    w.render();
    // `hoverGroup` is only taken when the pointer enters a box, so rendering alone does not set
    // it.
    EXPECT_EQ(w.hoverGroup, nullptr) << "taken when the pointer enters a box";
    // Moving to docs and back makes the pointer enter big again, now with a result.
    w.OnPictureMouseMove(centre(*w.topBoxes.at(0)->children.at(1)));
    w.OnPictureMouseMove(centre(big));
    w.OnPictureDoubleClick();
    // The help button opens the Legend after the Details dialog has been closed.
    w.findChild<QPushButton*>("btnHelp")->click();
    EXPECT_EQ(opened, (QStringList{"Details", "Legend"}));
    w.reject();
}

TEST_F(VisualTest, EscapeLeavesTheWindowOpenAndItsTimerRunning) {
    TestVisual w(load({homeScan()}), {"Home"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, zarfo::testing::patience));
    QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible()) << "closing would stop the search and restart the program";
    EXPECT_TRUE(w.findChild<QTimer*>("timer")->isActive());
    // `close` is called directly here, since the Escape key does not close the window.
    w.close();
    EXPECT_FALSE(w.isVisible()) << "the close box still closes it";
}

TEST_F(VisualTest, TheWindowKeepsThePositionTheWindowSystemGivesIt) {
    // Small enough for a centred place to fit on the offscreen screen.
    QWidget owner;
    owner.setGeometry(300, 300, 500, 300);
    owner.show();
    // The window is given an owner so that the test can check it is not centred over that owner.
    TestVisual w(load({homeScan()}), {"Home"}, &owner);
    w.resize(500, 300);
    const QPoint unplaced = w.pos();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, zarfo::testing::patience));
    EXPECT_EQ(w.pos(), unplaced) << "not centred on its owner";
    // The code never sets a position itself; the place is left to the window system.
    EXPECT_FALSE(w.testAttribute(Qt::WA_Moved)) << "the window system chooses the place";
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    w.reject();
}

TEST_F(VisualTest, ASizeChangeRendersOnceItHasRestedAndASizeThatCameBackNotAtAll) {
    TestVisual w(load({homeScan()}), {"Home"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, zarfo::testing::patience));
    // The first showing must not leave a change pending, so ticking renders nothing.
    EXPECT_FALSE(w.pendingResize) << "the first showing changes no size";
    w.OnTimerTick();
    EXPECT_EQ(w.renders, 0);

    const struct {
        const char* what;
        std::vector<QSize> drag;  // the sizes the border passes through
        int renders;
        QSize picture;
    } cases[] = {
        {"a drag", {{1000, 700}, {900, 650}, {800, 560}}, 1, {800, 500}},
        {"a drag back to where it began", {{700, 500}, {800, 560}}, 0, {800, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.renders = 0;
        for (const QSize& size : c.drag) {
            w.resize(size);
            // Every step of the drag replaces the pending change with a fresh time, so no tick
            // during the drag applies it.
            w.OnTimerTick();
        }
        EXPECT_EQ(w.renders, 0) << "nothing renders while the border moves";
        // Ages the pending change by 300 ms instead of sleeping, to get past the 200 ms rest.
        if (w.pendingResize) w.pendingResize->time -= 300'000'000;
        w.OnTimerTick();
        // The second tick checks that a change, once applied, does not render a second time.
        w.OnTimerTick();
        EXPECT_EQ(w.renders, c.renders);
        EXPECT_EQ(w.image().size(), c.picture);
    }
    w.reject();
}

TEST_F(VisualTest, ThePathFollowsItsBoxesWhenTheWindowIsResizedUnderAPointerAtRest) {
    TestVisual w(load({homeScan()}), {"Home"});
    Box& big = *w.topBoxes.at(0)->children.at(0);
    w.OnPictureMouseMove(centre(big));
    const QRect before = big.rect();
    w.resize(700, 500);
    w.Resized();
    // After `Resized`, the boxes have new rectangles, and the overlay must use them without
    // another pointer move.
    const QRect after = big.rect();
    ASSERT_NE(after, before);
    const QImage overlay = w.findChild<QWidget*>("picBox")->grab().toImage();
    // big is at depth 1, so its outline is yellow on both its right and bottom edges.
    EXPECT_EQ(overlay.pixel(after.right(), after.center().y()), opaque | 0xFFFF00);
    EXPECT_EQ(overlay.pixel(after.center().x(), after.bottom()), opaque | 0xFFFF00);
}

namespace {

// A box over its own "..." object of `bytes`, at `r`, with no children.
std::unique_ptr<Box> boxAt(std::int64_t bytes, QRect r) {
    // A childless box over a `Dummy` of the given byte count, placed by hand so the label layout
    // can be driven directly.
    auto box = std::make_unique<Box>(std::make_unique<Dummy>(bytes, nullptr), Box::Children{});
    box->setRect(r.x(), r.y(), r.width(), r.height());
    return box;
}

}  // namespace

TEST_F(VisualTest, LabelsMoveBelowEarlierOnesTheyTouchAndThoseThatDoNotFitStillPush) {
    TestVisual w(load({scanOf("Home", 1000)}), {"Home"});
    const QFontMetrics metrics(w.labelFont);
    // The path boxes' texts: 14 MB, 8.5 MB, 4.7 MB.
    const std::int64_t bytes[] = {15'000'000, 9'000'000, 5'000'000};
    QSize text[3];
    for (int k = 0; k < 3; ++k)
        text[k] = metrics.size(Qt::TextSingleLine, QString::fromStdString(formatSize(bytes[k])));
    // Label height and width come from the window's label font, so the cases follow whatever font
    // metrics the platform has.
    const int w0 = text[0].width(), h0 = text[0].height(), h1 = text[1].height();
    const struct {
        const char* what;
        QRect boxes[3];
        // Each label's place, and whether it is drawn there.
        QPoint labels[3];
        bool drawn[3];
    } cases[] = {
        {"a label too big for its box",
         {{0, 0, 1040, 670}, {0, 0, 5, 5}, {0, 0, 400, 400}},
         {{0, 0}, {0, h0}, {0, h0 + h1}},
         {true, false, true}},
        {"a left edge on an earlier right edge",
         {{0, 0, 1040, 670}, {w0, 0, 300, 300}, {w0 + 400, 0, 300, 300}},
         {{0, 0}, {w0, h0}, {w0 + 400, 0}},
         {true, true, true}},
        {"a left edge one pixel clear",
         {{0, 0, 1040, 670}, {w0 + 1, 0, 300, 300}, {w0 + 400, 0, 300, 300}},
         {{0, 0}, {w0 + 1, 0}, {w0 + 400, 0}},
         {true, true, true}},
    };
    const QRgb colours[] = {opaque | 0xFF0000, opaque | 0xFFFF00, opaque | 0x00FF00};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Box>> path;
        // Each case replaces the whole path, because the previous case's boxes are destroyed at
        // the end of its loop pass.
        w.hoverPath.clear();
        for (int k = 0; k < 3; ++k) {
            path.push_back(boxAt(bytes[k], c.boxes[k]));
            w.hoverPath.push_back(path.back().get());
        }
        const QImage overlay = w.findChild<QWidget*>("picBox")->grab().toImage();
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(holds(overlay, QRect(c.labels[k], text[k]), colours[k]), c.drawn[k]) << k;
        }
    }
    // The path boxes belong to a vector in the finished loop, so the window must not keep pointers
    // to them.
    w.hoverPath.clear();
}

TEST_F(VisualTest, TheHoverLineStaysOneLineAndKeepsItsSizesInSight) {
    const std::string longName(300, 'x');
    const auto scan =
        ScanFileBuilder("Home")
            .dir(0, -1, "Home", {1},
                 {{"new\nline", 9'000'000, 0}, {"s1", 1'000'000, 0}, {"s2", 1'000'000, 0}})
            .dir(1, 0, longName, {}, {{"film", 6'000'000, 0}});
    const QString longPath = QString::fromStdString("Home/" + longName + "/film");
    const struct {
        const char* what;
        int width;      // of the window
        int child;      // of the root, largest first: the file, the long folder, the lump
        bool film;      // the long folder's file instead
        QString shown;  // the whole line, or where it is cut, its two ends
        QString end;
    } cases[] = {
        {"a lump", 1040, 2, false, "Home/... (1.9 MB, parent: 16 MB)", ""},
        {"a name with a line break", 1040, 0, false,
         QString::fromUtf8("Home/new\ufffdline (8.5 MB, parent: 16 MB)"), ""},
        {"a path too long for the line", 1040, 1, true, longPath.left(40),
         "/film (5.7 MB, parent: 5.7 MB)"},
        {"the same in a narrower window", 600, 1, true, longPath.left(20),
         "/film (5.7 MB, parent: 5.7 MB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A line break in a scan name is replaced with U+FFFD in the title, just as it is in the
        // hover line.
        TestVisual w(load({scan}), {"Home\n2"});
        EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Zarfo: Home\ufffd2"));
        ASSERT_EQ(w.topBoxes.at(0)->children.size(), 3u);
        Box* box = w.topBoxes.at(0)->children.at(c.child).get();
        if (c.film) box = box->children.at(0).get();
        w.OnPictureMouseMove(centre(*box));
        // Narrowing the window after the hover shows the line being cut again to the new label
        // width.
        if (c.width != 1040) {
            w.resize(c.width, 730);
            w.Resized();
        }
        const auto* lblFile = w.findChild<QLabel*>("lblFile");
        const QString text = lblFile->text();
        if (c.end.isEmpty()) {
            // Short lines are shown whole, with only the line break replaced.
            EXPECT_EQ(text, c.shown);
        } else {
            EXPECT_TRUE(text.startsWith(c.shown)) << text.toStdString();
            EXPECT_TRUE(text.endsWith(c.end)) << text.toStdString();
            // A long path is cut in its middle with an ellipsis, keeping its start and the "/film"
            // part with the sizes.
            EXPECT_TRUE(text.contains(QChar(0x2026))) << "cut in its middle";
        }
        // Whatever it shows, the hover line never measures wider than its label.
        EXPECT_LE(QFontMetrics(lblFile->font()).horizontalAdvance(text), lblFile->width());
    }
}
