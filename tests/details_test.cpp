/*
 * Tests the Details dialog that shows a BoxResult. The subject goes in a Subject list, and each of
 * the newer, same and older groups gets a titled section with its own list, made only when that
 * group holds objects. The fixture builds three docs folders with TreeBuilder and makes results
 * from letters that name B or C, and helpers find the lists by their object name "lv" and read
 * their rows. The tests check the fixed starting layout, the row texts, how lists and columns
 * follow resizing, centring over an owner, closing, and how a long path is cut on one line while
 * its tooltip shows it whole.
 */
#include "app/details.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/drawn_text.h"
#include "tests/support/qt_app.h"
#include "tests/support/tree_builder.h"

using namespace zarfo;
using zarfo::testing::eventually;
using zarfo::testing::TreeBuilder;

namespace {

// Each of these serves both as a label's text and as its object name, and the tests look labels up
// by it.
constexpr const char* kNewer = "These objects are newer:";
constexpr const char* kSame = "These objects are same:";
constexpr const char* kOlder = "These objects are older:";

// Three scans holding a "docs" folder, A's newest: A/docs/ has a.txt (100 bytes) and
// b.bin (3,000,000 bytes), B/docs/ and C/docs/ only a.txt.
class DetailsTest : public ::testing::Test {
  protected:
    // A's docs holds b.bin and a.txt, 3,000,100 bytes in all, which its row shows as "2.8 MB". B's
    // and C's docs hold only the 100-byte a.txt.
    DetailsTest()
        : docsA(tree.dir("docs", {tree.file("b.bin", 3'000'000, 20), tree.file("a.txt", 100, 10)},
                         &tree.dir("A"))),
          docsB(tree.dir("docs", {tree.file("a.txt", 100, 10)}, &tree.dir("B"))),
          docsC(tree.dir("docs", {tree.file("a.txt", 100, 10)}, &tree.dir("C"))) {}

    // A result about A/docs/ whose groups hold the folders named by `newer`, `same` and `older`.
    BoxResult result(const std::string& newer, const std::string& same, const std::string& older) {
        // The subject is always A/docs/ with relation newer, and only the three groups vary.
        BoxResult sim(Rel::newer, &docsA);
        sim.newer.objects = folders(newer);
        sim.same.objects = folders(same);
        sim.older.objects = folders(older);
        return sim;
    }

    std::vector<IFSObject*> folders(const std::string& scans) {
        std::vector<IFSObject*> objects;
        // Any letter other than 'B' gives docsC, so "BC" yields docsB and then docsC, in that
        // order.
        for (char scan : scans) objects.push_back(scan == 'B' ? &docsB : &docsC);
        return objects;
    }

    // The tests use the lists in the order returned and expect the Subject list first, then the
    // sections from top to bottom.
    static QList<QTreeWidget*> lists(const Details& window) {
        return window.findChildren<QTreeWidget*>("lv");
    }

    // Only top-level rows are read, and only their first two columns, Path and Size.
    static std::vector<std::vector<std::string>> rows(const QTreeWidget& list) {
        std::vector<std::vector<std::string>> texts;
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            const QTreeWidgetItem& row = *list.topLevelItem(i);
            texts.push_back({row.text(0).toStdString(), row.text(1).toStdString()});
        }
        return texts;
    }

    // This member is declared before the tree and docs members, so the application exists before
    // any of them is built or any Details window is made in a test body.
    QApplication& app = zarfo::testing::application();
    TreeBuilder tree;
    DirInfo& docsA;
    DirInfo& docsB;
    DirInfo& docsC;
};

}  // namespace

