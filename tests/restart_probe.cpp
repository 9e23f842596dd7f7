// Helper of desktop_restart_test. Started without an argument it holds a worker thread and
// restarts itself; restarted, it writes its arguments to the file named by $ZARFO_PROBE_OUT.

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/desktop/restart.h"

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string out = std::getenv("ZARFO_PROBE_OUT");
        {
            std::ofstream file(out + ".part");
            file << argc - 1;
            for (int i = 1; i < argc; ++i) file << '\n' << argv[i];
        }
        std::rename((out + ".part").c_str(), out.c_str());
        return 0;
    }
    // A worker that never ends: leaving main with it still joinable would abort.
    std::mutex mutex;
    std::condition_variable never;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        never.wait(lock, [] { return false; });
    });
    zarfo::desktop::restartSelf("sel=0,2;bounds=120,80,800,650;");
}
