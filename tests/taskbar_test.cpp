/*
 * Tests TaskBarProgress in two ways. A factory hands out recording task-bar objects that log each
 * call into a Journal shared with the fixture, and the tests read when objects are made and
 * released and what calls they get. On a private dbus-daemon, another test checks the
 * LauncherEntry Update signals that the default object sends. A death test checks that the default
 * object cannot be made without a session bus.
 */
#include "app/taskbar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QTest>
#include <QVariantMap>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"

using namespace zarfo;
using desktop::ITaskbarList3;
using desktop::TBPFLAG;
using ::testing::ElementsAre;
using zarfo::testing::eventually;

namespace {

// Every call the task-bar objects got, in order, and how many objects were asked for.
struct Journal {
    // Each entry is "state N", "value DONE/TOTAL" or "Release"; a call naming another widget gets
    // the prefix "other window: ".
    std::vector<std::string> calls;
    int creations = 0;
    // When set, the factory counts the request and returns null, as a creation that failed.
    bool creationFails = false;
};

class RecordingList : public ITaskbarList3 {
  public:
    RecordingList(Journal& journal, QWidget* expectedWindow)
        : journal_(journal), window_(expectedWindow) {}
    // Destruction is logged as "Release", so the journal shows when TaskBarProgress drops its
    // object.
    ~RecordingList() override { journal_.calls.push_back("Release"); }

    void SetProgressState(QWidget* hwnd, TBPFLAG state) override {
        journal_.calls.push_back(on(hwnd) + "state " + std::to_string(state));
    }
    void SetProgressValue(QWidget* hwnd, std::uint64_t done, std::uint64_t total) override {
        journal_.calls.push_back(on(hwnd) + "value " + std::to_string(done) + "/" +
                                 std::to_string(total));
    }

  private:
    // An empty prefix for the fixture's window, which is the one given to TaskBarProgress.
    std::string on(QWidget* hwnd) const { return hwnd == window_ ? "" : "other window: "; }
    Journal& journal_;
    QWidget* window_;
};

class TaskBarProgressTest : public ::testing::Test {
  protected:
    TaskBarProgress::Factory factory() {
        return [this]() -> std::unique_ptr<ITaskbarList3> {
            ++journal.creations;
            if (journal.creationFails) return nullptr;
            // Each object is built fresh, so a second switch-on after a release shows up as a
            // second creation.
            return std::make_unique<RecordingList>(journal, &window);
        };
    }

    // Declared before `window`, so the application exists before the widget is built.
    QApplication& app = zarfo::testing::application();
    QWidget window;
    Journal journal;
};

}  // namespace

TEST_F(TaskBarProgressTest, NothingIsMadeBeforeTheFirstSwitchOn) {
    TaskBarProgress progress(&window, factory());
    progress.setActive(false);
    progress.setProgress(3, 10);
    progress.release();
    EXPECT_EQ(journal.creations, 0);
    EXPECT_TRUE(journal.calls.empty());
}

// Switching on makes an object and sets "state 2". Values pass through unchanged, 12/10 included.
// Switching off sets "state 0". The first release destroys the object and the second finds none,
// so the next switch-on makes a second object.
TEST_F(TaskBarProgressTest, DrivesOneObjectPerSwitchOnAfterARelease) {
    TaskBarProgress progress(&window, factory());
    progress.setActive(true);
    progress.setProgress(0, 10);
    progress.setProgress(12, 10);
    progress.setActive(false);
    progress.release();
    progress.release();
    progress.setActive(true);
    EXPECT_EQ(journal.creations, 2);
    EXPECT_THAT(journal.calls, ElementsAre("state 2", "value 0/10", "value 12/10", "state 0",
                                           "Release", "state 2"));
}

