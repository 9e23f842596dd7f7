#pragma once
// A scan file in bytes, built from records with the engine's own writer, so that a test can state
// exactly what a file holds: damaged ids and links included.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fileops_dump.h"
#include "engine/fileops_load.h"
#include "platform/core/bytes.h"

namespace zarfo::testing {

class ScanFileBuilder {
  public:
    // Starts with the signature and a header that carries `scanName`.
    explicit ScanFileBuilder(std::string_view scanName = "Scan", DumpSignature signature = {});

    ScanFileBuilder& dir(std::int32_t id, std::int32_t parent, std::string_view name,
                         std::vector<std::int32_t> subdirs = {}, std::vector<FileInfo> files = {});

    const std::vector<std::uint8_t>& bytes() const { return out_.bytes(); }
    void writeTo(const std::string& path) const;

  private:
    core::ByteWriter out_;
};

// The scans written to files and loaded as the main window loads them.
DirList load(const std::vector<ScanFileBuilder>& scans);

}  // namespace zarfo::testing
