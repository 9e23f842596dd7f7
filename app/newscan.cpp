/*
 * Runs the New Scan dialog. The user picks a folder, the dialog fills in the volume's label, size
 * and a default name, and Start hands a DumpHeader and the file "<data folder>/<scanTime>.dmp" to
 * a worker thread. A 100 ms timer drains the main thread's mailbox and routes MsgNumOfDirs,
 * MsgScanning and MsgDone to handlers that update the bar, the status line and the owner's
 * task-bar button. The `scanning` flag gates every handler, so messages that arrive after Cancel
 * or Done are dropped. The file-scope lastWorker is shared by all dialogs and keeps Start disabled
 * until the last worker has ended.
 */
#include "app/newscan.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "platform/core/clock.h"
#include "platform/core/fail.h"
#include "platform/core/files.h"
#include "platform/core/format.h"
#include "platform/core/mailbox.h"
#include "platform/desktop/forms.h"
#include "platform/desktop/host.h"

namespace zarfo {

namespace {

// The scan worker started last, by any dialog. Messages carry no mark of their run, so Start
// waits (disabled, never blocking) until that worker has ended before it empties the mailbox:
// nothing of that worker can then reach the new scan, and two workers never write one file.
core::ThreadId lastWorker;

// False before any Start. True from startThread until threadEnd reports the end of that worker.
bool earlierWorkerRuns() { return lastWorker && !core::threadEnd(lastWorker); }

// The dialog is the Qt parent, so it owns the label and deletes it with itself.
QLabel* captionLabel(QWidget* parent, const char* name, const char* text, QRect bounds) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(bounds);
    return label;
}

// A non-editable box is read-only but can still be selected and copied; callers that also want it
// greyed out disable it themselves.
QLineEdit* textBox(QWidget* parent, const char* name, QRect bounds, bool editable) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(!editable);
    box->setGeometry(bounds);
    return box;
}

// What stands for the drive letter in a default name: the mount point of the path's volume
// without its slashes, since "/" separates the parts of full names ("/" root, "/mnt/data"
// mnt-data). One volume always gives the same text.
std::string driveTag(const std::string& path, const desktop::VolumeSource& volumes) {
    // No volume found for the path gives "", so the default name then has an empty middle part.
    const auto volume = desktop::volumeOf(path, volumes);
    if (!volume) return {};
    const std::string& point = volume->mountPoint;
    // The min guards the npos of an all-slash point: for "/" it gives substr(1), which is "" and
    // becomes "root". For "/mnt/data" it gives substr(1) = "mnt/data", which becomes "mnt-data".
    std::string tag = point.substr(std::min(point.find_first_not_of('/'), point.size()));
    std::ranges::replace(tag, '/', '-');
    return tag.empty() ? "root" : tag;
}

}  // namespace

std::string dataFolder() { return appDataPath() + "/Zarfo"; }

std::string appDataPath() { return desktop::dataHome(); }

std::string ensureDataFolder() {
    const std::string folder = dataFolder();
    // Only a missing name is created; an existing folder is returned as it is.
    if (!core::fileExists(folder))
        core::makeDirectory(folder);
    else if (!std::filesystem::is_directory(folder))
        core::fail("cannot use the data folder", folder, ENOTDIR);
    return folder;
}

std::string volumeInfo(const std::string& path, std::uint32_t& driveType, std::uint64_t& totalBytes,
                       const desktop::VolumeSource& source) {
    // The outputs are cleared first, so a volume that is not found leaves both at 0, not at the
    // caller's old values.
    driveType = 0;
    totalBytes = 0;
    auto volume = desktop::volumeOf(path, source);
    if (!volume) return {};
    driveType = volume->driveType;
    totalBytes = volume->totalBytes;
    return volume->label;
}

std::string computerName() { return desktop::hostName(); }

std::string fromWideZ(const char16_t* text) {
    if (!text) return {};
    return QString::fromUtf16(text).toStdString();
}

