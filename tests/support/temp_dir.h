#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.

#include <filesystem>
#include <string>

namespace zarfo::testing {

class TempDir {
public:
    TempDir();
    // A fresh folder in `parent` instead.
    explicit TempDir(const std::string& parent);
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
    // Writes a file (and any missing folders on its way) with the given content.
    void write(const std::string& relative, const std::string& content) const;
    void mkdir(const std::string& relative) const;
    // Whether its file system makes unnamed files (O_TMPFILE), which a PendingFile then is.
    bool offersUnnamedFiles() const;

private:
    std::string path_;
};

}  // namespace zarfo::testing
