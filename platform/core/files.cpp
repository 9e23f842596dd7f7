#include "platform/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zarfo::core {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int err = errno) {
    throw std::system_error(err, std::generic_category(), what + " '" + path + "'");
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, so that a failing close is seen.
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

std::vector<std::uint8_t> readUpTo(const std::string& path, std::size_t limit, bool whole) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail("cannot open file", path);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) fail("cannot examine file", path);
    if (S_ISDIR(st.st_mode)) fail("cannot read file", path, EISDIR);
    std::size_t want = whole ? static_cast<std::size_t>(st.st_size) : limit;
    if (!whole && st.st_size >= 0 && static_cast<std::size_t>(st.st_size) < want)
        want = static_cast<std::size_t>(st.st_size);
    std::vector<std::uint8_t> data(want);
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            // A file that grew since fstat (or reports no size) is read on to its end.
            if (!whole || got >= limit) break;
            data.resize(data.size() + 65536);
        }
        ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read file", path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::vector<std::uint8_t> readFile(const std::string& path) {
    return readUpTo(path, SIZE_MAX, true);
}

std::vector<std::uint8_t> readFilePrefix(const std::string& path, std::size_t limit) {
    return readUpTo(path, limit, false);
}

void writeFileAtomic(const std::string& path, std::span<const std::uint8_t> data,
                     const std::function<void()>& beforeRename) {
    const std::string folder = folderOf(path);
    const auto slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "/." + base + ".XXXXXX.part";
    Fd fd(mkostemps(temp.data(), 5, O_CLOEXEC));
    if (fd.get() < 0) fail("cannot create a file in", folder);
    try {
        fchmod(fd.get(), 0644);
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("cannot write file", path);
            }
            done += static_cast<std::size_t>(n);
        }
        if (fsync(fd.get()) != 0) fail("cannot write file", path);
        if (fd.close() != 0) fail("cannot write file", path);
        if (beforeRename) beforeRename();
        if (rename(temp.c_str(), path.c_str()) != 0) fail("cannot replace file", path);
    } catch (...) {
        unlink(temp.c_str());
        throw;
    }
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());  // makes the rename itself durable; best effort
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

void makeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) != 0) fail("cannot create folder", path);
}

void deleteFile(const std::string& path) {
    if (unlink(path.c_str()) != 0) fail("cannot delete file", path);
}

}  // namespace zarfo::core