TEST_F(DetailsTest, SectionsStackForTheGroupsThatHoldObjects) {
    const struct {
        const char* name;
        std::string newer, same, older;
        // The top of each section's label, in table order; none where it is not made.
        std::optional<int> newerTop, sameTop, olderTop;
        int closeTop;
    } cases[] = {
        {"all four sections", "B", "C", "B", 112, 312, 512, 720},
        {"the newest copy with older copies only", "", "", "BC", {}, {}, 112, 320},
        {"an equal copy with older copies", "", "C", "B", {}, 112, 312, 520},
        {"no other object", "", "", "", {}, {}, {}, 120},
    };
    // Worked layout for "all four sections": the Subject list ends at 104 (40 + 64). The newer
    // label sits 8 below it at 112, and its list starts 32 below the label and is 160 tall, so it
    // ends at 304. The next label follows 8 below at 312, then 512, and Close sits 16 below the
    // last list, at 512 + 192 + 16 = 720.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Details window(result(c.newer, c.same, c.older));
        EXPECT_EQ(window.windowTitle(), "Details");
        // The height is the top of Close plus 32 (the 24-pixel button and an 8-pixel margin), e.g.
        // 720 + 32 = 752. The width 696 is the 672-pixel lists plus a margin of 8 on the left and
        // 16 on the right.
        EXPECT_EQ(window.size(), QSize(696, c.closeTop + 32));
        EXPECT_EQ(window.findChild<QPushButton*>("btnClose")->geometry(),
                  QRect(608, c.closeTop, 72, 24));

        // The Subject list comes first, then one list per section made, top to bottom.
        std::vector<QRect> expectedLists = {{8, 40, 672, 64}};
        const QLabel* subject = window.findChild<QLabel*>("Subject:");
        ASSERT_NE(subject, nullptr);
        EXPECT_EQ(subject->geometry(), QRect(8, 8, 408, 24));
        for (const auto& [title, top] :
             {std::pair{kNewer, c.newerTop}, {kSame, c.sameTop}, {kOlder, c.olderTop}}) {
            const QLabel* label = window.findChild<QLabel*>(title);
            // A label exists exactly when its group holds objects, and the ASSERT ends the case
            // before a missing label is used.
            ASSERT_EQ(label != nullptr, top.has_value()) << title;
            if (!top) continue;
            EXPECT_EQ(label->text(), title);
            EXPECT_EQ(label->geometry(), QRect(8, *top, 408, 24)) << title;
            expectedLists.push_back({8, *top + 32, 672, 160});
        }
        std::vector<QRect> made;
        for (const QTreeWidget* list : lists(window)) {
            made.push_back(list->geometry());
            EXPECT_EQ(list->headerItem()->text(0), "Path");
            EXPECT_EQ(list->headerItem()->text(1), "Size");
            // These are the column widths before the window is shown, with Path at 586 and Size at
            // 70.
            EXPECT_EQ(list->columnWidth(0), 586);
            EXPECT_EQ(list->columnWidth(1), 70);
        }
        EXPECT_EQ(made, expectedLists);
    }
}

