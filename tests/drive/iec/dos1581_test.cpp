// A 1581 running the test DOS (tests/roms/dos1581.s) reads logical sectors
// of a D81 through its own CIA and WD1770, as its CPU sees them in its map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/d81_drive_fixture.h"

namespace {

class Dos1581 : public D81Drive {
protected:
    void write_roms() override
    {
        D81Drive::write_roms();
        const std::vector<uint8_t> rom = read_bytes(TAVO_BINARY_DIR "/tests/roms/dos1581.bin");
        ASSERT_EQ(rom.size(), 0x8000u) << "test ROMs not assembled";
        write_rom("dos1581", rom);
    }
    // Posts a read to the mailbox and runs the drive until it is done.
    uint8_t read_sector(int track, int sector, int side)
    {
        uint8_t *mail = ram(UNIT_1581) + 0x200;
        mail[1] = static_cast<uint8_t>(track);
        mail[2] = static_cast<uint8_t>(sector);
        mail[3] = static_cast<uint8_t>(side);
        mail[4] = 0xFF;
        mail[0] = 1;
        led_seen_ = false;
        for (int slice = 0; slice < 200 && mail[0] != 0; slice++) {
            run(500, UNIT_1581);
            led_seen_ = led_seen_ || unit(UNIT_1581)->led_status != 0;
        }
        EXPECT_EQ(mail[0], 0) << "the DOS never finished";
        return mail[4];
    }
    std::vector<uint8_t> sector_data() const
    {
        const uint8_t *d = ram(UNIT_1581) + 0x300;
        return {d, d + 512};
    }
    bool led_seen_ = false;
};

TEST_F(Dos1581, ReadsBothSidesThroughItsControllerWithTheLedLit)
{
    const std::string file = d81_file();
    ASSERT_NE(insert(file, UNIT_1581), nullptr);
    run(100000, UNIT_1581);  // start-up, into the idle loop
    const std::vector<uint8_t> bytes = read_bytes(file);
    struct place {
        int track, sector, side;
        int image_track, image_sector;
    };
    // The directory track first: controller track 39 is image track 40.
    for (const place &p : {place{39, 1, 0, 40, 0}, place{39, 2, 0, 40, 2}, place{12, 10, 1, 13, 38},
                           place{0, 1, 1, 1, 20}}) {
        SCOPED_TRACE(testing::Message() << p.track << "/" << p.sector << " side " << p.side);
        ASSERT_EQ(read_sector(p.track, p.sector, p.side), 0);
        std::vector<uint8_t> expected = d81_sector(bytes, p.image_track, p.image_sector);
        const std::vector<uint8_t> second = d81_sector(bytes, p.image_track, p.image_sector + 1);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(sector_data(), expected);
        EXPECT_TRUE(led_seen_);
        EXPECT_EQ(unit(UNIT_1581)->led_status, 0) << "off again when done";
    }
}

TEST_F(Dos1581, WithoutADiskTheControllerDeliversNothing)
{
    run(100000, UNIT_1581);
    EXPECT_EQ(read_sector(39, 1, 0), 1);
}

TEST_F(Dos1581, TheIdleTrapSkipsTheIdleLoop)
{
    run(100000, UNIT_1581);
    const uint8_t *idles = ram(UNIT_1581) + 0x205;
    const int before = idles[0] | idles[1] << 8;
    run(10000, UNIT_1581);
    const int passes = (idles[0] | idles[1] << 8) - before;
    EXPECT_GT(passes, 0);
    EXPECT_EQ(unit(UNIT_1581)->rom[0xAF6F - 0x8000], 0x4C) << "the start-up patch is in";
}

}  // namespace
