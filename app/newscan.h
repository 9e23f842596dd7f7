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
        // The chosen folder; empty when the user left the browser without choosing one.
        std::function<QString(QWidget* owner)> browseFolder;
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

    // Every way of closing (Cancel, Close, the close box, Escape) ends here.
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

    virtual void OnClosing();
    virtual void OnLoad();
    virtual void OnBrowse();
    // Raises the error of a data folder that cannot be made, before anything changes. Waits first
    // for the worker started before, by this dialog or an earlier one, which was told to stop.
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
