/*
 * Starts test programs with posix_spawn, with standard output and error redirected and an
 * environment rebuilt from the test's own. Child tracks each program by process id: exitCode reaps
 * it, and the destructor kills and waits for one still running. outputOf pairs a Child with a
 * temporary directory to capture standard output. adoptOrphans makes this process a subreaper, so
 * a grandchild can be taken on through Child(pid).
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace zarfo::testing {

namespace {

// Returns pointers into `texts`, ending in the null that argv and envp need. They stay valid only
// while `texts` lives unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool changed = false;
        // An entry is dropped when any change names the same variable, whether the change sets or
        // removes it. For example, {"HOME=/x", "LANG"} drops both, and then only "HOME=/x" is
        // added back.
        for (const auto& c : changes) changed |= nameOf(c) == nameOf(*e);
        if (!changed) env.emplace_back(*e);
    }
    for (const auto& c : changes)
        if (c.find('=') != std::string::npos) env.push_back(c);
    return env;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& changes,
             const std::string& errPath, const std::string& outPath, int extraFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int create = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&actions, 1, outPath.empty() ? "/dev/null" : outPath.c_str(),
                                     create, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.empty() ? "/dev/null" : errPath.c_str(),
                                     create, 0644);
    if (extraFd != -1) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWith(changes);
    const auto argp = pointers(args);
    const auto envp = pointers(env);
    // On failure pid_ is -1, so started() is false, exitCode gives nothing, and the destructor
    // does nothing.
    if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

std::optional<int> Child::exitCode(std::chrono::milliseconds deadline) {
    std::optional<int> code;
    if (pid_ <= 0) return code;
    waitFor(
        [&] {
            int status = 0;
            // pid_ becomes -1 once the process is reaped, so the destructor never signals a
            // process id that may have been reused.
            if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
            pid_ = -1;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        },
        deadline);
    return code;
}

std::string Child::state() const {
    if (pid_ <= 0) return "not running";
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so exitCode can still collect it. si_pid stays 0 while
    // the child runs.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return "not a child";
    if (info.si_pid == 0) return "running";
    if (info.si_code == CLD_EXITED) return "exit code " + std::to_string(info.si_status);
    return "ended by signal " + std::to_string(info.si_status);
}

std::optional<std::string> outputOf(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& changes) {
    TempDir dir;
    Child child(argv, changes, {}, dir / "out");
    // A child still running after 30 seconds gives nothing, which differs from 0, and the
    // destructor then ends it.
    if (child.exitCode() != 0) return std::nullopt;
    return contentOf(dir / "out");
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void adoptOrphans() {
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw std::runtime_error("PR_SET_CHILD_SUBREAPER");
}

}  // namespace zarfo::testing
