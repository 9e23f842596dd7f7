/*
 * Builds scan files record by record through the engine's serializer into one byte writer: the
 * constructor writes the signature and then a header, each dir call appends one folder record, and
 * writeTo saves the bytes at once. load writes several builders to numbered files in a temporary
 * folder and loads them together.
 */
#include "tests/support/scan_file_builder.h"

#include "platform/core/files.h"
#include "tests/support/temp_dir.h"

namespace zarfo::testing {

ScanFileBuilder::ScanFileBuilder(std::string_view scanName, DumpSignature signature) {
    serialize(out_, signature);
    // Every field of the header but the scan name is the same for all builders.
    serialize(out_,
              DumpHeader{"/scanned", std::string(scanName), "Volume", 500, 638000000000000000});
}

ScanFileBuilder& ScanFileBuilder::dir(std::int32_t id, std::int32_t parent, std::string_view name,
                                      std::vector<std::int32_t> subdirs,
                                      std::vector<FileInfo> files) {
    serialize(out_, DirInfo0(id, parent, name, std::move(subdirs), files));
    return *this;
}

void ScanFileBuilder::writeTo(const std::string& path) const {
    core::writeFileAtomic(path, bytes());
}

DirList load(const std::vector<ScanFileBuilder>& scans) {
    TempDir folder;
    std::vector<std::string> files;
    for (const auto& scan : scans) {
        // The file count so far numbers the files in the order of `scans`: 0.dmp, 1.dmp and so on.
        files.push_back(folder / std::to_string(files.size()) + ".dmp");
        scan.writeTo(files.back());
    }
    // The temporary folder and its files go when load returns, after loadScans and useIndex have
    // run.
    return useIndex(loadScans(files));
}

}  // namespace zarfo::testing
