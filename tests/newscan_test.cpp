/*
 * Tests the volume, data-folder, host-name and UTF-16 text helpers. FakeMachine builds a mount
 * table, a sysfs block tree and a by-label folder under a temporary root. It hands volumeInfo a
 * VolumeSource made of that root and a block counter keyed by mount point, so each expected label,
 * kind code and byte size can be traced back to the fake files. The live test calls
 * desktop::volumeOf with no fake. Data-folder cases swap XDG_DATA_HOME and HOME through ScopedEnv,
 * and the wide-text cases pin where conversion stops and what ill-formed input becomes.
 */
#include "app/newscan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using namespace zarfo;
using desktop::BlockCount;
using desktop::VolumeSource;
using zarfo::testing::ScopedEnv;
using zarfo::testing::TempDir;

namespace {

// One machine laid out in a folder as the kernel shows it: mount table, block devices in /sys
// (linked by number, and by name for sda2, which btrfs mounts with an anonymous number) and
// labels in /dev/disk/by-label.
class FakeMachine {
  public:
    FakeMachine() {
        // The \\040 in the net share's mount point is the kernel's octal escape for a space, which
        // the "/vol/net share/x" case relies on. /vol/tmp is mounted twice, vfat first and tmpfs
        // on top. sda2's btrfs line carries 0:45 instead of its block number 8:2.
        dir_.write("proc/self/mountinfo",
                   "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                   "30 21 0:45 /@home /vol/home rw shared:2 - btrfs /dev/sda2 rw\n"
                   "31 21 8:17 / /vol/usb rw,nosuid - vfat /dev/sdb1 rw\n"
                   "32 21 8:33 / /vol/card rw - exfat /dev/sdc1 rw\n"
                   "33 21 0:50 / /vol/net\\040share rw - nfs4 nas:/export rw,vers=4.2\n"
                   "34 21 8:17 / /vol/tmp rw - vfat /dev/sdb1 rw\n"
                   "35 21 11:0 / /vol/cd ro - iso9660 /dev/sr0 ro\n"
                   "36 21 0:60 / /vol/overlay rw - overlay overlay rw\n"
                   "37 21 0:52 / /vol/tmp rw - tmpfs tmpfs rw\n");
        const std::string ata = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
        const std::string usb =
            "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
        // Partitions take the numbers in order, so sda1 is 8:1 and sda2 is 8:2; the removable flag
        // is written only in the disk's folder, one level above each partition.
        disk(ata + "/block/sda", "0", {"8:1", "8:2"});
        disk(usb + "/block/sdb", "0", {"8:17"});
        disk("devices/platform/reader/host7/block/sdc", "1", {"8:33"});
        disk("devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0", "1", {});
        // sr0 has no partitions, so disk() links no number for it; 11:0 has to point at the whole
        // disk for the cd mount to reach a device.
        link("sys/dev/block/11:0",
             "../../devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/"
             "1:0:0:0/block/sr0");
        // Nothing under sys/dev/block links 0:45, so in this tree the home mount's /dev/sda2
        // reaches its sysfs folder only through this name link.
        link("sys/class/block/sda2", "../../" + ata + "/block/sda/sda2");
        link("dev/disk/by-label/System", "../../sda1");
        // The link name keeps the \x20 escape for the space, and the USB case expects the label
        // read back as "My Stick".
        link("dev/disk/by-label/My\\x20Stick", "../../sdb1");
        link("dev/disk/by-label/PHOTOS_2023", "../../sr0");
    }

    // The counts are copied into the lambda, so the returned VolumeSource keeps working after this
    // FakeMachine is gone. A mount point missing from the map, such as the nfs share, gives
    // nullopt, which the network case expects as 0 bytes.
    VolumeSource source() const {
        auto counts = counts_;
        return {dir_.path(), [counts](const std::string& mountPoint) -> std::optional<BlockCount> {
                    auto it = counts.find(mountPoint);
                    if (it == counts.end()) return std::nullopt;
                    return it->second;
                }};
    }

