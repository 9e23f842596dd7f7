// The entry routine: the main window, the message loop, then the self-restart or the normal end.

#include <QString>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/scans.h"
#include "platform/core/limits.h"
#include "platform/core/mailbox.h"
#include "platform/desktop/application.h"
#include "platform/desktop/restart.h"

namespace {

// An error after which nothing is left to continue: shown as any other, and after Continue too
// the program ends with exit code 1.
int endWithErrorWindow(const std::exception& e) {
    zarfo::desktop::showErrorWindow(QString::fromUtf8(e.what()));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A scan holds folders open; running out of descriptors would end it.
    zarfo::core::raiseOpenFileLimit();
    const std::string argument = argc > 1 ? argv[1] : "";
    // The toolkit gets the program's name alone: the arguments after the first are ignored, and
    // the first is the restart string, not an option of the toolkit.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    zarfo::desktop::Application app(toolkitArgc, toolkitArgv);

    std::string restartArgs;
    zarfo::core::Workers running;
    {
        std::unique_ptr<zarfo::Scans> scans;
        try {
            scans = std::make_unique<zarfo::Scans>(argument);
        } catch (const std::invalid_argument& e) {
            // A malformed restart argument: typed on a command line, whose user reads standard
            // error.
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        } catch (const std::exception& e) {
            // The data folder's error reaches a user who started the program from a launcher
            // too, who sees no standard error.
            std::fprintf(stderr, "%s\n", e.what());
            return endWithErrorWindow(e);
        }
        scans->show();
        app.exec();
        // Taken before the windows go: a worker that ends with an error while they are torn down
        // still counts, one that ended before the loop did does not.
        running = zarfo::core::takeRunningWorkers();
        restartArgs = scans->restartArguments();
    }
    int exitCode = 0;
    if (!restartArgs.empty()) {
        try {
            zarfo::desktop::restartSelf(restartArgs);
        } catch (const std::exception& e) {
            exitCode = endWithErrorWindow(e);
        }
    }

    if (const auto error = zarfo::core::waitForWorkers(std::move(running))) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    return exitCode;
}