std::u16string toWideZ(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

// A default-constructed Platform; its member initializers already name the desktop functions and
// makeScan.
NewScan::Platform NewScan::livePlatform() { return {}; }

NewScan::NewScan(QWidget* owner, Platform platform)
    : QDialog(owner), platform(std::move(platform)) {
    initializeNewScan();
}

// Every widget is placed at fixed pixels inside the fixed 448x242 client area. Start is built
// enabled only when no earlier worker runs, but it stays hidden until a folder has been chosen.
void NewScan::initializeNewScan() {
    setWindowTitle("New Scan");
    tbxPath = textBox(this, "tbxPath", {120, 16, 240, 24}, false);
    label2 = captionLabel(this, "label2", "Root path:", {8, 16, 104, 24});
    btnBrowse = desktop::makeButton(this, "btnBrowse", "Browse", {368, 16, 72, 24});
    tbxName = textBox(this, "tbxName", {120, 48, 240, 24}, true);
    label3 = captionLabel(this, "label3", "Name:", {8, 48, 104, 24});
    label4 = captionLabel(this, "label4", "Volume name:", {8, 80, 104, 24});
    tbxVolume = textBox(this, "tbxVolume", {120, 80, 240, 24}, false);
    tbxVolume->setEnabled(false);
    label5 = captionLabel(this, "label5", "Volume size:", {8, 112, 104, 24});
    tbxVolumeSize = textBox(this, "tbxVolumeSize", {120, 112, 240, 24}, false);
    tbxVolumeSize->setEnabled(false);
    label6 = captionLabel(this, "label6", "Time:", {8, 144, 104, 24});
    tbxTime = textBox(this, "tbxTime", {120, 144, 240, 24}, false);
    tbxTime->setEnabled(false);
    btnStart = desktop::makeButton(this, "btnStart", "Start scan", {368, 176, 72, 24});
    btnStart->setEnabled(!earlierWorkerRuns());
    progressBar1 = new QProgressBar(this);
    progressBar1->setObjectName("progressBar1");
    progressBar1->setGeometry(8, 176, 352, 24);
    progressBar1->setTextVisible(false);  // a bar alone, as the status line says the rest
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setGeometry(8, 208, 352, 24);
    btnCancel = desktop::makeButton(this, "btnCancel", "Cancel", {368, 208, 72, 24});

    // A fixed border; a dialog with an owner stays off the task bar. Escape closes nothing: while
    // scanning, Cancel stops the scan and the dialog stays.
    setFixedSize(448, 242);
    desktop::ignoreEscape(*this);
    connect(btnBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });

    // Taken once per dialog, so the header time, the shown time and the file name stay the same
    // for every Start of this dialog.
    scanTime = core::nowTicks();
    tbxTime->setText(QString::fromStdString(core::localTimeText(scanTime)));

    connect(btnStart, &QPushButton::clicked, this, [this] { OnStartScan(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    btnStart->setVisible(false);
    progressBar1->setRange(0, 100);
    progressBar1->setValue(0);

    // The timer ticks from construction, even before a scan, so an idle dialog drops stray
    // messages. It stops only in OnDone or OnClosing.
    timer = new QTimer(this);
    timer->setObjectName("timer");
    timer->setInterval(std::chrono::milliseconds(100));
    connect(timer, &QTimer::timeout, this, [this] { OnTimerTick(); });
    timer->start();
}

void NewScan::done(int result) {
    // Runs before QDialog::done, so every way of closing signals the worker and halts the timer
    // before the dialog hides.
    OnClosing();
    QDialog::done(result);
}

void NewScan::showEvent(QShowEvent* event) {
    // taskbarProgress is null until the first show, so OnLoad runs once even if the dialog is
    // shown again.
    if (!taskbarProgress) OnLoad();
    QDialog::showEvent(event);
}

void NewScan::OnClosing() {
    // Signals the worker of the last Start; with no scan running nothing is waiting on it.
    stopScan.set();
    // Null when the dialog closes without ever being shown.
    if (taskbarProgress) {
        taskbarProgress->setActive(false);
        taskbarProgress->release();
    }
    timer->stop();
}

void NewScan::OnLoad() {
    // The top-level window of the owner gives the task-bar button. With no owner the progress
    // object gets null and the dialog is not moved.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    taskbarProgress = std::make_unique<TaskBarProgress>(owner, platform.taskbar);
    if (owner) {
        QRect frame = desktop::outerBounds(*this);
        frame.moveCenter(desktop::outerBounds(*owner).center());
        move(frame.topLeft());
    }
}

void NewScan::OnBrowse() {
    const std::string path = platform.browseFolder(
        this, chosenPath.empty() ? QFile::encodeName(QDir::homePath()).toStdString() : chosenPath);
    // An empty result means the user cancelled; the fields and chosenPath keep their earlier
    // values.
    if (path.empty()) return;
    chosenPath = path;
    tbxPath->setText(QString::fromStdString(path));
    std::uint32_t driveType = 0;
    std::uint64_t totalBytes = 0;
    const std::string label = volumeInfo(path, driveType, totalBytes, platform.volumes);
    tbxVolume->setText(QString::fromStdString(label));
    // Decimal gigabytes, truncated: 2,000,398,934,016 bytes gives 2000, and anything under 10^9
    // bytes gives 0.
    volumeSizeGB = static_cast<std::int64_t>(totalBytes / 1'000'000'000);
    const std::string sizeText = core::formatText("%sGB", volumeSizeGB);
    // A fixed drive on host "box" mounted at "/mnt/data" gives "box_mnt-data_2000GB". Any other
    // drive type uses the volume label, for example "USB_64GB".
    const std::string name = driveType == desktop::DRIVE_FIXED
                                 ? core::formatText("%s_%s_%s", platform.computerName(),
                                                    driveTag(path, platform.volumes), sizeText)
                                 : core::formatText("%s_%s", label, sizeText);
    tbxName->setText(QString::fromStdString(name));
    tbxVolumeSize->setText(QString::fromStdString(sizeText));
    btnStart->setVisible(true);
}

void NewScan::OnStartScan() {
    DumpHeader header;
    header.rootPath = chosenPath;
    header.name = tbxName->text().toStdString();
    header.volumeName = tbxVolume->text().toStdString();
    header.volumeSize = static_cast<std::int32_t>(volumeSizeGB);
    header.time = scanTime;
    // ensureDataFolder can throw here, before any state changes, so the inputs stay enabled.
    const std::string file = core::formatText("%s/%s.dmp", ensureDataFolder(), scanTime);
    setInputsEnabled(false);
    // A fresh request for the new worker, so the earlier set() from Cancel does not stop it at
    // once.
    stopScan = StopRequest();
    scanning = true;
    // Runs after `scanning` is set but before the worker starts. Start is enabled only after the
    // earlier worker ended, so whatever that worker left is discarded here and nothing more of it
    // can arrive.
    drainMailbox();
    lastWorker =
        core::startThread(false, platform.scanWorker, file, header, core::selfThread(), stopScan);
}

// When idle, this closes the dialog, which ends in done(). While scanning, it stops the scan but
// keeps the dialog open.
void NewScan::OnCancel() {
    if (!scanning) {
        close();
        return;
    }
    stopScan.set();
    // Start stays disabled while the stopped worker still runs. checkWorkerEnded enables it once
    // threadEnd reports that worker's end.
    setInputsEnabled(true);
    lblStatus->setText("cancelled");
    scanning = false;
    taskbarProgress->setActive(false);
}

void NewScan::setInputsEnabled(bool on) {
    // Cancel is shown only while the inputs are off, that is, while a scan runs.
    btnCancel->setVisible(!on);
    btnStart->setEnabled(on && !earlierWorkerRuns());
    tbxPath->setEnabled(on);
    tbxName->setEnabled(on);
    btnBrowse->setEnabled(on);
    progressBar1->setValue(0);
}

void NewScan::drainMailbox() {
    // A zero timeout never waits. receive reports a message taken, so the loop stops once none of
    // these three types is waiting, and each is discarded.
    while (core::receive(
        std::chrono::milliseconds(0), [](const MsgNumOfDirs&) {}, [](const MsgScanning&) {},
        [](const MsgDone&) {})) {
    }
}

void NewScan::OnTimerTick() {
    // Cleared each tick, so the status shows only MsgScanning taken in this tick. With many
    // messages per tick, only the last one is painted, at most once every 100 ms.
    lastScanning.reset();
    while (core::receive(
        std::chrono::milliseconds(0), [this](const MsgNumOfDirs& m) { OnNumOfDirs(m); },
        [this](const MsgScanning& m) { OnScanning(m); }, [this](const MsgDone& m) { OnDone(m); })) {
    }
    // OnDone clears lastScanning and `scanning`, so the "Done!" text is not overwritten in the
    // same tick.
    if (lastScanning && scanning) {
        lblStatus->setText("Scanning " + desktop::oneLine(lastScanning->dirPath));
        progressBar1->setValue(lastScanning->index);
        taskbarProgress->setProgress(static_cast<std::uint64_t>(lastScanning->index),
                                     static_cast<std::uint64_t>(progressBar1->maximum()));
    }
    // Runs after the mailbox is drained, so a worker that ended normally has had its MsgDone taken
    // first.
    checkWorkerEnded();
}

void NewScan::checkWorkerEnded() {
    if (!lastWorker) return;
    const auto end = core::threadEnd(lastWorker);
    if (!end) return;
    // Start follows Browse: it is enabled when the inputs are on, and stays disabled during a
    // scan. This runs every tick once the worker has ended.
    btnStart->setEnabled(btnBrowse->isEnabled());
    // A worker that ended normally has sent its MsgDone, which a tick takes.
    if (!scanning || !end->failed) return;
    scanning = false;
    setInputsEnabled(true);
    lblStatus->clear();
    taskbarProgress->setActive(false);
    // The dialog is restored before the throw, so whoever catches the error sees a dialog ready to
    // start again.
    throw std::runtime_error(end->error);
}

void NewScan::OnNumOfDirs(const MsgNumOfDirs& message) {
    if (!scanning) return;
    // The bar's range becomes 0..total. With total 250, a MsgScanning index of 125 shows half the
    // bar.
    progressBar1->setMaximum(message.total);
    progressBar1->setValue(0);
    taskbarProgress->setActive(true);
    taskbarProgress->setProgress(0, static_cast<std::uint64_t>(message.total));
}

void NewScan::OnScanning(const MsgScanning& message) {
    if (!scanning) return;
    // Later messages in the same tick overwrite earlier ones; OnTimerTick paints only the last.
    lastScanning = message;
}

void NewScan::OnDone(const MsgDone& message) {
    if (!scanning) return;
    lastScanning.reset();
    lblStatus->setText(QString::fromStdString(
        core::formatText("Done! %s files, %s dirs.", message.files, message.dirs)));
    scanning = false;
    progressBar1->setValue(0);
    taskbarProgress->setActive(false);
    // With `scanning` false, pressing the relabelled button closes the dialog through OnCancel.
    btnCancel->setText("Close");
    // No tick follows, so checkWorkerEnded no longer runs for this dialog; messages still waiting
    // stay in the mailbox for the next Start to drain.
    timer->stop();
}

}  // namespace zarfo