// Failed creations log nothing, and progress given without an object is dropped. Once creation
// works, the third switch-on makes an object and only its own calls appear.
TEST_F(TaskBarProgressTest, AFailedCreationIsTriedAgainAtEverySwitchOn) {
    journal.creationFails = true;
    TaskBarProgress progress(&window, factory());
    progress.setActive(true);
    progress.setProgress(1, 2);
    progress.setActive(false);
    progress.setActive(true);
    EXPECT_EQ(journal.creations, 2);
    EXPECT_TRUE(journal.calls.empty());

    journal.creationFails = false;
    progress.setActive(true);
    progress.setProgress(1, 2);
    EXPECT_EQ(journal.creations, 3);
    EXPECT_THAT(journal.calls, ElementsAre("state 2", "value 1/2"));
}

namespace {

// Collects the LauncherEntry signals seen on a bus.
class UpdateListener : public QObject {
    Q_OBJECT
  public:
    // One Update signal: `progress` comes from the "progress" key and `visible` from
    // "progress-visible"; a missing key reads as 0 and false.
    struct Update {
        QString uri;
        double progress;
        bool visible;
    };
    std::vector<Update> updates;

  public slots:
    void update(const QString& uri, const QVariantMap& properties) {
        updates.push_back({uri, properties.value("progress").toDouble(),
                           properties.value("progress-visible").toBool()});
    }
};

// A session bus of the test's own; CI has none.
class PrivateBus {
  public:
    PrivateBus() {
        // --print-address=1 writes the bus address to standard output, read here as its first
        // line. If nothing arrives within 10,000 ms the address stays empty and the test stops at
        // its assertion.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (daemon_.waitForReadyRead(10000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    // Killed and waited for, so no daemon outlives the test.
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished();
    }
    const QString& address() const { return address_; }

  private:
    QProcess daemon_;
    QString address_;
};

}  // namespace

TEST(LauncherEntry, ProgressArrivesOnTheSessionBus) {
    zarfo::testing::application();
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    // The TaskBarProgress made below uses the session bus named in the environment, which is now
    // this daemon.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8().constData(), 1);

    // A separate connection under the name "listener", so the signals reach it as they would reach
    // another program.
    auto listenerBus = QDBusConnection::connectToBus(bus.address(), "listener");
    ASSERT_TRUE(listenerBus.isConnected());
    UpdateListener listener;
    // The empty service and path match Update signals from any sender and any object path.
    ASSERT_TRUE(listenerBus.connect("", "", "com.canonical.Unity.LauncherEntry", "Update",
                                    &listener, SLOT(update(QString, QVariantMap))));

    QWidget window;
    TaskBarProgress progress(&window);
    progress.setActive(true);
    progress.setProgress(250, 1000);
    progress.setActive(false);

    // Waits for three signals first, so that the exact count checked next is not read too early.
    ASSERT_TRUE(eventually([&] { return listener.updates.size() >= 3; }));
    // Switch-on sends 0 shown; 250 of 1000 sends 0.25 shown; switch-off keeps 0.25 and hides it.
    const std::pair<double, bool> expected[] = {{0.0, true}, {0.25, true}, {0.25, false}};
    ASSERT_EQ(listener.updates.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(listener.updates[i].uri, "application://zarfo.desktop");
        EXPECT_DOUBLE_EQ(listener.updates[i].progress, expected[i].first) << i;
        EXPECT_EQ(listener.updates[i].visible, expected[i].second) << i;
    }
}

TEST(LauncherEntryDeathTest, CreationFailsWithoutASessionBus) {
    // The threadsafe style runs the child in a fresh run of the test binary, so the child makes
    // its own application object under the environment changed below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // D-Bus also looks for a session bus in XDG_RUNTIME_DIR; an empty folder of the test's own
    // leaves none there.
    zarfo::testing::TempDir runtime;
    EXPECT_EXIT(
        {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            unsetenv("DISPLAY");
            setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
            zarfo::testing::application();
            std::exit(desktop::createTaskbarList() ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

#include "taskbar_test.moc"
