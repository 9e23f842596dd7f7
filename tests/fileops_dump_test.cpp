#include "engine/fileops_dump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/held_calls.h"
#include "tests/support/temp_dir.h"

using namespace zarfo;
using zarfo::testing::exitCodeInChild;
using zarfo::testing::TempDir;

namespace {

std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(hex);
    unsigned b;
    while (in >> std::hex >> b) bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// One small scan: root S (/r) holds file a and folder Ä, which is empty. Its names, counts and
// numbers each have a distinct value, so that a field out of place shows.
const std::vector<FileInfo> rootFiles{{"a", 5, -2}};
const DumpHeader header{"/r", "S", "", 7, 0x0102030405060708};
const std::vector<DirInfo0> records{{0, -1, "S", {1}, rootFiles}, {1, 0, "\xC3\x84", {}, {}}};

const std::string expectedHex =
    "DD DD 01 00"               // signature
    " 02 00 00 00 2F 72"        // rootPath "/r"
    " 01 00 00 00 53"           // name "S"
    " 00 00 00 00"              // volumeName, empty
    " 07 00 00 00"              // volumeSize
    " 08 07 06 05 04 03 02 01"  // time
    " 01 00 00 00 01 00 00 00"  // subdirs [1]
    " FF FF FF FF 00 00 00 00"  // parent -1, id 0
    " 01 00 00 00 53"           // name "S"
    " 01 00 00 00"              // one file
    " 01 00 00 00 61"           //   name "a"
    " 05 00 00 00 00 00 00 00"  //   size
    " FE FF FF FF FF FF FF FF"  //   mtime -2
    " 00 00 00 00"              // no subdirs
    " 00 00 00 00 01 00 00 00"  // parent 0, id 1
    " 02 00 00 00 C3 84"        // name "Ä", counted in bytes
    " 00 00 00 00";             // no files

std::vector<std::uint8_t> encode(const DumpHeader& h, const std::vector<DirInfo0>& dirs,
                                 DumpSignature s = {}) {
    core::ByteWriter out;
    serialize(out, s);
    serialize(out, h);
    for (const auto& d : dirs) serialize(out, d);
    return out.take();
}

// Raises what loadDirs raises, or gives its records.
ScanRecords loadBytes(const TempDir& t, const std::vector<std::uint8_t>& bytes) {
    writeBytes(t / "s.dmp", bytes);
    return loadDirs(t / "s.dmp");
}

bool headerOf(const TempDir& t, const std::vector<std::uint8_t>& bytes, DumpHeader& h) {
    writeBytes(t / "s.dmp", bytes);
    return readHeader(t / "s.dmp", h);
}

}  // namespace

TEST(Dump, BytesOfASmallScanFile) { EXPECT_EQ(encode(header, records), fromHex(expectedHex)); }

TEST(Dump, ReadsBackWhatItWrote) {
    TempDir t;
    const auto bytes = fromHex(expectedHex);
    DumpHeader h;
    ASSERT_TRUE(headerOf(t, bytes, h));
    EXPECT_EQ(h.rootPath, "/r");
    EXPECT_EQ(h.name, "S");
    EXPECT_EQ(h.volumeName, "");
    EXPECT_EQ(h.volumeSize, 7);
    EXPECT_EQ(h.time, 0x0102030405060708);

    const ScanRecords scan = loadBytes(t, bytes);
    ASSERT_EQ(scan.dirs.size(), 2u);
    EXPECT_EQ(scan.dirs[0].subdirs, std::vector<std::int32_t>{1});
    EXPECT_EQ(scan.dirs[0].parent, -1);
    EXPECT_EQ(scan.dirs[0].name, "S");
    ASSERT_EQ(scan.dirs[0].files.size(), 1u);
    EXPECT_EQ(scan.dirs[0].files[0].name, "a");
    EXPECT_EQ(scan.dirs[0].files[0].size, 5u);
    EXPECT_EQ(scan.dirs[0].files[0].mtime, -2);
    EXPECT_EQ(scan.dirs[1].id, 1);
    EXPECT_EQ(scan.dirs[1].name, "\xC3\x84");
    EXPECT_TRUE(scan.dirs[1].subdirs.empty());
    EXPECT_TRUE(scan.dirs[1].files.empty());
}

