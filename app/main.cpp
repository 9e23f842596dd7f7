// The entry routine: the main window, the message loop, then the self-restart or the normal end.

#include <QString>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/scans.h"
#include "platform/core/limits.h"
#include "platform/core/mailbox.h"
#include "platform/desktop/application.h"
#include "platform/desktop/restart.h"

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
    {
        std::unique_ptr<zarfo::Scans> scans;
        try {
            scans = std::make_unique<zarfo::Scans>(argument);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        scans->show();
        app.exec();
        restartArgs = scans->restartArguments();
    }
    int exitCode = 0;
    if (!restartArgs.empty()) {
        try {
            zarfo::desktop::restartSelf(restartArgs);
        } catch (const std::exception& e) {
            // Shown as any other error; after Continue too the program ends, with nothing to
            // continue.
            zarfo::desktop::showErrorWindow(QString::fromUtf8(e.what()));
            exitCode = 1;
        }
    }

    if (const auto error = zarfo::core::waitForWorkers()) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    return exitCode;
}
