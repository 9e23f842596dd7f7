// The real program as a child process: how start-up and the normal end go, and the restart
// string applied on a virtual X display, with a window manager as a user has one and without.
// Windows are driven through the window system (xdotool), as a user drives them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scan_file_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_session.h"

using namespace zarfo::testing;

namespace {

struct Bounds {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Bounds&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Bounds& b) {
    return out << b.x << "," << b.y << " " << b.width << "x" << b.height;
}

// The numbers in a tool's output after `label`, such as "  Width: 800" or "= 1, 1, 20, 5".
std::vector<int> numbersAfter(const std::string& text, const std::string& label, int count) {
    const auto at = text.find(label);
    if (at == std::string::npos) return {};
    std::istringstream in(text.substr(at + label.size()));
    std::vector<int> numbers;
    for (int n; numbers.size() < static_cast<std::size_t>(count) && in >> n;) {
        numbers.push_back(n);
        if (in.peek() == ',') in.ignore();
    }
    return numbers.size() == static_cast<std::size_t>(count) ? numbers : std::vector<int>{};
}

// The first line of a tool's output; empty when it failed.
std::string firstLine(const std::optional<std::string>& output) {
    return output ? output->substr(0, output->find('\n')) : "";
}

// The windows of the program as its user sees them, found and driven through the X server.
class Desktop {
  public:
    explicit Desktop(const XSession& session) : session(session) {}

    // The id of a shown window whose title matches `title` (a regular expression), of the
    // process `pid` when given; empty when there is none.
    std::string window(const std::string& title, std::optional<pid_t> pid = {}) const {
        std::vector<std::string> argv = {"xdotool", "search", "--all", "--onlyvisible"};
        if (pid) argv.insert(argv.end(), {"--pid", std::to_string(*pid)});
        argv.insert(argv.end(), {"--name", title});
        return firstLine(session.tool(argv));
    }

    // Waits until such a window is shown and has the focus; its id, or empty when none had it
    // within the deadline.
    std::string activeWindow(const std::string& title, std::optional<pid_t> pid = {}) const {
        std::string id;
        const bool active = waitFor([&] {
            id = window(title, pid);
            return !id.empty() && firstLine(session.tool({"xdotool", "getactivewindow"})) == id;
        });
        return active ? id : "";
    }

    bool gone(const std::string& title) const {
        return waitFor([&] { return window(title).empty(); });
    }

    // Waits until the window `id` no longer exists: destroyed, which is more than hidden.
    bool destroyed(const std::string& id) const {
        return waitFor([&] { return !session.tool({"xwininfo", "-id", id}); });
    }

    // Outer bounds: the client's place and size and the frame the window manager told.
    std::optional<Bounds> outerBounds(const std::string& id) const {
        const auto info = session.tool({"xwininfo", "-id", id});
        const auto frame = frameExtents(id);  // left, right, top, bottom
        if (!info) return std::nullopt;
        const auto x = numbersAfter(*info, "Absolute upper-left X:", 1);
        const auto y = numbersAfter(*info, "Absolute upper-left Y:", 1);
        const auto w = numbersAfter(*info, "  Width:", 1);
        const auto h = numbersAfter(*info, "  Height:", 1);
        if (frame.empty() || x.empty() || y.empty() || w.empty() || h.empty()) return std::nullopt;
        return Bounds{x[0] - frame[0], y[0] - frame[2], w[0] + frame[0] + frame[1],
                      h[0] + frame[2] + frame[3]};
    }

    // What the screen shows, for a failure's message: the shown windows with their titles, the
    // one with the focus, and whether the server and the window manager still run.
    std::string seen() const {
        std::string text = "shown:";
        std::istringstream ids(
            session.tool({"xdotool", "search", "--all", "--onlyvisible", "--name", "."})
                .value_or(""));
        for (std::string id; ids >> id;)
            text += " " + id + " \"" + firstLine(session.tool({"xdotool", "getwindowname", id})) +
                    "\"";
        const std::string active = firstLine(session.tool({"xdotool", "getactivewindow"}));
        return text + "; active: " + (active.empty() ? "none" : active) + "; " + session.state();
    }

    // The frame's title bar, in screen pixels.
    std::optional<Bounds> titleBar(const std::string& id) const {
        const auto outer = outerBounds(id);
        const auto frame = frameExtents(id);
        if (!outer || frame.empty()) return std::nullopt;
        return Bounds{outer->x, outer->y, outer->width, frame[2]};
    }

