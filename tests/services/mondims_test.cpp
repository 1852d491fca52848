/*
 * Exercises a text encoding for byte strings and a binary form of the monitor window layout. The
 * codec tests round-trip generated bytes, then damage a character or the length and expect an
 * empty result instead of partial data. The layout tests serialise placements made of counting
 * bytes and alter or cut the byte list to see where parsing stops.
 */
#include "services/mondims.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Byte i is i * 37 + 11 modulo 256: 11, 48, 85 and so on. As 37 is odd, values repeat only after
// 256 bytes, so swapped or lost bytes show up.
std::vector<uint8_t> pattern(size_t length)
{
    std::vector<uint8_t> data(length);
    for (size_t i = 0; i < length; i++) {
        data[i] = uint8_t(i * 37 + 11);
    }
    return data;
}

TEST(MonwinDimensions, ThreeBytesBecomeEightPrintableCharacters)
{
    const std::string text = monwin_dimensions_encode({0x00, 0xff, 0xc1});
    EXPECT_EQ(text.size(), 8u);
    EXPECT_EQ(std::strlen(text.c_str()), 8u) << "the text ends at its NUL";
    for (char c : text) {
        EXPECT_GE(c, '?');
        EXPECT_LE(c, '~');
    }
}

TEST(MonwinDimensions, DecodeGivesBackWhatWasEncodedForEveryLength)
{
    for (size_t length = 0; length <= 300; length++) {
        const std::vector<uint8_t> data = pattern(length);
        const std::string text = monwin_dimensions_encode(data);
        // Groups are rounded up: 4 bytes need (4 + 2) / 3 = 2 groups, so 4 + 8 = 12 characters.
        // Length 0 leaves the four header characters alone.
        EXPECT_EQ(text.size(), 4 + (length + 2) / 3 * 4) << length;
        EXPECT_EQ(monwin_dimensions_decode(text.c_str()), data) << length;
    }
}

TEST(MonwinDimensions, DamagedTextsDecodeAsEmpty)
{
    const std::string good = monwin_dimensions_encode(pattern(50));
    std::string outside = good;
    outside[7] = '>';  // 62, below "?"
    std::string above = good;
    above[9] = char(127);
    std::string wrong_sum = good;
    // Either replacement is a permitted character that differs from the old one, so the range
    // check cannot be what rejects this text.
    wrong_sum[5] = good[5] == '?' ? '@' : '?';
    // The header says 60 bytes, but the text holds groups for 51 only.
    std::string too_long = monwin_dimensions_encode(pattern(60));
    // Seventeen groups of four characters carry 17 * 3 = 51 bytes.
    too_long.resize(4 + 17 * 4);
    std::string short_header = good.substr(0, 3);

    for (const std::string *text : {&outside, &above, &wrong_sum, &too_long, &short_header}) {
        EXPECT_TRUE(monwin_dimensions_decode(text->c_str()).empty()) << *text;
    }
    EXPECT_TRUE(monwin_dimensions_decode("").empty());
    EXPECT_TRUE(monwin_dimensions_decode(nullptr).empty());
}

monwin_placement placement_of(uint8_t first)
{
    monwin_placement p = {};
    for (size_t i = 0; i < p.size(); i++) {
        p[i] = uint8_t(first + i);
    }
    return p;
}

TEST(MonwinLayout, PaneListEndsAtKindZeroOrAShortRecord)
{
    monwin_layout layout = {true, placement_of(1), {{1, placement_of(50)}, {2, placement_of(100)}}};
    std::vector<uint8_t> bytes = monwin_layout_bytes(layout);
    // The frame takes 44 bytes and each pane 45, one for its kind and 44 for its placement, which
    // makes 134.
    ASSERT_EQ(bytes.size(), 44u + 2 * 45);

    monwin_layout read = monwin_layout_parse(bytes);
    ASSERT_TRUE(read.usable);
    EXPECT_EQ(read.frame, placement_of(1));
    ASSERT_EQ(read.panes.size(), 2u);
    EXPECT_EQ(read.panes[1].kind, 2);
    EXPECT_EQ(read.panes[1].placement, placement_of(100));

    std::vector<uint8_t> ended = bytes;
    ended[44 + 45] = 0;  // kind 0 ends the list before the second pane
    EXPECT_EQ(monwin_layout_parse(ended).panes.size(), 1u);

    std::vector<uint8_t> short_record = bytes;
    short_record.resize(44 + 45 + 44);  // kind and 43 placement bytes
    EXPECT_EQ(monwin_layout_parse(short_record).panes.size(), 1u);
}

TEST(MonwinLayout, TooFewBytesGiveTheDefaultLayout)
{
    // 43 is one byte short of a frame; 44 is the smallest usable input and has no room for a pane.
    for (size_t length : {0u, 7u, 8u, 43u}) {
        EXPECT_FALSE(monwin_layout_parse(pattern(length)).usable) << length;
    }
    EXPECT_TRUE(monwin_layout_parse(pattern(44)).usable);
    EXPECT_TRUE(monwin_layout_parse(pattern(44)).panes.empty());
}

}  // namespace
