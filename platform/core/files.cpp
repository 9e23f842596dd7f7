#include "platform/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <utility>

#include "platform/core/fail.h"
#include "platform/core/fd.h"
#include "platform/core/pages.h"

namespace zarfo::core {

namespace {

// Opens a regular file only. O_NONBLOCK, so that a FIFO or a device named like a scan file does
// not keep the open waiting; its type is then told by the open descriptor.
Fd openRegular(const std::string& path, struct stat& st) {
    Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) fail("cannot open file", path);
    if (fstat(fd.get(), &st) != 0) fail("cannot examine file", path);
    if (S_ISDIR(st.st_mode)) fail("cannot read file", path, EISDIR);
    if (!S_ISREG(st.st_mode)) fail("not a regular file", path, EINVAL);
    return fd;
}

std::vector<std::uint8_t> readUpTo(const std::string& path, std::size_t limit) {
    struct stat st {};
    const Fd fd = openRegular(path, st);
    const auto size = static_cast<std::size_t>(st.st_size);
    // A pseudo file reports a size of 0 and is as long as what it gives up to its end.
    std::vector<std::uint8_t> data;
    data.reserve(std::min(limit, size == 0 ? std::size_t{4096} : size));
    preferHugePages(data.data(), data.capacity());
    data.resize(data.capacity());
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (size != 0 || got >= limit) break;
            data.resize(std::min(limit, 2 * data.size()));
        }
        const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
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

// Tries `make` with fresh hidden names beside `path` until one is free, and gives that name.
template <class Make>
std::string underHiddenName(const std::string& path, const std::string& folder, Make make) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random(std::random_device{}());
    const auto slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (;;) {
        std::string name = folder + "/." + base + ".";
        for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
        name += ".part";
        if (make(name)) return name;
        if (errno != EEXIST) fail("cannot create a file in", folder);
    }
}

// Less the umask, which the kernel takes off.
constexpr mode_t fileMode = 0666;

}  // namespace

std::vector<std::uint8_t> readFile(const std::string& path) { return readUpTo(path, SIZE_MAX); }

std::vector<std::uint8_t> readFilePrefix(const std::string& path, std::size_t limit) {
    return readUpTo(path, limit);
}

PendingFile::PendingFile(std::string path, Naming naming)
    : path_(std::move(path)), folder_(folderOf(path_)) {
    if (naming == Naming::unnamedWhereOffered)
        fd_.reset(open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, fileMode));
    // Whatever refused the unnamed file (the file system, an old kernel, a sandbox), the named way
    // reports its own errors.
    if (!fd_.isOpen())
        hiddenName_ = underHiddenName(path_, folder_, [this](const std::string& name) {
            fd_.reset(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode));
            return fd_.isOpen();
        });
}

PendingFile::~PendingFile() {
    if (fd_.isOpen()) discard();
}

void PendingFile::write(std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_.get(), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write file", path_);
        }
        done += static_cast<std::size_t>(n);
    }
    // Starts putting it on disk now, so that commit's flush has little left to wait for. Only a
    // hint: commit reports what fails.
    sync_file_range(fd_.get(), static_cast<off_t>(written_), static_cast<off_t>(data.size()),
                    SYNC_FILE_RANGE_WRITE);
    written_ += data.size();
}

bool PendingFile::linkAt(const std::string& name) const {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void PendingFile::commit() {
    if (fsync(fd_.get()) != 0) fail("cannot write file", path_);
    // An unnamed file goes straight to its name when that is free, and takes a hidden name first
    // only to replace a file in one step.
    if (hiddenName_.empty() && !linkAt(path_)) {
        if (errno != EEXIST) fail("cannot write file", path_);
        hiddenName_ = underHiddenName(path_, folder_,
                                      [this](const std::string& name) { return linkAt(name); });
    }
    if (!hiddenName_.empty()) {
        if (rename(hiddenName_.c_str(), path_.c_str()) != 0) fail("cannot replace file", path_);
        hiddenName_.clear();
    }
    const int rc = close(fd_.release());
    if (rc != 0) fail("cannot write file", path_);
    const Fd dir(open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());  // makes the new name itself durable; best effort
}

void PendingFile::discard() {
    fd_.reset();
    if (!hiddenName_.empty()) unlink(hiddenName_.c_str());
}

void writeFileAtomic(const std::string& path, std::span<const std::uint8_t> data) {
    PendingFile file(path);
    file.write(data);
    file.commit();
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