    pid_t pidOf(const std::string& id) const {
        const auto pid = numbersAfter(session.tool({"xprop", "-id", id, "_NET_WM_PID"}).value_or(""),
                                      "= ", 1);
        return pid.empty() ? -1 : pid[0];
    }

    // At a point of the window's client area.
    void click(const std::string& id, int x, int y) const {
        session.tool({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y),
                      "click", "1"});
    }
    void keys(const std::string& keys) const { session.tool({"xdotool", "key", keys}); }
    void type(const std::string& text) const { session.tool({"xdotool", "type", text}); }

  private:
    // Left, right, top and bottom, as the window manager told them; empty until it has.
    std::vector<int> frameExtents(const std::string& id) const {
        return numbersAfter(session.tool({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}).value_or(""),
                            "= ", 4);
    }

    const XSession& session;
};

// An application of this test's own on the session's display, to look at the screen; to be gone
// before the server it talks to.
std::unique_ptr<QApplication> applicationOn(const XSession& x) {
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "main_test";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// How wide the window manager drew a title, cut short or not: from the first to the last column
// of the title bar that holds a pixel of the active title's text colour, white in openbox's
// default theme.
int titleTextWidth(const Bounds& bar) {
    const QImage picture =
        QApplication::primaryScreen()->grabWindow(0, bar.x, bar.y, bar.width, bar.height).toImage();
    int first = bar.width, last = -1;
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y)
            if (picture.pixel(x, y) == qRgb(255, 255, 255)) {
                first = std::min(first, x);
                last = x;
            }
    return last < first ? 0 : last - first + 1;
}

// The restart argument that a process was started with; empty without one.
std::string argumentOf(pid_t pid) {
    const std::string cmdline = contentOf("/proc/" + std::to_string(pid) + "/cmdline");
    const auto end = cmdline.find('\0');
    if (end == std::string::npos || end + 1 >= cmdline.size()) return {};
    return cmdline.substr(end + 1, cmdline.find('\0', end + 1) - end - 1);
}

class MainTest : public ::testing::Test {
  protected:
    std::string dataHome() const { return "XDG_DATA_HOME=" + (dir / "share"); }
    static constexpr const char* offscreen = "QT_QPA_PLATFORM=offscreen";
    std::string errors() const { return contentOf(dir / "stderr"); }
    // For a failure's message: what the screen shows, whether the program runs, and its errors.
    std::string seen(const Desktop& desktop, const Child& zarfo) const {
        return desktop.seen() + "; the program: " + zarfo.state() + "; its errors: " + errors();
    }
    // A runtime folder, without which Qt warns on standard error.
    std::string runtimeDir() const {
        dir.mkdir("runtime");
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
        return "XDG_RUNTIME_DIR=" + (dir / "runtime");
    }
    // The data folder with one scan named Home.
    void oneScan() const {
        dir.mkdir("share/Zarfo");
        ScanFileBuilder("Home").dir(0, -1, "/home", {1}).dir(1, 0, "user").writeTo(dir / "share/Zarfo/1.dmp");
    }
    std::vector<std::string> on(const XSession& x, std::vector<std::string> more = {}) const {
        auto env = x.environment();
        env.push_back(dataHome());
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    TempDir dir;
};

}  // namespace

TEST_F(MainTest, StartUpErrorsEndWithExitCode1AndOneLineOnStandardError) {
    dir.mkdir("share");
    const struct {
        std::vector<std::string> argv;
        std::vector<std::string> env;
        const char* message;
    } cases[] = {
        {{ZARFO_EXE, "sel=1,,2;"}, {offscreen}, "\"\""},
        {{ZARFO_EXE, "sel=0;bounds=1, 2,3,4;"}, {offscreen}, "\" 2\""},
        {{ZARFO_EXE, "bounds=1,2,3,4;sel=x;"}, {offscreen}, "\"x\""},
        // No window system: the toolkit's own messages would end in an abort.
        {{ZARFO_EXE}, {"QT_QPA_PLATFORM=xcb", "DISPLAY"}, "could not connect to display"},
        {{ZARFO_EXE}, {"QT_QPA_PLATFORM=nowhere"}, "\"nowhere\""},
    };
    for (const auto& c : cases) {
        auto env = c.env;
        env.insert(env.end(), {dataHome(), runtimeDir()});
        Child zarfo(c.argv, env, dir / "stderr");
        ASSERT_TRUE(zarfo.started());
        EXPECT_EQ(zarfo.exitCode(), 1) << c.message;
        EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
        EXPECT_EQ(std::ranges::count(errors(), '\n'), 1) << errors();
    }
}