TEST_F(DetailsTest, RowsListTheObjectsInOrderWithFullNameAndSize) {
    DirInfo& isoDir = tree.dir("iso", {}, &tree.dir("D"));
    // 12LL << 30 bytes is 12 GiB, which the Size column shows as "12 GB".
    PFileInfo image(tree.file("disk.iso", 12LL << 30, 5), &isoDir);
    PFileInfo copy(tree.file("disk.iso", 12LL << 30, 4), &docsB);

    // Box lists play no part: a box without an object makes no section.
    Box stray(std::make_unique<Dummy>(1, nullptr), {});
    // Older holds C before B, and the rows must keep that order even though B would sort first.
    BoxResult folders = result("", "", "CB");
    folders.same.boxes = {&stray};
    // The subject here is the copy in B, with relation older, and the image in D is its only newer
    // object, so rows show full names from the root scan folder down.
    BoxResult files(Rel::older, &copy);
    files.newer.objects = {&image};
    BoxResult tabbed = result("", "", "");
    // The folder holds nothing, so its Size reads "0", and the tab and the line feed in its name
    // each show as U+FFFD.
    tabbed.older.objects = {&tree.dir("a\tb\nc", {}, &tree.dir("E"))};

    const struct {
        const char* name;
        const BoxResult& sim;
        std::vector<std::vector<std::vector<std::string>>> rows;  // per list, per row
    } cases[] = {
        // Folders that no box shows still have their rows, in the group's order, unsorted.
        {"folders", folders, {{{"A/docs/", "2.8 MB"}}, {{"C/docs/", "100"}, {"B/docs/", "100"}}}},
        {"big files", files, {{{"B/docs/disk.iso", "12 GB"}}, {{"D/iso/disk.iso", "12 GB"}}}},
        // A row stays one line: each control character shows as one mark.
        {"a name with a tab and a line break",
         tabbed,
         {{{"A/docs/", "2.8 MB"}}, {{"E/a\ufffdb\ufffdc/", "0"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Details window(c.sim);
        std::vector<std::vector<std::vector<std::string>>> shown;
        for (const QTreeWidget* list : lists(window)) shown.push_back(rows(*list));
        // shown has one entry per list made, so a missing or extra section changes the outer size
        // and fails the comparison.
        EXPECT_EQ(shown, c.rows);
    }
}

TEST_F(DetailsTest, ListsFollowTheWindowSizeAndPathFillsTheirWidth) {
    Details window(result("B", "C", "B"));
    window.show();
    const QList<QTreeWidget*> lv = lists(window);
    ASSERT_EQ(lv.size(), 4);
    // The first showing applies the layout rules at the starting size.
    ASSERT_TRUE(eventually([&] { return lv[0]->columnWidth(0) == 582; }));
    // Once shown, Path is 582 wide in every list, down from the 586 it had before showing.
    for (const QTreeWidget* list : lv) EXPECT_EQ(list->columnWidth(0), 582);

    // Only the third list's Size column is widened, so a resize can be checked to keep a width
    // that the user chose.
    lv[2]->setColumnWidth(1, 100);
    // The window grows by 200 in width and by 752 in height. The lists widen from 672 to 872, the
    // section lists grow from 160 to 320 tall while the Subject list keeps 64, and Close stays 88
    // from the right and 32 from the bottom.
    window.resize(896, 1504);
    ASSERT_TRUE(eventually([&] { return lv[0]->width() == 872; }));
    EXPECT_EQ(lv[0]->geometry(), QRect(8, 40, 872, 64));
    EXPECT_EQ(lv[1]->geometry(), QRect(8, 288, 872, 320));
    EXPECT_EQ(lv[2]->geometry(), QRect(8, 688, 872, 320));
    EXPECT_EQ(lv[3]->geometry(), QRect(8, 1088, 872, 320));
    EXPECT_EQ(window.findChild<QLabel*>(kNewer)->geometry(), QRect(8, 224, 408, 24));
    EXPECT_EQ(window.findChild<QLabel*>("Subject:")->geometry(), QRect(8, 8, 408, 24));
    EXPECT_EQ(window.findChild<QPushButton*>("btnClose")->geometry(), QRect(808, 1472, 72, 24));
    // Path takes all of the extra 200 width, going from 582 to 782. In the third list the 30 that
    // Size gained over 70 comes off Path, giving 782 - 30 = 752.
    EXPECT_EQ(lv[0]->columnWidth(0), 782);
    EXPECT_EQ(lv[1]->columnWidth(0), 782);
    EXPECT_EQ(lv[2]->columnWidth(0), 752);  // the Size column the user widened stays
    EXPECT_EQ(lv[2]->columnWidth(1), 100);
    EXPECT_EQ(lv[3]->columnWidth(0), 782);

    // Back at the starting size, the positions return to their first values: the last list ends at
    // 704 (544 + 160), 16 above Close at 720.
    window.resize(696, 752);
    ASSERT_TRUE(eventually([&] { return lv[0]->width() == 672; }));
    EXPECT_EQ(lv[3]->geometry(), QRect(8, 544, 672, 160));
    EXPECT_EQ(lv[3]->columnWidth(0), 582);
}

TEST_F(DetailsTest, OpensCentredOverItsOwnerAndCloseOrEscapeEndsIt) {
    QWidget owner;
    owner.setGeometry(100, 50, 1000, 900);
    owner.show();
    const struct {
        const char* name;
        std::function<void(Details&)> close;
    } cases[] = {
        {"Close", [](Details& w) { w.findChild<QPushButton*>("btnClose")->click(); }},
        {"Escape", [](Details& w) { QTest::keyClick(w.windowHandle(), Qt::Key_Escape); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner is shown at a known geometry, and the dialog's frame centre must match the
        // owner's.
        Details window(result("", "", "B"), &owner);
        QPoint centre;
        // This runs after exec has started the dialog's own event loop, so the centre is read
        // while the dialog is open.
        QTimer::singleShot(0, &window, [&] {
            centre = window.frameGeometry().center();
            c.close(window);
        });
        // Both Close and Escape must end exec with Rejected and leave the window hidden.
        EXPECT_EQ(window.exec(), QDialog::Rejected);
        EXPECT_EQ(centre, owner.frameGeometry().center());
        EXPECT_FALSE(window.isVisible());
    }
}

namespace {

// The text that `list` shows of a row's Path, pieces drawn on the row's line put together.
QString shownPath(QTreeWidget& list, QTreeWidgetItem& row) {
    const QRect line = list.visualItemRect(&row);
    const int pathEnd = list.columnViewportPosition(0) + list.columnWidth(0);
    std::vector<zarfo::testing::DrawnText> pieces;
    // Keeps the pieces whose anchor lies in the row's vertical band and left of where the Path
    // column ends, so the Size text is left out.
    for (const auto& piece : zarfo::testing::drawnTexts(*list.viewport()))
        if (piece.at.y() >= line.top() && piece.at.y() <= line.bottom() && piece.at.x() < pathEnd)
            pieces.push_back(piece);
    // Sorting by x joins pieces that were drawn in any order into reading order.
    std::ranges::sort(pieces, {}, [](const auto& piece) { return piece.at.x(); });
    QString shown;
    for (const auto& piece : pieces) shown += piece.text;
    return shown;
}

// The text that the tooltip over the middle of the row's Path shows, read as the tooltip reads
// it: as markup when it looks like markup.
QString tooltipOver(QTreeWidget& list, QTreeWidgetItem& row) {
    const QPoint at = list.visualItemRect(&row).center();
    // A ToolTip help event at the row's centre, with its global position, asks the viewport for
    // the tooltip as a resting mouse would.
    QHelpEvent event(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &event);
    // No tooltip gives an empty string, which fails the comparison with the full name.
    if (!QToolTip::isVisible()) return {};
    const QString text = QToolTip::text();
    // A name such as "<b>bold</b> &amp; two  spaces" looks like markup. If the tooltip passed it
    // on raw, it would read back with the tags gone, the entity turned into "&" and the spaces
    // collapsed, and the test would fail.
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

}  // namespace

// The end of a path is what copies differ in: a name too long for the Path column keeps its end
// and loses its middle, on one line, at every width that the window and the column get.
TEST_F(DetailsTest, ALongNameShowsItsEndOnOneLineAndWholeInItsTooltip) {
    // Nine nested folders under vm_root_270GB make a full path far wider than the Path column.
    DirInfo* deep = &tree.dir("vm_root_270GB");
    for (const char* folder :
         {"deep", "A", "Documents", "projects of the year 2026", "quarterly reports and drafts",
          "shared with the whole team", "reviewed by the board", "final versions"})
        deep = &tree.dir(folder, {}, deep);
    PFileInfo longPath(
        tree.file("final version of the quarterly report for the board.docx", 5'000'000, 1), deep);
    DirInfo& one = tree.dir("one", {}, &tree.dir("vm_root_270GB"));
    // 242 'n's and then "_the_name_end": the last 12 characters checked below, "the_name_end", lie
    // wholly within the end that must be kept.
    PFileInfo longName(tree.file(std::string(242, 'n') + "_the_name_end", 5'000'000, 1), &one);
    // This name is short enough to fit but looks like markup, with tags, an entity and a double
    // space.
    PFileInfo markup(tree.file("<b>bold</b> &amp; two  spaces", 5'000'000, 1), &one);
    BoxResult sim(Rel::older, &longPath);
    sim.newer.objects = {&longName, &markup};

    Details window(sim);
    window.show();
    const QList<QTreeWidget*> lv = lists(window);
    ASSERT_EQ(lv.size(), 2);
    ASSERT_TRUE(eventually([&] { return lv[0]->columnWidth(0) == 582; }));
    QTreeWidget& subject = *lv[0];
    QTreeWidget& newer = *lv[1];
    const struct {
        QTreeWidget& list;
        QTreeWidgetItem& row;
        QString name;
        bool cut;  // too long for the column
    } rows[] = {
        {subject, *subject.topLevelItem(0), QString::fromStdString(longPath.fullName()), true},
        {newer, *newer.topLevelItem(0), QString::fromStdString(longName.fullName()), true},
        {newer, *newer.topLevelItem(1), QString::fromStdString(markup.fullName()), false},
    };

    for (const auto& r : rows) {
        SCOPED_TRACE(r.name.toStdString());
        EXPECT_EQ(tooltipOver(r.list, r.row).toStdString(), r.name.toStdString());
    }

    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"as opened", [] {}},
        {"the window made wider", [&] { window.resize(1096, window.height()); }},
        {"the Path columns made narrower",
         [&] {
             // Narrowing Path without changing the window checks that the cut follows the column
             // width, not only the window.
             for (QTreeWidget* list : lv) list->header()->resizeSection(0, 300);
         }},
        {"the window made as narrow as it was", [&] { window.resize(696, window.height()); }},
    };
    // Both start at 0, so the first step always counts as wider and needs more than 0 characters
    // shown.
    std::vector<qsizetype> before(std::size(rows), 0);
    std::vector<int> widthBefore(std::size(rows), 0);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const QSize size = window.size();
        step.change();
        if (window.size() != size) {
            // The lists are the window width less 24 (8 left, 16 right), e.g. 696 gives 672, so
            // waiting for this shows the layout has caught up with the resize.
            ASSERT_TRUE(eventually([&] { return lv[0]->width() == window.width() - 24; }));
        }
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const auto& r = rows[i];
            SCOPED_TRACE(r.name.toStdString());
            const QString shown = shownPath(r.list, r.row);
            const int width = r.list.columnWidth(0);
            // What is drawn must fit in the column, the uncut markup row included.
            EXPECT_LE(r.list.fontMetrics().horizontalAdvance(shown), width) << shown.toStdString();
            if (!r.cut) {
                EXPECT_EQ(shown.toStdString(), r.name.toStdString());
                continue;
            }
            // A cut row must really be too wide for its column, or the checks below would test
            // nothing.
            ASSERT_GT(r.list.fontMetrics().horizontalAdvance(r.name), width);
            EXPECT_TRUE(shown.startsWith(r.name.left(8))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(r.name.right(12))) << shown.toStdString();
            // U+2026, the horizontal ellipsis, marks the middle that was left out.
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            // A wider column shows more of the name, a narrower one less.
            if (width > widthBefore[i]) {
                EXPECT_GT(shown.size(), before[i]);
            } else if (width < widthBefore[i]) {
                EXPECT_LT(shown.size(), before[i]);
            }
            // Keeps this step's length and width for the next step; a step with an unchanged width
            // compares nothing.
            before[i] = shown.size();
            widthBefore[i] = width;
        }
    }
}
