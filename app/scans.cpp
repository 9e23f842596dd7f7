/*
 * The main window lists the scan files in the data folder, one row per .dmp file whose header
 * reads, with the file's path kept in the row's UserRole data. New scan and Remove change the
 * folder and then rebuild the table from disk. Show loads the selected scans into a modal Visual,
 * stores the selected row indexes and the outer bounds as "sel=...;bounds=...;" in restartArgs,
 * and closes. The constructor parses that same text, and the first showEvent applies it. Row
 * indexes match only if the folder lists its files in the same order again.
 */
#include "app/scans.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <algorithm>
#include <charconv>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "app/about.h"
#include "app/newscan.h"
#include "app/visual.h"
#include "engine/fileops_dump.h"
#include "engine/fileops_load.h"
#include "platform/core/clock.h"
#include "platform/core/files.h"
#include "platform/core/format.h"
#include "platform/core/listing.h"
#include "platform/desktop/forms.h"

namespace zarfo {

namespace {

using Tag = std::shared_ptr<const Scans::Str>;

// A cell shows at least one blank, and stays one line whatever bytes the header holds.
QString cell(const std::string& text) { return desktop::oneLine(text.empty() ? " " : text); }

const std::string& fileOf(const QTreeWidgetItem* row) {
    // The shared pointer stored by FillTable, so the path lives as long as the row.
    return row->data(0, Qt::UserRole).value<Tag>()->file;
}

// Accepts "+5" as 5 and "-7" as -7. It throws for "+-1", "", "12x" and values outside 32 bits,
// such as "3000000000".
std::int32_t toInt32(std::string_view piece) {
    std::string_view number = piece;
    // from_chars takes a "-" but no "+"; "+-1" keeps its "+" and so stays an error.
    if (number.starts_with('+') && !number.substr(1).starts_with('-')) number.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size())
        throw std::invalid_argument("\"" + std::string(piece) +
                                    "\" in the restart argument is not a 32-bit integer.");
    return value;
}

// Rows {0, 2} with bounds (10, 20, 784, 618) give "sel=0,2;bounds=10,20,784,618;", the form
// parseIntList reads back.
std::string restartString(const std::vector<int>& rows, const QRect& outer) {
    std::string selection;
    for (int row : rows) {
        if (!selection.empty()) selection += ",";
        selection += std::to_string(row);
    }
    return "sel=" + selection + ";" +
           core::formatText("bounds=%s,%s,%s,%s;", outer.x(), outer.y(), outer.width(),
                            outer.height());
}

// Deletes a scan file; one that is gone already, removed by another instance, counts as removed.
void removeScanFile(const std::string& path) {
    try {
        core::deleteFile(path);
    } catch (const std::system_error& e) {
        // Any other failure, such as missing permission, still propagates to the caller.
        if (e.code() != std::errc::no_such_file_or_directory) throw;
    }
}

// Sets the busy cursor for its scope and restores it in the destructor, also when an exception
// leaves the scope.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

std::string getScanName(const std::string& path) {
    DumpHeader header;
    // An unreadable header gives "-" as the name.
    return readHeader(path, header) ? header.name : "-";
}

Scans::Scans(const std::string& restartArgument) {
    // The table is filled before the restart lists are parsed. A malformed number throws
    // invalid_argument out of the constructor.
    initializeScans();
    selectionList = parseIntList(restartArgument, "sel=");
    boundsList = parseIntList(restartArgument, "bounds=");
}

void Scans::initializeScans() {
    setWindowTitle("Zarfo");
    // Set before the Resizer is made below, so 784x618 is the size every rule starts from.
    resize(784, 618);

    lvScans = desktop::makeListView(this, "lvScans", {8, 40, 768, 520});
    lvScans->setWordWrap(false);
    btnNew = desktop::makeControl<QPushButton>(this, "btnNew", "New scan", {8, 8, 104, 24});
    btnShow = desktop::makeControl<QPushButton>(this, "btnShow", "Show", {152, 8, 104, 24});
    btnRemove = desktop::makeControl<QPushButton>(this, "btnRemove", "Remove", {544, 8, 104, 24});
    btnAbout = desktop::makeControl<QPushButton>(this, "btnAbout", "?", {752, 8, 24, 24});
    label1 = desktop::makeControl<QLabel>(
        this, "label1",
        "Scan one or more drives with 'New scan', then select the ones "
        "you want to see and compare and press 'Show'.",
        {8, 568, 768, 48});
    label1->setWordWrap(true);
    label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const struct {
        const char* header;
        int width;
    } columns[] = {{"Name", 210}, {"Path", 220}, {"Label", 120}, {"Size", 60}, {"Time", 140}};
    QStringList headers;
    for (const auto& c : columns) headers << c.header;
    lvScans->setHeaderLabels(headers);
    for (int i = 0; i < headers.size(); ++i) lvScans->setColumnWidth(i, columns[i].width);

    connect(btnNew, &QPushButton::clicked, this, [this] { OnNewScan(); });
    connect(btnShow, &QPushButton::clicked, this, [this] { OnShowScans(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { OnRemoveScans(); });
    connect(btnAbout, &QPushButton::clicked, this, [this] { OnAbout(); });
    desktop::setOuterMinimumSize(*this, {500, 200});

    resizer = std::make_unique<Resizer>(this);
    resizer->add(lvScans, Action::stretch, Action::stretch);
    resizer->add(label1, Action::stretch, Action::move);
    // Scaled, not moved: at width 1200 the x of 544 becomes 832, keeping the button at the same
    // fraction of the width.
    resizer->add(btnRemove, Action::scale, Action::keep);
    resizer->add(btnAbout, Action::move, Action::keep);
    resizer->prepare();

    FillTable();
}

// For "sel=0,2;bounds=10,20,784,618;" and key "bounds=", this reads "10,20,784,618" and gives {10,
// 20, 784, 618}. A missing key, a missing ';' after it or an empty value gives {}. Only the first
// occurrence of the key is read.
std::vector<std::int32_t> Scans::parseIntList(const std::string& text, const std::string& key) {
    const auto p = text.find(key);
    if (p == std::string::npos) return {};
    const auto q = text.find(';', p);
    if (q == std::string::npos) return {};
    const std::string_view value =
        std::string_view(text).substr(p + key.size(), q - p - key.size());
    if (value.empty()) return {};
    std::vector<std::int32_t> numbers;
    std::size_t start = 0;
    for (;;) {
        const auto comma = value.find(',', start);
        // On the last piece comma is npos, and substr takes the rest. An empty piece, as in
        // "1,,2", throws.
        numbers.push_back(toInt32(value.substr(start, comma - start)));
        if (comma == std::string_view::npos) return numbers;
        start = comma + 1;
    }
}

void Scans::OnAbout() { About(this).exec(); }

void Scans::OnNewScan() {
    // The table is rebuilt whatever the dialog ended with, so a newly written scan file appears.
    NewScan(this).exec();
    refill();
}

void Scans::FillTable() {
    // Can throw when the data folder cannot be made. Files whose header does not read are skipped,
    // not shown as empty rows.
    const std::string folder = ensureDataFolder();
    for (const auto& entry : core::listMatching(folder, "*.dmp")) {
        const std::string path = folder + "/" + entry.name;
        DumpHeader header;
        if (!readHeader(path, header)) continue;
        auto* row = new QTreeWidgetItem(QStringList{cell(header.name), cell(header.rootPath),
                                                    cell(header.volumeName),
                                                    cell(std::to_string(header.volumeSize) + " GB"),
                                                    cell(core::localTimeText(header.time))});
        row->setData(0, Qt::UserRole, QVariant::fromValue(std::make_shared<const Str>(path)));
        // Rows are appended, so callers that rebuild the table clear it first, as refill does.
        lvScans->addTopLevelItem(row);
    }
}

void Scans::OnShowScans() {
    const auto rows = selectedRows();
    if (rows.empty()) return;
    std::vector<std::string> files;
    for (int row : rows) files.push_back(fileOf(lvScans->topLevelItem(row)));
    showVisual(files);
    // Stored only after the Visual has closed, using the window's bounds at that moment.
    restartArgs = restartString(rows, desktop::outerBounds(*this));
    close();
}

void Scans::OnRemoveScans() {
    const auto rows = selectedRows();
    if (rows.empty()) return;
    // Three selected rows give "Delete 3 selected scans?".
    const auto question = core::formatText("Delete %s selected scans?", rows.size());
    desktop::MessageBox box(QMessageBox::Question, "Remove scans?",
                            QString::fromStdString(question), QMessageBox::Yes | QMessageBox::No,
                            this);
    if (box.exec() != QMessageBox::Yes) return;
    // A failed delete other than a missing file throws here, before refill, so the table still
    // shows the old rows.
    for (int row : rows) removeScanFile(fileOf(lvScans->topLevelItem(row)));
    refill();
}

void Scans::showVisual(const std::vector<std::string>& files) {
    std::unique_ptr<Visual> visual;
    {
        // Loading and building the picture are the wait; over the open window the pointer is
        // the arrow again.
        WaitCursor wait;
        std::vector<std::string> names;
        // Each header is read again here, so a file that became unreadable since the table was
        // filled gets the name "-".
        std::ranges::transform(files, std::back_inserter(names), getScanName);
        visual = std::make_unique<Visual>(useIndex(loadScans(files)), names, this);
    }
    visual->exec();
}

void Scans::resizeEvent(QResizeEvent* event) {
    // The base handler runs first, then the rules place every control for the new size.
    QWidget::resizeEvent(event);
    onResize();
}

void Scans::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show applies the restart data, so later shows keep the user's own selection
    // and bounds.
    if (shownBefore) return;
    shownBefore = true;
    if (!selectionList.empty() || !boundsList.empty()) restoreSelection();
}

void Scans::onResize() { resizer->apply(); }

void Scans::restoreSelection() {
    // Applied only with exactly four numbers: x, y, width, height.
    if (boundsList.size() == 4)
        desktop::setOuterBounds(*this, {boundsList[0], boundsList[1]},
                                {boundsList[2], boundsList[3]});
    const auto n = static_cast<std::uint32_t>(lvScans->topLevelItemCount());
    for (std::int32_t s : selectionList)
        if (static_cast<std::uint32_t>(s) < n) lvScans->topLevelItem(s)->setSelected(true);
}

// Indexes come in ascending row order, whatever order the user selected them in.
std::vector<int> Scans::selectedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < lvScans->topLevelItemCount(); ++i)
        if (lvScans->topLevelItem(i)->isSelected()) rows.push_back(i);
    return rows;
}

void Scans::refill() {
    // clear deletes every row with its stored path, so the selection is lost and the rows are read
    // afresh from the folder.
    lvScans->clear();
    FillTable();
}

}  // namespace zarfo
