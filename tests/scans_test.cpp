/*
 * Tests the Scans window, which lists the scan files in the data folder and removes them, starts a
 * new scan or shows the selected ones. Each test points XDG_DATA_HOME at its own temporary folder,
 * sets the zone to UTC and writes scan files built from a signature and a header. It then drives
 * the window through its buttons or its On... handlers. Showing loads the chosen files, and only
 * when all have loaded does it hide the window and leave a restart string of selected rows and
 * frame bounds, which a new Scans takes and applies on its first showing.
 */
#include "app/scans.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/fileops_dump.h"
#include "tests/support/qt_app.h"
#include "tests/support/scan_file_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_fit.h"

using namespace zarfo;
using zarfo::testing::ScanFileBuilder;
using zarfo::testing::TempDir;
using namespace zarfo::testing;

namespace {

using Tag = std::shared_ptr<const Scans::Str>;

// 2024-03-05 07:08:09 UTC.
constexpr std::int64_t march5th = 638'452'192'890'000'000;

// The bytes of a scan file that holds a header and no records.
std::string scanBytes(const DumpHeader& header, DumpSignature signature = {}) {
    // Signature first, then header; with no records after them, the file still lists.
    core::ByteWriter out;
    serialize(out, signature);
    serialize(out, header);
    const auto& bytes = out.bytes();
    return {bytes.begin(), bytes.end()};
}

// Fields in the order path, name, label, size in GB and time; the list shows them as Name, Path,
// Label, Size and Time, e.g. Home, /home, Data, 931 GB.
DumpHeader header(const std::string& name) { return {"/home", name, "Data", 931, march5th}; }

// Records the files it was asked to show instead of loading them.
class RecordingScans : public Scans {
  public:
    using Scans::Scans;
    // Records the files before it throws, so a failing show still appears in shown.
    void showVisual(const std::vector<std::string>& files) override {
        shown.push_back(files);
        if (failure) throw std::runtime_error(*failure);
    }
    std::vector<std::vector<std::string>> shown;
    std::optional<std::string> failure;
};

// A data home of its own, with scan files written into its data folder.
class ScansTest : public ::testing::Test {
  protected:
    ScansTest() {
        // TZ=UTC with tzset makes the Time column independent of the machine's zone.
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        setenv("TZ", "UTC", 1);
        tzset();
    }

    std::string folder() const { return home / "Zarfo"; }
    // Writes scan files that list in the given order; returns their paths.
    std::vector<std::string> writeScans(const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (const auto& name : names) {
            home.write("Zarfo/" + name + ".dmp", scanBytes(header(name)));
            paths.push_back(folder() + "/" + name + ".dmp");
        }
        return paths;
    }

    static QTreeWidget* list(QWidget& w) { return w.findChild<QTreeWidget*>("lvScans"); }
    static std::vector<int> selected(QWidget& w) {
        std::vector<int> rows;
        for (int i = 0; i < list(w)->topLevelItemCount(); ++i)
            if (list(w)->topLevelItem(i)->isSelected()) rows.push_back(i);
        return rows;
    }
    static std::string fileOf(QWidget& w, int row) {
        // Each row holds its parsed scan as a shared Str under Qt::UserRole; file is the full path
        // the row was read from.
        return list(w)->topLevelItem(row)->data(0, Qt::UserRole).value<Tag>()->file;
    }
    static std::vector<std::string> rowFiles(QWidget& w) {
        std::vector<std::string> all;
        for (int i = 0; i < list(w)->topLevelItemCount(); ++i) all.push_back(fileOf(w, i));
        return all;
    }
    static void select(QWidget& w, std::initializer_list<int> rows) {
        for (int row : rows) list(w)->topLevelItem(row)->setSelected(true);
    }
    static void click(QWidget& w, const char* button) {
        w.findChild<QPushButton*>(button)->click();
    }

    // What a question box asked.
    struct Question {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
    };
    // Answers the next question box with `button` and keeps what it asked.
    static void answer(QMessageBox::StandardButton button, Question* asked) {
        // A zero-delay shot runs once the modal box's own event loop turns, after the click that
        // opened it. An ASSERT inside the lambda leaves only the lambda.
        QTimer::singleShot(0, [=] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            *asked = {box->text(), box->windowTitle(), box->icon(), box->standardButtons()};
            box->button(button)->click();
        });
    }

