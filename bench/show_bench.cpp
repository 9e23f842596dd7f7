// Show, and Search after it, as the user meets them. Every run is a fresh process, as every Show
// is (the program starts anew after each picture): it starts like the program, with the main
// window over a data folder that holds the given scans, all selected; presses Show and waits for
// the picture to be painted; in search mode it then presses Search and waits for the coloured
// picture, which comes through the real worker, the window's mailbox and its completion.
//
//   show_bench show RUNS SCAN_FILE...
//   show_bench search RUNS SCAN_FILE...
//
// The scan files are linked (copied where they cannot be) into a data folder of the bench's own,
// removed at the end; the windows run on the offscreen platform. Output, one "key value" per
// line, each the median over the RUNS processes:
//   start_seconds        the process's spawn to the painted picture
//   show_seconds         Show pressed to the painted picture: load, sizes, boxes, layout,
//                        rendering and the first paint
//   before_show_bytes    the resident size just before Show
//   show_peak_bytes      the process's peak resident size when the picture is painted
// and in search mode:
//   search_seconds       Search pressed to the coloured picture painted
//   before_search_bytes  the resident size just before Search
//   search_peak_bytes    the process's peak resident size when the coloured picture is painted
// A run that has not painted its picture within ten minutes fails the whole bench.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEvent>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/scans.h"
#include "bench/measure.h"
#include "platform/core/clock.h"
#include "platform/core/mailbox.h"
#include "platform/desktop/application.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zarfo::core::monotonicNanos;

constexpr auto deadline = std::chrono::minutes(10);

// The figures of one run, by name.
using Report = std::map<std::string, double>;

double secondsBetween(std::int64_t from, std::int64_t to) {
    return static_cast<double>(to - from) / 1e9;
}

// Watches the picture box's paints and presses the buttons; one run of the child.
class Probe : public QObject {
  public:
    Probe(bool search, std::int64_t spawned, Report& report)
        : search_(search), spawned_(spawned), report_(report) {}

    void pressShow(QWidget& mainWindow) {
        report_["before_show_bytes"] = static_cast<double>(zarfo::bench::residentBytes());
        showPressed_ = monotonicNanos();
        button(mainWindow, "btnShow").click();
    }

  protected:
    // The paint is taken up after it is done.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->objectName() == "picBox") {
            auto* picBox = static_cast<QWidget*>(watched);
            QMetaObject::invokeMethod(
                this, [this, picBox] { painted(*picBox); }, Qt::QueuedConnection);
        }
        return false;
    }

  private:
    static QPushButton& button(QWidget& window, const char* name) {
        auto* found = window.findChild<QPushButton*>(name);
        if (!found) throw std::runtime_error(std::string("no button ") + name);
        return *found;
    }

    void painted(QWidget& picBox) {
        const std::int64_t now = monotonicNanos();
        if (stage_ == Stage::showing) {
            report_["start_seconds"] = secondsBetween(spawned_, now);
            report_["show_seconds"] = secondsBetween(showPressed_, now);
            report_["show_peak_bytes"] = static_cast<double>(zarfo::bench::peakResidentBytes());
            if (!search_) return finish(picBox);
            stage_ = Stage::searching;
            report_["before_search_bytes"] = static_cast<double>(zarfo::bench::residentBytes());
            searchPressed_ = monotonicNanos();
            button(*picBox.window(), "btnSearch").click();
        } else if (stage_ == Stage::searching && picBox.y() == 0) {
            // A completed search gives the top row's place to the picture.
            report_["search_seconds"] = secondsBetween(searchPressed_, now);
            report_["search_peak_bytes"] = static_cast<double>(zarfo::bench::peakResidentBytes());
            finish(picBox);
        }
    }

    // Closing the picture closes the main window too, which ends the run.
    void finish(QWidget& picBox) {
        stage_ = Stage::done;
        picBox.window()->close();
    }

    enum class Stage { showing, searching, done };
    const bool search_;
    const std::int64_t spawned_;
    Report& report_;
    Stage stage_ = Stage::showing;
    std::int64_t showPressed_ = 0;
    std::int64_t searchPressed_ = 0;
};