// The reading gives the pages of the bytes that it has read back as it goes: a file many times the
// step at which it does so, each step ending inside a record, still reads back whole.
TEST(Dump, AFileOfManyMegabytesReadsBackWhole) {
    constexpr int dirs = 50;
    constexpr int filesPerDir = 10'000;
    std::vector<std::string> names;
    for (int k = 0; k < dirs * filesPerDir; ++k)
        names.push_back(std::to_string(k) + "-long-name-of-a-file");
    std::vector<std::vector<FileInfo>> files(dirs);
    std::vector<DirInfo0> big;
    for (int d = 0; d < dirs; ++d) {
        for (int k = d * filesPerDir; k < (d + 1) * filesPerDir; ++k)
            files[d].emplace_back(names[k], static_cast<std::uint64_t>(k) * 3, -k);
        big.emplace_back(d, d - 1, names[d], std::vector<std::int32_t>{}, files[d]);
    }
    TempDir t;
    const auto bytes = encode(header, big);
    ASSERT_GT(bytes.size(), std::size_t{16} << 20);
    const ScanRecords scan = loadBytes(t, bytes);
    ASSERT_EQ(scan.dirs.size(), static_cast<std::size_t>(dirs));
    for (int d = 0; d < dirs; ++d) {
        const DirInfo0& r = scan.dirs[d];
        ASSERT_EQ(r.name, names[d]);
        ASSERT_EQ(r.parent, d - 1);
        ASSERT_EQ(r.files.size(), static_cast<std::size_t>(filesPerDir));
        for (int i = 0; i < filesPerDir; ++i) {
            const FileInfo& f = r.files[i];
            const FileInfo& expected = files[d][i];
            ASSERT_EQ(f.name, expected.name) << d << " " << i;
            ASSERT_EQ(f.size, expected.size);
            ASSERT_EQ(f.mtime, expected.mtime);
        }
    }
}

// The largest resident size since the last reset of it, from /proc/self/status.
std::size_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) << 10;
    return 0;
}

// The memory of a sanitizer (shadow bytes, freed blocks held back) adds to every peak.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool peaksAreOwn = false;
#else
constexpr bool peaksAreOwn = true;
#endif

// A damaged file is refused at about the cost of its records' links, not at that of its bytes
// as well: a header followed by 64 MB of zeros, which read as records of 20 bytes that all have
// id 0 and parent 0, costs at most a quarter more than its size.
TEST(Dump, ADamagedFileIsRefusedWithinAQuarterMoreThanItsSize) {
    if (!peaksAreOwn) GTEST_SKIP() << "a sanitizer's memory hides the peak";
    constexpr std::size_t zeros = 64'000'000;
    TempDir t;
    std::vector<std::uint8_t> bytes = encode(header, {});
    bytes.resize(bytes.size() + zeros);
    writeBytes(t / "zeros.dmp", bytes);
    bytes = {};
    const auto code = exitCodeInChild(
        [&] {
            std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to what is resident
            const std::size_t before = peakResidentBytes();
            try {
                loadDirs(t / "zeros.dmp");
                return 1;
            } catch (const DamagedScanError&) {
            }
            return peakResidentBytes() - before <= zeros + zeros / 4 ? 0 : 2;
        },
        std::chrono::seconds(120));
    EXPECT_EQ(code, 0) << (code == 1 ? "the file loaded" : "the refusal cost more");
}

TEST(Dump, HeaderReadStopsAtTenThousandBytes) {
    TempDir t;
    for (const auto& [headerBytes, readable] :
         {std::pair{10'000, true}, std::pair{10'001, false}}) {
        DumpHeader big = header;
        big.rootPath.assign(headerBytes - 28 - big.name.size(), 'p');
        const auto bytes = encode(big, records);
        DumpHeader h;
        EXPECT_EQ(headerOf(t, bytes, h), readable) << headerBytes;
        if (readable) {
            EXPECT_EQ(h.rootPath, big.rootPath);
        }
        EXPECT_EQ(loadBytes(t, bytes).dirs.size(), 2u) << "the loader reads any header";
    }
}

TEST(Dump, NotAScanFile) {
    TempDir t;
    for (const DumpSignature s : {DumpSignature{0xDDDD, 2}, DumpSignature{0xDDDC, 1}}) {
        const auto bytes = encode(header, records, s);
        DumpHeader h;
        EXPECT_FALSE(headerOf(t, bytes, h)) << s.magic << " " << s.version;
        EXPECT_TRUE(loadBytes(t, bytes).dirs.empty());
    }
    DumpHeader h;
    EXPECT_FALSE(readHeader(t / "missing.dmp", h));
    EXPECT_THROW(loadDirs(t / "missing.dmp"), std::system_error);
}

