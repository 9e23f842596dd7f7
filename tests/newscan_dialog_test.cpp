/*
 * Tests the NewScan dialog by finding its child widgets by object name and driving them as a user
 * would. The fixture builds each dialog over the live platform but swaps in three doubles: a
 * folder browser that returns `chosen`, a task bar that records its calls, and a scan worker that
 * records its run and then blocks on a shared gate before calling the real makeScan. A blocked
 * worker lets a test look at the scanning state, cancel, or send progress messages to its own
 * thread with core::send, while the real walk has not yet begun. eventually pumps the event loop
 * until a condition holds. FakeDisks builds a small proc, sys and dev tree so the volume fields
 * and the default name can be checked without real disks.
 */
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/newscan.h"
#include "app/scans.h"
#include "platform/core/clock.h"
#include "platform/core/mailbox.h"
#include "platform/desktop/application.h"
#include "tests/support/error_window.h"
#include "tests/support/qt_app.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_fit.h"

using namespace zarfo;
using zarfo::testing::ErrorWindowAnswerer;
using zarfo::testing::eventually;
using zarfo::testing::ScopedEnv;
using zarfo::testing::TempDir;
using zarfo::testing::textFits;
using zarfo::testing::widestTimeText;

namespace {

// Every call the task-bar objects got, in order; "Release" when one was given back.
class RecordingTaskbar : public desktop::ITaskbarList3 {
  public:
    // calls belongs to the fixture and must outlive this object; owner is the widget every call is
    // expected to name.
    RecordingTaskbar(std::vector<std::string>& calls, QWidget* owner)
        : calls(calls), owner(owner) {}
    // Recording the destruction lets a test see when the dialog gives the task bar object back, as
    // in the close test, whose list ends with "Release".
    ~RecordingTaskbar() override { calls.push_back("Release"); }

    // Records the flag as a plain number, for example "state 2", so tests compare numbers rather
    // than flag names.
    void SetProgressState(QWidget* hwnd, desktop::TBPFLAG state) override {
        calls.push_back(where(hwnd) + "state " + std::to_string(state));
    }
    // A call of (owner, 0, 3) is recorded as "0/3".
    void SetProgressValue(QWidget* hwnd, std::uint64_t done, std::uint64_t total) override {
        calls.push_back(where(hwnd) + std::to_string(done) + "/" + std::to_string(total));
    }

  private:
    // A call aimed at any other widget gets this prefix, so the recorded list no longer matches
    // what the test expects.
    std::string where(QWidget* hwnd) const { return hwnd == owner ? "" : "not the owner: "; }
    std::vector<std::string>& calls;
    QWidget* owner;
};

// The scan files in a folder, by file name.
std::vector<std::string> scanFiles(const std::string& folder) {
    // The error_code overload makes a missing folder yield an empty list rather than throw, which
    // the tests rely on after a cancel or after the data folder is removed.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".dmp") names.push_back(entry.path().filename());
    return names;
}

// The fixture members are declared with the dialog last, so the dialog and its task bar are
// destroyed before the call list, the gate and the owner widget that they use.
class NewScanDialogTest : public ::testing::Test {
  protected:
    NewScanDialogTest() {
        // The member initializers, including the first dialog, run before this body does, and
        // every later dialog is built after it.
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        // Three folders two levels down, three files, six folders below the root.
        tree.write("top.txt", "t");
        tree.write("a/a1/f1.txt", "f1");
        // An empty folder still counts as a folder: a, a1, a2, b, b1 and deep make the six, and
        // a1, a2 and b1 are the three two levels down.
        tree.mkdir("a/a2");
        tree.write("b/b1/deep/f2", "f2");
    }

    // The gate must be opened before waiting, or a worker still blocked on it would never end;
    // waiting keeps worker threads from using `this` after the fixture is gone.
    ~NewScanDialogTest() override {
        openGate();
        core::waitForWorkers();
    }

    // The live desktop but for the folder browser, the task bar and a worker that waits at the
    // gate before it runs the real scan.
    NewScan::Platform platform() {
        // Everything not replaced below, such as volumes and the computer name, stays as the live
        // platform gives it.
        NewScan::Platform p = NewScan::livePlatform();
        // An empty `chosen` stands for a browser that was closed without a choice.
        p.browseFolder = [this](QWidget*, const std::string& start) {
            browseStarts.push_back(start);
            return chosen;
        };
        // Each call makes a new recorder, and all of them write into the same taskbarCalls list.
        p.taskbar = [this]() -> std::unique_ptr<desktop::ITaskbarList3> {
            return std::make_unique<RecordingTaskbar>(taskbarCalls, &owner);
        };
        // The shared_future is copied into the lambda, so several workers can wait on the same
        // gate at once, each on its own copy.
        p.scanWorker = [this, opened = gateOpened](std::string file, DumpHeader header,
                                                   core::ThreadId to, StopRequest stop) {
            {
                // Workers run on other threads, so runs is only touched under the mutex.
                std::lock_guard lock(runsMutex);
                runs.push_back({file, header, stop});
            }
            // The run is recorded before this wait, so a test can see it and its stop request
            // while the worker is still blocked.
            opened.wait();
            // The real scan gets the same stop request, so a run stopped while it waited leaves no
            // scan file.
            makeScan(file, header, to, stop);
        };
        return p;
    }