// A scan holds folders open: the program starts with as many open files as the system allows.
TEST_F(MainTest, StartUpRaisesTheOpenFileLimitToTheHardOne) {
    oneScan();
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max <= 256) GTEST_SKIP() << "a hard limit that leaves nothing to raise";
    const rlimit lowered{256, own.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    Child zarfo({ZARFO_EXE}, {offscreen, dataHome(), runtimeDir()}, dir / "stderr");
    setrlimit(RLIMIT_NOFILE, &own);
    ASSERT_TRUE(zarfo.started());
    const std::string limits = "/proc/" + std::to_string(zarfo.pid()) + "/limits";
    std::vector<int> openFiles;  // soft, hard
    EXPECT_TRUE(waitFor([&] {
        openFiles = numbersAfter(contentOf(limits), "Max open files", 2);
        return openFiles.size() == 2 && openFiles[0] == openFiles[1];
    })) << contentOf(limits);
}

// Xvfb without a window manager: no frame, so the outer bounds are the client's.
TEST_F(MainTest, RestartArgumentSelectsRowsAndPlacesTheWindow) {
    dir.mkdir("share/Zarfo");
    for (const char* name : {"a", "b", "c"})
        ScanFileBuilder(name).writeTo(dir / ("share/Zarfo/" + std::string(name) + ".dmp"));
    XSession x(XSession::WindowManager::none);
    const Desktop desktop(x);

    Child zarfo({ZARFO_EXE, "sel=2,0,7;bounds=120,80,800,650;"}, on(x), dir / "stderr");
    std::optional<std::string> info;
    ASSERT_TRUE(waitFor([&] {
        info = x.tool({"xwininfo", "-name", "Zarfo"});
        return info && info->find("IsViewable") != std::string::npos;
    })) << "no viewable window named Zarfo: "
        << info.value_or("none\n") << seen(desktop, zarfo);
    EXPECT_EQ(numbersAfter(*info, "Absolute upper-left X:", 1), std::vector{120}) << *info;
    EXPECT_EQ(numbersAfter(*info, "Absolute upper-left Y:", 1), std::vector{80}) << *info;
    EXPECT_EQ(numbersAfter(*info, "  Width:", 1), std::vector{800}) << *info;
    EXPECT_EQ(numbersAfter(*info, "  Height:", 1), std::vector{650}) << *info;

    // The selected rows are bands of the highlight colour down the Name column, past its text.
    const auto app = applicationOn(x);
    const QPalette palette = app->palette();
    const QColor highlights[] = {palette.color(QPalette::Active, QPalette::Highlight),
                                 palette.color(QPalette::Inactive, QPalette::Highlight)};
    std::vector<std::pair<int, int>> bands;  // first y, height
    ASSERT_TRUE(waitFor([&] {
        const QImage picture = app->primaryScreen()->grabWindow(0, 120, 80, 800, 650).toImage();
        bands.clear();
        for (int y = 40; y < 560; ++y) {
            const QColor c = picture.pixelColor(150, y);
            if (c != highlights[0] && c != highlights[1]) continue;
            if (!bands.empty() && bands.back().first + bands.back().second == y)
                ++bands.back().second;
            else
                bands.emplace_back(y, 1);
        }
        return bands.size() == 2;
    })) << bands.size()
        << " highlighted bands; " << seen(desktop, zarfo);
    const auto [row0, height] = bands[0];
    EXPECT_EQ(bands[1], std::make_pair(row0 + 2 * height, height)) << "rows 0 and 2";
}

