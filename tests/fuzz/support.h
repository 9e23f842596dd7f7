#pragma once
// What the fuzz targets share: the readers under test take paths, so inputs go through a file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fileops_load.h"

namespace zarfo::fuzz {

// Writes the input to this process's scratch file (one per index) and returns its path.
std::string writeInput(const std::uint8_t* data, std::size_t size, int index = 0);

// Inputs that stand for several scan files hold them joined by this separator.
inline constexpr std::string_view fileSeparator = "\x01ZARFO-NEXT-FILE\x02";

// Splits the input at the separator and writes each piece to a scratch file; at most `most`.
std::vector<std::string> writeInputs(const std::uint8_t* data, std::size_t size, std::size_t most);

// loadScans and useIndex on the files, or nothing where loading refuses them as it may refuse
// damaged files.
std::optional<DirList> loadOrRefuse(const std::vector<std::string>& files);

}  // namespace zarfo::fuzz