    // std::promise::set_value throws when called a second time, and both tests and the destructor
    // call this method, hence the flag.
    void openGate() {
        if (gateOpen) return;
        gate.set_value();
        gateOpen = true;
    }

    // ASSERT_ macros need a function that returns void, so a missing child is reported with EXPECT
    // and the caller gets nullptr.
    template <class T>
    T* child(const char* name) {
        T* found = dialog->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Browse goes through the browseFolder double, which hands back the path set here.
    void browse(const std::string& path) {
        chosen = path;
        child<QPushButton>("btnBrowse")->click();
    }

    // One row of the dialog's state table.
    struct State {
        const char* name;
        bool inputsEnabled;  // tbxPath, tbxName, btnBrowse
        const char* start;   // "hidden", "enabled" or "disabled"
        // Whether the Cancel or Close button is visible, and below, its text.
        bool cancelShown;
        const char* cancelText;
        // Expected text of lblStatus.
        const char* status;
        // Whether the dialog's timer is active.
        bool timerRunning;
    };

    // Every row also expects the progress bar at 0, since none of these states has had a progress
    // tick shown yet.
    void expectState(const State& s) {
        SCOPED_TRACE(s.name);
        for (const char* name : {"tbxPath", "tbxName"})
            EXPECT_EQ(child<QLineEdit>(name)->isEnabled(), s.inputsEnabled) << name;
        EXPECT_EQ(child<QPushButton>("btnBrowse")->isEnabled(), s.inputsEnabled);
        auto* start = child<QPushButton>("btnStart");
        // Visibility is checked first, so a hidden button counts as "hidden" whether or not it is
        // enabled.
        EXPECT_EQ(!start->isVisible() ? "hidden" : start->isEnabled() ? "enabled" : "disabled",
                  std::string(s.start));
        auto* cancel = child<QPushButton>("btnCancel");
        EXPECT_EQ(cancel->isVisible(), s.cancelShown);
        EXPECT_EQ(cancel->text(), s.cancelText);
        EXPECT_EQ(child<QProgressBar>("progressBar1")->value(), 0);
        EXPECT_EQ(child<QLabel>("lblStatus")->text(), s.status);
        EXPECT_EQ(child<QTimer>("timer")->isActive(), s.timerRunning);
    }

    std::string status() { return child<QLabel>("lblStatus")->text().toStdString(); }
    // Runs the event loop until the dialog shows its done text; false when it does not come.
    bool finishes() {
        // Only the prefix is compared, so one helper serves any file and folder counts.
        return eventually([this] { return status().starts_with("Done!"); });
    }
    // The folder below XDG_DATA_HOME where the dialog's scan files are expected.
    std::string dataFolder() const { return home.path() + "/Zarfo"; }

    // The arguments one worker call received, kept so a test can compare file, header and stop
    // request later.
    struct Run {
        std::string file;
        DumpHeader header;
        StopRequest stop;
    };
    // Returns a copy made under the lock, so callers can read it while workers go on appending.
    std::vector<Run> workerRuns() {
        std::lock_guard lock(runsMutex);
        return runs;
    }

    // Declared first, so the application exists before any widget member below is made.
    QApplication& app = zarfo::testing::application<desktop::Application>();
    TempDir home;
    TempDir tree;
    // What the browser double returns on its next call.
    std::string chosen;
    std::vector<std::string> browseStarts;
    std::vector<std::string> taskbarCalls;
    std::promise<void> gate;
    // Initialized from gate, which is declared just above and so already exists.
    std::shared_future<void> gateOpened = gate.get_future().share();
    bool gateOpen = false;
    std::mutex runsMutex;
    std::vector<Run> runs;
    // Parent of every dialog and the widget the task bar recorder expects.
    QWidget owner;
    // platform() captures `this` and gateOpened, both of which are already set up by this point in
    // declaration order.
    std::unique_ptr<NewScan> dialog = std::make_unique<NewScan>(&owner, platform());
};

TEST_F(NewScanDialogTest, BuildsItsControlsAsLaidOut) {
    struct Control {
        const char* name;
        const char* text;
        QRect bounds;
    };
    // tbxTime and progressBar1 carry nullptr text because their contents are not fixed, so only
    // their bounds are checked.
    const Control controls[] = {
        {"tbxPath", "", {120, 16, 240, 24}},
        {"label2", "Root path:", {8, 16, 104, 24}},
        {"btnBrowse", "Browse", {368, 16, 72, 24}},
        {"tbxName", "", {120, 48, 240, 24}},
        {"label3", "Name:", {8, 48, 104, 24}},
        {"label4", "Volume name:", {8, 80, 104, 24}},
        {"tbxVolume", "", {120, 80, 240, 24}},
        {"label5", "Volume size:", {8, 112, 104, 24}},
        {"tbxVolumeSize", "", {120, 112, 240, 24}},
        {"label6", "Time:", {8, 144, 104, 24}},
        {"tbxTime", nullptr, {120, 144, 240, 24}},
        {"btnStart", "Start scan", {368, 176, 72, 24}},
        {"progressBar1", nullptr, {8, 176, 352, 24}},
        {"lblStatus", "", {8, 208, 352, 24}},
        {"btnCancel", "Cancel", {368, 208, 72, 24}},
    };
    for (const auto& c : controls) {
        auto* w = child<QWidget>(c.name);
        // child has already reported the missing widget; skipping avoids dereferencing nullptr.
        if (!w) continue;
        EXPECT_EQ(w->geometry(), c.bounds) << c.name;
        if (!c.text) continue;
        EXPECT_EQ(w->property("text").toString(), c.text) << c.name;
        if (std::string(c.name).starts_with("label")) {
            EXPECT_EQ(qobject_cast<QLabel*>(w)->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    EXPECT_EQ(dialog->windowTitle(), "New Scan");
    EXPECT_EQ(dialog->size(), QSize(448, 242));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    for (const char* name : {"tbxVolume", "tbxVolumeSize", "tbxTime"}) {
        EXPECT_TRUE(child<QLineEdit>(name)->isReadOnly()) << name;
        EXPECT_FALSE(child<QLineEdit>(name)->isEnabled()) << name;
    }
    // The path can only be set through Browse, while the name can be typed.
    EXPECT_TRUE(child<QLineEdit>("tbxPath")->isReadOnly());
    EXPECT_FALSE(child<QLineEdit>("tbxName")->isReadOnly());
    auto* bar = child<QProgressBar>("progressBar1");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(child<QTimer>("timer")->interval(), 100);

    // The time shown is the one the scan is named after, taken at construction.
    dialog->show();
    // The gate is opened before Start, so this worker runs straight through to the end.
    browse(tree.path());
    openGate();
    child<QPushButton>("btnStart")->click();
    ASSERT_TRUE(finishes());
    ASSERT_EQ(workerRuns().size(), 1u);
    const Run run = workerRuns()[0];
    EXPECT_EQ(child<QLineEdit>("tbxTime")->text().toStdString(),
              core::localTimeText(run.header.time));
    // Together with the line above, this shows that the time was taken when the dialog was built,
    // before the scan began.
    EXPECT_LE(run.header.time, core::nowTicks());
}

// The sizes were made for the forms' font; in it every fixed text shows whole.
TEST_F(NewScanDialogTest, FixedTextsFitTheirControls) {
    for (const char* name : {"label2", "label3", "label4", "label5", "label6"}) {
        const auto* label = child<QLabel>(name);
        EXPECT_TRUE(textFits(*label, label->text())) << name;
    }
    const std::pair<const char*, const char*> buttons[] = {
        {"btnBrowse", "Browse"}, {"btnStart", "Start scan"}, {"btnCancel", "Cancel"},
        {"btnCancel", "Close"}};
    for (const auto& [name, text] : buttons) EXPECT_TRUE(textFits(*child<QPushButton>(name), text)) << text;
    const auto* status = child<QLabel>("lblStatus");
    // 2147483647, the largest 32-bit signed value, stands in both counts to give the widest done
    // text for such counts.
    for (const char* text : {"cancelled", "Done! 2147483647 files, 2147483647 dirs."})
        EXPECT_TRUE(textFits(*status, text)) << text;
    const auto* time = child<QLineEdit>("tbxTime");
    EXPECT_TRUE(textFits(*time, widestTimeText(time->fontMetrics())));
}

TEST_F(NewScanDialogTest, GoesThroughItsStatesAndACancelledScanLeavesNoFile) {
    dialog->show();
    // Before any folder is chosen, Start is hidden, Cancel is shown and the timer is already
    // running.
    expectState({"fresh", true, "hidden", true, "Cancel", "", true});
    EXPECT_TRUE(child<QLineEdit>("tbxPath")->text().isEmpty());

    browse(tree.path());
    expectState({"folder chosen", true, "enabled", true, "Cancel", "", true});
    EXPECT_EQ(child<QLineEdit>("tbxPath")->text().toStdString(), tree.path());

    child<QPushButton>("btnStart")->click();
    // While scanning, the inputs and Start are disabled but Cancel stays available.
    expectState({"scanning", false, "disabled", true, "Cancel", "", true});

    child<QPushButton>("btnCancel")->click();
    // Start waits for the end of the stopped worker, which waits at the gate.
    expectState({"cancelled", true, "disabled", false, "Cancel", "cancelled", true});
    EXPECT_EQ(taskbarCalls, std::vector<std::string>{});  // never switched on: nothing made
    // With the gate open the stopped worker runs makeScan, sees its stop request and writes
    // nothing.
    openGate();
    core::waitForWorkers();
    EXPECT_EQ(scanFiles(dataFolder()), std::vector<std::string>{});
    ASSERT_EQ(workerRuns().size(), 1u);
    EXPECT_TRUE(workerRuns()[0].stop.isSet());
    // Start comes back only after the earlier worker has ended, on a later timer tick.
    ASSERT_TRUE(eventually([this] { return child<QPushButton>("btnStart")->isEnabled(); }));
    expectState({"cancelled, worker ended", true, "enabled", false, "Cancel", "cancelled", true});

    browse(tree.path());
    // After a cancel, a new choice keeps the "cancelled" status and Cancel stays hidden.
    expectState({"folder chosen after a cancel", true, "enabled", false, "Cancel", "cancelled", true});

    child<QPushButton>("btnStart")->click();
    expectState({"scanning again", false, "disabled", true, "Cancel", "cancelled", true});
    ASSERT_TRUE(finishes());
    // When done, Cancel turns into Close, the timer stops and the inputs stay disabled.
    expectState({"done", false, "disabled", true, "Close", "Done! 3 files, 6 dirs.", false});

    const auto runs = workerRuns();
    ASSERT_EQ(runs.size(), 2u);
    // Both runs of one dialog write the same file under the same time, the one taken at
    // construction.
    EXPECT_EQ(runs[1].file, runs[0].file);
    EXPECT_EQ(runs[1].header.time, runs[0].header.time);
    EXPECT_FALSE(runs[1].stop.isSet());
    // The file name is the header time in ticks plus ".dmp".
    EXPECT_EQ(runs[1].file, dataFolder() + "/" + std::to_string(runs[1].header.time) + ".dmp");
    EXPECT_EQ(scanFiles(dataFolder()),
              std::vector<std::string>{std::to_string(runs[1].header.time) + ".dmp"});
}

TEST_F(NewScanDialogTest, ScansAFolderIntoTheDataFolderAndReportsTheCounts) {
    struct Case {
        const char* name;
        std::string root;
        const char* done;
        std::vector<std::string> taskbar;  // before the dialog closes
    };
    // x and the files one and two: two files, one folder and nothing two levels down, so no
    // progress total is reported and the task bar is never used.
    TempDir flat;
    flat.write("x/one", "1");
    flat.write("two", "2");
    const Case cases[] = {
        // The progress ticks between may or may not be seen; their ends are fixed.
        {"two levels deep", tree.path(), "Done! 3 files, 6 dirs.", {"state 2", "0/3", "state 0"}},
        {"nothing two levels down", flat.path(), "Done! 2 files, 1 dirs.", {}},
    };
    // Opened once for every case, so each worker runs without waiting.
    openGate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        taskbarCalls.clear();
        // A fresh dialog per case, so the second case starts from the fresh state and a clean call
        // list.
        dialog = std::make_unique<NewScan>(&owner, platform());
        dialog->show();
        QSignalSpy progress(child<QProgressBar>("progressBar1"), &QProgressBar::valueChanged);
        browse(c.root);
        child<QLineEdit>("tbxName")->setText("My scan");
        child<QPushButton>("btnStart")->click();
        ASSERT_TRUE(finishes());
        EXPECT_EQ(status(), c.done);
        if (c.taskbar.empty()) {
            EXPECT_EQ(progress.count(), 0);
            EXPECT_EQ(taskbarCalls, c.taskbar);
        } else {
            // Only the first two calls and the last are compared, since the progress ticks between
            // them may vary.
            ASSERT_GE(taskbarCalls.size(), 3u);
            EXPECT_EQ(std::vector(taskbarCalls.begin(), taskbarCalls.begin() + 2),
                      std::vector(c.taskbar.begin(), c.taskbar.begin() + 2));
            EXPECT_EQ(taskbarCalls.back(), c.taskbar.back());
        }

        const Run run = workerRuns().back();
        const std::string file = dataFolder() + "/" + std::to_string(run.header.time) + ".dmp";
        DumpHeader header;
        // The header is read back from the file the scan wrote, which shows the file exists and
        // carries what the fields showed.
        ASSERT_TRUE(readHeader(file, header));
        EXPECT_EQ(header.rootPath, c.root);
        EXPECT_EQ(header.name, "My scan");
        EXPECT_EQ(header.volumeName, child<QLineEdit>("tbxVolume")->text().toStdString());
        EXPECT_EQ(std::to_string(header.volumeSize) + "GB",
                  child<QLineEdit>("tbxVolumeSize")->text().toStdString());

        // After a finished scan the button reads Close, and clicking it closes the dialog.
        child<QPushButton>("btnCancel")->click();
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(NewScanDialogTest, ShowsTheLastProgressOfATickOnceAndDropsMessagesWhileNotScanning) {
    dialog->show();
    browse(tree.path());
    // The worker stays blocked, so every message below comes from the test.
    child<QPushButton>("btnStart")->click();  // the worker waits at the gate
    auto* bar = child<QProgressBar>("progressBar1");
    QSignalSpy values(bar, &QProgressBar::valueChanged);

    // Messages are sent to the test's own thread, where the dialog reads them on its timer ticks.
    const auto self = core::selfThread();
    core::send(self, MsgNumOfDirs{10});
    for (int i = 1; i <= 10; ++i) core::send(self, MsgScanning{"/r/d" + std::to_string(i), i});
    ASSERT_TRUE(eventually([&] { return status() == "Scanning /r/d10"; }));
    EXPECT_EQ(bar->maximum(), 10);
    EXPECT_EQ(bar->value(), 10);
    // Ten scanning messages within one tick give a single valueChanged, going straight from 0 to
    // 10.
    EXPECT_EQ(values.count(), 1);
    EXPECT_EQ(taskbarCalls, (std::vector<std::string>{"state 2", "0/10", "10/10"}));
    // A Linux name may hold a line break or bytes that are no UTF-8; the status stays one line.
    core::send(self, MsgScanning{"/r/d\n\xff", 10});
    // Both the line break and the byte 0xFF come out as U+FFFD.
    EXPECT_TRUE(eventually([&] { return status() == "Scanning /r/d\uFFFD\uFFFD"; }));

    child<QPushButton>("btnCancel")->click();
    // Cancel switches the task bar off with state 0.
    EXPECT_EQ(taskbarCalls.back(), "state 0");
    const auto before = taskbarCalls;
    // What a worker sent just before it saw its stop request.
    core::send(self, MsgNumOfDirs{5});
    core::send(self, MsgScanning{"/late", 3});
    core::send(self, MsgDone{1, 1});
    // Waiting for one tick gives the dialog a chance to read the late messages; the checks below
    // show they were dropped.
    QSignalSpy ticks(child<QTimer>("timer"), &QTimer::timeout);
    ASSERT_TRUE(eventually([&] { return ticks.count() >= 1; }));
    expectState({"cancelled", true, "disabled", false, "Cancel", "cancelled", true});
    // The late total of 5 was ignored, and the MsgDone left the status at "cancelled".
    EXPECT_EQ(bar->maximum(), 10);
    EXPECT_EQ(taskbarCalls, before);
}

TEST_F(NewScanDialogTest, ClosingWhileScanningStopsTheWorkerAndLeavesNoFile) {
    dialog->show();
    browse(tree.path());
    child<QPushButton>("btnStart")->click();
    core::send(core::selfThread(), MsgNumOfDirs{3});
    // Two recorded calls, "state 2" and "0/3", show that the total reached the dialog.
    ASSERT_TRUE(eventually([&] { return taskbarCalls.size() == 2; }));

    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    // Closing switches the task bar off and releases it in that order.
    EXPECT_EQ(taskbarCalls, (std::vector<std::string>{"state 2", "0/3", "state 0", "Release"}));
    EXPECT_FALSE(child<QTimer>("timer")->isActive());
    openGate();
    core::waitForWorkers();
    ASSERT_EQ(workerRuns().size(), 1u);
    EXPECT_TRUE(workerRuns()[0].stop.isSet());
    EXPECT_EQ(scanFiles(dataFolder()), std::vector<std::string>{});
}

TEST_F(NewScanDialogTest, CancelBeforeStartClosesTheDialog) {
    for (bool folderChosen : {false, true}) {
        SCOPED_TRACE(folderChosen ? "folder chosen" : "fresh");
        dialog = std::make_unique<NewScan>(&owner, platform());
        // A zero-delay single shot runs inside exec's own event loop, after the dialog is shown
        // modally.
        QTimer::singleShot(0, [this, folderChosen] {
            if (folderChosen) browse(tree.path());
            child<QPushButton>("btnCancel")->click();
        });
        dialog->exec();
        EXPECT_FALSE(dialog->isVisible());
        // Cancel before Start closes the dialog without any worker ever being run.
        EXPECT_TRUE(workerRuns().empty());
    }
}

TEST_F(NewScanDialogTest, StartWaitsWithoutBlockingForTheEarlierWorkerAndIgnoresItsMessages) {
    // The first worker had finished walking when it was told to stop, so it still reports its
    // end, once the test lets it; the second reports its own at once.
    for (const bool sameDialog : {true, false}) {
        SCOPED_TRACE(sameDialog ? "Start again after a cancel" : "a new dialog after a close");
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Counts calls across both dialogs of one iteration; every call after the first reports
        // MsgDone{1, 2} at once.
        std::atomic<int> started = 0;
        auto p = platform();
        p.scanWorker = [&started, released](std::string, DumpHeader, core::ThreadId to,
                                            StopRequest) {
            if (started++ > 0) return core::send(to, MsgDone{1, 2});
            // The first worker waits for the test and then reports 99 and 99, which the dialog
            // must ignore.
            released.wait();
            core::send(to, MsgDone{99, 99});
        };
        dialog = std::make_unique<NewScan>(&owner, p);
        dialog->show();
        browse(tree.path());
        child<QPushButton>("btnStart")->click();
        if (sameDialog) {
            child<QPushButton>("btnCancel")->click();
        } else {
            dialog->close();
            dialog = std::make_unique<NewScan>(&owner, p);
            dialog->show();
            browse(tree.path());
        }

        auto* start = child<QPushButton>("btnStart");
        EXPECT_FALSE(start->isEnabled()) << "a Start now would meet the first worker's messages";
        QSignalSpy ticks(child<QTimer>("timer"), &QTimer::timeout);
        // Two ticks pass and Start stays disabled, which shows the dialog waits through its timer
        // instead of blocking the event loop.
        EXPECT_TRUE(eventually([&] { return ticks.count() >= 2; })) << "the window waits";
        EXPECT_FALSE(start->isEnabled());

        release.set_value();
        ASSERT_TRUE(eventually([&] { return start->isEnabled(); }));
        // A cancel leaves "cancelled" behind, while a new dialog starts with an empty status.
        EXPECT_EQ(status(), sameDialog ? "cancelled" : "");
        start->click();
        ASSERT_TRUE(finishes());
        // The counts are the second worker's own, not the 99s of the first.
        EXPECT_EQ(status(), "Done! 1 files, 2 dirs.");
        // The worker lambda holds a reference to started, which ends with this iteration, so every
        // worker must finish first.
        core::waitForWorkers();
    }
}

TEST_F(NewScanDialogTest, EscapeNeitherClosesTheDialogNorStopsTheScan) {
    dialog->show();
    QTest::keyClick(child<QLineEdit>("tbxName"), Qt::Key_Escape);
    expectState({"fresh", true, "hidden", true, "Cancel", "", true});

    browse(tree.path());
    child<QPushButton>("btnStart")->click();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    expectState({"scanning", false, "disabled", true, "Cancel", "", true});
    ASSERT_TRUE(eventually([this] { return workerRuns().size() == 1; }));
    EXPECT_FALSE(workerRuns()[0].stop.isSet());
}

TEST_F(NewScanDialogTest, AFailedScanIsReportedAndTheDialogCanStartAgain) {
    // Answers each error window by clicking the named button and keeps its text.
    ErrorWindowAnswerer answerer("btnContinue");
    dialog->show();
    browse(tree.path());
    child<QPushButton>("btnStart")->click();
    // The worker writes its file into the data folder, which is gone by then.
    std::filesystem::remove_all(dataFolder());
    openGate();
    ASSERT_TRUE(eventually([&] { return answerer.texts.size() == 1; }));
    EXPECT_EQ(answerer.texts[0],
              "cannot create a file in '" + dataFolder() + "': No such file or directory");
    // A failed scan brings back the inputs and Start, hides Cancel and leaves the status empty.
    expectState({"failed", true, "enabled", false, "Cancel", "", true});
    EXPECT_EQ(scanFiles(dataFolder()), std::vector<std::string>{});

    // The second Start succeeds, so the data folder is made again before the worker writes.
    child<QPushButton>("btnStart")->click();
    ASSERT_TRUE(finishes());
    EXPECT_EQ(scanFiles(dataFolder()).size(), 1u);
    EXPECT_EQ(answerer.texts.size(), 1u);
}

TEST_F(NewScanDialogTest, ADataFolderThatCannotBeUsedLeavesTheDialogAsItWas) {
    home.write("file", "x");
    // Zarfo here is a plain file, sitting where the data folder would be.
    home.write("Zarfo", "not a folder");
    const struct {
        const char* name;
        std::string dataHome;
    } cases[] = {
        {"a data home below a plain file", home.path() + "/file/share"},
        {"a plain file in the data folder's place", home.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("XDG_DATA_HOME", c.dataHome.c_str(), 1);
        dialog = std::make_unique<NewScan>(&owner, platform());
        dialog->show();
        browse(tree.path());
        // The error is thrown out of Start's click, before any worker starts, and the dialog state
        // is left unchanged.
        EXPECT_THROW(child<QPushButton>("btnStart")->click(), std::system_error);
        expectState({"folder chosen", true, "enabled", true, "Cancel", "", true});
        EXPECT_TRUE(workerRuns().empty());
    }
}

TEST_F(NewScanDialogTest, TheChosenFolderReachesTheScanByteForByte) {
    // Not UTF-8: a Qt string would turn the byte into U+FFFD.
    const std::string root = tree.path() + "/caf\xe9";
    // One file and one folder below the chosen root.
    tree.write("caf\xe9/sub/file", "1");
    openGate();
    dialog->show();
    browse(root);
    child<QPushButton>("btnStart")->click();
    ASSERT_TRUE(finishes());
    EXPECT_EQ(status(), "Done! 1 files, 1 dirs.");
    ASSERT_EQ(workerRuns().size(), 1u);
    // The root reaches the worker byte for byte, with no round trip through a Qt string.
    EXPECT_EQ(workerRuns()[0].header.rootPath, root);
}

TEST_F(NewScanDialogTest, TheBrowserOpensAtTheChosenFolderOrAtHome) {
    ScopedEnv homeEnv("HOME", tree.path().c_str());
    dialog->show();
    // Because this choice is empty, the next Browse still opens at home.
    browse("");  // left without a choice
    browse(tree.path() + "/a");
    browse(tree.path() + "/b");
    EXPECT_EQ(browseStarts,
              (std::vector<std::string>{tree.path(), tree.path(), tree.path() + "/a"}));
}

// A machine of four disks laid out as the kernel shows it: fixed ones at /vol/e and
// /vol/data/old, a labelled USB stick at /vol/backup and an unlabelled card at /vol/card, and
// when asked a fixed one at "/"; sizes are set per test.
class FakeDisks {
  public:
    // Each mountinfo line gives a major:minor number that FakeDisks::disk links under
    // sys/dev/block to a partition, whose parent disk holds the removable flag: sdb and sdc are
    // removable, and sdd appears only with rootDisk.
    explicit FakeDisks(bool rootDisk = false) {
        dir.write("proc/self/mountinfo",
                  std::string(rootDisk ? "20 1 8:49 / / rw - ext4 /dev/sdd1 rw\n" : "") +
                      "21 1 8:1 / /vol/e rw - ext4 /dev/sda1 rw\n"
                      "22 1 8:17 / /vol/backup rw - vfat /dev/sdb1 rw\n"
                      "23 1 8:33 / /vol/card rw - exfat /dev/sdc1 rw\n"
                      "24 1 8:65 / /vol/data/old rw - ext4 /dev/sde1 rw\n");
        disk("sda", "0", "8:1");
        disk("sdb", "1", "8:17");
        disk("sdc", "1", "8:33");
        disk("sdd", "0", "8:49");
        disk("sde", "0", "8:65");
        std::filesystem::create_directories(dir / "dev/disk/by-label");
        // The label entry points at sdb1, so only the stick at /vol/backup has a volume name.
        std::filesystem::create_symlink("../../sdb1", dir / "dev/disk/by-label/BACKUP");
    }

    // The size lookup returns nothing for a mount point missing from bytes, and otherwise a
    // BlockCount made from the byte count and 1.
    desktop::VolumeSource source() {
        return {dir.path(),
                [this](const std::string& mountPoint) -> std::optional<desktop::BlockCount> {
                    auto it = bytes.find(mountPoint);
                    if (it == bytes.end()) return std::nullopt;
                    return desktop::BlockCount{it->second, 1};
                }};
    }

    std::map<std::string, std::uint64_t> bytes;

  private:
    // Mimics sysfs, where the partition folder sits inside its disk's folder next to the disk's
    // removable file.
    void disk(const std::string& name, const std::string& removable, const std::string& number) {
        dir.write("sys/devices/" + name + "/removable", removable + "\n");
        dir.write("sys/devices/" + name + "/" + name + "1/partition", "1\n");
        std::filesystem::create_directories(dir / "sys/dev/block");
        std::filesystem::create_directory_symlink("../../devices/" + name + "/" + name + "1",
                                                  dir / ("sys/dev/block/" + number));
    }

    TempDir dir;
};

TEST_F(NewScanDialogTest, BrowseFillsTheVolumeFieldsAndTheDefaultName) {
    struct Case {
        const char* path;
        std::uint64_t bytes;  // of the volume that holds the path
        const char* computer;
        const char* volume;
        const char* size;
        const char* name;
    };
    // Sizes are whole gigabytes of 10^9 bytes rounded down: 1'999'999'999'999 bytes show as 1999GB
    // and 999'999'999 as 0GB.
    const Case cases[] = {
        // A fixed disk is named by its mount point, which has no "/" in the name.
        {"/vol/e/Photos", 2'000'398'934'016, "OFFICE", "", "2000GB", "OFFICE_vol-e_2000GB"},
        {"/vol/backup", 64'023'248'896, "OFFICE", "BACKUP", "64GB", "BACKUP_64GB"},
        {"/vol/card/DCIM", 64'023'248'896, "OFFICE", "", "64GB", "_64GB"},
        {"/vol/e", 500'000'000'000, "", "", "500GB", "_vol-e_500GB"},
        {"/vol/e", 1'999'999'999'999, "OFFICE", "", "1999GB", "OFFICE_vol-e_1999GB"},
        {"/vol/e", 999'999'999, "OFFICE", "", "0GB", "OFFICE_vol-e_0GB"},
        {"/vol/data/old/x/y", 8'000'000'000, "OFFICE", "", "8GB", "OFFICE_vol-data-old_8GB"},
        {"/nowhere", 0, "OFFICE", "", "0GB", "_0GB"},  // no volume holds it
    };
    FakeDisks disks;
    std::string computer;
    auto p = platform();
    p.volumes = disks.source();
    p.computerName = [&computer] { return computer; };
    dialog = std::make_unique<NewScan>(&owner, p);
    dialog->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Every size is reset, then only volumes whose mount point prefixes the path get the
        // case's size.
        disks.bytes = {{"/vol/e", 0}, {"/vol/backup", 0}, {"/vol/card", 0}, {"/vol/data/old", 0}};
        for (auto& [mountPoint, bytes] : disks.bytes)
            if (std::string(c.path).starts_with(mountPoint)) bytes = c.bytes;
        computer = c.computer;
        // Browse replaces whatever the user typed with the default name.
        child<QLineEdit>("tbxName")->setText("typed by the user");
        browse(c.path);
        EXPECT_EQ(child<QLineEdit>("tbxPath")->text(), c.path);
        EXPECT_EQ(child<QLineEdit>("tbxVolume")->text(), c.volume);
        EXPECT_EQ(child<QLineEdit>("tbxVolumeSize")->text(), c.size);
        EXPECT_EQ(child<QLineEdit>("tbxName")->text(), c.name);
    }

    // An empty choice leaves the path, the volume fields and the name as they were.
    browse("");  // the browser left without a choice
    EXPECT_EQ(child<QLineEdit>("tbxPath")->text(), "/nowhere");
    EXPECT_EQ(child<QLineEdit>("tbxName")->text(), "_0GB");

    FakeDisks withRoot(true);
    withRoot.bytes = {{"/", 270'000'000'000}};
    p.volumes = withRoot.source();
    dialog = std::make_unique<NewScan>(&owner, p);
    // No /vol mount holds this path, so the "/" volume does, and it is named "root".
    browse("/home/user");
    EXPECT_EQ(child<QLineEdit>("tbxName")->text(), "OFFICE_root_270GB");
}

TEST_F(NewScanDialogTest, TheMainWindowListsTheNewScanOnceTheDialogCloses) {
    // The Scans window makes its own dialog, so the fixture's dialog is destroyed first.
    dialog.reset();  // an idle dialog's ticks would drop the scan's messages
    // Qt's folder browser opens at HOME the first time; the check on openedAt relies on that.
    ScopedEnv homeEnv("HOME", (tree / "a").c_str());
    Scans main("");
    auto* list = main.findChild<QTreeWidget*>("lvScans");
    ASSERT_EQ(list->topLevelItemCount(), 0);
    // Plays the user: the folder in Qt's own folder browser, Start, then Close when done. Clicks
    // are queued, since a timer does not tick again while its handler runs a modal dialog.
    QTimer user;
    std::string openedAt;
    QObject::connect(&user, &QTimer::timeout, [this, &openedAt] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* browser = qobject_cast<QFileDialog*>(modal)) {
            openedAt = browser->directory().absolutePath().toStdString();
            browser->selectFile(QString::fromStdString(tree.path()));
            static_cast<QDialog*>(browser)->accept();
        } else if (auto* newScan = qobject_cast<NewScan*>(modal)) {
            auto* start = newScan->findChild<QPushButton*>("btnStart");
            auto* cancel = newScan->findChild<QPushButton*>("btnCancel");
            // Browse while Start is hidden, Start once enabled, Close once the scan is done, and
            // otherwise nothing until a later tick.
            QPushButton* next = start->isHidden()    ? newScan->findChild<QPushButton*>("btnBrowse")
                                : start->isEnabled() ? start
                                : cancel->text() == "Close" ? cancel
                                                            : nullptr;
            if (next) QMetaObject::invokeMethod(next, &QPushButton::click, Qt::QueuedConnection);
        }
    });
    user.start(10);
    // The click opens the dialog modally, so this line returns only after the user timer has
    // clicked Close.
    main.findChild<QPushButton*>("btnNew")->click();
    user.stop();

    EXPECT_EQ(openedAt, tree / "a") << "the home folder, the first time";
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // The new scan's root path is shown in column 1.
    EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), tree.path());
    EXPECT_EQ(scanFiles(dataFolder()).size(), 1u);
}

}  // namespace