// Under a window manager the frame is known only after the window is shown; the outer bounds
// that a restart hands on must come back as they were, every time.
TEST_F(MainTest, TenRestartsKeepTheOuterBoundsUnderAWindowManager) {
    adoptOrphans();  // each new instance is started by the one before
    oneScan();
    XSession x;
    Desktop desktop(x);
    const std::string argument = "sel=0;bounds=100,80,800,650;";
    const Bounds expected{100, 80, 800, 650};

    auto zarfo = std::make_unique<Child>(std::vector<std::string>{ZARFO_EXE, argument}, on(x),
                                         dir / "stderr");
    for (int restarts = 0;; ++restarts) {
        SCOPED_TRACE(restarts);
        const pid_t pid = zarfo->pid();
        std::string main;
        ASSERT_TRUE(waitFor([&] { return !(main = desktop.window("^Zarfo$", pid)).empty(); }))
            << "no main window of " << pid << "; " << seen(desktop, *zarfo);
        EXPECT_EQ(argumentOf(pid), argument);
        std::optional<Bounds> outer;
        ASSERT_TRUE(waitFor([&] { return (outer = desktop.outerBounds(main)) == expected; }))
            << (outer ? *outer : Bounds{}) << "; " << seen(desktop, *zarfo);
        if (restarts == 10) break;

        desktop.click(main, 204, 20);  // Show
        ASSERT_FALSE(desktop.activeWindow("^Zarfo: Home$", pid).empty())
            << "no active picture; " << seen(desktop, *zarfo);
        desktop.keys("alt+F4");  // the window manager closes the picture
        ASSERT_EQ(zarfo->exitCode(), 0) << seen(desktop, *zarfo);
        pid_t next = -1;
        ASSERT_TRUE(waitFor([&] {
            const std::string id = desktop.window("^Zarfo$");
            return !id.empty() && (next = desktop.pidOf(id)) > 0 && next != pid;
        })) << "no main window of a new instance; " << seen(desktop, *zarfo);
        zarfo = std::make_unique<Child>(next);
    }
    ASSERT_FALSE(desktop.activeWindow("^Zarfo$").empty()) << seen(desktop, *zarfo);
    desktop.keys("alt+F4");
    EXPECT_EQ(zarfo->exitCode(), 0) << seen(desktop, *zarfo);
}

TEST_F(MainTest, TheOuterMinimumSizeHoldsUnderAWindowManager) {
    oneScan();
    XSession x;
    Desktop desktop(x);
    Child zarfo({ZARFO_EXE, "sel=0;bounds=50,60,300,100;"}, on(x), dir / "stderr");
    std::string main;
    ASSERT_TRUE(waitFor([&] { return !(main = desktop.window("^Zarfo$")).empty(); }))
        << seen(desktop, zarfo);
    std::optional<Bounds> outer;
    EXPECT_TRUE(waitFor([&] { return (outer = desktop.outerBounds(main)) == Bounds{50, 60, 500, 200}; }))
        << (outer ? *outer : Bounds{}) << "; " << seen(desktop, zarfo);
}

TEST_F(MainTest, ClosingTheMainWindowEndsWithExitCode0) {
    oneScan();
    XSession x;
    Desktop desktop(x);
    const std::vector<std::string> commandLines[] = {
        {ZARFO_EXE},
        // Arguments after the first are ignored, the toolkit's options among them.
        {ZARFO_EXE, "sel=0;", "-platform", "nowhere", "sel=x;"},
    };
    for (const auto& argv : commandLines) {
        SCOPED_TRACE(argv.size());
        Child zarfo(argv, on(x), dir / "stderr");
        ASSERT_FALSE(desktop.activeWindow("^Zarfo$", zarfo.pid()).empty()) << seen(desktop, zarfo);
        desktop.keys("alt+F4");
        EXPECT_EQ(zarfo.exitCode(), 0) << seen(desktop, zarfo);
    }
}

