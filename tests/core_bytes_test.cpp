/*
 * Checks ByteWriter's little-endian encoding and ByteReader's reading of it, including failures at
 * the end of data, and formatText's filling of %s placeholders.
 */
#include <gtest/gtest.h>

#include "platform/core/bytes.h"
#include "platform/core/format.h"

using namespace zarfo::core;

TEST(Bytes, WriterIsLittleEndianAndReaderReadsItBack) {
    ByteWriter w;
    w.put<std::uint16_t>(0xDDDD);
    w.put<std::int32_t>(-2);
    w.put<std::int64_t>(0x0102030405060708);
    w.putBytes("hi");
    // -2 as int32 is FE FF FF FF; putBytes writes the characters alone, with no length before
    // them.
    const std::vector<std::uint8_t> expected = {0xDD, 0xDD, 0xFE, 0xFF, 0xFF, 0xFF, 8, 7, 6,
                                                5,    4,    3,    2,    1,    'h',  'i'};
    EXPECT_EQ(w.bytes(), expected);

    ByteReader r(w.bytes());
    EXPECT_EQ(r.get<std::uint16_t>(), 0xDDDD);
    EXPECT_EQ(r.get<std::int32_t>(), -2);
    EXPECT_EQ(r.get<std::int64_t>(), 0x0102030405060708);
    // 2 + 4 + 8 bytes read so far.
    EXPECT_EQ(r.position(), 14u);
    EXPECT_EQ(r.getBytes(2), "hi");
    EXPECT_TRUE(r.atEnd());
}

TEST(Bytes, ReadingPastTheEndFailsAndKeepsThePosition) {
    const std::vector<std::uint8_t> three = {1, 2, 3};
    ByteReader r(three);
    try {
        r.get<std::int32_t>();
        FAIL() << "read past the end";
    } catch (const StreamError& e) {
        EXPECT_STREQ(e.what(), "not enough data in stream");
    }
    // A failed read leaves the position unchanged, so after getBytes(4) fails all three bytes can
    // still be taken.
    EXPECT_EQ(r.position(), 0u);
    EXPECT_THROW(r.getBytes(4), StreamError);
    EXPECT_EQ(r.getBytes(3).size(), 3u);
    EXPECT_THROW(r.get<std::uint8_t>(), StreamError);
}

TEST(Format, PlaceholdersAreFilledInOrder) {
    EXPECT_EQ(formatText("Done! %s files, %s dirs.", 12, 3), "Done! 12 files, 3 dirs.");
    EXPECT_EQ(formatText("bounds=%s,%s,%s,%s;", -8, 0, 800, 650), "bounds=-8,0,800,650;");
    EXPECT_EQ(formatText("Delete %s selected scans?", std::string("2")), "Delete 2 selected scans?");
    // A lone % with no arguments passes through unchanged; fewer arguments than %s placeholders
    // throws.
    EXPECT_EQ(formatText("100%"), "100%");
    EXPECT_THROW(formatText("%s and %s", 1), std::invalid_argument);
}