TEST(Dump, NothingButRegularFilesIsRead) {
    TempDir t;
    ASSERT_EQ(mkfifo((t / "fifo.dmp").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", (t / "device.dmp").c_str()), 0);
    for (const char* name : {"fifo.dmp", "device.dmp"}) {
        const std::string path = t / name;
        // In a child, since the read could wait for ever.
        const auto code = exitCodeInChild(
            [&] {
                DumpHeader h;
                if (readHeader(path, h)) return 1;
                try {
                    loadDirs(path);
                } catch (const std::system_error& e) {
                    return std::string(e.what()).find(path) == std::string::npos ? 3 : 0;
                }
                return 2;
            },
            std::chrono::seconds(10));
        EXPECT_EQ(code, 0) << name;
    }
}

// A scan file rewritten in place while it loads, with the same length: what the reads before the
// rewrite gave and what the reads after it give belong to two files. A file this size is read in
// two reads and checked in one pass, so only what the file system tells of it can show the change.
TEST(Dump, AFileRewrittenWhileItIsReadIsRefused) {
    TempDir t;
    const std::string path = t / "s.dmp";
    const auto version = [](std::uint64_t size) {
        return encode(header, {{0, -1, "S", {}, std::vector<FileInfo>(600'000, {"f", size, 0})}});
    };
    const std::vector<std::uint8_t> first = version(1), second = version(2);
    ASSERT_EQ(first.size(), second.size());
    const struct {
        int rewriteAtRead;  // 0 for none
        bool loads;
    } cases[] = {{0, true}, {1, false}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("rewritten before read " + std::to_string(c.rewriteAtRead));
        writeBytes(path, first);
        // Written long ago, so that a rewrite within the clock's tick still changes its times.
        const timespec ago[2] = {{1, 0}, {1, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ago, 0), 0);
        std::atomic<int> reads = 0;  // counted by the threads that answer the reads, one at a time
        std::string outcome;
        const bool held = zarfo::testing::withCallsSeen(
            SYS_pread64,
            [&] {
                try {
                    const ScanRecords scan = loadDirs(path);
                    std::set<std::uint64_t> sizes;
                    for (const FileInfo& f : scan.dirs.at(0).files) sizes.insert(f.size);
                    outcome = "loaded sizes";
                    for (const std::uint64_t size : sizes) outcome += " " + std::to_string(size);
                } catch (const DamagedScanError& e) {
                    outcome = e.what();
                }
            },
            [&](const std::string& read) {
                if (read == path && ++reads == c.rewriteAtRead) writeBytes(path, second);
                return 0;
            });
        if (!held) GTEST_SKIP() << "no seccomp filter that notifies";
        EXPECT_EQ(reads, 2) << "the file is read in another number of reads";
        EXPECT_EQ(outcome, c.loads
                               ? "loaded sizes 1"
                               : "damaged scan file '" + path + "': it changed while it was read");
    }
}

TEST(Dump, SignatureAndHeaderOnly) {
    TempDir t;
    const auto bytes = encode(header, {});
    DumpHeader h;
    EXPECT_TRUE(headerOf(t, bytes, h));
    EXPECT_TRUE(loadBytes(t, bytes).dirs.empty());
}

TEST(Dump, CutOrDamagedFilesFailToLoad) {
    TempDir t;
    const auto whole = fromHex(expectedHex);
    const std::size_t headerEnd = 4 + 4 + 2 + 4 + 1 + 4 + 0 + 4 + 8;
    const std::size_t secondRecordAt = whole.size() - (4 + 8 + 6 + 4);
    // Every cut, the empty file included: the header is unreadable up to its end, and a cut
    // anywhere but between records fails the load.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + size);
        DumpHeader h;
        EXPECT_EQ(headerOf(t, cut, h), size >= headerEnd) << size;
        if (size == headerEnd || size == secondRecordAt) {
            EXPECT_EQ(loadBytes(t, cut).dirs.size(), size == headerEnd ? 0u : 1u);
            continue;
        }
        try {
            loadBytes(t, cut);
            ADD_FAILURE() << "a file cut at " << size << " loaded";
        } catch (const core::StreamError& e) {
            EXPECT_EQ(e.what(), "scan file '" + t / "s.dmp" + "': not enough data in stream");
        }
    }
    for (std::size_t extra = 1; extra <= 3; ++extra) {
        auto longer = whole;
        longer.insert(longer.end(), extra, 0);
        EXPECT_THROW(loadBytes(t, longer), core::StreamError) << extra << " trailing bytes";
    }
    // Counts that are negative or larger than what remains, at the first record's subdir count,
    // its name length and its file count.
    for (const std::size_t at : {headerEnd, headerEnd + 16, headerEnd + 21}) {
        for (const std::uint32_t count : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u}) {
            auto damaged = whole;
            for (int i = 0; i < 4; ++i)
                damaged[at + i] = static_cast<std::uint8_t>(count >> (8 * i));
            EXPECT_THROW(loadBytes(t, damaged), core::StreamError) << at << " " << count;
        }
    }
}
