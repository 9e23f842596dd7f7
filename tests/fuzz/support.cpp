#include "tests/fuzz/support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace zarfo::fuzz {

std::string writeInput(const std::uint8_t* data, std::size_t size, int index) {
    static const std::string folder = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "zarfo-fuzz-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        return templ;
    }();
    const std::string path = folder + "/" + std::to_string(index) + ".dmp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

}  // namespace zarfo::fuzz
