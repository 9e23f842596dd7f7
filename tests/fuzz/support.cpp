/*
 * Turns one fuzz input into scan files and loads them: writeInputs splits the bytes at
 * fileSeparator and gives each piece to writeInput, which writes it to a numbered file in one
 * temporary folder, and loadOrRefuse loads those files and turns the errors of a damaged file into
 * an empty result.
 */
#include "tests/fuzz/support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace zarfo::fuzz {

std::string writeInput(const std::uint8_t* data, std::size_t size, int index) {
    // The folder is made on the first call and kept for the process, so each run overwrites the
    // files of the run before.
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

std::vector<std::string> writeInputs(const std::uint8_t* data, std::size_t size, std::size_t most) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> paths;
    std::size_t from = 0;
    // Once most pieces are written, bytes after the last separator read are dropped: with most 3,
    // "A|B|C|D" gives A, B and C; an input without a separator gives one file.
    while (paths.size() < most) {
        std::size_t at = all.find(fileSeparator, from);
        const std::string_view piece =
            all.substr(from, at == std::string_view::npos ? at : at - from);
        paths.push_back(writeInput(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                   piece.size(), static_cast<int>(paths.size())));
        if (at == std::string_view::npos) break;
        from = at + fileSeparator.size();
    }
    return paths;
}

std::optional<DirList> loadOrRefuse(const std::vector<std::string>& files) {
    try {
        return useIndex(loadScans(files));
    } catch (const core::StreamError&) {
    } catch (const DamagedScanError&) {
    } catch (const std::invalid_argument&) {  // a file without records
    }
    return std::nullopt;
}

}  // namespace zarfo::fuzz
