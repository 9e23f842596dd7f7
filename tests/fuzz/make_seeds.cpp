// Makes the fuzzers' seed corpus: real scan files written by the scan worker from small trees.
// Usage: make_seeds CORPUS_FOLDER   (writes CORPUS_FOLDER/scan_file/* and CORPUS_FOLDER/load/*)
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/fileops_scan.h"
#include "engine/messages.h"
#include "tests/fuzz/support.h"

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
    while (core::receive(std::chrono::milliseconds(0), [](const MsgNumOfDirs&) {},
                         [](const MsgScanning&) {}, [](const MsgDone&) {})) {
    }
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeSeed(const fs::path& folder, const std::string& name, const std::vector<char>& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(bytes.data(),
                                                         static_cast<std::streamsize>(bytes.size()));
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
    fs::remove_all(work);
    return 0;
}
