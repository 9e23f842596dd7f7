#pragma once
// Module newscan: the New Scan dialog, where the scan files live, and what describes the volume of
// a chosen folder. Main thread only; the free functions keep no state.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/taskbar.h"
#include "engine/fileops_scan.h"
#include "engine/messages.h"
#include "platform/desktop/folder_browser.h"
#include "platform/desktop/volume.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace zarfo {

// appDataPath() + "/Zarfo", computed anew at every call; "/Zarfo" when no data home is known.
// Creates nothing: its callers make the folder when it is missing.
std::string dataFolder();

// The user's data home; empty when it cannot be found.
std::string appDataPath();

// dataFolder(), made (one level) when it is missing. Raises std::system_error when it cannot be
// made or something other than a folder has its name.
std::string ensureDataFolder();

// The label of the volume that holds `path` (empty when it has none), with the volume's drive
// type (desktop::DRIVE_FIXED and the others) and its total size in bytes. A volume that cannot be
// found gives the empty label with both outputs 0; a size that cannot be asked leaves totalBytes 0.
std::string volumeInfo(const std::string& path, std::uint32_t& driveType, std::uint64_t& totalBytes,
                       const desktop::VolumeSource& source = desktop::liveVolumes());

// The computer's name; empty when it cannot be read.
std::string computerName();

// The UTF-16 text before the first NUL as UTF-8; empty for null. An unpaired surrogate becomes
// "?".
std::string fromWideZ(const char16_t* text);

// The text as UTF-16, NUL-terminated (c_str()). Ill-formed UTF-8 becomes U+FFFD.
std::u16string toWideZ(std::string_view text);

// The modal dialog that makes one scan: the user picks a folder, Start runs makeScan on a thread
// of its own, and the dialog shows its progress in the status line, the progress bar and on the
// owner's task-bar button. One dialog serves one showing; every Start of it writes the same file,
// "<data folder>/<scanTime>.dmp". Only one dialog may live at a time: the scan messages come to
// the main thread's mailbox, and an idle dialog's ticks drop them.
class NewScan : public QDialog {
    Q_OBJECT

  public:
    // What the dialog asks of the desktop and of the engine; tests replace any of it.
    struct Platform {
        // The chosen folder's path as the file system names it, the browser opened at `start`;
        // empty when the user left the browser without choosing one.
        std::function<std::string(QWidget* owner, const std::string& start)> browseFolder =
            desktop::browseFolder;
        desktop::VolumeSource volumes = desktop::liveVolumes();
        std::function<std::string()> computerName = zarfo::computerName;
        TaskBarProgress::Factory taskbar = desktop::createTaskbarList;
        // The body of the worker thread.
        std::function<void(std::string, DumpHeader, core::ThreadId, StopRequest)> scanWorker =
            makeScan;
    };

    // `owner` is the window the dialog is modal over and whose task-bar button shows progress.
    explicit NewScan(QWidget* owner = nullptr, Platform platform = livePlatform());
    NewScan(const NewScan&) = delete;
    NewScan& operator=(const NewScan&) = delete;

    static Platform livePlatform();

    // Every way of closing (Cancel, Close, the close box) ends here; Escape does nothing.
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

    virtual void OnClosing();
    virtual void OnLoad();
    virtual void OnBrowse();
    // Raises the error of a data folder that cannot be made, before anything changes. Enabled
    // only once the worker started before, by this dialog or an earlier one, has ended.
    virtual void OnStartScan();
    virtual void OnCancel();
    virtual void setInputsEnabled(bool on);
    virtual void drainMailbox();
    virtual void OnTimerTick();
    virtual void OnNumOfDirs(const MsgNumOfDirs& message);
    virtual void OnScanning(const MsgScanning& message);
    virtual void OnDone(const MsgDone& message);

  private:
    void initializeNewScan();
    // Once the worker started last has ended: Start may start the next one, and when the scan
    // that runs ended without MsgDone, its error is raised with the dialog ready to start again.
    void checkWorkerEnded();

    QLineEdit* tbxPath;
    QLabel* label2;
    QPushButton* btnBrowse;
    QLineEdit* tbxName;
    QLabel* label3;
    QLabel* label4;
    QLineEdit* tbxVolume;
    QLabel* label5;
    QLineEdit* tbxVolumeSize;
    QLabel* label6;
    QLineEdit* tbxTime;
    QPushButton* btnStart;
    QProgressBar* progressBar1;
    QLabel* lblStatus;
    QPushButton* btnCancel;

    std::string chosenPath;  // the folder tbxPath shows, in the file system's bytes
    std::int64_t scanTime;
    std::int64_t volumeSizeGB = 0;
    std::unique_ptr<TaskBarProgress> taskbarProgress;  // made when the dialog is first shown
    QTimer* timer;
    bool scanning = false;
    std::optional<MsgScanning> lastScanning;

    StopRequest stopScan;  // of the worker started last
    Platform platform;
};

}  // namespace zarfo
