/*
 * Makes a uniquely named folder with mkdtemp and removes it, with all it holds, at destruction.
 * write and mkdir create any missing folders on the way. offersUnnamedFiles probes the folder's
 * file system by opening an unnamed file in it.
 */
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace zarfo::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::string& parent) {
    std::string templ = (std::filesystem::path(parent) / "zarfo-test-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer itself, so afterwards templ holds the path it
    // made.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    // The error_code overloads keep the destructor from throwing: an iteration error only ends the
    // chmod pass, and remove_all still runs.
    std::error_code ec;
    // Unreadable folders made by a test would stop remove_all.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
    // The top folder is made usable too, since the iteration covers only what lies inside it.
    chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    // A relative path with folders, such as "a/b/c.txt", gets a and a/b made first.
    std::ofstream(p, std::ios::binary) << content;
}

void TempDir::mkdir(const std::string& relative) const {
    std::filesystem::create_directories(std::filesystem::path(path_) / relative);
}

bool TempDir::offersUnnamedFiles() const {
    // The probe has no name and vanishes on close, so it leaves nothing in the folder; any open
    // error, unsupported or not, gives false.
    const int fd = open(path_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace zarfo::testing
