// readHeader and loadDirs on arbitrary bytes: they may refuse the input, never crash on it.
#include <cstdint>
#include <exception>

#include "engine/fileops_dump.h"
#include "tests/fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = zarfo::fuzz::writeInput(data, size);
    zarfo::DumpHeader header;
    zarfo::readHeader(path, header);
    try {
        const zarfo::ScanRecords records = zarfo::loadDirs(path);
        for (const auto& d : records.dirs)
            for (const auto& f : d.files) (void)f.name.size();
    } catch (const zarfo::core::StreamError&) {
    } catch (const zarfo::DamagedScanError&) {
    }
    return 0;
}
