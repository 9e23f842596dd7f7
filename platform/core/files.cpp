#include "platform/core/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/core/fail.h"
#include "platform/core/fd.h"
#include "platform/core/pages.h"

namespace zarfo::core {

namespace {

// The name under which the process reaches its descriptor `fd` anew, where /proc is mounted.
std::string selfPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether /proc gives the process its descriptor `fd` anew: a chroot or a minimal mount namespace
// may have no /proc.
bool reachableAnew(int fd) {
    struct stat st {};
    return stat(selfPath(fd).c_str(), &st) == 0;
}

[[noreturn]] void notRegular(const std::string& path) { fail("not a regular file", path, EINVAL); }

// Without /proc the name itself is opened again: as nothing that follows a link or waits for a
// writer, and it must still be the file that `st` describes, or another was put in its place.
Fd reopenedByName(const std::string& path, const struct stat& st) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.isOpen()) return fd;
    struct stat now {};
    if (fstat(fd.get(), &now) != 0) fail("cannot examine file", path);
    if (!S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        notRegular(path);
    return fd;
}

// Opens a regular file only, and nothing else: opening some devices acts by itself (a watchdog
// arms, a tape rewinds), and a FIFO waits for a writer. The type is told by a descriptor that
// only names the file (O_PATH); the reopening through it reaches that same file even when the
// name has been given to another since. `flags` are further flags of the naming open.
Fd openRegular(const std::string& path, struct stat& st, int flags = 0) {
    const Fd place(open(path.c_str(), O_PATH | O_CLOEXEC | flags));
    if (place.get() < 0) fail("cannot open file", path);
    if (fstat(place.get(), &st) != 0) fail("cannot examine file", path);
    if (S_ISDIR(st.st_mode)) fail("cannot read file", path, EISDIR);
    if (!S_ISREG(st.st_mode)) notRegular(path);
    Fd fd(open(selfPath(place.get()).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT) fd = reopenedByName(path, st);
    if (fd.get() < 0) fail("cannot open file", path);
    return fd;
}

// Reads into `into` from `offset` on, until it is full or the file ends.
std::size_t readInto(int fd, std::span<std::uint8_t> into, std::uint64_t offset,
                     const std::string& path) {
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n =
            pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read file", path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// `bytes` of memory, which fresh pages fill the faster when they are huge.
std::vector<std::uint8_t> blockOf(std::size_t bytes) {
    std::vector<std::uint8_t> data;
    data.reserve(bytes);
    preferHugePages(data.data(), data.capacity());
    data.resize(data.capacity());
    return data;
}

// At most `limit` bytes of the file from its start; `size` is what fstat gave.
std::vector<std::uint8_t> readUpTo(int fd, std::size_t size, const std::string& path,
                                   std::size_t limit) {
    // A pseudo file reports a size of 0 and is as long as what it gives up to its end.
    std::vector<std::uint8_t> data = blockOf(std::min(limit, size == 0 ? std::size_t{4096} : size));
    std::size_t got = 0;
    for (;;) {
        const std::size_t n = readInto(fd, std::span(data).subspan(got), got, path);
        got += n;
        if (got < data.size() || size != 0 || got >= limit) break;
        data.resize(std::min(limit, 2 * data.size()));
    }
    data.resize(got);
    return data;
}

std::vector<std::uint8_t> readUpTo(const std::string& path, std::size_t limit) {
    struct stat st {};
    const Fd fd = openRegular(path, st);
    return readUpTo(fd.get(), static_cast<std::size_t>(st.st_size), path, limit);
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A hidden name: "." + the file's own name + "." + random letters + ".part".
constexpr char hiddenLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t hiddenRandomLength = 6;
constexpr std::string_view hiddenEnd = ".part";

bool isHiddenName(std::string_view name) {
    const std::size_t tail = 1 + hiddenRandomLength + hiddenEnd.size();
    if (name.size() <= tail || name[0] != '.' || !name.ends_with(hiddenEnd)) return false;
    const std::string_view random = name.substr(name.size() - tail + 1, hiddenRandomLength);
    return name[name.size() - tail] == '.' &&
           random.find_first_not_of(hiddenLetters) == std::string_view::npos;
}

// Tries `make` with fresh hidden names beside `path` until one is free, and gives that name.
template <class Make>
std::string underHiddenName(const std::string& path, const std::string& folder, Make make) {
    thread_local std::mt19937_64 random(std::random_device{}());
    const auto slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (;;) {
        std::string name = folder + "/." + base + ".";
        for (std::size_t i = 0; i < hiddenRandomLength; ++i)
            name += hiddenLetters[random() % (sizeof hiddenLetters - 1)];
        name += hiddenEnd;
        if (make(name)) return name;
        if (errno != EEXIST) fail("cannot create a file in", folder);
    }
}

// A PendingFile holds this lock on its file until it is closed, so that a hidden file that nobody
// holds is known to be abandoned: its writer was killed before it could remove it. Where the file
// system offers no locks, nothing is held, and no hidden file is ever taken for abandoned.
void holdWhileWriting(int fd) { flock(fd, LOCK_EX); }

// Removes the hidden file at `path` unless a writer still holds it.
void removeIfAbandoned(const std::string& path) {
    struct stat st {};
    try {
        const Fd fd = openRegular(path, st, O_NOFOLLOW);
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
        // Unless the name has gone to another file since it was opened.
        struct stat now {};
        if (lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            unlink(path.c_str());
    } catch (const std::system_error&) {
        // Gone already, or not to be read: left as it is.
    }
}

// The hidden files of `folder` that their writers abandoned; best effort.
void removeAbandoned(const std::string& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        if (isHiddenName(it->path().filename().native())) removeIfAbandoned(it->path());
}

// Less the umask, which the kernel takes off.
constexpr mode_t fileMode = 0666;

}  // namespace

std::vector<std::uint8_t> readFile(const std::string& path) { return readUpTo(path, SIZE_MAX); }

std::vector<std::uint8_t> readFilePrefix(const std::string& path, std::size_t limit) {
    return readUpTo(path, limit);
}

FileReader::FileReader(std::string path) : path_(std::move(path)) {
    struct stat st {};
    fd_ = openRegular(path_, st);
    opened_ = stampNow();
}

FileReader::Stamp FileReader::stampNow() const {
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) fail("cannot examine file", path_);
    const auto ns = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return {static_cast<std::uint64_t>(st.st_size), ns(st.st_ctim), ns(st.st_mtim)};
}

bool FileReader::unchanged() const { return stampNow() == opened_; }

std::size_t FileReader::readAt(std::span<std::uint8_t> into, std::uint64_t offset) const {
    return readInto(fd_.get(), into, offset, path_);
}

std::vector<std::uint8_t> FileReader::block() const {
    return blockOf(static_cast<std::size_t>(opened_.size));
}

PendingFile::PendingFile(std::string path, Naming naming)
    : path_(std::move(path)), folder_(folderOf(path_)) {
    removeAbandoned(folder_);
    if (naming == Naming::unnamedWhereOffered) {
        fd_.reset(open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, fileMode));
        // Its commit names it through /proc: without /proc it is given up before it holds
        // anything, for the named way.
        if (fd_.isOpen() && !reachableAnew(fd_.get())) fd_.reset();
        // Locked too: it takes a hidden name for a moment when it replaces a file.
        if (fd_.isOpen()) holdWhileWriting(fd_.get());
    }
    // Whatever refused the unnamed file (the file system, an old kernel, a sandbox, a missing
    // /proc), the named way reports its own errors.
    if (!fd_.isOpen())
        hiddenName_ = underHiddenName(path_, folder_, [this](const std::string& name) {
            fd_.reset(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode));
            if (!fd_.isOpen()) return false;
            holdWhileWriting(fd_.get());
            // Another writer may have taken it for abandoned before it was locked.
            struct stat st {};
            if (fstat(fd_.get(), &st) == 0 && st.st_nlink > 0) return true;
            fd_.reset();
            errno = EEXIST;  // as a name taken: another one is tried
            return false;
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
    return linkat(AT_FDCWD, selfPath(fd_.get()).c_str(), AT_FDCWD, name.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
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
