// The real program as a child process: how start-up ends, and the restart string applied on a
// virtual X display.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scan_file_builder.h"
#include "tests/support/temp_dir.h"

extern char** environ;

using zarfo::testing::ScanFileBuilder;
using zarfo::testing::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A process that this test started; ended by its id when the test is done with it.
class Child {
  public:
    // Runs `argv` with the environment and `extraEnv` ("NAME=value", overriding), standard error
    // to `errPath`, standard output to /dev/null.
    Child(std::vector<std::string> argv, const std::vector<std::string>& extraEnv,
          const std::string& errPath) {
        std::vector<std::string> env = extraEnv;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const auto name = entry.substr(0, entry.find('=') + 1);
            bool overridden = false;
            for (const auto& extra : extraEnv) overridden |= extra.starts_with(name);
            if (!overridden) env.push_back(entry);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const auto args = pointers(argv);
        const auto envp = pointers(env);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    bool started() const { return pid_ > 0; }
    // The exit code once the child has ended within the deadline; nothing when it still runs.
    std::optional<int> exitCode(std::chrono::seconds deadline = std::chrono::seconds(30)) {
        const auto end = Clock::now() + deadline;
        int status = 0;
        while (Clock::now() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                if (!WIFEXITED(status)) return -1;
                return WEXITSTATUS(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

  private:
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> p;
        for (auto& t : texts) p.push_back(t.data());
        p.push_back(nullptr);
        return p;
    }
    pid_t pid_ = -1;
};

// Polls `condition` until it holds or the deadline passes.
template <class F>
bool waitFor(F condition, std::chrono::seconds deadline = std::chrono::seconds(30)) {
    const auto end = Clock::now() + deadline;
    while (!condition()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class MainTest : public ::testing::Test {
  protected:
    std::string dataHome() const { return "XDG_DATA_HOME=" + (dir / "share"); }
    static constexpr const char* offscreen = "QT_QPA_PLATFORM=offscreen";
    std::string errors() const { return contentOf(dir / "stderr"); }

    TempDir dir;
};

}  // namespace

TEST_F(MainTest, StartUpErrorsEndWithExitCode1AndTheTextOnStandardError) {
    dir.mkdir("share");
    const struct {
        const char* argument;
        const char* message;
    } cases[] = {
        {"sel=1,,2;", "\"\""},
        {"sel=0;bounds=1, 2,3,4;", "\" 2\""},
        {"bounds=1,2,3,4;sel=x;", "\"x\""},
    };
    for (const auto& c : cases) {
        Child zarfo({ZARFO_EXE, c.argument}, {dataHome(), offscreen}, dir / "stderr");
        ASSERT_TRUE(zarfo.started());
        EXPECT_EQ(zarfo.exitCode(), 1) << c.argument;
        EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
    }

    // A data home that cannot be made: below a plain file.
    dir.write("file", "x");
    Child noParent({ZARFO_EXE}, {"XDG_DATA_HOME=" + (dir / "file/share"), offscreen},
                   dir / "stderr");
    EXPECT_EQ(noParent.exitCode(), 1);
    EXPECT_NE(errors().find(dir / "file/share/Zarfo"), std::string::npos) << errors();
}

// Xvfb without a window manager: no frame, so the outer bounds are the client's.
TEST_F(MainTest, RestartArgumentSelectsRowsAndPlacesTheWindow) {
    if (std::system("command -v Xvfb >/dev/null && command -v xwininfo >/dev/null") != 0)
        GTEST_SKIP() << "needs Xvfb and xwininfo";
    dir.mkdir("share/Zarfo");
    for (const char* name : {"a", "b", "c"})
        ScanFileBuilder(name).writeTo(dir / ("share/Zarfo/" + std::string(name) + ".dmp"));

    // The server writes its display number to standard error's file once it accepts clients.
    Child xvfb({"/bin/sh", "-c", "exec Xvfb -displayfd 2 -nolisten tcp -screen 0 1280x1024x24"}, {},
               dir / "display");
    std::string display;
    ASSERT_TRUE(waitFor([&] {
        std::istringstream lines(contentOf(dir / "display"));
        for (std::string line; std::getline(lines, line) && !lines.eof();)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                display = ":" + line;
                return true;
            }
        return false;
    }));

    Child zarfo({ZARFO_EXE, "sel=2,0,7;bounds=120,80,800,650;"},
                {dataHome(), "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"}, dir / "stderr");
    const std::string query =
        "xwininfo -display " + display + " -name Zarfo > " + (dir / "info") + " 2>/dev/null";
    ASSERT_TRUE(waitFor([&] {
        return std::system(query.c_str()) == 0 &&
               contentOf(dir / "info").find("IsViewable") != std::string::npos;
    })) << errors();
    const std::string info = contentOf(dir / "info");
    // A line "  Width: 800".
    auto field = [&](const std::string& name) {
        const auto at = info.find("  " + name + ":");
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + name.size() + 3));
    };
    EXPECT_EQ(field("Absolute upper-left X"), 120) << info;
    EXPECT_EQ(field("Absolute upper-left Y"), 80) << info;
    EXPECT_EQ(field("Width"), 800) << info;
    EXPECT_EQ(field("Height"), 650) << info;

    // The selected rows are bands of the highlight colour down the Name column, past its text.
    // An application of this test's own, gone before the server it talks to.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "main_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const QPalette palette = app.palette();
    const QColor highlights[] = {palette.color(QPalette::Active, QPalette::Highlight),
                                 palette.color(QPalette::Inactive, QPalette::Highlight)};
    std::vector<std::pair<int, int>> bands;  // first y, height
    ASSERT_TRUE(waitFor([&] {
        const QImage picture = app.primaryScreen()->grabWindow(0, 120, 80, 800, 650).toImage();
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
        << " highlighted bands";
    const auto [row0, height] = bands[0];
    EXPECT_EQ(bands[1], std::make_pair(row0 + 2 * height, height)) << "rows 0 and 2";
}
