// parseIntList on arbitrary restart strings: a list of numbers or a conversion error, nothing else.
#include <stdlib.h>

#include <QApplication>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/scans.h"

namespace {

zarfo::Scans& window() {
    static zarfo::Scans* scans = [] {
        // The window lists a data folder of its own, in a scratch home.
        std::string home = (std::filesystem::temp_directory_path() / "zarfo-fuzz-XXXXXX").string();
        if (!mkdtemp(home.data())) throw std::runtime_error("mkdtemp failed");
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_restart_args";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        return new zarfo::Scans("");
    }();
    return *scans;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"sel=", "bounds="}) {
        try {
            window().parseIntList(text, key);
        } catch (const std::invalid_argument&) {
        }
    }
    return 0;
}
