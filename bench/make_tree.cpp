// Makes a deterministic synthetic folder tree for the scan benchmarks.
//
//   make_tree ROOT 10k|200k|1m|4m|flat300k
//
// ROOT must not exist. The same size always gives the same folders, names, sizes and times:
// folders of mixed depth and fan-out, mixed-case and non-ASCII names, empty folders, a few deep
// chains, and sparse files (no disk space) among which a few are over 4,000,000 and over
// 50,000,000 bytes. flat300k puts 300,000 such files in ROOT itself and makes no folder. Prints
// the numbers of files and folders made.
//
// 4m takes about 4,400,000 inodes, a good part of what a disk has: make it once and reuse it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct Size {
    const char* name;
    std::size_t files;
    std::size_t folders;
};
// With no folders, every file lies in the root.
constexpr Size sizes[] = {{"10k", 10'000, 1'000},
                          {"200k", 200'000, 20'000},
                          {"1m", 1'000'000, 100'000},
                          {"4m", 4'000'000, 400'000},
                          {"flat300k", 300'000, 0}};

const char* const words[] = {
    "Photos",
    "src",
    "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B",
    "\xC3\x84rger",
    "README",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
    "na\xC3\xAFve",
    "Makefile",
    "data",
    "IMG",
    "\xC3\x9C"
    "bersicht",
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
    "Backup",
    "tmp",
    "Music",
    "notes"};
const char* const extensions[] = {".txt", ".JPG", ".cpp", ".h", ".PDF", ".mp3", "", ".Tar.GZ"};

void check(bool ok, const std::string& what) {
    if (!ok) throw std::system_error(errno, std::generic_category(), what);
}

class Maker {
  public:
    Maker(std::string root, const Size& size) : root_(std::move(root)), size_(size) {}

    void run() {
        check(mkdir(root_.c_str(), 0755) == 0, "mkdir " + root_);
        folders_.push_back(root_);
        if (size_.folders == 0) {
            makeFiles({0});
        } else {
            makeFolders();
            makeFiles(pickHolders());
        }
        std::printf("%zu files, %zu folders\n", filesMade_, folders_.size() - 1);
    }

  private:
    std::uint64_t next(std::uint64_t n) { return random_() % n; }

    std::string name(std::size_t i) {
        std::string n = words[next(std::size(words))];
        if (next(3) == 0) n += '_';
        return n + std::to_string(i);
    }

    void addFolder(std::size_t parent) {
        folders_.push_back(folders_[parent] + "/" + name(folders_.size()));
        check(mkdir(folders_.back().c_str(), 0755) == 0, "mkdir " + folders_.back());
    }

    void makeFolders() {
        // A broad top: a dozen folders under the root with several each below them.
        for (int i = 0; i < 12; ++i) addFolder(0);
        for (std::size_t i = 1; i <= 12; ++i)
            for (std::uint64_t k = 0, n = 2 + next(10); k < n; ++k) addFolder(i);
        // The bulk: mostly anywhere (a few folders get many subfolders, depth grows slowly),
        // sometimes under one of the newest (runs of nested folders).
        constexpr std::size_t chains = 4, chainLength = 40;
        while (folders_.size() - 1 < size_.folders - chains * chainLength) {
            const std::size_t count = folders_.size();
            addFolder(next(10) < 9 ? next(count)
                                   : count - 1 - next(std::min<std::size_t>(count, 10)));
        }
        // A few deep chains.
        for (std::size_t chain = 0; chain < chains; ++chain) {
            std::size_t at = 1 + next(folders_.size() - 1);
            for (std::size_t d = 0; d < chainLength; ++d) {
                addFolder(at);
                at = folders_.size() - 1;
            }
        }
    }

    void makeFile(const std::string& folder, std::uint64_t size) {
        const std::string path =
            folder + "/" + name(filesMade_) + extensions[next(std::size(extensions))];
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        check(fd >= 0, "create " + path);
        check(ftruncate(fd, static_cast<off_t>(size)) == 0, "truncate " + path);
        // 2015 to 2025, to the nanosecond.
        const timespec t{static_cast<time_t>(1'420'070'400 + next(11 * 365 * 86400)),
                         static_cast<long>(next(1'000'000'000))};
        const timespec times[2] = {t, t};
        check(futimens(fd, times) == 0, "time " + path);
        close(fd);
        ++filesMade_;
    }

    // One folder in ten stays empty.
    std::vector<std::size_t> pickHolders() {
        std::vector<std::size_t> holders;
        for (std::size_t i = 0; i < folders_.size(); ++i)
            if (next(10) != 0) holders.push_back(i);
        return holders;
    }

    // A few folders hold thousands of files.
    void makeFiles(const std::vector<std::size_t>& holders) {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 2000 && filesMade_ < size_.files; ++k)
                makeFile(folders_[holders[next(holders.size())]], next(1 << 16));
        for (int i = 0; i < 20; ++i)
            makeFile(folders_[holders[next(holders.size())]], 4'000'001 + next(40'000'000));
        for (int i = 0; i < 5; ++i)
            makeFile(folders_[holders[next(holders.size())]], 50'000'001 + next(200'000'000));
        while (filesMade_ < size_.files)
            makeFile(folders_[holders[next(holders.size())]], next(1 << 16));
    }

    std::string root_;
    Size size_;
    std::mt19937_64 random_{20240601};
    std::vector<std::string> folders_;
    std::size_t filesMade_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_tree ROOT 10k|200k|1m|4m|flat300k\n");
        return 2;
    }
    for (const Size& s : sizes) {
        if (std::string(argv[2]) != s.name) continue;
        try {
            Maker(argv[1], s).run();
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "make_tree: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "make_tree: unknown size '%s'\n", argv[2]);
    return 2;
}
