/*
 * Checks the path from scan files to a linked directory list. loadScans reads each file's records
 * and renumbers every later file above all ids of the earlier ones, refusing damaged files with an
 * error that names the file. useIndex then builds the DirList: through the slot table of indexByID
 * it turns subdirectory ids and parent ids into pointers, leaving out ids that name no record. The
 * helpers save built scans to a temporary folder and render a list as lines of ids or full names,
 * so each case can compare its result as text.
 */
#include "engine/fileops_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "engine/fileops_scan.h"
#include "platform/core/bytes.h"
#include "platform/core/files.h"
#include "tests/support/scan_file_builder.h"
#include "tests/support/temp_dir.h"

using namespace zarfo;
using zarfo::testing::ScanFileBuilder;
using zarfo::testing::TempDir;

namespace {

// The message that getMaxID and useIndex raise on an empty input, as errorOf shows below;
// loadScans puts the scan file's name in front of it.
const std::string emptyRange = "Cannot reduce an empty range w/o an explicit seed value.";

// One line per directory in list order: "id name ^parent-id [subdir ids]", "^-" for a root.
std::vector<std::string> describe(const DirList& list) {
    std::vector<std::string> lines;
    for (const DirInfo& d : list.dirs) {
        // Subdirectory ids follow the order of the pointers, so a dropped link shows as a shorter
        // list.
        std::string line = std::to_string(d.id) + " " + std::string(d.name) + " ^" +
                           (d.parent ? std::to_string(d.parent->id) : "-") + " [";
        for (std::size_t i = 0; i < d.subdirs.size(); ++i)
            line += (i ? "," : "") + std::to_string(d.subdirs[i]->id);
        lines.push_back(line + "]");
    }
    return lines;
}

std::vector<std::string> fullNames(DirList& list) {
    std::vector<std::string> names;
    for (DirInfo& d : list.dirs) names.push_back(d.fullName());
    return names;
}

// For `count` directories from `from` on, in list order: each one's full name followed by its
// subdirectories'.
std::vector<std::string> namedLinks(DirList& list, std::size_t from, std::size_t count) {
    // Full names do not depend on ids, so the links of a file loaded among others can be compared
    // with those of the same file loaded alone.
    std::vector<std::string> lines;
    for (std::size_t k = from; k < from + count; ++k) {
        std::string line = list.dirs[k].fullName();
        for (DirInfo* s : list.dirs[k].subdirs) line += " " + s->fullName();
        lines.push_back(line);
    }
    return lines;
}

std::string save(const TempDir& dir, const std::string& name, const ScanFileBuilder& scan) {
    const std::string path = dir / name;
    scan.writeTo(path);
    return path;
}

// The scan that `make` builds, saved.
std::string save(const TempDir& dir, const std::string& name,
                 const std::function<void(ScanFileBuilder&)>& make) {
    ScanFileBuilder scan;
    make(scan);
    return save(dir, name, scan);
}

// A root 0 and the directories 1 to `last` directly below it.
ScanFileBuilder flat(std::string_view scanName, std::int32_t last) {
    ScanFileBuilder scan(scanName);
    std::vector<std::int32_t> children;
    for (std::int32_t id = 1; id <= last; ++id) children.push_back(id);
    scan.dir(0, -1, scanName, children);
    // Such a file uses ids 0 to last, last + 1 in all; flat("First", 9) fills ids 0 to 9.
    for (std::int32_t id = 1; id <= last; ++id) scan.dir(id, 0, "d" + std::to_string(id));
    return scan;
}

// Adds a chain of `levels` directories named `name`, each linked to the next by its subdirectory
// list, its parent id, or both.
void chain(ScanFileBuilder& scan, int levels, bool bySubdirs, bool byParent,
           std::string_view name = "c") {
    for (std::int32_t id = 0; id < levels; ++id) {
        std::vector<std::int32_t> below;
        // Only the last level has no subdirectory; with bySubdirs and byParent both false, each
        // level is a separate root.
        if (bySubdirs && id + 1 < levels) below.push_back(id + 1);
        scan.dir(id, byParent && id > 0 ? id - 1 : -1, name, below);
    }
}

std::vector<DirInfo0> recordsWithIds(const std::vector<std::int32_t>& ids) {
    std::vector<DirInfo0> records;
    // Roots with no links or files, so only the ids vary.
    for (std::int32_t id : ids)
        records.emplace_back(id, -1, "r", std::vector<std::int32_t>{}, FileList{});
    return records;
}

std::vector<DirInfo> dirsWithIds(const std::vector<std::int32_t>& ids) {
    std::vector<DirInfo> dirs(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) dirs[k].id = ids[k];
    return dirs;
}

template <class Error, class Body>
std::string errorOf(Body&& body) {
    try {
        body();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(GetMaxID, LargestIdOfRecordsAndOfDirectoriesAsSignedNumbers) {
    // Ids compare as signed numbers: of -1, INT_MAX and 0 the largest is INT_MAX, and of -7 and -2
    // it is -2.
    const std::vector<std::pair<std::vector<std::int32_t>, std::int32_t>> cases = {
        {{5}, 5},
        {{3, 9, 2}, 9},
        {{-7, -2}, -2},
        {{-1, INT_MAX, 0}, INT_MAX},
    };
    for (const auto& [ids, largest] : cases) {
        EXPECT_EQ(getMaxID(recordsWithIds(ids)), largest);
        EXPECT_EQ(getMaxID(dirsWithIds(ids)), largest);
    }
    EXPECT_EQ(errorOf<std::invalid_argument>([] { getMaxID(std::vector<DirInfo0>{}); }),
              emptyRange);
    EXPECT_EQ(errorOf<std::invalid_argument>([] { getMaxID(std::vector<DirInfo>{}); }), emptyRange);
}

TEST(ShiftIDs, RaisesIdParentAndSubdirsButLeavesNoParentAlone) {
    DirInfo0 root(0, -1, "r", {1, 4}, {});
    DirInfo0 child(4, 0, "c", {}, {});
    // Every id moves up by 10, subdirectory ids included ({1, 4} become {11, 14}), while a root's
    // parent of -1 stays.
    shiftIDs(root, 10);
    shiftIDs(child, 10);
    EXPECT_EQ(root.id, 10);
    EXPECT_EQ(root.parent, -1);
    EXPECT_EQ(root.subdirs, (std::vector<std::int32_t>{11, 14}));
    EXPECT_EQ(child.id, 14);
    EXPECT_EQ(child.parent, 10);
}

TEST(IndexByID, SlotPerIdWithGapsTheLaterOfTwoAndNoNegativeIds) {
    // Ids 2, 0, 2 and -3 give a table of three slots, one past the largest id. Slot 1 is empty,
    // slot 2 holds the later record with id 2, and -3 gets no slot.
    std::vector<DirInfo> dirs = dirsWithIds({2, 0, 2, -3});
    const std::vector<DirInfo*> table = indexByID(dirs);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], &dirs[1]);
    EXPECT_EQ(table[1], nullptr);
    EXPECT_EQ(table[2], &dirs[2]);

    std::vector<DirInfo> negativeOnly = dirsWithIds({-5});
    // With no id of 0 or more, the table has no slots.
    EXPECT_TRUE(indexByID(negativeOnly).empty());
}

TEST(UseIndex, LinksByIdAndLeavesOutIdsThatNameNoRecord) {
    const FileInfo files[] = {{"a.txt", 3, 7}, {"b.txt", 4, 8}};
    ScanRecords records;
    // 3 and 4 have no record; 99 and -4 lie outside the table.
    records.dirs.emplace_back(0, -1, "Scan", std::vector<std::int32_t>{2, 99, 1, -4, 3}, files);
    records.dirs.emplace_back(1, 0, "One", std::vector<std::int32_t>{}, FileList{});
    records.dirs.emplace_back(5, 4, "Five", std::vector<std::int32_t>{}, FileList{});
    records.dirs.emplace_back(2, 0, "Two", std::vector<std::int32_t>{}, FileList{});
    records.dirs.emplace_back(6, 99, "Six", std::vector<std::int32_t>{}, FileList{});

    // The table spans ids 0 to 6. 3 and 4 fall inside it but have no record, so only 2 and 1 stay
    // linked, in their listed order. Five's parent 4 has no record and Six's parent 99 lies
    // outside, so both become roots.
    DirList list = useIndex(records);
    EXPECT_EQ(describe(list),
              (std::vector<std::string>{"0 Scan ^- [2,1]", "1 One ^0 []", "5 Five ^- []",
                                        "2 Two ^0 []", "6 Six ^- []"}));
    // Equal data pointers show that the list uses the records' file storage, not a copy of it.
    EXPECT_EQ(list.dirs[0].files.data(), records.dirs[0].files.data()) << "file lists are shared";
    EXPECT_EQ(list.dirs[0].files.size(), 2u);
    for (const DirInfo& d : list.dirs) {
        // The cached size and full name start unset, as -1 and null.
        EXPECT_EQ(d.cachedSize.load(), -1);
        EXPECT_EQ(d.cachedFullName.get(), nullptr);
    }
    EXPECT_EQ(errorOf<std::invalid_argument>([] { useIndex(ScanRecords{}); }), emptyRange);
}

TEST(LoadScans, OneFileKeepsItsIdsAndOutlivesItsRecords) {
    TempDir tmp;
    ScanFileBuilder scan("Backup");
    scan.dir(0, -1, "Backup", {1, 2}, {{"top.txt", 5, 1}})
        .dir(1, 0, "A", {3})
        .dir(3, 1, "C", {}, {{"c1", 100, 2}, {"c2", 20, 3}})
        .dir(2, 0, "B");
    // The records are dropped at once: the list must keep the names and files alive.
    DirList list = useIndex(loadScans({save(tmp, "one.dmp", scan)}));

    // A lone file keeps its ids, and its directories keep the file's record order 0, 1, 3, 2.
    EXPECT_EQ(describe(list), (std::vector<std::string>{"0 Backup ^- [1,2]", "1 A ^0 [3]",
                                                        "3 C ^1 []", "2 B ^0 []"}));
    EXPECT_EQ(fullNames(list),
              (std::vector<std::string>{"Backup/", "Backup/A/", "Backup/A/C/", "Backup/B/"}));
    // The root's size totals the files of its whole tree: 5 + 100 + 20 = 125.
    EXPECT_EQ(list.dirs[0].getSize(), 125);
    // dirs[2] is C, third in record order.
    EXPECT_EQ(list.dirs[2].files[1].name, "c2");
}

TEST(LoadScans, LaterFilesAreNumberedAboveEveryIdOfTheEarlierOnes) {
    TempDir tmp;
    const std::string first = save(tmp, "first.dmp", flat("First", 9));
    const std::string second = save(tmp, "second.dmp", flat("Second", 4));
    // Directory 10 of this scan could not be listed: it stands in the root's list only.
    ScanFileBuilder gap("Gap");
    gap.dir(0, -1, "Gap", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    for (std::int32_t id = 1; id <= 9; ++id) gap.dir(id, 0, "g");
    const std::string withGap = save(tmp, "gap.dmp", gap);

    // First uses ids 0 to 9, so Second's 0 to 4 become 10 to 14: its root 10 has no parent, and
    // its d4 lies below it.
    DirList two = useIndex(loadScans({first, second}));
    ASSERT_EQ(two.dirs.size(), 15u);
    EXPECT_EQ(two.dirs[10].id, 10);
    EXPECT_EQ(two.dirs[10].parent, nullptr);
    EXPECT_EQ(two.dirs[14].id, 14);
    EXPECT_EQ(two.dirs[14].parent, &two.dirs[10]);
    EXPECT_EQ(two.dirs[10].subdirs.size(), 4u);
    EXPECT_EQ(two.dirs[0].subdirs.size(), 9u);

    const ScanRecords records = loadScans({withGap, second});
    ASSERT_EQ(records.dirs.size(), 15u);
    // Gap's root lists id 10 with no record for it, yet Second is shifted by 11, one past the
    // largest id in Gap's subdirectory lists as well as its records. Second's 1 to 4 thus become
    // 12 to 15.
    EXPECT_EQ(records.dirs[10].id, 11) << "the record-less id 10 is counted";
    EXPECT_EQ(records.dirs[10].parent, -1);
    EXPECT_EQ(records.dirs[11].parent, 11);
    EXPECT_EQ(records.dirs[10].subdirs, (std::vector<std::int32_t>{12, 13, 14, 15}));
    DirList linked = useIndex(records);
    // In the joined list no record has id 10, so the root keeps only its 9 links.
    EXPECT_EQ(linked.dirs[0].subdirs.size(), 9u) << "10 names nothing in either scan";
    EXPECT_EQ(linked.dirs[10].parent, nullptr);
}

TEST(LoadScans, ChildrenOfARecordlessDirectoryBecomeRootsInRecordOrder) {
    TempDir tmp;
    // Directory 4's listing failed after 5 and 6 were found; they were listed, 4 was not.
    ScanFileBuilder scan("Scan");
    scan.dir(0, -1, "Scan", {1, 4, 2})
        .dir(1, 0, "One", {3})
        .dir(2, 0, "Two")
        .dir(3, 1, "Three")
        .dir(5, 4, "Five", {7})
        .dir(6, 4, "Six")
        .dir(7, 5, "Seven");
    DirList list = useIndex(loadScans({save(tmp, "scan.dmp", scan)}));
    // 4 has no record, so 0's list drops it. 5 and 6, whose parent is 4, become roots where their
    // records stand, while 7 stays below 5.
    EXPECT_EQ(describe(list), (std::vector<std::string>{
                                  "0 Scan ^- [1,2]", "1 One ^0 [3]", "2 Two ^0 []", "3 Three ^1 []",
                                  "5 Five ^- [7]", "6 Six ^- []", "7 Seven ^5 []"}));
    // A full name starts at its root, here Five.
    EXPECT_EQ(list.dirs[6].fullName(), "Five/Seven/");
}

TEST(LoadScans, AFileWithoutRecordsAnywhereFailsTheWholeLoadNamingIt) {
    TempDir tmp;
    const std::string good = save(tmp, "good.dmp", flat("Good", 2));
    // A scan whose root could not be listed.
    const std::string headerOnly = save(tmp, "header.dmp", ScanFileBuilder("Empty"));
    ScanFileBuilder otherVersion("V2", DumpSignature{0xDDDD, 2});
    otherVersion.dir(0, -1, "V2");
    ScanFileBuilder otherMagic("M", DumpSignature{0xDDDC, 1});
    otherMagic.dir(0, -1, "M");
    const std::vector<std::string> bad = {headerOnly, save(tmp, "v2.dmp", otherVersion),
                                          save(tmp, "magic.dmp", otherMagic)};
    // A header without records and a file of another version or signature each load no records.
    // The whole selection then fails with the empty-range message under that file's name, wherever
    // the file stands.
    for (const std::string& b : bad) {
        for (const std::vector<std::string>& selection :
             {std::vector{b}, std::vector{b, good}, std::vector{good, b},
              std::vector{good, good, b}}) {
            EXPECT_EQ(errorOf<std::invalid_argument>([&] { loadScans(selection); }),
                      "scan file '" + b + "': " + emptyRange)
                << b << " at position " << selection.size() - 1;
        }
    }
}

TEST(LoadScans, ReadErrorsOfAFilePassThroughNamingIt) {
    TempDir tmp;
    const std::string good = save(tmp, "good.dmp", flat("Good", 2));
    const ScanFileBuilder whole = flat("Cut", 2);
    const std::string cut = tmp / "cut.dmp";
    // One byte short of the whole file, and loaded after a good one, so the error must name the
    // later file.
    core::writeFileAtomic(cut, std::span(whole.bytes()).first(whole.bytes().size() - 1));

    EXPECT_EQ(errorOf<core::StreamError>([&] {
                  loadScans({good, cut});
              }),
              "scan file '" + cut + "': not enough data in stream");
    const std::string missing = tmp / "missing.dmp";
    // A missing file fails with a system error whose text includes its path.
    EXPECT_NE(errorOf<std::system_error>([&] {
                  loadScans({good, missing});
              }).find(missing),
              std::string::npos);
}

TEST(LoadScans, DamagedFilesFailWithAnErrorNamingTheFile) {
    struct Case {
        const char* what;
        std::function<void(ScanFileBuilder&)> make;
        std::string error;
    };
    // Each damage fails with its own text. An id twice in one list counts as two parents. In the
    // records of zeros, the last record stands for id 0 and names itself as parent. 650 levels of
    // 100-byte names take 650 × 101 = 65,650 bytes with their slashes, past the 65,536-byte limit.
    const std::vector<Case> cases = {
        {"negative record id", [](ScanFileBuilder& s) { s.dir(-5, -1, "r"); },
         "negative directory id -5"},
        {"record id beyond the file",
         [](ScanFileBuilder& s) { s.dir(0, -1, "r").dir(2'000'000'000, 0, "a"); },
         "directory id 2000000000 is far beyond the 4 ids the file holds"},
        {"a directory in its own list",
         [](ScanFileBuilder& s) { s.dir(0, -1, "r", {1}).dir(1, 0, "a", {1}); },
         "directory 1 lies inside itself"},
        {"a directory below two parents",
         [](ScanFileBuilder& s) {
             s.dir(0, -1, "r", {1, 2}).dir(1, 0, "a", {2}).dir(2, 0, "b");
         },
         "directory 2 lies below two parents"},
        {"an id twice in one list",
         [](ScanFileBuilder& s) {
             s.dir(0, -1, "r", {1, 1}).dir(1, 0, "a");
         },
         "directory 1 lies below two parents"},
        {"two records with one id that list the same directory",
         [](ScanFileBuilder& s) {
             s.dir(0, -1, "r", {1}).dir(1, 0, "a", {2}).dir(1, 0, "b", {2}).dir(2, 1, "c");
         },
         "directory 2 lies below two parents"},
        {"subdirectory lists in a cycle",
         [](ScanFileBuilder& s) { s.dir(0, -1, "r").dir(1, 0, "a", {2}).dir(2, 1, "b", {1}); },
         "directories lie below each other in a cycle"},
        {"a directory its own parent", [](ScanFileBuilder& s) { s.dir(0, -1, "r").dir(1, 1, "a"); },
         "parent ids form a cycle"},
        {"parent ids in a cycle",
         [](ScanFileBuilder& s) { s.dir(0, -1, "r").dir(1, 3, "a").dir(2, 1, "b").dir(3, 2, "c"); },
         "parent ids form a cycle"},
        // What a file of zeros after its header holds: every record with id 0 and parent 0, the
        // last of which stands for the id.
        {"records of zeros",
         [](ScanFileBuilder& s) {
             for (int i = 0; i < 3; ++i) s.dir(0, 0, "");
         },
         "parent ids form a cycle"},
        {"4,097 levels", [](ScanFileBuilder& s) { chain(s, 4097, true, true); },
         "the tree is deeper than 4096 levels"},
        {"4,097 levels of subdirectory lists",
         [](ScanFileBuilder& s) { chain(s, 4097, true, false); },
         "the tree is deeper than 4096 levels"},
        {"4,097 levels of parent ids", [](ScanFileBuilder& s) { chain(s, 4097, false, true); },
         "the tree is deeper than 4096 levels"},
        {"a folder name that no full name can hold",
         [](ScanFileBuilder& s) { s.dir(0, -1, std::string(65'536, 'n')); },
         "full names are longer than 65536 bytes"},
        {"a folder name longer than the window that the checks read through",
         [](ScanFileBuilder& s) { s.dir(0, -1, std::string(3 << 20, 'n')); },
         "full names are longer than 65536 bytes"},
        {"a file name that no full name can hold",
         [](ScanFileBuilder& s) {
             // Its full name puts "r/" before it, 65,538 bytes in all.
             static const std::string name(65'536, 'f');
             s.dir(0, -1, "r", {}, {{name, 1, 0}});
         },
         "full names are longer than 65536 bytes"},
        {"folder names that add up beyond what a full name holds",
         [](ScanFileBuilder& s) { chain(s, 650, true, true, std::string(100, 'n')); },
         "full names are longer than 65536 bytes"},
        {"a file name beyond what its folder's full name leaves",
         [](ScanFileBuilder& s) {
             static const std::string name(65'536 - 4 + 1, 'f');  // after "r/a/"
             // After "r/a/", the name's 65,533 bytes make 65,537, one past the limit.
             s.dir(0, -1, "r", {1}).dir(1, 0, "a", {}, {{name, 1, 0}});
         },
         "full names are longer than 65536 bytes"},
        {"a size of 2^63",
         [](ScanFileBuilder& s) {
             // 2^63 is one past INT64_MAX, the largest size that loads.
             s.dir(0, -1, "r", {1}).dir(1, 0, "a", {}, {{"f", std::uint64_t{1} << 63, 0}});
         },
         "a file's size is more than 9223372036854775807 bytes"},
        {"the largest size",
         [](ScanFileBuilder& s) {
             s.dir(0, -1, "r", {}, {{"f", UINT64_MAX, 0}});
         },
         "a file's size is more than 9223372036854775807 bytes"},
    };
    TempDir tmp;
    const std::string good = save(tmp, "good.dmp", flat("Good", 3));
    for (const Case& c : cases) {
        // The same damage also follows a good file, whose ids shift this file's, and the error
        // still names the damaged file.
        const std::string damaged = save(tmp, "damaged.dmp", c.make);
        for (const std::vector<std::string>& selection :
             {std::vector{damaged}, std::vector{good, damaged}}) {
            EXPECT_EQ(errorOf<DamagedScanError>([&] { loadScans(selection); }),
                      "damaged scan file '" + damaged + "': " + c.error)
                << c.what;
        }
    }
}

TEST(LoadScans, LinksThatNameNoRecordAreLeftOutAndTheLaterOfTwoRecordsStandsForItsId) {
    struct Case {
        const char* what;
        std::function<void(ScanFileBuilder&)> make;
        std::vector<std::string> linked;
    };
    const std::vector<Case> cases = {
        {"subdirectory ids beyond the id table",
         [](ScanFileBuilder& s) {
             // 5 and INT_MAX lie past the table of ids 0 and 1, so only 1 stays linked.
             s.dir(0, -1, "r", {5, 1, INT_MAX}).dir(1, 0, "a");
         },
         {"0 r ^- [1]", "1 a ^0 []"}},
        {"negative subdirectory ids",
         [](ScanFileBuilder& s) {
             // Negative ids never have a slot and are left out.
             s.dir(0, -1, "r", {-3, 1, INT_MIN}).dir(1, 0, "a");
         },
         {"0 r ^- [1]", "1 a ^0 []"}},
        {"parents outside the id table",
         [](ScanFileBuilder& s) {
             // Parents of 1,500,000,000, -2 and 7 have no slot, so each of these directories
             // becomes a root.
             s.dir(0, -1, "r").dir(1, 1'500'000'000, "a").dir(2, -2, "b").dir(3, 7, "c");
         },
         {"0 r ^- []", "1 a ^- []", "2 b ^- []", "3 c ^- []"}},
        {"two records with one id",
         [](ScanFileBuilder& s) {
             // Both records with id 1 stay in the list. c's parent 1 links it below b, the later
             // record.
             s.dir(0, -1, "r", {1}).dir(1, 0, "a").dir(1, 0, "b", {2}).dir(2, 1, "c");
         },
         {"0 r ^- [1]", "1 a ^0 []", "1 b ^0 [2]", "2 c ^1 []"}},
    };
    TempDir tmp;
    const std::string before = save(tmp, "before.dmp", flat("Before", 3));
    for (const Case& c : cases) {
        const std::string file = save(tmp, "file.dmp", c.make);
        DirList alone = useIndex(loadScans({file}));
        EXPECT_EQ(describe(alone), c.linked) << c.what;
        for (const DirInfo& d : alone.dirs)
            for (const DirInfo* s : d.subdirs) EXPECT_EQ(s->parent, &d) << c.what;

        // After another file, and before one: the ids that name nothing still name nothing.
        DirList among = useIndex(loadScans({before, file, before}));
        // Before holds four directories, ids 0 to 3, so the file's block starts at index 4 and a
        // second Before follows it.
        ASSERT_EQ(among.dirs.size(), 4 + c.linked.size() + 4) << c.what;
        EXPECT_EQ(namedLinks(among, 4, c.linked.size()), namedLinks(alone, 0, c.linked.size()))
            << c.what;
        // The third file is renumbered as a block: its d3 keeps a distance of 3 from its root.
        EXPECT_EQ(among.dirs.back().id, among.dirs[4 + c.linked.size()].id + 3) << c.what;
    }
}

TEST(LoadScans, TreesThatScansCanMakeLoad) {
    TempDir tmp;
    // 1's listing failed after it found 2 to 1001; only 1001 could be listed.
    ScanFileBuilder untraced("Untraced");
    untraced.dir(0, -1, "Untraced", {1}).dir(1001, 1, "last");

    ScanFileBuilder levels;
    chain(levels, 4096, true, true);
    // The longest full names that load: a file's, and a lump's.
    const std::string longest(65'536 - 4, 'f');
    ScanFileBuilder longNames;
    // After "r/a/", the file name takes the 65,532 bytes left. Folder 2's name is sized so that a
    // Dummy's full name below it comes to 65,536.
    longNames.dir(0, -1, "r", {1, 2})
        .dir(1, 0, "a", {}, {{longest, 1, 0}})
        .dir(2, 0, std::string(65'536 - 2 - 1 - 3, 'n'));

    DirList deep = useIndex(loadScans({save(tmp, "deep.dmp", levels)}));
    // Each of the 4,096 levels adds "c/", so the deepest full name is 8,192 bytes.
    EXPECT_EQ(deep.dirs.back().fullName().size(), 4096u * 2);
    DirList named = useIndex(loadScans({save(tmp, "names.dmp", longNames)}));
    EXPECT_EQ(PFileInfo(named.dirs[1].files[0], &named.dirs[1]).fullName().size(), 65'536u);
    EXPECT_EQ(Dummy(1, &named.dirs[2]).fullName().size(), 65'536u);
    DirList list = useIndex(loadScans({save(tmp, "untraced.dmp", untraced)}));
    // 1 has no record, so 0's list drops it, and 1001, whose parent is 1, becomes a root.
    EXPECT_EQ(describe(list), (std::vector<std::string>{"0 Untraced ^- []", "1001 last ^- []"}));
}

// Sparse files may each claim up to 2^63 - 1 bytes: every such size loads, and the totals of the
// folders above them stop at the most an int64 holds.
TEST(LoadScans, SizesUpToTheLargestLoadAndTheirTotalsSaturate) {
    constexpr std::uint64_t most = INT64_MAX;
    constexpr std::uint64_t half = std::uint64_t{1} << 62;
    struct Case {
        const char* what;
        std::function<void(ScanFileBuilder&)> make;
        std::vector<std::int64_t> sizes;  // of each directory, in record order
    };
    // half is 2^62: half plus half - 1 is exactly INT64_MAX, while half plus half is 2^63 and the
    // total stops at INT64_MAX. In the last case, a holds 2^62 (INT64_MAX / 2 + 1) and b holds
    // 2^62 - 1. With the root's own byte, the total reaches 2^63 and saturates.
    const std::vector<Case> cases = {
        {"the largest size",
         [](ScanFileBuilder& s) {
             s.dir(0, -1, "r", {}, {{"f", most, 0}});
         },
         {INT64_MAX}},
        {"two files that just fit",
         [](ScanFileBuilder& s) {
             s.dir(0, -1, "r", {}, {{"f", half, 0}, {"g", half - 1, 0}});
         },
         {INT64_MAX}},
        {"two files one byte beyond",
         [](ScanFileBuilder& s) {
             s.dir(0, -1, "r", {}, {{"f", half, 0}, {"g", half, 0}});
         },
         {INT64_MAX}},
        {"the largest files in every folder",
         [](ScanFileBuilder& s) {
             s.dir(0, -1, "r", {1, 2}, {{"f", most, 0}})
                 .dir(1, 0, "a", {}, {{"g", most, 0}, {"h", most, 0}})
                 .dir(2, 0, "b", {}, {{"i", 1, 0}});
         },
         {INT64_MAX, INT64_MAX, 1}},
        {"folders that add up to one byte beyond",
         [](ScanFileBuilder& s) {
             s.dir(0, -1, "r", {1, 2}, {{"f", 1, 0}})
                 .dir(1, 0, "a", {}, {{"g", half, 0}})
                 .dir(2, 0, "b", {}, {{"h", half - 1, 0}});
         },
         {INT64_MAX, INT64_MAX / 2 + 1, INT64_MAX / 2}},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        const std::string path = save(tmp, "edge.dmp", c.make);
        // Loading the file twice also checks the sizes of the renumbered second copy.
        DirList list = useIndex(loadScans({path, path}));
        std::vector<std::int64_t> sizes;
        for (DirInfo& d : list.dirs) sizes.push_back(d.getSize());
        std::vector<std::int64_t> twice = c.sizes;
        twice.insert(twice.end(), c.sizes.begin(), c.sizes.end());
        EXPECT_EQ(sizes, twice) << c.what;
    }
}

// As tmpfs, XFS and btrfs hold them: a scan of a folder with a 5 EiB sparse file is written and
// loads.
TEST(LoadScans, AScanOfAHugeSparseFileLoads) {
    constexpr std::uint64_t huge = std::uint64_t{5} << 60;
    // /dev/shm is a tmpfs where it exists; the skip below covers file systems that refuse the
    // truncate.
    TempDir tree(std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp");
    tree.write("sparse", "");
    if (truncate((tree / "sparse").c_str(), static_cast<off_t>(huge)) != 0)
        GTEST_SKIP() << "the file system holds no file of 5 EiB";
    tree.write("small", "abc");
    TempDir data;
    const std::string file = data / "1.dmp";
    // Scans the folder in the calling thread, with a default StopRequest, into file.
    makeScan(file, DumpHeader{tree.path(), "Huge", "", 1, 1}, core::selfThread(), StopRequest{});
    DirList list = useIndex(loadScans({file, file}));
    ASSERT_EQ(list.dirs.size(), 2u);
    // The root's total is the sparse file's claimed size plus the 3 bytes of small.
    EXPECT_EQ(list.dirs[0].getSize(), static_cast<std::int64_t>(huge) + 3);
    EXPECT_EQ(list.dirs[1].getSize(), static_cast<std::int64_t>(huge) + 3);
}

TEST(LoadScans, IdsThatNoLongerFitInTheirRangeFailTheLoad) {
    TempDir tmp;
    // The largest id a three-id file may use; each copy takes 1,048,579 ids.
    const std::int32_t far = 3 + (1 << 20) - 1;
    ScanFileBuilder scan;
    scan.dir(0, -1, "r", {far});
    // 2047 copies of a file whose only record lists id far, each copy shifting the next by far +
    // 1.
    const std::vector<std::string> fits(2047, save(tmp, "far.dmp", scan));
    std::vector<std::string> tooMany = fits;
    tooMany.push_back(fits[0]);

    // The last copy's listed id is 2046 × 1,048,579 + 1,048,578 = 2,146,441,212, within INT_MAX. A
    // 2048th copy would need 2,147,489,791, past 2,147,483,647, so that load fails naming the
    // file.
    EXPECT_EQ(loadScans(fits).dirs.back().subdirs[0], 2046 * (far + 1) + far);
    EXPECT_EQ(errorOf<std::length_error>([&] { loadScans(tooMany); }),
              "the scans up to '" + fits[0] + "' hold more directory ids than can be numbered");
}

TEST(LoadScans, ScansOfTheScanWorkerLoad) {
    TempDir tree;
    tree.write("Docs/Old/a.txt", "aaaa");
    tree.write("Docs/b.txt", "bb");
    tree.write("top.TXT", "t");
    tree.mkdir("Music");
    tree.mkdir("Locked/Inner");
    // The root user reads past a mode of 0, so for root the folder could not be shut and chmod is
    // not tried.
    const bool canLock = geteuid() != 0 && chmod((tree / "Locked").c_str(), 0) == 0;
    TempDir data;
    const std::string file = data / "1.dmp";
    makeScan(file, DumpHeader{tree.path(), "Home", "Vol", 1, 1}, core::selfThread(), StopRequest{});

    DirList list = useIndex(loadScans({file, file}));
    std::vector<std::string> names = fullNames(list);
    std::sort(names.begin(), names.end());
    std::vector<std::string> once = {"Home/", "Home/Docs/", "Home/Docs/Old/", "Home/Music/"};
    // Where the folder can be shut, neither Locked nor Inner appears in the scan.
    if (!canLock) once.insert(once.end(), {"Home/Locked/", "Home/Locked/Inner/"});
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    // The second copy starts at index half. Each root has no parent and totals 4 + 2 + 1 = 7
    // bytes, and the second copy's ids lie above every id of the first.
    const std::size_t half = list.dirs.size() / 2;
    std::int32_t firstLargest = -1;
    for (std::size_t k = 0; k < half; ++k) firstLargest = std::max(firstLargest, list.dirs[k].id);
    for (const std::size_t root : {std::size_t{0}, half}) {
        EXPECT_EQ(list.dirs[root].parent, nullptr);
        EXPECT_EQ(list.dirs[root].getSize(), 7);
    }
    EXPECT_GT(list.dirs[half].id, firstLargest);
}