  private:
    // A disk with partitions named after it (sda1, sda2, ...), each linked from its number.
    void disk(const std::string& path, const std::string& removable,
              std::initializer_list<std::string> partitionNumbers) {
        dir_.write("sys/" + path + "/removable", removable + "\n");
        // The disk's name is the last path part, e.g. "sdb" from .../block/sdb. Partition k is
        // named name + k and holds k in its partition file.
        const std::string name = std::filesystem::path(path).filename();
        int index = 0;
        for (const auto& number : partitionNumbers) {
            const std::string part = name + std::to_string(++index);
            dir_.write("sys/" + path + "/" + part + "/partition", std::to_string(index) + "\n");
            link("sys/dev/block/" + number, "../../" + path + "/" + part);
        }
    }

    void link(const std::string& at, const std::string& target) {
        // Targets are relative to the link's own folder, so the tree resolves wherever TempDir
        // puts it.
        std::filesystem::path p = std::filesystem::path(dir_.path()) / at;
        std::filesystem::create_directories(p.parent_path());
        std::filesystem::create_directory_symlink(target, p);
    }

    TempDir dir_;
    // 976,754,645 clusters of 8 sectors of 512 bytes: the product passes 32 bits.
    std::map<std::string, BlockCount> counts_{
        {"/", {976'754'645, 8 * 512}}, {"/vol/home", {1000, 4096}}, {"/vol/usb", {250, 32768}},
        {"/vol/card", {10, 512}},      {"/vol/tmp", {3, 4096}},     {"/vol/cd", {2, 2048}},
        {"/vol/overlay", {7, 4096}}};
};

// One expectation: the path asked about, and the label, kind code and size in bytes that
// volumeInfo should give for it.
struct VolumeCase {
    const char* path;
    const char* label;
    std::uint32_t driveType;
    std::uint64_t totalBytes;
};

}  // namespace

