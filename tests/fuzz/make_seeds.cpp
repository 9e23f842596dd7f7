// Makes the fuzzers' seed corpus: real scan files written by the scan worker from small trees, and
// for the box tree also files with sizes and times at their extremes and the deepest tree that
// loads. Usage: make_seeds CORPUS_FOLDER   (writes CORPUS_FOLDER/scan_file/*, CORPUS_FOLDER/load/*
// and CORPUS_FOLDER/box/*)
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "engine/fileops_scan.h"
#include "engine/messages.h"
#include "tests/fuzz/support.h"
#include "tests/support/scan_file_builder.h"

namespace fs = std::filesystem;
using namespace zarfo;

namespace {

void file(const fs::path& p, std::size_t size, std::int64_t unixTime) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    fs::last_write_time(p, fs::file_time_type::clock::from_sys(
                               std::chrono::sys_seconds(std::chrono::seconds(unixTime))));
}

// Trees that between them show every shape a record can take: empty folders, deep chains, names
// outside ASCII, case that the file-name mapping folds, and two copies of one folder.
std::vector<fs::path> makeTrees(const fs::path& root) {
    file(root / "a/Docs/README.TXT", 10, 1'000'000'000);
    file(root / "a/Docs/notes.txt", 3, 1'000'000'002);
    file(root / "a/Photos/Ärger/IMG_0001.JPG", 40, 1'100'000'000);
    fs::create_directories(root / "a/empty");
    file(root / "a/deep/1/2/3/4/5/leaf.bin", 1, 1'200'000'000);
    file(root / "b/Docs/README.TXT", 10, 1'000'000'000);
    file(root / "b/Docs/notes.txt", 3, 1'000'000'005);
    file(root / "b/Photos/Ärger/IMG_0001.JPG", 40, 1'100'000'000);
    file(root / "c/only.txt", 0, 0);
    return {root / "a", root / "b", root / "c"};
}

std::vector<char> scanOf(const fs::path& tree, const fs::path& out) {
    DumpHeader header{tree.string(), tree.filename().string(), "Label", 500, 1};
    makeScanWith({}, out.string(), header, core::selfThread(), StopRequest());
    while (core::receive(
        std::chrono::milliseconds(0), [](const MsgNumOfDirs&) {}, [](const MsgScanning&) {},
        [](const MsgDone&) {})) {
    }
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<char> bytesOf(const testing::ScanFileBuilder& scan) {
    return {scan.bytes().begin(), scan.bytes().end()};
}

// Scans at the edges of what loads: the largest size of a file, alone and in folders whose totals
// go beyond what an int64 holds, times at both ends of the tick range, and a chain of the most
// levels with a big file at its end, so that each level gets a box.
std::vector<std::vector<char>> extremeScans() {
    constexpr std::uint64_t most = maxFileSize;
    constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t earliest = std::numeric_limits<std::int64_t>::min();
    std::vector<std::vector<char>> scans;
    testing::ScanFileBuilder oneFile("Most");
    oneFile.dir(0, -1, "Most", {}, {{"all", most, latest}});
    scans.push_back(bytesOf(oneFile));
    testing::ScanFileBuilder spread("Spread");
    spread.dir(0, -1, "Spread", {1, 2}, {{"a", most / 4, earliest}, {"b", 4'000'001, 0}})
        .dir(1, 0, "Half", {}, {{"c", most / 2, latest}, {"d", most / 2 + 1, earliest}})
        .dir(2, 0, "Whole", {}, {{"e", most, 0}, {"f", 0, latest}});
    scans.push_back(bytesOf(spread));
    testing::ScanFileBuilder deep("Deep");
    for (std::int32_t id = 0; id < maxTreeDepth; ++id) {
        std::vector<FileInfo> files;
        if (id + 1 == maxTreeDepth) files = {{"big", 5'000'000, 1}, {"small", 1, 2}};
        deep.dir(id, id - 1, "d",
                 id + 1 < maxTreeDepth ? std::vector{id + 1} : std::vector<std::int32_t>{}, files);
    }
    scans.push_back(bytesOf(deep));
    return scans;
}

void writeSeed(const fs::path& folder, const std::string& name, const std::vector<char>& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds CORPUS_FOLDER\n";
        return 2;
    }
    const fs::path corpus = argv[1];
    const fs::path work = fs::temp_directory_path() / "zarfo-seeds";
    fs::remove_all(work);
    std::vector<std::vector<char>> scans;
    for (const fs::path& tree : makeTrees(work / "trees"))
        scans.push_back(scanOf(tree, work / (tree.filename().string() + ".dmp")));
    for (std::size_t i = 0; i < scans.size(); ++i)
        writeSeed(corpus / "scan_file", "scan" + std::to_string(i), scans[i]);
    // The loading target takes several scan files joined by its separator.
    const std::string sep(fuzz::fileSeparator);
    auto joined = [&](std::initializer_list<std::size_t> which) {
        std::vector<char> out;
        for (std::size_t i : which) {
            if (!out.empty()) out.insert(out.end(), sep.begin(), sep.end());
            out.insert(out.end(), scans[i].begin(), scans[i].end());
        }
        return out;
    };
    writeSeed(corpus / "load", "one", joined({0}));
    writeSeed(corpus / "load", "copies", joined({0, 1}));
    writeSeed(corpus / "load", "three", joined({0, 1, 2}));
    // The box tree's target takes the real scans and the extreme ones, the largest three together.
    for (const auto& scan : extremeScans()) scans.push_back(scan);
    writeSeed(corpus / "box", "copies", joined({0, 1}));
    writeSeed(corpus / "box", "most", joined({3}));
    writeSeed(corpus / "box", "spread", joined({4, 2}));
    writeSeed(corpus / "box", "deep", joined({5}));
    writeSeed(corpus / "box", "most-three-times", joined({3, 3, 4}));
    writeSeed(corpus / "load", "extremes", joined({3, 4, 5}));
    fs::remove_all(work);
    return 0;
}