// The worker writes its scan when the dialog and the main window close: the program waits for
// it, and ends with exit code 1 and its error when it fails.
TEST_F(MainTest, TheNormalEndWaitsForARunningWorkerAndExits1WhenItFails) {
    dir.mkdir("share/Zarfo");
    dir.write("tree/a/file", "1");
    XSession x;
    Desktop desktop(x);
    const std::string gate = dir / "gate";
    Child zarfo({ZARFO_EXE},
                on(x, {"HOME=" + dir.path(), std::string("LD_PRELOAD=") + FSYNC_GATE,
                       "ZARFO_FSYNC_GATE=" + gate, "ASAN_OPTIONS=verify_asan_link_order=0"}),
                dir / "stderr");
    const std::string main = desktop.activeWindow("^Zarfo$", zarfo.pid());
    ASSERT_FALSE(main.empty()) << seen(desktop, zarfo);
    desktop.click(main, 60, 20);  // New scan
    const std::string dialog = desktop.activeWindow("^New Scan$");
    ASSERT_FALSE(dialog.empty()) << seen(desktop, zarfo);
    desktop.click(dialog, 404, 28);  // Browse
    ASSERT_FALSE(desktop.activeWindow("^Find Directory$").empty()) << seen(desktop, zarfo);
    desktop.type(dir / "tree");
    desktop.keys("Return");
    ASSERT_TRUE(desktop.gone("^Find Directory$")) << seen(desktop, zarfo);

    // Held in the write of its file. Start scan shows once the browse has come back, which the
    // window system does not tell: a click before then meets no button, and is given again.
    const auto held = [&] { return std::filesystem::exists(gate + ".held"); };
    auto nextClick = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] {
        if (held()) return true;
        if (std::chrono::steady_clock::now() < nextClick) return false;
        desktop.click(dialog, 404, 188);  // Start scan
        nextClick = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        return false;
    })) << "no scan held in the write of its file; " << seen(desktop, zarfo);
    ASSERT_FALSE(desktop.activeWindow("^New Scan$").empty()) << seen(desktop, zarfo);
    desktop.keys("alt+F4");
    ASSERT_FALSE(desktop.activeWindow("^Zarfo$").empty()) << seen(desktop, zarfo);
    desktop.keys("alt+F4");
    ASSERT_TRUE(desktop.gone("^Zarfo$")) << seen(desktop, zarfo);
    // Hidden when closed, destroyed only once the loop has ended: the gate opened before then
    // would let the worker end before the program's end waits for it.
    ASSERT_TRUE(desktop.destroyed(main))
        << "the main window " << main << " still exists; " << seen(desktop, zarfo);
    EXPECT_EQ(zarfo.exitCode(std::chrono::milliseconds(0)), std::nullopt) << "waits for the worker";

    dir.write("gate", "");
    EXPECT_EQ(zarfo.exitCode(), 1) << seen(desktop, zarfo);
    EXPECT_NE(errors().find("cannot write file"), std::string::npos) << errors();
}

// The window manager draws a title in its own font beside the frame's buttons, and cuts short
// what does not fit: the box's title must come out as on a window with room to spare.
TEST_F(MainTest, TheRemoveQuestionShowsItsWholeTitle) {
    oneScan();
    XSession x;
    Desktop desktop(x);
    const auto app = applicationOn(x);
    const char* title = "Remove scans?";
    int whole = 0;
    {
        Child roomy({"/usr/bin/xmessage", "-title", title, "-geometry", "600x100", "x"},
                    x.environment());
        // An X toolkit's window, which names no process.
        const std::string id = desktop.activeWindow("^Remove scans\\?$");
        ASSERT_FALSE(id.empty()) << seen(desktop, roomy);
        std::optional<Bounds> bar;
        ASSERT_TRUE(waitFor([&] {
            bar = desktop.titleBar(id);
            return bar && (whole = titleTextWidth(*bar)) > 0;
        })) << "no text of the active title's colour in the title bar "
            << (bar ? *bar : Bounds{}) << "; " << seen(desktop, roomy);
    }

    Child zarfo({ZARFO_EXE, "sel=0;"}, on(x), dir / "stderr");
    const std::string main = desktop.activeWindow("^Zarfo$", zarfo.pid());
    ASSERT_FALSE(main.empty()) << seen(desktop, zarfo);
    desktop.click(main, 596, 20);  // Remove
    const std::string box = desktop.activeWindow("^Remove scans\\?$", zarfo.pid());
    ASSERT_FALSE(box.empty()) << seen(desktop, zarfo);
    int shown = 0;
    std::optional<Bounds> bar;
    EXPECT_TRUE(waitFor([&] {
        bar = desktop.titleBar(box);
        return bar && (shown = titleTextWidth(*bar)) == whole;
    })) << shown << " pixels of the title's " << whole << " in the title bar "
        << (bar ? *bar : Bounds{}) << "; " << seen(desktop, zarfo);
    desktop.keys("Escape");  // No
    ASSERT_TRUE(desktop.gone("^Remove scans\\?$")) << seen(desktop, zarfo);
    desktop.keys("alt+F4");
    EXPECT_EQ(zarfo.exitCode(), 0) << seen(desktop, zarfo);
}

