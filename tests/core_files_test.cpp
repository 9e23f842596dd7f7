#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/core/files.h"
#include "tests/support/temp_dir.h"

using namespace zarfo::core;
using zarfo::testing::TempDir;

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

std::size_t entriesIn(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

}  // namespace

TEST(Files, ReadWholeAndPrefix) {
    TempDir t;
    t.write("f", "0123456789");
    EXPECT_EQ(readFile(t / "f"), bytesOf("0123456789"));
    EXPECT_EQ(readFilePrefix(t / "f", 4), bytesOf("0123"));
    EXPECT_EQ(readFilePrefix(t / "f", 100), bytesOf("0123456789"));
    t.write("empty", "");
    EXPECT_TRUE(readFile(t / "empty").empty());
    EXPECT_THROW(readFile(t / "missing"), std::system_error);
    t.mkdir("dir");
    EXPECT_THROW(readFilePrefix(t / "dir", 10), std::system_error);
}

TEST(Files, AtomicWriteCreatesAndReplaces) {
    TempDir t;
    writeFileAtomic(t / "a.dmp", bytesOf("first"));
    EXPECT_EQ(contentOf(t / "a.dmp"), "first");
    writeFileAtomic(t / "a.dmp", bytesOf("second, longer"));
    EXPECT_EQ(contentOf(t / "a.dmp"), "second, longer");
    EXPECT_EQ(entriesIn(t.path()), 1u) << "a temporary file was left behind";
    EXPECT_THROW(writeFileAtomic(t / "missing/a.dmp", bytesOf("x")), std::system_error);
}

TEST(Files, WriteStoppedBeforeItsRenameLeavesTheOldFile) {
    TempDir t;
    t.write("a.dmp", "old");
    bool tempWasComplete = false;
    EXPECT_THROW(writeFileAtomic(t / "a.dmp", bytesOf("new content"),
                                 [&] {
                                     for (auto& e : std::filesystem::directory_iterator(t.path()))
                                         if (e.path().filename() != "a.dmp") {
                                             tempWasComplete = contentOf(e.path()) == "new content";
                                             // The temporary name must not look like a scan file.
                                             EXPECT_NE(e.path().extension(), ".dmp");
                                         }
                                     throw std::runtime_error("killed");
                                 }),
                 std::runtime_error);
    EXPECT_TRUE(tempWasComplete);
    EXPECT_EQ(contentOf(t / "a.dmp"), "old");
    EXPECT_EQ(entriesIn(t.path()), 1u);
}

TEST(Files, FoldersExistenceAndDeletion) {
    TempDir t;
    EXPECT_FALSE(fileExists(t / "d"));
    makeDirectory(t / "d");
    EXPECT_TRUE(fileExists(t / "d"));
    EXPECT_THROW(makeDirectory(t / "d"), std::system_error);
    EXPECT_THROW(makeDirectory(t / "x/y"), std::system_error) << "only one level is made";
    t.write("d/f", "x");
    deleteFile(t / "d/f");
    EXPECT_FALSE(fileExists(t / "d/f"));
    EXPECT_THROW(deleteFile(t / "d/f"), std::system_error);
}
