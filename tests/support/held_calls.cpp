/*
 * Installs a seccomp filter on a new thread that turns each `call` into a user notification. The
 * calling thread receives these notifications and answers each one from a thread of its own. A
 * promise hands the listener descriptor from the filtering thread to the receiving loop. That loop
 * polls every 50 ms until body has ended.
 */
#include "tests/support/held_calls.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

namespace zarfo::testing {

bool withCallsSeen(long call, const std::function<void()>& body,
                   const std::function<int(const std::string&)>& onCall) {
    std::promise<int> listener;  // the filter's descriptor, or -1
    std::atomic<bool> ended = false;
    std::thread caller([&] {
        // The filter loads the system call number and holds the call for the listener when the
        // number equals `call`; every other call is allowed.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        // PR_SET_NO_NEW_PRIVS must be set first, or an unprivileged thread cannot install the
        // filter. The filter binds this thread and the threads it starts afterwards, not the
        // test's other threads.
        const int fd = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                           ? static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                                      SECCOMP_FILTER_FLAG_NEW_LISTENER, &program))
                           : -1;
        // This is set before body runs, so the loop is already receiving when body's first call is
        // held.
        listener.set_value(fd);
        if (fd >= 0) body();
        ended = true;
    });
    const int fd = listener.get_future().get();
    {
        // answering is destroyed at the end of this block, which joins every answering thread
        // before caller is joined.
        std::vector<std::jthread> answering;
        while (fd >= 0 && !ended) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) != 1 || !(p.revents & POLLIN)) continue;
            seccomp_notif held{};
            if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &held) != 0) continue;
            answering.emplace_back([fd, held, &onCall] {
                // When the link cannot be read, ec is set and onCall gets an empty path.
                const std::string link = "/proc/" + std::to_string(held.pid) + "/fd/" +
                                         std::to_string(static_cast<int>(held.data.args[0]));
                std::error_code ec;
                const int error = onCall(std::filesystem::read_symlink(link, ec));
                // The kernel takes the error negated. For example, onCall returning EIO makes the
                // call return -1 with errno EIO. A result of 0 sets the CONTINUE flag, so the call
                // runs as made.
                seccomp_notif_resp answer{
                    .id = held.id,
                    .val = 0,
                    .error = -error,
                    .flags = error ? 0u : static_cast<__u32>(SECCOMP_USER_NOTIF_FLAG_CONTINUE)};
                ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &answer);
            });
        }
    }
    caller.join();
    if (fd >= 0) close(fd);
    // This is false only when the filter could not be installed, in which case body never ran.
    return fd >= 0;
}

}  // namespace zarfo::testing