    QApplication& app = zarfo::testing::application();
    TempDir home;
};

}  // namespace

TEST_F(ScansTest, ControlsColumnsAndStartingLayout) {
    Scans w("");
    EXPECT_EQ(w.windowTitle(), "Zarfo");
    EXPECT_EQ(w.size(), QSize(784, 618));
    const struct {
        const char* name;
        QString text;
        QRect bounds;
    } controls[] = {
        {"btnNew", "New scan", {8, 8, 104, 24}},
        {"btnShow", "Show", {152, 8, 104, 24}},
        {"btnRemove", "Remove", {544, 8, 104, 24}},
        {"btnAbout", "?", {752, 8, 24, 24}},
    };
    for (const auto& c : controls) {
        auto* button = w.findChild<QPushButton*>(c.name);
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->text(), c.text);
        EXPECT_EQ(button->geometry(), c.bounds) << c.name;
    }
    auto* hint = w.findChild<QLabel*>("label1");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(),
              "Scan one or more drives with 'New scan', then select the ones you want to see and "
              "compare and press 'Show'.");
    EXPECT_EQ(hint->geometry(), QRect(8, 568, 768, 48));

    auto* lv = list(w);
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(lv->geometry(), QRect(8, 40, 768, 520));
    EXPECT_EQ(lv->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(lv->header()->sectionsMovable());
    // Sorting is off, so the rows keep the file-name order the order test relies on.
    EXPECT_FALSE(lv->isSortingEnabled());
    const std::pair<QString, int> columns[] = {
        {"Name", 210}, {"Path", 220}, {"Label", 120}, {"Size", 60}, {"Time", 140}};
    ASSERT_EQ(lv->columnCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lv->headerItem()->text(i), columns[i].first);
        EXPECT_EQ(lv->columnWidth(i), columns[i].second);
    }
}

// The sizes were made for the forms' font; in it every fixed text shows whole.
TEST_F(ScansTest, FixedTextsFitTheirControls) {
    // The font is checked first because every fit below is measured in it; with another family the
    // sizes would prove nothing.
    EXPECT_EQ(QFontInfo(QApplication::font()).family().toStdString(), "Liberation Sans");
    Scans w("");
    for (const char* name : {"btnNew", "btnShow", "btnRemove", "btnAbout"}) {
        const auto* button = w.findChild<QPushButton*>(name);
        EXPECT_TRUE(textFits(*button, button->text())) << name;
    }
    const auto* hint = w.findChild<QLabel*>("label1");
    EXPECT_TRUE(textFits(*hint, hint->text()));
    const auto* lv = list(w);
    for (int c = 0; c < lv->columnCount(); ++c)
        EXPECT_TRUE(headerTextFits(*lv, c, lv->headerItem()->text(c))) << c;
    // The Time column must hold the widest text a time can print as.
    const QString time = widestTimeText(lv->fontMetrics());
    EXPECT_TRUE(cellTextFits(*lv, 4, time)) << time.toStdString();
}

TEST_F(ScansTest, ResizingMovesStretchesAndScalesByTheRules) {
    Scans w("");
    w.show();
    w.resize(884, 718);
    // Growth is 100 × 100. The list stretches both ways, and the hint moves down and widens.
    // Remove scales to 884 × 544 / 784 = 613, "?" moves right by 100, and the two left buttons
    // keep their places.
    const std::pair<const char*, QRect> expected[] = {
        {"lvScans", {8, 40, 868, 620}},   {"label1", {8, 668, 868, 48}},
        {"btnRemove", {613, 8, 104, 24}},  // 884 * 544 / 784 = 613.4
        {"btnAbout", {852, 8, 24, 24}},   {"btnNew", {8, 8, 104, 24}},
        {"btnShow", {152, 8, 104, 24}},
    };
    for (const auto& [name, bounds] : expected)
        EXPECT_EQ(w.findChild<QWidget*>(name)->geometry(), bounds) << name;

    // A 10 × 10 request is held at a 500 × 200 frame, the same minimum a restored width is raised
    // to.
    w.resize(10, 10);
    EXPECT_EQ(w.frameGeometry().size(), QSize(500, 200));
}

