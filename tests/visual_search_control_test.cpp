/*
 * Tests the search control of the Visual window. TestVisual opens protected members, records
 * task-bar calls and stops the window's timer, so each test runs OnTimerTick by hand. It can also
 * replace the search worker with a scripted body. Workers post to the test thread's mailbox: a
 * Posted marker shows that a worker reached a point, and the ThreadEnd notice shows that it ended.
 * Gates hold workers at those points. After each case the fixture opens every gate, waits for the
 * workers and drains what they left. Tests without a script run the real search on two loaded
 * scans and check colours, layout, pointer and lifetime of the results.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "app/visual.h"
#include "engine/fileops_load.h"
#include "engine/messages.h"
#include "platform/core/clock.h"
#include "platform/core/mailbox.h"
#include "tests/support/qt_app.h"
#include "tests/support/scan_file_builder.h"
#include "tests/support/temp_dir.h"

using namespace zarfo;
using namespace std::chrono_literals;
using zarfo::testing::load;
using zarfo::testing::ScanFileBuilder;

namespace {

// t2 is later than t1, so a file written at t2 counts as newer than the same file written at t1.
constexpr std::int64_t t1 = 100'000'000'000, t2 = t1 + 1'000'000'000;

// The task-bar calls, as "state N" and "value DONE/TOTAL".
struct FakeTaskbar : desktop::ITaskbarList3 {
    // The log is shared, so the test can still read it after TaskBarProgress destroys the fake.
    explicit FakeTaskbar(std::shared_ptr<std::vector<std::string>> log) : log(std::move(log)) {}
    void SetProgressState(QWidget*, desktop::TBPFLAG state) override {
        log->push_back("state " + std::to_string(state));
    }
    void SetProgressValue(QWidget*, std::uint64_t done, std::uint64_t total) override {
        log->push_back("value " + std::to_string(done) + "/" + std::to_string(total));
    }
    std::shared_ptr<std::vector<std::string>> log;
};

// A worker's body as a test writes it: `call` counts the workers started, from 0.
using Script = std::function<void(int call, const core::ThreadId& owner, const StopRequest& stop)>;

// The window with its state in reach, its task-bar calls recorded and its ticks run by the test.
class TestVisual : public Visual {
  public:
    using Visual::coloring;
    using Visual::errorCount;
    using Visual::hitMap;
    using Visual::hoverBox;
    using Visual::hoverGroup;
    using Visual::OnPictureMouseMove;
    using Visual::OnSearchComplete;
    using Visual::OnTimerTick;
    using Visual::pendingResize;
    using Visual::picHeight;
    using Visual::picWidth;
    using Visual::searchWorker;
    using Visual::topBoxes;

    TestVisual(DirList dirs, const std::vector<std::string>& names)
        : Visual(std::move(dirs), names) {
        // A null window, and a factory whose fakes all write into `taskbar`.
        taskbarProgress = std::make_unique<TaskBarProgress>(
            nullptr, [log = taskbar] { return std::make_unique<FakeTaskbar>(log); });
        // Stopped, so the window changes only at the ticks a test calls.
        timer->stop();
    }

    // The script runs in place of searchDups; every worker's directory count is kept.
    void useScript(Script script) {
        // The lambda holds the shared counters, not `this`, so a worker that outlives the window
        // still has them; the closing test relies on this.
        searchWorker = [script, calls = calls, seen = seenDirs](
                           std::span<DirInfo*> dirs, core::ThreadId owner, StopRequest stop) {
            // Stored before the script runs, so the count is set by the time the worker posts
            // anything.
            seen->store(static_cast<int>(dirs.size()));
            // fetch_add gives the count before the increment, so the first worker gets 0 and the
            // second gets 1.
            script(calls->fetch_add(1), owner, stop);
        };
    }

    QString status() { return findChild<QLabel*>("lblStatus")->text(); }
    int progress() { return findChild<QProgressBar*>("progressBar")->value(); }
    // Visible relative to the window, which holds even for a window that is not shown.
    bool shown(const char* name) { return findChild<QWidget*>(name)->isVisibleTo(this); }
    QRect bounds(const char* name) { return findChild<QWidget*>(name)->geometry(); }
    void click(const char* name) { findChild<QPushButton*>(name)->click(); }
    const QImage& image() { return findChild<MyPictureBox*>("picBox")->image(); }

    std::shared_ptr<std::vector<std::string>> taskbar =
        std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    // Starts at -1, so a worker that never ran can be told from one that got no folders.
    std::shared_ptr<std::atomic<int>> seenDirs = std::make_shared<std::atomic<int>>(-1);
};

// Holds workers until it opens; the fixture opens every gate when a test ends.
class Gate {
  public:
    // The store comes before notify_all, so every woken waiter finds the flag open.
    void open() const {
        flag_->store(true);
        flag_->notify_all();
    }
    // Blocks while the flag is false and returns at once once the gate is open.
    void wait() const { flag_->wait(false); }

  private:
    // Shared, so the copy of a Gate captured by a script opens with the fixture's copy.
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

// A message that no window takes: a worker posts it last to say that it has posted the rest.
struct Posted {};

void post(const core::ThreadId& to, std::any message) { to->post(std::move(message)); }

MsgAnalyzing analyzing(const char* name, std::int32_t size, float progress) {
    return MsgAnalyzing{name, size, progress};
}

// Asks the test thread's own mailbox for a message of exactly `type`, waiting at most `timeout`.
std::optional<std::any> take(const std::type_info& type, std::chrono::milliseconds timeout) {
    return core::selfThread()->take([&](const std::type_info& t) { return t == type; }, timeout);
}

// Waits until a worker has posted its marker, which it takes away.
void awaitPosted() { ASSERT_TRUE(take(typeid(Posted), 30s)) << "the worker posted nothing"; }

// Waits until a worker's end notice arrives and puts it back last, where it came.
void awaitEnd() {
    auto end = take(typeid(core::ThreadEnd), 30s);
    ASSERT_TRUE(end) << "no worker ended";
    core::selfThread()->post(std::move(*end));
}

// A scan with a folder "docs" holding one file of 5,000,000 bytes written at `docsTime`, a small
// folder "notes" written at `docsTime` too, and a film of 60,000,000 bytes.
ScanFileBuilder scanOf(const char* name, std::int64_t docsTime) {
    // dir returns a reference to the builder, so std::move hands its bytes to the result without a
    // copy. Folder 0, with parent -1, holds folders 1 and 2; each scan has three folders.
    return std::move(ScanFileBuilder(name)
                         .dir(0, -1, name, {1, 2}, {{"movie", 60'000'000, t1}})
                         .dir(1, 0, "docs", {}, {{"a", 5'000'000, docsTime}})
                         .dir(2, 0, "notes", {}, {{"n", 10, docsTime}}));
}

class SearchControl : public ::testing::Test {
  protected:
    void TearDown() override { finish(); }

    // Lets every worker end and drops what they left, so that none of it reaches the next case;
    // the gates are new again.
    void finish() {
        // The gates open before the wait, so no worker stays blocked and waitForWorkers can
        // return.
        for (const Gate& gate : gates) gate.open();
        core::waitForWorkers();
        // Receive with no wait is repeated until none of these message types is left in the
        // mailbox.
        while (core::receive(
            0ms, [](const MsgAnalyzing&) {}, [](const MsgSearchComplete&) {},
            [](const MsgCancel&) {}, [](const Posted&) {}, [](const core::ThreadEnd&) {})) {
        }
        // An open gate stays open, so the next case gets closed ones.
        gates = std::vector<Gate>(3);
    }

    QApplication& app = zarfo::testing::application();
    // Three gates, the most any test here holds at once.
    std::vector<Gate> gates = std::vector<Gate>(3);
};

}  // namespace

TEST_F(SearchControl, ATickShowsItsLastProgressMessageOnly) {
    // Each case posts these messages and then a tick. The bar is the last progress times 1000,
    // truncated: 0.9999 gives 999 and 0.875 gives 875. A line break in a name is shown as U+FFFD.
    const struct {
        const char* what;
        std::vector<MsgAnalyzing> sent;
        QString status;
        int value;
    } cases[] = {
        {"half", {analyzing("Photos", 2, 0.5f)}, "analyzing Photos [2]", 500},
        {"truncated", {analyzing("x", 3, 0.9999f)}, "analyzing x [3]", 999},
        {"a name with a line break",
         {analyzing("two\nlines", 2, 0.5f)},
         QString::fromUtf8("analyzing two\ufffdlines [2]"),
         500},
        {"ten waiting",
         {analyzing("g1", 1, 0.1f), analyzing("g2", 2, 0.2f), analyzing("g3", 3, 0.3f),
          analyzing("g4", 4, 0.4f), analyzing("g5", 5, 0.5f), analyzing("g6", 6, 0.6f),
          analyzing("g7", 7, 0.7f), analyzing("g8", 8, 0.75f), analyzing("g9", 9, 0.8f),
          analyzing("last", 10, 0.875f)},
         "analyzing last [10]",
         875},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestVisual w(load({scanOf("A", t1), scanOf("B", t2)}), {"A", "B"});
        const Gate hold = gates[0];
        // The script posts its messages and the marker and then holds, so the search is still
        // running while the test checks the window.
        w.useScript([hold, sent = c.sent](int, const core::ThreadId& owner, const StopRequest&) {
            for (const MsgAnalyzing& m : sent) post(owner, m);
            post(owner, Posted{});
            hold.wait();
        });
        // An earlier worker's messages and end notice, and a scan message, wait before Search.
        post(core::selfThread(), analyzing("stale", 99, 0.25f));
        post(core::selfThread(), MsgCancel{});
        post(core::selfThread(), core::ThreadEnd{std::make_shared<core::Mailbox>(), true, "old"});
        post(core::selfThread(), MsgScanning{"/scan", 1});

        // Search hides itself and shows Cancel at once, before any tick.
        w.click("btnSearch");
        EXPECT_FALSE(w.shown("btnSearch"));
        EXPECT_TRUE(w.shown("btnCancel"));
        awaitPosted();
        // Two scans of three folders each give 6.
        EXPECT_EQ(w.seenDirs->load(), 6) << "the worker gets every loaded directory";
        // One tick takes every queued progress message and shows only the last.
        w.OnTimerTick();

        EXPECT_EQ(w.status(), c.status);
        EXPECT_EQ(w.progress(), c.value);
        EXPECT_EQ(*w.taskbar, (std::vector<std::string>{
                                  "state 2", "value " + std::to_string(c.value) + "/1000"}))
            << "on at Search, then set once in the tick";
        // The earlier worker's end notice and MsgCancel, queued before Search, neither count as a
        // failure nor end the new search.
        EXPECT_EQ(w.errorCount, 0);
        // Taking it with no wait succeeds only because the tick left it in the mailbox.
        EXPECT_TRUE(take(typeid(MsgScanning), 0ms)) << "the scan message stays queued";

        w.OnTimerTick();
        EXPECT_EQ(w.status(), c.status) << "a tick without messages changes nothing";
        // Still two calls: the second tick made none.
        EXPECT_EQ(w.taskbar->size(), 2u);
        // Closes the window; finish then releases the held worker before the next case.
        w.reject();
        finish();
    }
}

TEST_F(SearchControl, CancelStopsTheWorkerAndItsAnswerEndsTheSearch) {
    const struct {
        const char* what;
        bool answers;  // the worker sends MsgCancel before it ends
        QString status;
    } cases[] = {
        {"answered", true, "search cancelled"},
        {"ended without an answer", false, "cancelling"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestVisual w(load({scanOf("A", t1)}), {"A"});
        const Gate toGroup = gates[0];
        auto stopSeen = std::make_shared<std::atomic<bool>>(false);
        w.useScript([toGroup, stopSeen, answers = c.answers](int, const core::ThreadId& owner,
                                                             const StopRequest& stop) {
            post(owner, analyzing("docs", 2, 0.5f));
            post(owner, Posted{});
            // The worker waits here, so the stop request it reads next was made by the Cancel
            // click.
            toGroup.wait();
            stopSeen->store(stop.isSet());
            if (answers) post(owner, MsgCancel{});
        });
        w.click("btnSearch");
        awaitPosted();
        w.OnTimerTick();
        ASSERT_EQ(w.progress(), 500);

        w.click("btnCancel");
        EXPECT_EQ(w.status(), "cancelling");
        EXPECT_FALSE(w.shown("btnSearch"));
        EXPECT_FALSE(w.shown("btnCancel"));
        toGroup.open();
        // The worker has ended and its notice is back in the mailbox for the next tick.
        awaitEnd();
        EXPECT_TRUE(*stopSeen);
        w.OnTimerTick();

        // If the worker answers, the status becomes "search cancelled"; if it ends without an
        // answer, "cancelling" stays. In both cases Search comes back, the bar goes to 0, the task
        // bar is set to "state 0", and nothing is restarted or counted as a failure.
        EXPECT_EQ(w.status(), c.status);
        EXPECT_TRUE(w.shown("btnSearch"));
        EXPECT_FALSE(w.shown("btnCancel"));
        EXPECT_TRUE(w.shown("progressBar"));
        EXPECT_EQ(w.progress(), 0);
        EXPECT_EQ(w.taskbar->back(), "state 0");
        EXPECT_EQ(w.errorCount, 0) << "a stopped worker's end is no failure";
        EXPECT_EQ(w.calls->load(), 1) << "and starts nothing";
        finish();
    }
}

TEST_F(SearchControl, SearchAtOnceAfterACancelIsNotDisturbedByTheOldEnd) {
    TestVisual w(load({scanOf("A", t1)}), {"A"});
    const Gate toGroup = gates[0], toEnd = gates[1], second = gates[2];
    // Worker 0 answers the stop with MsgCancel and then holds at toEnd. Worker 1, started by the
    // second Search, posts its marker and holds at `second`.
    w.useScript([=](int call, const core::ThreadId& owner, const StopRequest& stop) {
        if (call == 1) {
            post(owner, Posted{});
            // wait returns void, so this returns from the script as well.
            return second.wait();
        }
        toGroup.wait();
        if (stop.isSet()) post(owner, MsgCancel{});
        post(owner, Posted{});
        toEnd.wait();
    });
    w.click("btnSearch");
    w.click("btnCancel");
    toGroup.open();
    awaitPosted();
    w.OnTimerTick();
    // The MsgCancel answer ends the search while worker 0 still runs.
    ASSERT_EQ(w.status(), "search cancelled");
    ASSERT_TRUE(w.shown("btnSearch"));

    w.click("btnSearch");
    awaitPosted();
    // Worker 0's end now arrives during the second search, and the tick must not take it as the
    // end of worker 1.
    toEnd.open();
    awaitEnd();
    w.OnTimerTick();
    EXPECT_FALSE(w.shown("btnSearch")) << "the new search still runs";
    EXPECT_TRUE(w.shown("btnCancel"));
    EXPECT_EQ(w.errorCount, 0);
    EXPECT_EQ(w.calls->load(), 2);
}

TEST_F(SearchControl, AFailedWorkerIsStartedAgainTwiceInTheWindowsLife) {
    TestVisual w(load({scanOf("A", t1)}), {"A"});
    const Gate toFail = gates[0];
    // Worker 0 reports half done, holds, then throws; every later worker throws at once.
    w.useScript([toFail](int call, const core::ThreadId& owner, const StopRequest&) {
        if (call == 0) {
            post(owner, analyzing("docs", 2, 0.5f));
            post(owner, Posted{});
            toFail.wait();
        }
        throw std::runtime_error("out of memory");
    });
    const QString error = "Error occured in analyzing thread.";
    w.click("btnSearch");
    awaitPosted();
    w.OnTimerTick();
    ASSERT_EQ(w.progress(), 500);
    toFail.open();

    for (int failures = 1; failures <= 2; ++failures) {
        SCOPED_TRACE(failures);
        // Each failure so far restarts the worker, so another end follows.
        awaitEnd();
        // A rested size change waits for the tick after a restart.
        w.resize(900, 600);
        // The change is backdated by 300,000,000 on the monotonic clock, so it counts as rested at
        // this tick.
        w.pendingResize = Visual::SizeChange{w.size(), core::monotonicNanos() - 300'000'000};
        w.OnTimerTick();
        EXPECT_EQ(w.status(), error);
        EXPECT_EQ(w.errorCount, failures);
        EXPECT_FALSE(w.shown("btnSearch"));
        EXPECT_TRUE(w.shown("btnCancel"));
        EXPECT_EQ(w.progress(), 500) << "the restart keeps the bar";
        // A tick that restarts a worker leaves the size change pending.
        EXPECT_TRUE(w.pendingResize);
    }
    awaitEnd();
    w.OnTimerTick();
    EXPECT_EQ(w.errorCount, 3);
    core::waitForWorkers();
    // Workers 1 and 2 were restarts, and the third failure counted here starts nothing.
    EXPECT_EQ(w.calls->load(), 3) << "two restarts, and the third failure starts nothing";
    EXPECT_EQ(w.status(), error);
    EXPECT_TRUE(w.shown("btnSearch"));
    EXPECT_FALSE(w.shown("btnCancel"));
    EXPECT_EQ(w.progress(), 0);
    EXPECT_EQ(w.taskbar->back(), "state 0");
    EXPECT_FALSE(w.pendingResize) << "applied by a tick that restarted nothing";

    // Worker 3, started by hand, fails once and is counted, but is not restarted.
    w.click("btnSearch");
    awaitEnd();
    w.OnTimerTick();
    EXPECT_EQ(w.errorCount, 4);
    core::waitForWorkers();
    EXPECT_EQ(w.calls->load(), 4) << "a search started by hand is not started again";
    EXPECT_TRUE(w.shown("btnSearch"));
    EXPECT_EQ(w.status(), error);
}

namespace {

// The box of the folder or file with this full name, or null.
Box* boxNamed(TestVisual& w, const std::string& fullName) {
    // Files are keyed by full name and found directly; folders are keyed by id, so they are
    // searched by full name.
    std::unordered_map<std::string, Box*> files;
    std::unordered_map<std::int32_t, Box*> dirs;
    for (const auto& top : w.topBoxes) {
        top->collectFileBoxes(files);
        top->collectDirBoxes(dirs);
    }
    if (const auto found = files.find(fullName); found != files.end()) return found->second;
    for (const auto& [id, box] : dirs)
        if (box->obj->fullName() == fullName) return box;
    return nullptr;
}

std::vector<std::string> namesOf(const std::vector<IFSObject*>& objects) {
    std::vector<std::string> names;
    for (IFSObject* obj : objects) names.push_back(obj->fullName());
    return names;
}

QPoint centre(const Box& box) {
    const QRect r = box.rect();
    // Integer halves: a box at (10,20) of size 5×3 gives (12,21).
    return r.topLeft() + QPoint(r.width() / 2, r.height() / 2);
}

}  // namespace

// No script, so the real search runs. A's docs, written at t2, are newer than B's, written at t1;
// the films are equal.
TEST_F(SearchControl, CompletionColoursThePictureAndRemovesTheTopRow) {
    TestVisual w(load({scanOf("A", t2), scanOf("B", t1)}), {"A", "B"});
    w.show();
    w.click("btnSearch");
    awaitEnd();
    w.OnTimerTick();  // progress, the results and the end notice, all in one tick

    EXPECT_EQ(w.status(), "");
    EXPECT_EQ(w.errorCount, 0);
    for (const char* control : {"btnSearch", "btnCancel", "progressBar"})
        EXPECT_FALSE(w.shown(control)) << control;
    EXPECT_EQ(w.taskbar->front(), "state 2");
    EXPECT_EQ(w.taskbar->back(), "state 0");
    const int W = w.picWidth, H = w.picHeight;
    EXPECT_EQ(QSize(W, H), QSize(1040, 670));
    EXPECT_EQ(w.bounds("picBox"), QRect(0, 0, W, H));
    EXPECT_EQ(w.bounds("lblFile"), QRect(0, H, W - 40, 24));
    EXPECT_EQ(w.bounds("btnHelp"), QRect(W - 32, H + 4, 24, 24));
    // The window is the picture plus a 36-pixel bottom row holding lblFile and btnHelp; the top
    // row with the search controls is gone.
    EXPECT_EQ(w.size(), QSize(W, H + 36));

    // Newer docs green, older docs red, the equal films yellow; the small notes have no box.
    const struct {
        const char* name;
        Rel kind;
        std::uint32_t lit;
    } boxes[] = {{"A/docs/", Rel::newer, 0x00FF00},
                 {"B/docs/", Rel::older, 0xFF0000},
                 {"A/movie", Rel::equal, 0xFFFF00},
                 {"B/movie", Rel::equal, 0xFFFF00}};
    for (const auto& b : boxes) {
        Box* box = boxNamed(w, b.name);
        ASSERT_NE(box, nullptr) << b.name;
        ASSERT_NE(box->sim, nullptr) << b.name;
        EXPECT_EQ(box->sim->kind, b.kind) << b.name;
        // The pixel is masked to its colour bytes. `p & ~lit` being 0 means no channel outside the
        // expected colour is set, and `p & lit` above 0 means one inside it is. For green,
        // 0x00A000 passes and 0x10A000 fails.
        const std::uint32_t p = w.image().pixel(centre(*box)) & 0xFFFFFF;
        EXPECT_EQ(p & ~b.lit, 0u) << b.name;
        EXPECT_GT(p & b.lit, 0u) << b.name;
    }
    const BoxResult& older = *boxNamed(w, "B/docs/")->sim;
    EXPECT_EQ(older.newer.boxes, std::vector<Box*>{boxNamed(w, "A/docs/")});
    EXPECT_EQ(namesOf(older.newer.objects), std::vector<std::string>{"A/docs/"});
    EXPECT_EQ(older.subject->fullName(), "B/docs/");
    const BoxResult& film = *boxNamed(w, "A/movie")->sim;
    EXPECT_EQ(namesOf(film.same.objects), std::vector<std::string>{"B/movie"})
        << "the search's file objects live on with the results";
    EXPECT_EQ(film.subject->getSize(), 60'000'000);
    ASSERT_EQ(boxNamed(w, "A/notes/"), nullptr);
    std::vector<std::string> notes;
    // A/notes, too small for a box, still has a group: its counterpart B/notes, written earlier,
    // is listed as an older object with no boxes.
    for (const auto& [id, r] : w.coloring->groupsById) {
        if (r.subject->fullName() != "A/notes/") continue;
        EXPECT_TRUE(r.newer.boxes.empty() && r.same.boxes.empty() && r.older.boxes.empty());
        notes = namesOf(r.older.objects);
    }
    EXPECT_EQ(notes, std::vector<std::string>{"B/notes/"}) << "listed without a box";

    // The hover takes the new result; the size change is laid out without the top row.
    w.OnPictureMouseMove(centre(*boxNamed(w, "B/docs/")));
    EXPECT_EQ(w.hoverGroup, &older);
    QTRY_VERIFY_WITH_TIMEOUT(w.pendingResize, zarfo::testing::patience);
    // Backdated, so the next tick lays the change out.
    w.pendingResize->time -= 300'000'000;
    w.OnTimerTick();
    EXPECT_FALSE(w.pendingResize);
    EXPECT_EQ(QSize(w.picWidth, w.picHeight), QSize(W, H));
    EXPECT_EQ(w.bounds("picBox"), QRect(0, 0, W, H));
    EXPECT_FALSE(w.shown("btnSearch"));
    w.reject();
}

TEST_F(SearchControl, AfterCompletionThePictureTakesThePointerWhereTheStatusLabelStays) {
    TestVisual w(load({scanOf("A", t2), scanOf("B", t1)}), {"A", "B"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, zarfo::testing::patience));
    w.click("btnSearch");
    awaitEnd();
    w.OnTimerTick();
    ASSERT_EQ(w.bounds("picBox"), QRect(0, 0, w.picWidth, w.picHeight));
    // The status label keeps its place over the top-left corner of the picture.
    ASSERT_EQ(w.bounds("lblStatus"), QRect(0, 0, 384, 24));

    // A coloured box under the status label's place, reached through the window system.
    const QPoint where(100, 12);
    // hitMap is stored row by row, picWidth entries per row: (100,12) with a width of 1040 is
    // entry 12 × 1040 + 100 = 12580.
    Box* box = w.hitMap[static_cast<std::size_t>(where.y()) * w.picWidth + where.x()];
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->sim, nullptr);
    QTest::mouseMove(w.windowHandle(), where);
    EXPECT_EQ(w.hoverBox, box);
    EXPECT_TRUE(w.findChild<QLabel*>("lblFile")->text().startsWith(
        QString::fromStdString(box->obj->fullName() + " (")));

    bool detailsOpened = false;
    // The double-click opens a modal window that would block mouseDClick. The timer looks every 10
    // ms and closes any modal window other than this one, noting that it opened.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* modal = QApplication::activeModalWidget(); modal && modal != &w) {
            detailsOpened = true;
            modal->close();
        }
    });
    closer.start(10);
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, where);
    EXPECT_TRUE(detailsOpened);
    w.reject();
}

TEST_F(SearchControl, ASecondResultIsRefusedAndTheFirstStays) {
    TestVisual w(load({scanOf("A", t2), scanOf("B", t1)}), {"A", "B"});
    w.click("btnSearch");
    awaitEnd();
    w.OnTimerTick();
    Box* docs = boxNamed(w, "B/docs/");
    ASSERT_NE(docs->sim, nullptr);
    const Coloring* first = w.coloring.get();
    const BoxResult* result = docs->sim;

    // The boxes point into the first results: replacing them would leave the pointers dangling.
    MsgSearchComplete again;
    // The second result is refused with logic_error, and the coloring and each box's result
    // pointer stay as they were.
    EXPECT_THROW(w.OnSearchComplete(again), std::logic_error);
    EXPECT_EQ(w.coloring.get(), first);
    EXPECT_EQ(docs->sim, result);
    EXPECT_EQ(docs->sim->subject->fullName(), "B/docs/");
}

TEST_F(SearchControl, ResultsArriveAlsoAfterALateCancelOrWhenTheyAreEmpty) {
    // With a single scan nothing compares, so the worker's empty result must still end the search,
    // also after a Cancel that came before it.
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled);
        TestVisual w(load({scanOf("A", t1)}), {"A"});
        const QImage grey = w.image();
        const Gate lastGroup = gates[0];
        w.useScript([lastGroup](int, const core::ThreadId& owner, const StopRequest&) {
            post(owner, analyzing("movie", 2, 0.9f));
            post(owner, Posted{});
            lastGroup.wait();
            post(owner, MsgSearchComplete{});
        });
        w.click("btnSearch");
        awaitPosted();
        w.OnTimerTick();
        // The Cancel comes after the worker has passed its last progress, so the result that
        // follows is still taken.
        if (cancelled) w.click("btnCancel");
        lastGroup.open();
        awaitEnd();
        w.OnTimerTick();

        EXPECT_EQ(w.status(), "");
        EXPECT_EQ(w.errorCount, 0);
        EXPECT_FALSE(w.shown("btnSearch"));
        EXPECT_FALSE(w.shown("progressBar"));
        EXPECT_EQ(w.bounds("picBox"), QRect(0, 0, w.picWidth, w.picHeight));
        EXPECT_EQ(w.image(), grey) << "nothing found: every box stays grey";
        finish();
    }
}

TEST_F(SearchControl, ClosingStopsTheSearchAndTheWorkerOutlivesTheWindowsTrees) {
    auto stopSeen = std::make_shared<std::atomic<bool>>(false);
    auto names = std::make_shared<std::vector<std::string>>();
    const Gate afterClose = gates[0];
    {
        TestVisual w(load({scanOf("A", t1)}), {"A"});
        // The worker holds until the window is gone and then records whether the stop request
        // reached it.
        w.useScript([afterClose, stopSeen](int, const core::ThreadId&, const StopRequest& stop) {
            afterClose.wait();
            stopSeen->store(stop.isSet());
        });
        // The wrapper reads each folder's full name after the script returns, after the window has
        // been destroyed, so the folders must still be valid.
        w.searchWorker = [inner = w.searchWorker, names](std::span<DirInfo*> dirs,
                                                         core::ThreadId owner, StopRequest stop) {
            inner(dirs, owner, stop);
            for (DirInfo* dir : dirs) names->push_back(dir->fullName());
        };
        w.show();
        auto* timer = w.findChild<QTimer*>("timer");
        timer->start();
        w.click("btnSearch");
        // Closing stops the timer and asks the worker to stop.
        w.reject();
        EXPECT_FALSE(timer->isActive());
    }
    afterClose.open();
    core::waitForWorkers();
    EXPECT_TRUE(*stopSeen);
    std::ranges::sort(*names);
    // Scan A's three folders, sorted because workers may list them in any order.
    EXPECT_EQ(*names, (std::vector<std::string>{"A/", "A/docs/", "A/notes/"}));
}

TEST_F(SearchControl, TheTimerDrivesARealSearchToItsEnd) {
    TestVisual w(load({scanOf("A", t2), scanOf("B", t1)}), {"A", "B"});
    w.show();
    w.findChild<QTimer*>("timer")->start();
    w.click("btnSearch");
    // The running timer handles every message until the progress bar hides at the end of the
    // search.
    QTRY_VERIFY_WITH_TIMEOUT(!w.shown("progressBar"), zarfo::testing::patience);
    EXPECT_EQ(w.status(), "");
    EXPECT_FALSE(w.shown("btnSearch"));
    w.reject();
}

TEST(SimBoxesOfSets, KeysBecomeBoxesWhereTheyHaveOneAndObjectsWhereTheyHaveOne) {
    Dummy a(1, nullptr), b(2, nullptr), c(3, nullptr);
    Box boxA(a, {}), boxC(c, {});
    const std::unordered_map<std::int32_t, Box*> boxes = {{1, &boxA}, {3, &boxC}};
    const std::unordered_map<std::int32_t, IFSObject*> objects = {{1, &a}, {2, &b}};
    Similar<Set<std::int32_t>, IFSObject*> s(Rel::older, &c);
    // Key 1 has both a box and an object, so it goes into both lists.
    s.newer.add(1);  // a box and an object
    s.same.add(2);   // an object only: a folder too small for a box
    s.older.add(3);  // a box only
    // Each key becomes a box where `boxes` has one and an object where `objects` has one; the kind
    // and the subject are carried over unchanged.
    const BoxResult r = simBoxesOfSets(s, boxes, objects);
    EXPECT_EQ(r.kind, Rel::older);
    EXPECT_EQ(r.subject, &c);
    EXPECT_EQ(r.newer.boxes, std::vector<Box*>{&boxA});
    EXPECT_EQ(r.newer.objects, std::vector<IFSObject*>{&a});
    EXPECT_TRUE(r.same.boxes.empty());
    EXPECT_EQ(r.same.objects, std::vector<IFSObject*>{&b});
    EXPECT_EQ(r.older.boxes, std::vector<Box*>{&boxC});
    EXPECT_TRUE(r.older.objects.empty());
}
