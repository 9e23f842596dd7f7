/*
 * Tests the Legend and About dialogs in-process under Qt: their controls, texts and bounds, the
 * read-only wrapped help, how Legend's controls follow its size, focus on activation, centring,
 * title-bar flags, modality, and the main window's About button. The fixture routes the scheme of
 * siteAddress to a PageRecorder, so a site click records the address instead of starting a
 * browser, and it removes that route when the test ends. Helpers find controls by object name,
 * read their text, and show a window and wait until it is exposed. openModally uses a zero-delay
 * timer to reach a dialog from inside its exec loop.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/about.h"
#include "app/legend.h"
#include "app/scans.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"

using namespace zarfo;
using zarfo::testing::eventually;

namespace {

// Takes the pages that the windows ask the desktop to open, so that no browser starts.
class PageRecorder : public QObject {
    Q_OBJECT

  public:
    // QDesktopServices calls this through the meta-object system by the name "open" given in
    // setUrlHandler, so it must stay invokable and keep that name.
    Q_INVOKABLE void open(const QUrl& url) { opened.push_back(url); }
    std::vector<QUrl> opened;
};

// Throws rather than returning null, so a missing control fails the test with its name instead of
// crashing on a null pointer.
template <class Control = QWidget>
Control* find(const QWidget& window, const char* name) {
    auto* control = window.findChild<Control*>(name);
    if (!control) throw std::runtime_error(std::string("no control ") + name);
    return control;
}

// Labels and buttons give text(); any other control is read as a QPlainTextEdit.
QString textOf(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    return qobject_cast<const QPlainTextEdit*>(control)->toPlainText();
}

// An ASSERT failure here returns only from this helper, not from the calling test; the failure is
// still recorded.
void showAndWait(QWidget& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, zarfo::testing::patience));
}

class LegendAboutTest : public ::testing::Test {
  protected:
    LegendAboutTest() {
        // Known owner bounds give the centring test a known centre: 100,80 600x450 has QRect
        // centre (399, 304).
        QDesktopServices::setUrlHandler(QUrl(siteAddress).scheme(), &pages, "open");
        owner.setGeometry(100, 80, 600, 450);
    }
    // Removed so that no later openUrl call reaches this fixture's PageRecorder after it is
    // destroyed.
    ~LegendAboutTest() override { QDesktopServices::unsetUrlHandler(QUrl(siteAddress).scheme()); }

    // Shows the window modally and, once its loop runs, hands it to `whileOpen`, which must close
    // it.
    static void openModally(QDialog& window, const std::function<void(QDialog&)>& whileOpen) {
        // A zero-delay timer fires only once an event loop runs, which here is exec's, so the
        // window is already the active modal widget. The callback must close the window, or exec
        // never returns.
        QTimer::singleShot(0, &window, [&] {
            EXPECT_EQ(QApplication::activeModalWidget(), &window);
            whileOpen(window);
        });
        window.exec();
    }

    // Declared before owner, so the application exists before any widget member is built; members
    // are initialised in declaration order.
    QApplication& app = zarfo::testing::application();
    PageRecorder pages;
    QWidget owner;
};

}  // namespace

TEST_F(LegendAboutTest, WindowsHoldTheirControlsInOrderWithTextsAndBounds) {
    struct Control {
        const char* name;
        QString text;  // empty: not checked here
        QRect bounds;
    };
    Legend legend;
    About about;
    const struct {
        QDialog* window;
        QString title;
        QSize clientSize;
        std::vector<Control> controls;  // in the order of creation, which is the tab order
    } windows[] = {
        {&legend,
         "Legend",
         {520, 394},
         {{"textBox", "", {16, 16, 488, 344}}, {"btnClose", "Close", {424, 368, 80, 24}}}},
        {&about,
         "About Zarfo",
         {400, 162},
         {{"label1", "", {16, 16, 368, 56}},
          {"btnSite", QUrl(siteAddress).host(), {112, 88, 176, 24}},
          {"btnClose", "OK", {168, 128, 72, 24}}}},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.title.toStdString());
        EXPECT_EQ(w.window->windowTitle(), w.title);
        EXPECT_EQ(w.window->size(), w.clientSize);
        // Direct children only, so the text box's own viewport and scroll bars are not counted.
        const auto children = w.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // ASSERT, so that indexing children by the controls' positions below stays in range.
        ASSERT_EQ(children.size(), static_cast<qsizetype>(w.controls.size()));
        for (std::size_t i = 0; i < w.controls.size(); ++i) {
            const Control& c = w.controls[i];
            EXPECT_EQ(children[i]->objectName(), c.name);
            EXPECT_EQ(children[i]->geometry(), c.bounds) << c.name;
            // An empty expected text skips the check; label1's text is checked after the loop.
            if (!c.text.isEmpty()) {
                EXPECT_EQ(textOf(children[i]), c.text) << c.name;
            }
        }
    }
    // Guards the btnSite row: an empty host would have made its text check skip silently.
    EXPECT_FALSE(QUrl(siteAddress).host().isEmpty());

    const auto* label = find<QLabel>(about, "label1");
    const QStringList lines = label->text().split('\n');
    // Exactly one line break: the fixed description line, then a line that is only required to be
    // non-blank.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "Storage space visualization and duplicate search utility.");
    EXPECT_FALSE(lines[1].trimmed().isEmpty());
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
}

TEST_F(LegendAboutTest, LegendTextIsTheHelpLineByLine) {
    const char* const expected[] = {
        "  Space visualization:",
        "",
        "Your selected drive scans are shown as collection of boxes, each box representing a file "
        "or a bunch of small files & folders (denoted as ...). Hover your mouse over a box and "
        "you'll see the pathname of it below. Each folder in the path to current object will be "
        "shown as a colored rectangle, and size of that folder will be given in the same color. ",
        "",
        "  Colored boxes:",
        "",
        "After you press \"Search\" the program will search for similar files and folders, and "
        "after it's done similar objects will be colored in three colors:",
        "",
        "Red - this is an old file or folder, somewhere there is a newer version of it.",
        "",
        "Yellow - this is a redundant copy, somewhere an equal copy of this object exists.",
        "",
        "Green - this is a newest copy, somewhere an older version of it exists.",
        "",
        "Hover a colored box and other copies of it will be highlighted. ",
        "",
        "Double click a colored box and you'll see a window showing exactly what is found for this "
        "object.",
        "",
        "",
        "  Principles of duplicates search:",
        "",
        "When comparing two objects (files or directories) there are 4 possible outcomes:",
        "1) they are equal, i.e. direct copies of each other.",
        "2) One is an older version of the other.",
        "3) One is a newer version of the other.",
        "4) They are just different.",
        "",
        "Two files of same name considered equal if they have the same size and same modification "
        "time (rounded up to 2 seconds). File contents are not being compared, just metadata: "
        "name, modification time and size. If two files of same name and same modification time "
        "have different sizes they are considered different (outcome 4). Files with same name and "
        "different modification times are related by time: one is considered a newer version of "
        "the other.",
        "",
        "When comparing two directories following rules applied:",
        "If they have same number of objects (files & folders), and for each object in one folder "
        "there is an equal copy of it in another folder, then two folders are considered equal.",
        "",
        "If all objects of one non empty folder have equal or newer versions in the second folder, "
        "then the second folder is considered a newer version of the first one.",
        "",
        "If two folders contain files considered different (same name & time but different sizes) "
        "or both folders contain files not present in the other folder, then these two folders are "
        "considered different.",
        "",
        "  Which objects get compared:",
        "",
        "Directories and big files are grouped by name similarity, and comparison is performed "
        "between all objects inside each group. A few objects form a group if one of them has a "
        "name which serves as a prefix for names of all the others. E.g. \"cats\", \"cat01\", "
        "\"cat\", \"cat2\" and \"cats3\" will get into one group but \"more cats\" will not land "
        "into this group.",
    };
    Legend legend;
    const QStringList lines = find<QPlainTextEdit>(legend, "textBox")->toPlainText().split('\n');
    // ASSERT first, so expected[i] stays in range; the message below numbers lines from 1.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(expected)));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], QString::fromLatin1(expected[i])) << "line " << i + 1;
    }
}

TEST_F(LegendAboutTest, LegendShowsTheHelpReadOnlyAndWrapped) {
    Legend legend;
    auto* box = find<QPlainTextEdit>(legend, "textBox");
    const QString text = box->toPlainText();
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 39);
    // 2,690 bytes with CR LF between the lines.
    EXPECT_EQ(text.toLatin1().size() + 38, 2690);
    // All ASCII, so toLatin1 loses nothing and its size equals the character count.
    for (QChar c : text) EXPECT_LT(c.unicode(), 128);
    std::vector<int> indented, trailingBlank;
    for (int i = 0; i < lines.size(); ++i) {
        // Lines are recorded 1-based: headings open with two spaces, and two paragraphs end in a
        // space.
        if (lines[i].startsWith("  ")) indented.push_back(i + 1);
        if (lines[i].endsWith(' ')) trailingBlank.push_back(i + 1);
    }
    EXPECT_EQ(indented, (std::vector{1, 5, 20, 37}));
    EXPECT_EQ(trailingBlank, (std::vector{3, 15}));
    EXPECT_EQ(lines.first(), "  Space visualization:");
    EXPECT_EQ(lines[20 - 1], "  Principles of duplicates search:");
    EXPECT_TRUE(lines.last().endsWith("\"more cats\" will not land into this group."));

    showAndWait(legend);
    box->setFocus();
    // Typing, Backspace and Delete on a focused box must leave the text unchanged, which only a
    // read-only box does.
    QTest::keyClicks(box, "typed");
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(box->toPlainText(), text);

    // A horizontal maximum of 0 means no line is wider than the view, because text wraps.
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(box->verticalScrollBar()->isVisible());
    // Block 2 is the third line, the long first paragraph; more than one layout line proves it
    // wraps.
    EXPECT_GT(box->document()->findBlockByNumber(2).layout()->lineCount(), 1);
}

TEST_F(LegendAboutTest, LegendControlsFollowItsSizeWithNoLowerLimit) {
    Legend legend;
    showAndWait(legend);
    auto* close = find(legend, "btnClose");
    auto* box = find(legend, "textBox");
    const struct {
        QSize client;
        QRect close, box;
    } cases[] = {
        {{620, 444}, {524, 418, 80, 24}, {16, 16, 588, 394}},
        {{420, 344}, {324, 318, 80, 24}, {16, 16, 388, 294}},
        // Below the margins the text box's height comes out negative; Qt keeps it and draws
        // nothing.
        {{60, 30}, {-36, 4, 80, 24}, {16, 16, 28, -20}},
        {{520, 394}, {424, 368, 80, 24}, {16, 16, 488, 344}},
    };
    for (const auto& c : cases) {
        legend.resize(c.client);
        // Polls because the layout can follow the resize only after later events; a failure prints
        // Close's actual position.
        ASSERT_TRUE(eventually([&] { return close->geometry() == c.close; }))
            << c.client.width() << "x" << c.client.height() << ": " << close->x() << ","
            << close->y();
        // The dialog keeps even 60x30, so no minimum size clamps it.
        EXPECT_EQ(legend.size(), c.client);
        EXPECT_EQ(box->geometry(), c.box);
    }
}

TEST_F(LegendAboutTest, LegendPutsTheFocusOnCloseAtEveryActivation) {
    Legend legend;
    QWidget other;
    other.setGeometry(0, 0, 100, 100);
    // A second shown window gives the test somewhere to move activation to and back.
    showAndWait(other);
    auto* close = find(legend, "btnClose");
    auto* box = find(legend, "textBox");

    showAndWait(legend);
    legend.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&legend, zarfo::testing::patience));
    EXPECT_TRUE(close->hasFocus());

    // Focus is moved to the box before deactivation, so Close holding focus afterwards shows that
    // activation sets it rather than restoring the last focus.
    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, zarfo::testing::patience));
    legend.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&legend, zarfo::testing::patience));
    EXPECT_TRUE(close->hasFocus());
}

TEST_F(LegendAboutTest, FirstShowingCentresOnTheOwnerOrTheScreen) {
    showAndWait(owner);
    Legend withOwner(&owner);
    Legend alone;
    About about(&owner);
    const struct {
        const char* name;
        QDialog* window;
        QWidget* owner;
    } cases[] = {{"legend", &withOwner, &owner},
                 {"legend alone", &alone, nullptr},
                 {"about", &about, &owner}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showAndWait(*c.window);
        const QPoint centre = c.owner ? c.owner->geometry().center()
                                      : c.window->screen()->availableGeometry().center();
        // Allows 2 pixels of Manhattan distance for the rounding of halved sizes.
        EXPECT_LE((c.window->geometry().center() - centre).manhattanLength(), 2);
        if (c.owner) {
            // The dialog's native window is transient for the owner's, which ties it to its owner
            // in the window system.
            EXPECT_EQ(c.window->windowHandle()->transientParent(), owner.windowHandle());
        }
    }
}

TEST_F(LegendAboutTest, TitleBarsKeepTheBoxesOfADefaultWindow) {
    Legend legend;
    About about;
    const struct {
        const char* name;
        QDialog* window;
        bool sizable;
    } cases[] = {{"legend", &legend, true}, {"about", &about, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Qt::WindowFlags flags = c.window->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        // Sizable means the minimum and maximum sizes differ; a fixed size makes them equal.
        EXPECT_EQ(c.window->minimumSize() != c.window->maximumSize(), c.sizable);
    }
}

TEST_F(LegendAboutTest, AboutCannotBeResized) {
    About about;
    showAndWait(about);
    EXPECT_EQ(about.minimumSize(), QSize(400, 162));
    EXPECT_EQ(about.maximumSize(), QSize(400, 162));
    about.resize(600, 300);
    // Processes the resize request, which the fixed 400x162 limits must override.
    QApplication::processEvents();
    EXPECT_EQ(about.size(), QSize(400, 162));
}

TEST_F(LegendAboutTest, EachWindowShowsModallyUntilClosedAndTheSiteButtonLeavesAboutOpen) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<QDialog>(QWidget*)> make;
        std::function<void(QDialog&)> close;
    } cases[] = {
        {"legend's Close", [](QWidget* o) { return std::make_unique<Legend>(o); },
         [](QDialog& w) { find<QAbstractButton>(w, "btnClose")->click(); }},
        {"legend's close box", [](QWidget* o) { return std::make_unique<Legend>(o); },
         [](QDialog& w) { w.close(); }},
        {"about's OK", [](QWidget* o) { return std::make_unique<About>(o); },
         [](QDialog& w) { find<QAbstractButton>(w, "btnClose")->click(); }},
        {"about's close box", [](QWidget* o) { return std::make_unique<About>(o); },
         [](QDialog& w) { w.close(); }},
        // Neither window runs work that a close would end.
        {"legend's Escape", [](QWidget* o) { return std::make_unique<Legend>(o); },
         [](QDialog& w) { QTest::keyClick(w.windowHandle(), Qt::Key_Escape); }},
        {"about's Escape", [](QWidget* o) { return std::make_unique<About>(o); },
         [](QDialog& w) { QTest::keyClick(w.windowHandle(), Qt::Key_Escape); }},
    };
    showAndWait(owner);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that each case sees only the pages it opened itself.
        pages.opened.clear();
        const auto window = c.make(&owner);
        // Legend has no btnSite, so site is null there and no page is expected.
        auto* site = window->findChild<QAbstractButton*>("btnSite");
        openModally(*window, [&](QDialog& w) {
            EXPECT_TRUE(w.isModal());
            if (site) {
                site->click();
                // Clicking the site must not close About.
                EXPECT_TRUE(w.isVisible());
            }
            c.close(w);
        });
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(pages.opened, site ? std::vector{QUrl(siteAddress)} : std::vector<QUrl>{});
    }
}

TEST_F(LegendAboutTest, MainWindowQuestionMarkOpensAboutOverItselfAndDropsIt) {
    zarfo::testing::TempDir home;
    // Points the data home at an empty temporary folder before Scans is built.
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    Scans scans("");
    showAndWait(scans);
    QPointer<QWidget> opened;
    bool seen = false;
    // Queued before the click; seen being true once click returns shows the timer fired inside
    // About's modal loop, during the click.
    QTimer::singleShot(0, &scans, [&] {
        opened = QApplication::activeModalWidget();
        seen = true;
        // An ASSERT failure here returns only from this lambda, leaving the dialog open.
        ASSERT_NE(dynamic_cast<About*>(opened.data()), nullptr);
        EXPECT_EQ(opened->parentWidget(), &scans);
        opened->close();
    });
    find<QAbstractButton>(scans, "btnAbout")->click();
    EXPECT_TRUE(seen);
    // A null QPointer means the closed About was deleted, not merely hidden.
    EXPECT_TRUE(opened.isNull());
}

#include "legend_about_test.moc"