TEST_F(ScansTest, FillTableListsReadableScansOnly) {
    home.write("Zarfo/good.dmp", scanBytes(header("Home")));
    // An all-empty header still lists, with each empty text shown as a single space and a size of
    // 0 GB.
    home.write("Zarfo/empty.dmp", scanBytes({"", "", "", 0, march5th}));
    // Newlines, tabs and an invalid byte each become U+FFFD in the row.
    home.write("Zarfo/odd.dmp", scanBytes({"/a\nb\xff", "Two\nlines", "L\tabel", 1, march5th}));
    // The wrong signature, the file too short for one, the non-.dmp name and the folder named .dmp
    // are all left out of the list.
    home.write("Zarfo/badsig.dmp", scanBytes(header("Bad"), {0xDDDC, 1}));
    home.write("Zarfo/short.dmp", "\xDD\xDD");
    home.write("Zarfo/scan.txt", scanBytes(header("Not listed")));
    home.mkdir("Zarfo/folder.dmp");

    Scans w("");
    auto* lv = list(w);
    // Rows follow the file names: empty, good, odd.
    EXPECT_EQ(rowFiles(w), (std::vector{folder() + "/empty.dmp", folder() + "/good.dmp",
                                        folder() + "/odd.dmp"}));
    const QStringList texts[] = {
        {" ", " ", " ", "0 GB", "2024-Mar-05 07:08:09"},
        {"Home", "/home", "Data", "931 GB", "2024-Mar-05 07:08:09"},
        {"Two\uFFFDlines", "/a\uFFFDb\uFFFD", "L\uFFFDabel", "1 GB", "2024-Mar-05 07:08:09"}};
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(lv->topLevelItem(i)->text(c), texts[i][c]) << i << c;

    // getScanName gives the header's name, and "-" for a file that fails to read or does not
    // exist.
    EXPECT_EQ(getScanName(folder() + "/good.dmp"), "Home");
    EXPECT_EQ(getScanName(folder() + "/badsig.dmp"), "-");
    EXPECT_EQ(getScanName(folder() + "/missing.dmp"), "-");
}

TEST_F(ScansTest, DataFolderIsMadeOneLevelOnly) {
    {
        Scans w("");
        // Opening the window makes the data folder under the data home.
        EXPECT_TRUE(std::filesystem::is_directory(folder()));
        EXPECT_EQ(list(w)->topLevelItemCount(), 0);
    }
    // A data home that cannot be made: below a plain file.
    home.write("file", "x");
    // Neither a data home under a plain file nor a data folder where a plain file stands can be
    // made, and each makes the constructor throw std::system_error.
    setenv("XDG_DATA_HOME", (home / "file/share").c_str(), 1);
    EXPECT_THROW(Scans(""), std::system_error);
    // A plain file where the data folder goes.
    setenv("XDG_DATA_HOME", (home / "plain").c_str(), 1);
    home.write("plain/Zarfo", "x");
    EXPECT_THROW(Scans(""), std::system_error);
}

// Scan files are named by tick count, so the listing's order puts the oldest first, every time.
TEST_F(ScansTest, RowsComeInTheOrderOfTheFileNames) {
    // The names are written out of order; the rows list them by name, so the smallest tick count
    // comes first.
    const auto paths = writeScans({"638452192890000002", "638452192890000000", "638452192890000001"});
    Scans w("");
    EXPECT_EQ(rowFiles(w), (std::vector{paths[1], paths[2], paths[0]}));
}

TEST_F(ScansTest, DamagedHeaderTimesStillList) {
    // Tick counts at both ends of int64 still format to a time text rather than dropping the row.
    home.write("Zarfo/first.dmp", scanBytes({"First", "/", "", 1, INT64_MIN}));
    home.write("Zarfo/last.dmp", scanBytes({"Last", "/", "", 1, INT64_MAX}));
    Scans w("");
    ASSERT_EQ(list(w)->topLevelItemCount(), 2);
    EXPECT_EQ(list(w)->topLevelItem(0)->text(4), "-29227-Apr-19 21:11:54");
    EXPECT_EQ(list(w)->topLevelItem(1)->text(4), "29228-Sep-14 02:48:05");
}

