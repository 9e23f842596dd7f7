#pragma once
// What the fuzz targets share: the readers under test take paths, so inputs go through a file.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarfo::fuzz {

// Writes the input to this process's scratch file (one per index) and returns its path.
std::string writeInput(const std::uint8_t* data, std::size_t size, int index = 0);

}  // namespace zarfo::fuzz