// When the program cannot be started anew after the picture closed, its error shows as any other
// error, and the program ends with exit code 1.
TEST_F(MainTest, AFailedRestartShowsTheErrorWindowAndEndsWithExitCode1) {
    oneScan();
    XSession x;
    Desktop desktop(x);
    Child zarfo({ZARFO_EXE, "sel=0;"},
                on(x, {std::string("LD_PRELOAD=") + SPAWN_FAILURE,
                       "ASAN_OPTIONS=verify_asan_link_order=0"}),
                dir / "stderr");
    const std::string main = desktop.activeWindow("^Zarfo$", zarfo.pid());
    ASSERT_FALSE(main.empty()) << seen(desktop, zarfo);
    desktop.click(main, 204, 20);  // Show
    ASSERT_FALSE(desktop.activeWindow("^Zarfo: Home$", zarfo.pid()).empty()) << seen(desktop, zarfo);
    desktop.keys("alt+F4");  // the picture closes, and the restart fails

    std::string error;
    ASSERT_TRUE(waitFor([&] {
        error = desktop.window("^Zarfo$", zarfo.pid());
        const auto type = x.tool({"xprop", "-id", error, "_NET_WM_WINDOW_TYPE"});
        return !error.empty() && error != main && type &&
               type->find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos;
    })) << "no error window; " << seen(desktop, zarfo);
    ASSERT_EQ(desktop.activeWindow("^Zarfo$", zarfo.pid()), error) << seen(desktop, zarfo);
    desktop.keys("Return");  // Continue
    EXPECT_EQ(zarfo.exitCode(), 1) << seen(desktop, zarfo);
}

namespace {

// Starts `argv` as Child does, in a mount namespace of its own in which `readOnly`, when given,
// is bound read-only onto itself; the process id, or -1 when that namespace or mount is refused.
pid_t startWithReadOnly(const std::vector<std::string>& argv,
                        const std::vector<std::string>& changes, const std::string& errPath,
                        const std::string& readOnly) {
    std::vector<std::string> args = argv, env = environmentWith(changes);
    std::vector<char*> argp, envp;
    for (auto& a : args) argp.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argp.push_back(nullptr);
    envp.push_back(nullptr);
    int refusal[2];
    if (pipe2(refusal, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Async-signal-safe calls only: the test may run threads.
        const char* ro = readOnly.c_str();
        if (!readOnly.empty() &&
            (unshare(CLONE_NEWNS) != 0 ||
             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount(ro, ro, nullptr, MS_BIND, nullptr) != 0 ||
             mount(nullptr, ro, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)) {
            (void)!write(refusal[1], "x", 1);
            _exit(127);
        }
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0) _exit(126);
        execve(argp[0], argp.data(), envp.data());
        _exit(126);
    }
    close(refusal[1]);
    char refused = 0;
    const bool wasRefused = pid > 0 && read(refusal[0], &refused, 1) == 1;
    close(refusal[0]);
    if (wasRefused) waitpid(pid, nullptr, 0);
    return wasRefused ? -1 : pid;
}

}  // namespace

// A data folder that cannot be made ends the program before its main window shows: a user who
// started it from a launcher sees the error in the error window, a terminal's user on standard
// error too, and the exit code is 1, after Continue too.
TEST_F(MainTest, ADataFolderThatCannotBeMadeShowsTheErrorWindowAndEndsWithExitCode1) {
    dir.mkdir("share");
    dir.write("file", "x");
    const struct {
        std::string dataHome;
        bool readOnly;
        std::string error;
    } cases[] = {
        {dir / "share", true, "cannot create folder '" + (dir / "share/Zarfo") +
                                  "': Read-only file system"},
        {dir / "file/share", false, "cannot create folder '" + (dir / "file/share/Zarfo") +
                                        "': Not a directory"},
    };
    XSession x;
    Desktop desktop(x);
    bool mountRefused = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataHome);
        auto env = x.environment();
        env.insert(env.end(), {"XDG_DATA_HOME=" + c.dataHome, runtimeDir()});
        const pid_t pid =
            startWithReadOnly({ZARFO_EXE}, env, dir / "stderr", c.readOnly ? c.dataHome : "");
        if (pid < 0 && c.readOnly) {
            mountRefused = true;
            continue;
        }
        Child zarfo(pid);
        ASSERT_TRUE(zarfo.started());
        const std::string error = desktop.activeWindow("^Zarfo$", zarfo.pid());
        ASSERT_FALSE(error.empty()) << "no active window; " << seen(desktop, zarfo);
        const auto type = x.tool({"xprop", "-id", error, "_NET_WM_WINDOW_TYPE"});
        EXPECT_NE(type.value_or("").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos)
            << "the main window showed; " << seen(desktop, zarfo);
        desktop.keys("Return");  // Continue
        EXPECT_EQ(zarfo.exitCode(), 1) << seen(desktop, zarfo);
        EXPECT_EQ(errors(), c.error + "\n");
    }
    if (mountRefused) GTEST_SKIP() << "no read-only mount in a namespace of its own";
}