TEST_F(ScansTest, ParseIntListReadsTheTextAfterTheKeyUpToTheSemicolon) {
    Scans w("");
    using List = std::vector<std::int32_t>;
    // The key must match exactly, and only its first occurrence counts. A list needs its closing
    // ';', so a missing one or an empty value gives an empty list. Numbers may carry one sign and
    // must fit int32, and -0 reads as 0.
    const struct {
        const char* text;
        const char* key;
        List expected;
    } cases[] = {
        {"", "sel=", {}},
        {"sel=0,2;bounds=120,80,800,650;", "sel=", {0, 2}},
        {"sel=0,2;bounds=120,80,800,650;", "bounds=", {120, 80, 800, 650}},
        {"bounds=-8,0,1,2;sel=5;", "sel=", {5}},
        {"bounds=-8,0,1,2;sel=5;", "bounds=", {-8, 0, 1, 2}},
        {"junk sel=3;", "sel=", {3}},
        {"SEL=1;", "sel=", {}},
        {"sel=1;sel=2;", "sel=", {1}},
        {"sel=1", "sel=", {}},
        {"sel=;", "sel=", {}},
        {"sel=x;bounds=1", "bounds=", {}},
        {"sel=+1;", "sel=", {1}},
        {"sel=2147483647,-2147483648,-0;", "sel=", {2147483647, -2147483648, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(w.parseIntList(c.text, c.key), c.expected) << c.text << " " << c.key;

    // Empty items, spaces, letters, hex, values outside int32, and doubled or bare signs throw
    // std::invalid_argument, whereas a key that is absent or unterminated just gives an empty
    // list.
    for (const char* malformed :
         {"sel=,1;", "sel=1,,2;", "sel=1,;", "sel= 1;", "sel=1 ;", "sel=a;", "sel=1a;", "sel=0x1;",
          "sel=2147483648;", "sel=-2147483649;", "sel=+-1;", "sel=++1;", "sel=+;", "sel=-;"})
        EXPECT_THROW(w.parseIntList(malformed, "sel="), std::invalid_argument) << malformed;
}

TEST_F(ScansTest, MalformedRestartArgumentLeavesTheConstructor) {
    // A malformed argument escapes the constructor as the same std::invalid_argument that
    // parseIntList throws.
    EXPECT_THROW(Scans("sel=1,,2;"), std::invalid_argument);
    EXPECT_THROW(Scans("sel=0;bounds=1,2,x,4;"), std::invalid_argument);
}

TEST_F(ScansTest, ShowBuildsTheRestartStringThatTheNextWindowApplies) {
    const auto paths = writeScans({"a", "b", "c"});
    RecordingScans first("");
    first.show();
    first.move(120, 80);
    // Subtracts the frame margins so the whole frame, decorations included, is 800 × 650 at
    // 120,80, the bounds the restart string records.
    first.resize(QSize(800, 650) - (first.frameGeometry().size() - first.size()));
    ASSERT_EQ(first.frameGeometry(), QRect(120, 80, 800, 650));
    // Selected as 2 then 0; showVisual gets the files in row order, and the string lists the rows
    // ascending.
    select(first, {2, 0});

    click(first, "btnShow");
    ASSERT_EQ(first.shown.size(), 1u);
    EXPECT_EQ(first.shown[0], (std::vector{fileOf(first, 0), fileOf(first, 2)}));
    EXPECT_EQ(first.restartArguments(), "sel=0,2;bounds=120,80,800,650;");
    EXPECT_FALSE(first.isVisible());

    // Built from the first window's string, as a restarted process would be; the selection appears
    // only once the window is shown.
    Scans next(first.restartArguments());
    EXPECT_TRUE(selected(next).empty()) << "restored before the first showing";
    next.show();
    EXPECT_EQ(selected(next), (std::vector{0, 2}));
    EXPECT_EQ(next.frameGeometry(), QRect(120, 80, 800, 650));
    // "?" sits at 752 + (width - 784), so the restored size went through the resize rules like any
    // other resize.
    EXPECT_EQ(next.findChild<QWidget*>("btnAbout")->x(), 752 + next.width() - 784);
}

TEST_F(ScansTest, RestoreSkipsRowsOutOfRangeAndBoundsOfOtherLengths) {
    writeScans({"a", "b", "c"});
    // Rows outside 0..2 are skipped and a repeated row counts once, so "-1,1,3,1,-2147483648"
    // selects row 1 only. Bounds need exactly four numbers, else the window keeps 784 × 618. A
    // width of -2147483648 becomes the 500 minimum, and the place is held within ±16,777,215.
    const struct {
        const char* argument;
        std::vector<int> rows;
        std::optional<QRect> bounds;
    } cases[] = {
        {"sel=-1,1,3,1,-2147483648;", {1}, {}},
        {"sel=+2;bounds=1,2,600,300;", {2}, QRect(1, 2, 600, 300)},
        {"bounds=-20,-10,700,500;", {}, QRect(-20, -10, 700, 500)},
        {"sel=0;bounds=10,20,600;", {0}, {}},
        {"sel=0;bounds=10,20,600,300,5;", {0}, {}},
        {"no keys here", {}, {}},
        // Damaged numbers: the size is brought to the minimum, the place into the toolkit's range.
        {"bounds=10,20,-2147483648,300;", {}, QRect(10, 20, 500, 300)},
        {"bounds=-2147483648,2147483647,600,300;", {}, QRect(-16777215, 16777215, 600, 300)},
    };
    for (const auto& c : cases) {
        Scans w(c.argument);
        w.show();
        EXPECT_EQ(selected(w), c.rows) << c.argument;
        if (c.bounds)
            EXPECT_EQ(w.frameGeometry(), *c.bounds) << c.argument;
        else
            EXPECT_EQ(w.size(), QSize(784, 618)) << c.argument;
    }
}

TEST_F(ScansTest, ShowWithoutSelectionOrWithAFailureDoesNotRestart) {
    writeScans({"a", "b"});
    RecordingScans w("");
    w.show();
    // With nothing selected, Show does nothing: it loads nothing and sets no restart string.
    click(w, "btnShow");
    EXPECT_TRUE(w.shown.empty());
    EXPECT_TRUE(w.restartArguments().empty());

    select(w, {1});
    w.failure = "Scan file damaged.";
    // The failure escapes OnShowScans, leaving the window visible with its selection and no
    // restart string.
    EXPECT_THROW(w.OnShowScans(), std::runtime_error);
    EXPECT_EQ(w.shown.size(), 1u);
    EXPECT_TRUE(w.restartArguments().empty());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(selected(w), (std::vector{1}));
}

TEST_F(ScansTest, ShowLoadsTheScansAndRestartsOnlyWhenAllLoaded) {
    home.mkdir("Zarfo");
    ScanFileBuilder("Home").dir(0, -1, "/home").writeTo(folder() + "/home.dmp");
    const auto cut = ScanFileBuilder("Cut").dir(0, -1, "/data", {1}).dir(1, 0, "sub").bytes();
    // cut.dmp is a valid scan with its last 3 bytes cut off, so reading it fails partway.
    home.write("Zarfo/cut.dmp", std::string(cut.begin(), cut.end() - 3));
    Scans w("");
    w.show();
    // Rows follow file names, but the damaged row is looked up rather than assumed.
    const int damaged = fileOf(w, 0).ends_with("cut.dmp") ? 0 : 1;

    select(w, {damaged});
    // The stream error escapes, and no override cursor may be left behind.
    EXPECT_THROW(w.OnShowScans(), core::StreamError);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(w.restartArguments().empty());
    EXPECT_TRUE(w.isVisible());

    list(w)->clearSelection();
    select(w, {1 - damaged});
    QString title;
    QWidget* owner = nullptr;
    std::optional<bool> waiting;
    QTimer closer;  // closes the visualization once it opens
    // Every 10 ms, closes whatever modal widget is open, noting its title, its parent and whether
    // an override cursor was still set.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* visual = QApplication::activeModalWidget()) {
            title = visual->windowTitle();
            owner = visual->parentWidget();
            waiting = QApplication::overrideCursor() != nullptr;
            visual->close();
        }
    });
    closer.start(10);
    // Returns only after the closer has shut the visualization, since the checks below read what
    // it noted.
    w.OnShowScans();
    EXPECT_EQ(title, "Zarfo: Home");
    EXPECT_EQ(owner, &w);
    EXPECT_EQ(waiting, false) << "the open window shows the arrow";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The restart string names the row that loaded.
    EXPECT_TRUE(w.restartArguments().starts_with("sel=" + std::to_string(1 - damaged) + ";"));
    EXPECT_FALSE(w.isVisible());
}

