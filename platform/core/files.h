#pragma once
// Whole files and folders. Every failure throws std::system_error naming the path.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/core/fd.h"

namespace zarfo::core {

// A regular file as fstat gives its size; a file that reports no size (the pseudo files of /proc)
// is read to its end. Anything else (a folder, a FIFO, a device) is refused without opening it.
// Where /proc is missing the name itself is opened again, and a symbolic link is refused too.
std::vector<std::uint8_t> readFile(const std::string& path);
// At most the first `limit` bytes of a regular file; fewer when the file is shorter.
std::vector<std::uint8_t> readFilePrefix(const std::string& path, std::size_t limit);

// A file opened as readFile opens it, for a reader that takes it in parts, maybe more than once:
// every read reaches the one file that was opened, even when its name is given to another.
class FileReader {
  public:
    explicit FileReader(std::string path);
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // As fstat gave it at the opening.
    std::uint64_t size() const { return opened_.size; }
    // Fills `into` from `offset` on, and gives how much it read: less only where the file ends.
    std::size_t readAt(std::span<std::uint8_t> into, std::uint64_t offset) const;
    // A block of size() bytes for readAt, on huge pages where the system offers them.
    std::vector<std::uint8_t> block() const;
    // Whether the file still has the size, change time and last-write time it had at the opening:
    // a rewrite in place between two reads changes the times, though it may keep the size.
    bool unchanged() const;

  private:
    struct Stamp {
        std::uint64_t size = 0;
        std::int64_t changed = 0;  // ns
        std::int64_t written = 0;  // ns
        bool operator==(const Stamp&) const = default;
    };
    Stamp stampNow() const;

    std::string path_;
    Fd fd_;
    Stamp opened_;
};

// A file written in the folder of `path` that takes its place only on commit, so that a kill, a
// crash or a full disk leaves either the old file or the whole new one. Where the file system
// offers unnamed files (O_TMPFILE) and /proc is there to name one, it has no name until then,
// and nothing of it outlives the process; elsewhere it has a hidden temporary name that matches
// no "*.dmp" pattern, locked while it is written, and the next PendingFile in that folder removes
// such a file that no writer holds any more (one of a killed process). Made with mode 0666 less
// the umask, as the user's other files are.
class PendingFile {
  public:
    enum class Naming {
        unnamedWhereOffered,
        hidden,  // always a hidden temporary name: the way of file systems without O_TMPFILE
    };

    explicit PendingFile(std::string path, Naming naming = Naming::unnamedWhereOffered);
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    // Discards the file unless it was committed.
    ~PendingFile();

    void write(std::span<const std::uint8_t> data);
    // Flushes the data to disk and puts the file at `path` in one step, replacing what was there.
    void commit();

  private:
    // Links the file in at `name`; false with errno set when that fails.
    bool linkAt(const std::string& name) const;
    void discard();

    std::string path_;
    std::string folder_;
    std::string hiddenName_;  // empty for an unnamed file
    Fd fd_;
    std::uint64_t written_ = 0;  // bytes
};

// The whole file written through a PendingFile.
void writeFileAtomic(const std::string& path, std::span<const std::uint8_t> data);

bool fileExists(const std::string& path);
// Makes one folder level; its parent must exist.
void makeDirectory(const std::string& path);
void deleteFile(const std::string& path);

}  // namespace zarfo::core
