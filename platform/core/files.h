#pragma once
// Whole files and folders. Every failure throws std::system_error naming the path.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zarfo::core {

std::vector<std::uint8_t> readFile(const std::string& path);
// At most the first `limit` bytes; fewer when the file is shorter.
std::vector<std::uint8_t> readFilePrefix(const std::string& path, std::size_t limit);

// Writes the whole file under a temporary name in the same folder (one that matches no "*.dmp"
// pattern), flushes it to disk and renames it over `path`: a crash, a kill or a full disk leaves
// either the old file or the whole new one. `beforeRename` runs when the data is on disk and the
// rename is still to come; an error it raises leaves `path` untouched.
void writeFileAtomic(const std::string& path, std::span<const std::uint8_t> data,
                     const std::function<void()>& beforeRename = {});

bool fileExists(const std::string& path);
// Makes one folder level; its parent must exist.
void makeDirectory(const std::string& path);
void deleteFile(const std::string& path);

}  // namespace zarfo::core