TEST_F(ScansTest, RemoveAsksAndDeletesOnlyOnYes) {
    const auto paths = writeScans({"a", "b", "c"});
    Scans w("");
    w.show();

    Question asked;
    w.OnRemoveScans();  // nothing selected: no box, which would block here
    EXPECT_EQ(list(w)->topLevelItemCount(), 3);

    select(w, {0, 2});
    const std::set<std::string> chosen{fileOf(w, 0), fileOf(w, 2)};
    // No leaves the files, the rows and their selection as they were; the box's text gives the
    // count of selected scans.
    answer(QMessageBox::No, &asked);
    click(w, "btnRemove");
    EXPECT_EQ(asked.text, "Delete 2 selected scans?");
    EXPECT_EQ(asked.title, "Remove scans?");
    EXPECT_EQ(asked.icon, QMessageBox::Question);
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(list(w)->topLevelItemCount(), 3);
    EXPECT_EQ(selected(w), (std::vector{0, 2}));

    // Yes deletes just the selected files and refills the list with no selection.
    answer(QMessageBox::Yes, &asked);
    click(w, "btnRemove");
    for (const auto& path : paths) EXPECT_EQ(std::filesystem::exists(path), !chosen.contains(path));
    ASSERT_EQ(list(w)->topLevelItemCount(), 1);
    EXPECT_FALSE(chosen.contains(fileOf(w, 0)));
    EXPECT_TRUE(selected(w).empty());
}

