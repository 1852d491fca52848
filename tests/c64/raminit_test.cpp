// The RAM power-up pattern, its preview and the emulator identification.
#include "c64/raminit.h"

#include <gtest/gtest.h>

#include <vector>

#include "c64/emuid.h"
#include "core/resources.h"

namespace {

// Every test starts with a fresh registry holding the RAM init resources at their factory
// defaults, so a pattern set by one test can't leak into the next.
class RamInit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the resources need a registry to be registered in, and the defaults
        // reach only what is already registered.
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(raminit_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
    }
    void TearDown() override { resource_free_registry(); }

    static void set(int start, int value_invert, int pattern_invert)
    {
        ASSERT_EQ(resource_set_value("RAMInitStartValue", start), 0);
        ASSERT_EQ(resource_set_value("RAMInitValueInvert", value_invert), 0);
        ASSERT_EQ(resource_set_value("RAMInitPatternInvert", pattern_invert), 0);
    }
};

TEST_F(RamInit, PatternsByKeys)
{
    struct pattern_case {
        int start, value_invert, pattern_invert;
        size_t at;
        uint8_t expected;
    };
    // A byte is the start value, inverted once if at / value_invert is odd and once more if at /
    // pattern_invert is odd; a key of zero or below inverts nothing. With 64 and 16384, 0x4000
    // gives 256 and 1, so one inversion and 0xFF; 0x4040 gives 257 and 1, and the two cancel to
    // 0x00.
    const pattern_case cases[] = {
        {0, 64, 0, 0x0000, 0x00},
        {0, 64, 0, 0x003F, 0x00},
        {0, 64, 0, 0x0040, 0xFF},
        {0, 64, 0, 0x007F, 0xFF},
        {0, 64, 0, 0x0080, 0x00},
        {0, 64, 0, 0xFFFF, 0xFF},
        // The alternation changes phase every 16 KB.
        {0, 64, 16384, 0x3FFF, 0xFF},
        {0, 64, 16384, 0x4000, 0xFF},
        {0, 64, 16384, 0x4040, 0x00},
        {0x5A, 0, 0, 0xFFFF, 0x5A},
        {0x5A, -3, -1, 0x8000, 0x5A},
        {0, 0, 2, 0x0002, 0xFF},
        {0xF0, 1, 0, 0x0001, 0x0F},
    };
    // 0x77 is none of the expected values, so a byte that the first fill leaves out can't pass by
    // chance.
    std::vector<uint8_t> ram(0x10000, 0x77);
    for (const pattern_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "/" << c.value_invert << "/"
                                        << c.pattern_invert << " at " << c.at);
        set(c.start, c.value_invert, c.pattern_invert);
        EXPECT_EQ(raminit_fill(ram.data(), ram.size()), 0x10000);
        EXPECT_EQ(ram[c.at], c.expected);
    }
}

TEST_F(RamInit, StartValueIsClampedToAByte)
{
    struct clamp_case {
        int value, stored;
    };
    for (const clamp_case c : {clamp_case{300, 255}, {-5, 0}, {255, 255}, {0, 0}, {128, 128}}) {
        ASSERT_EQ(resource_set_value("RAMInitStartValue", c.value), 0);
        int stored = -1;
        ASSERT_EQ(resource_get_value("RAMInitStartValue", &stored), 0);
        EXPECT_EQ(stored, c.stored) << c.value;
    }
}

TEST_F(RamInit, PreviewShowsTheBlockStarts)
{
    // No set() comes first, so this checks the factory defaults: blocks of 64 bytes. The dots
    // stand for bytes left out; with blocks of 8 below, the second row follows the first directly.
    EXPECT_STREQ(raminit_pattern_preview(), "0000  00 00 00 00 00 00 00 00\n"
                                            "...\n"
                                            "0040  ff ff ff ff ff ff ff ff\n"
                                            "...\n");
    set(0, 8, 0);
    EXPECT_STREQ(raminit_pattern_preview(), "0000  00 00 00 00 00 00 00 00\n"
                                            "0008  ff ff ff ff ff ff ff ff\n"
                                            "...\n");
    set(0, 0, 0);
    EXPECT_STREQ(raminit_pattern_preview(), "");
}

TEST(EmuId, LastByteFlipsOnEveryReadAndTheRestStays)
{
    std::vector<uint8_t> before;
    // Stops short of offset 95, because reading that one changes what its next read returns.
    for (uint16_t i = 0; i < 95; ++i) {
        before.push_back(emuid_read(i));
    }
    EXPECT_EQ(emuid_read(95), 0xAA);
    EXPECT_EQ(emuid_read(95), 0x55);
    for (uint16_t i = 0; i < 95; ++i) {
        EXPECT_EQ(emuid_read(i), before[i]) << i;
    }
    EXPECT_EQ(before[92], 1);
    EXPECT_EQ(before[93], 1);
    EXPECT_EQ(before[94], 0x54);
    for (int i = 0; i < 89; ++i) {
        EXPECT_TRUE(before[i] >= 0x20 && before[i] < 0x7F) << i;
    }
    EXPECT_EQ(emuid_read(96 + 94), 0x54) << "offsets wrap at 96";
}

}  // namespace