// One run, in the child: show_bench child MODE SPAWNED REPORT_FILE SCANS.
int child(int argc, char** argv) {
    const bool search = std::string(argv[2]) == "search";
    const std::int64_t spawned = std::stoll(argv[3]);
    const std::string reportFile = argv[4];
    const int scans = std::stoi(argv[5]);
    zarfo::desktop::Application app(argc, argv);
    std::string selection = "sel=";
    for (int i = 0; i < scans; ++i) selection += (i ? "," : "") + std::to_string(i);
    zarfo::Scans mainWindow(selection + ";");
    mainWindow.show();

    Report report;
    Probe probe(search, spawned, report);
    app.installEventFilter(&probe);
    QTimer::singleShot(0, &probe, [&] { probe.pressShow(mainWindow); });
    QTimer::singleShot(deadline, [] {
        std::fprintf(stderr, "show_bench: no picture within the deadline\n");
        std::_Exit(1);
    });
    app.exec();
    // As the program does before it ends: the worker's thread must be joined.
    if (const auto error = zarfo::core::waitForWorkers()) throw std::runtime_error(*error);

    std::ofstream out(reportFile);
    out << std::fixed << std::setprecision(6);
    for (const auto& [key, value] : report) out << key << ' ' << value << '\n';
    return out ? 0 : 1;
}

// A data folder of the bench's own that holds the scan files as 1.dmp, 2.dmp, ...
class DataHome {
  public:
    explicit DataHome(const std::vector<std::string>& scans) {
        std::string pattern = (fs::temp_directory_path() / "zarfo-show-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a data folder");
        path_ = pattern;
        const fs::path folder = path_ / "Zarfo";
        fs::create_directory(folder);
        for (std::size_t i = 0; i < scans.size(); ++i) {
            const fs::path to = folder / (std::to_string(i + 1) + ".dmp");
            std::error_code linkError;
            fs::create_hard_link(scans[i], to, linkError);
            if (linkError) fs::copy_file(scans[i], to);
        }
    }
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;
    ~DataHome() { fs::remove_all(path_); }

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

Report runChild(const std::string& mode, const DataHome& home, std::size_t scans) {
    const std::string reportFile = (home.path() / "report").string();
    std::string spawned = std::to_string(monotonicNanos());
    std::vector<std::string> args = {"show_bench", "child",    mode,
                                     spawned,      reportFile, std::to_string(scans)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start a run");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("a run failed");
    Report report;
    std::ifstream in(reportFile);
    std::string key;
    double value = 0;
    while (in >> key >> value) report[key] = value;
    return report;
}

int parent(const std::string& mode, int runs, const std::vector<std::string>& scans) {
    const DataHome home(scans);
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::map<std::string, std::vector<double>> figures;
    for (int i = 0; i < runs; ++i)
        for (const auto& [key, value] : runChild(mode, home, scans.size()))
            figures[key].push_back(value);
    for (const auto& [key, values] : figures) {
        const double m = zarfo::bench::median(values);
        if (key.ends_with("_bytes"))
            std::printf("%s %.0f\n", key.c_str(), m);
        else
            std::printf("%s %.6f\n", key.c_str(), m);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "child" && argc == 6) return child(argc, argv);
        const int runs = argc > 2 ? std::atoi(argv[2]) : 0;
        if ((mode == "show" || mode == "search") && runs > 0 && argc > 3)
            return parent(mode, runs, std::vector<std::string>(argv + 3, argv + argc));
        std::fprintf(stderr, "usage: show_bench show|search RUNS SCAN_FILE...\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "show_bench: %s\n", e.what());
        return 1;
    }
}
