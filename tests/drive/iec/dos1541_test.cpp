// A 1541 running the test DOS (tests/roms/dos1541.s) on a D64: blocks of
// three speed zones read through VIA2 and the V flag, a block written back
// in write mode, and the idle trap between the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drive/drive_fixture.h"
#include "support/iec_drive_fixture.h"

namespace {

// Drives a 1541 emulation through a small mailbox in its RAM: a test posts a command with track
// and sector, lets the drive run, then compares the status byte and the 256-byte buffer with the
// D64 image. The set-up writes a patterned image, attaches it and runs the drive into its idle
// loop, which has to happen before a command is posted. Writes take the opposite path, from the
// buffer to the disk and, after the detach, to the file. A counter kept by the idle loop shows how
// often the drive really goes round it.
constexpr uint16_t COMMAND = 0x0200;  // then track, sector, result
constexpr uint16_t STATUS = 0x0203;
constexpr uint16_t IDLES = 0x0204;
constexpr uint16_t BLOCK = 0x0300;
constexpr uint8_t READ = 1;
constexpr uint8_t WRITE = 2;

class Dos1541 : public IecDrive {
protected:
    void SetUp() override
    {
        // The base set-up comes first, as its init result is checked next. A fatal assertion in
        // SetUp makes googletest skip the test body, so no test runs without a disk.
        IecDrive::SetUp();
        ASSERT_EQ(init_result_, 0) << log_text();
        file_ = dir_.file("disk.d64");
        d64_ = patterned_d64();
        write_bytes(file_, d64_);
        image_ = attach(file_);
        ASSERT_NE(image_, nullptr);
        run(50000);  // reset served, idling
    }

    // Byte position of a block in the image, with tracks counted from 1 and sectors from 0. 1/1 is
    // at 256; 18/0 follows 17 tracks of 21 sectors, so it is at 357 * 256 = 91392. The arguments
    // are not range-checked.
    static size_t offset_of(int track, int sector)
    {
        size_t blocks = 0;
        for (int t = 1; t < track; t++) {
            blocks +=
                disk_image_sectors_of_track(DISK_IMAGE_TYPE_D64, static_cast<unsigned int>(t));
        }
        return (blocks + static_cast<size_t>(sector)) * 256;
    }

    // True does not mean that the block was found: a missing header also returns true, and the
    // outcome is in STATUS.
    static bool command(uint8_t what, int track, int sector)
    {
        return dos_command(COMMAND, what, track, sector);
    }

    std::vector<uint8_t> block_in_ram() const
    {
        return std::vector<uint8_t>(ram() + BLOCK, ram() + BLOCK + 256);
    }
    std::vector<uint8_t> block_of(const std::vector<uint8_t> &d64, int track, int sector) const
    {
        const auto first = d64.begin() + static_cast<long>(offset_of(track, sector));
        return std::vector<uint8_t>(first, first + 256);
    }
    void expect_idle_with_motor_and_led_off()
    {
        EXPECT_EQ(unit()->led_status, 0);
        EXPECT_EQ(unit()->byte_ready_active & 0x04, 0) << "motor off";
    }

    std::string file_;
    std::vector<uint8_t> d64_;
    disk_image *image_ = nullptr;
};

TEST_F(Dos1541, BlocksOfEveryZoneArriveEqualWithTheHeadOnTheirTrack)
{
    struct block_case {
        int track;
        int sector;
    };
    // These tracks cover the D64 zones of 21, 19, 18 and 17 sectors, and the order moves the head
    // both ways. 24/18 and 35/16 are the last sectors of their tracks.
    const block_case cases[] = {{18, 0}, {1, 0}, {35, 16}, {24, 18}, {30, 2}};
    for (const block_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.track) + "/" + std::to_string(c.sector));
        ASSERT_TRUE(command(READ, c.track, c.sector));
        EXPECT_EQ(ram()[STATUS], 0);
        EXPECT_EQ(block_in_ram(), block_of(d64_, c.track, c.sector));
        EXPECT_EQ(unit()->current_half_track, 2 * c.track);
        expect_idle_with_motor_and_led_off();
    }
}

TEST_F(Dos1541, AWrittenBlockReadsBackAndIsInTheImageAfterDetach)
{
    std::vector<uint8_t> data(256);
    for (int i = 0; i < 256; i++) {
        data[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
    }
    std::copy(data.begin(), data.end(), ram() + BLOCK);
    ASSERT_TRUE(command(WRITE, 1, 0));
    EXPECT_EQ(ram()[STATUS], 0);
    expect_idle_with_motor_and_led_off();
    // Its neighbour is untouched, the block itself reads back.
    ASSERT_TRUE(command(READ, 1, 1));
    EXPECT_EQ(block_in_ram(), block_of(d64_, 1, 1));
    ASSERT_TRUE(command(READ, 1, 0));
    EXPECT_EQ(block_in_ram(), data);
    ASSERT_TRUE(command(READ, 35, 16));  // the head leaves track 1
    detach(image_);
    const std::vector<uint8_t> after = read_bytes(file_);
    ASSERT_EQ(after.size(), d64_.size());
    EXPECT_EQ(block_of(after, 1, 0), data);
    std::vector<uint8_t> expected = d64_;
    std::copy(data.begin(), data.end(), expected.begin() + static_cast<long>(offset_of(1, 0)));
    EXPECT_TRUE(after == expected) << "nothing else changed";
}

TEST_F(Dos1541, AMissingHeaderIsReportedAndTheDosIdlesOn)
{
    ASSERT_TRUE(command(READ, 1, 21));  // track 1 has sectors 0 to 20
    EXPECT_EQ(ram()[STATUS], 1);
    expect_idle_with_motor_and_led_off();
}

TEST_F(Dos1541, IdleMethodTwoTrapsTheIdleLoop)
{
    const auto idle_passes = [this](int method) {
        EXPECT_EQ(resource_set_value("Drive8IdleMethod", method), 0);
        run(1000);
        const unsigned before = ram()[IDLES] | ram()[IDLES + 1] << 8;
        run(100000);
        const unsigned after = ram()[IDLES] | ram()[IDLES + 1] << 8;
        // The pass counter has 16 bits, low byte first, and may wrap: from 0xFFF0 to 0x0010 the
        // masked difference is still 0x20.
        return (after - before) & 0xFFFF;
    };
    const unsigned trapped = idle_passes(2);
    const unsigned looping = idle_passes(0);
    EXPECT_LT(trapped, 40u) << "one pass per catch-up chunk";
    EXPECT_GT(looping, 3000u);
    // The last call chose method 0, so the ROM holds the test DOS's own JMP opcode here again;
    // index 0x6C9B is address 0xEC9B.
    EXPECT_EQ(unit()->rom[0x6C9B], 0x4C);
}

}  // namespace