TEST_F(ScansTest, RemoveCountsAFileThatIsGoneAsRemoved) {
    const auto paths = writeScans({"a", "b", "c"});
    Scans w("");
    w.show();
    select(w, {0, 1, 2});
    std::filesystem::remove(paths[0]);  // by another instance
    Question asked;
    answer(QMessageBox::Yes, &asked);
    // A file already gone does not stop the removal: the other two are deleted and the list
    // empties.
    w.OnRemoveScans();
    for (const auto& path : paths) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(list(w)->topLevelItemCount(), 0);
}

TEST_F(ScansTest, RemoveStopsAtAFileThatCannotBeDeleted) {
    const auto paths = writeScans({"a", "b", "c"});
    Scans w("");
    w.show();
    select(w, {0, 1, 2});
    // A folder that is not empty now has the name of b's scan file.
    std::filesystem::remove(paths[1]);
    home.write("Zarfo/b.dmp/inside", "x");
    Question asked;
    answer(QMessageBox::Yes, &asked);
    // Deletion stops at b with std::system_error: a is gone, c stays, and the list keeps all three
    // rows.
    EXPECT_THROW(w.OnRemoveScans(), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(paths[0]));
    EXPECT_TRUE(std::filesystem::exists(paths[2]));
    EXPECT_EQ(list(w)->topLevelItemCount(), 3) << "not refilled";
}

TEST_F(ScansTest, NewScanRefillsTheListWithoutSelection) {
    writeScans({"a"});
    Scans w("");
    // Selected before the new scan, so the refill can be seen dropping the selection.
    select(w, {0});
    writeScans({"b"});
    QTimer closer;  // closes the New Scan dialog once it opens
    // Closes the New Scan dialog as soon as it is modal, so the click returns. Afterwards the list
    // also shows b and nothing is selected.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    closer.start(10);
    click(w, "btnNew");
    EXPECT_EQ(list(w)->topLevelItemCount(), 2);
    EXPECT_TRUE(selected(w).empty());
}