TEST(VolumeInfo, ReadsLabelTypeAndSizeOfTheVolumeThatHoldsThePath) {
    FakeMachine machine;
    // Sizes are clusters times cluster bytes from counts_: 976,754,645 × 4,096 = 4,000,787,025,920
    // for "/", 1,000 × 4,096 = 4,096,000 for home and 250 × 32,768 = 8,192,000 for the stick. The
    // USB partition expects the same code as the card, although its disk's flag is 0.
    const VolumeCase cases[] = {
        {"/vol/data/photos", "System", 3, 4'000'787'025'920},  // labelled fixed disk on "/"
        {"/vol/usbstick", "System", 3, 4'000'787'025'920},     // "/vol/usb" is no prefix of it
        {"/vol/home/user/docs", "", 3, 4'096'000},             // no label; device found by name
        {"/vol/usb/DCIM", "My Stick", 2, 8'192'000},           // on USB, removable flag 0
        {"/vol/card", "", 2, 5'120},                           // removable flag 1
        {"/vol/net share/x", "", 4, 0},                        // network; its size cannot be asked
        {"/vol/tmp/a", "", 6, 12'288},  // tmpfs stacked on a disk: the top one
        {"/vol/cd/", "PHOTOS_2023", 5, 4'096},
        {"/vol/overlay/a", "", 0, 28'672},  // no block device: unknown kind
    };
    for (const auto& c : cases) {
        // Seeded with 99, so an output left unwritten cannot pass as a real 0.
        std::uint32_t driveType = 99;
        std::uint64_t totalBytes = 99;
        EXPECT_EQ(volumeInfo(c.path, driveType, totalBytes, machine.source()), c.label) << c.path;
        EXPECT_EQ(driveType, c.driveType) << c.path;
        EXPECT_EQ(totalBytes, c.totalBytes) << c.path;
    }
}

TEST(VolumeInfo, AVolumeThatCannotBeFoundGivesEmptyAndZeros) {
    TempDir noProc;
    FakeMachine machine;
    // The first case has a root with no proc/self/mountinfo at all, but a working counter. The
    // second asks for an empty path on the full machine. Both must clear the outputs to empty, 0
    // and 0.
    const std::pair<std::string, VolumeSource> cases[] = {
        {"/vol/usb", {noProc.path(), machine.source().countBlocks}},
        {"", machine.source()},
    };
    for (const auto& [path, source] : cases) {
        std::uint32_t driveType = 99;
        std::uint64_t totalBytes = 99;
        EXPECT_EQ(volumeInfo(path, driveType, totalBytes, source), "") << path;
        EXPECT_EQ(driveType, 0u) << path;
        EXPECT_EQ(totalBytes, 0u) << path;
    }
}

TEST(VolumeInfo, LiveSystemKnowsTheRootVolume) {
    // Reads the real mount table, so only what any Linux host has is checked: a root mount with a
    // nonzero size.
    auto volume = desktop::volumeOf("/");
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->mountPoint, "/");
    EXPECT_GT(volume->totalBytes, 0u);
}

TEST(DataFolder, FollowsTheDataHomeAndMakesOnlyAMissingDataHome) {
    TempDir t;
    const std::string xdg = t / "xdg";
    const std::string home = t / "home";
    // A relative XDG_DATA_HOME is passed over for HOME's .local/share, and the null pair and the
    // empty pair both expect /Zarfo.
    struct Case {
        const char* xdgDataHome;
        const char* home;
        std::string folder;
    } cases[] = {
        {xdg.c_str(), home.c_str(), xdg + "/Zarfo"},
        {nullptr, home.c_str(), home + "/.local/share/Zarfo"},
        {"relative/share", home.c_str(), home + "/.local/share/Zarfo"},  // must be absolute
        {nullptr, nullptr, "/Zarfo"},
        {"", "", "/Zarfo"},
    };
    for (const auto& c : cases) {
        ScopedEnv x("XDG_DATA_HOME", c.xdgDataHome), h("HOME", c.home);
        EXPECT_EQ(dataFolder(), c.folder);
        // A second call must give the same path, so making the data home on the first call does
        // not change what is returned.
        EXPECT_EQ(dataFolder(), dataFolder());
    }
    // A new account may lack its data home, which is made; the data folder is its callers' to make.
    for (const std::string& dataHome : {xdg, home + "/.local/share"}) {
        // A data home that had to be made gets owner read, write and search and nothing else, the
        // 0700 mode.
        EXPECT_TRUE(std::filesystem::is_directory(dataHome)) << dataHome;
        EXPECT_EQ(std::filesystem::status(dataHome).permissions(),
                  std::filesystem::perms::owner_all);
        EXPECT_FALSE(std::filesystem::exists(dataHome + "/Zarfo"));
    }
}

TEST(ComputerName, IsTheHostName) { EXPECT_FALSE(computerName().empty()); }

TEST(WideText, ConvertsUpToTheFirstNul) {
    // A null pointer converts to empty, and conversion stops at the first NUL even when more units
    // follow, as the empty and cut arrays show.
    EXPECT_EQ(fromWideZ(nullptr), "");
    const char16_t empty[4] = {0, u'a', u'b', 0};
    EXPECT_EQ(fromWideZ(empty), "");
    const char16_t cut[] = {u'C', u':', 0, u'x', 0};
    EXPECT_EQ(fromWideZ(cut), "C:");
    // The narrow literals are split where a hex digit ('e', 'b') follows, since "\x9Fe" would
    // otherwise be read as one longer escape. The emoji checks that a surrogate pair becomes one
    // four-byte UTF-8 sequence.
    EXPECT_EQ(fromWideZ(u"Gr\u00fc\u00dfe \U0001F600"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xF0\x9F\x98\x80");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    // An unpaired high surrogate becomes a single '?'.
    EXPECT_EQ(fromWideZ(lone), "a?b");
}

TEST(WideText, ToWideZRoundTripsAndReplacesIllFormedBytes) {
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xF0\x9F\x98\x80";
    const std::u16string wide = toWideZ(text);
    EXPECT_EQ(wide, u"Gr\u00fc\u00dfe \U0001F600");
    EXPECT_EQ(fromWideZ(wide.c_str()), text);
    EXPECT_EQ(toWideZ(""), u"");
    // An ill-formed byte becomes U+FFFD in UTF-16, not the '?' used in the other direction.
    EXPECT_EQ(toWideZ("a\xFF"
                      "b"),
              u"a\uFFFDb");
}
