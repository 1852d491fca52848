// A LOAD over the emulated serial lines: the test KERNAL's own bus routines
// talk to the test DOS in a true 1541, which reads the file from the D64
// through its VIA2 and sends it byte by byte; with true emulation off the
// serial traps and the virtual drive give the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "c64/c64iec.h"
#include "support/iec_load_fixture.h"

namespace {

using iec_load::FILE_LENGTH;

constexpr int LOAD_SECONDS = 60;

class IecLoad : public IecLoadFixture {
protected:
    // The machine with the drive types and true emulation given, and the
    // disk in the units listed.
    void start(int type8, int type9, bool true_drives, std::vector<int> disks)
    {
        ASSERT_EQ(resource_set_value("Drive8Type", type8), 0);
        ASSERT_EQ(resource_set_value("Drive9Type", type9), 0);
        // On is the factory value: the routines must follow the types set
        // before it without being set again.
        if (!true_drives) {
            ASSERT_EQ(resource_set_value("DriveTrueEmulation", 0), 0);
        }
        ASSERT_EQ(machine_init(), 0) << log_text();
        for (int unit : disks) {
            ASSERT_EQ(attach_disk(unit, disk_.c_str()), 0) << unit;
        }
    }

    static uint8_t drive_ram(int index, uint16_t address)
    {
        return drive_contexts[index]->cpu_memory->ram[address];
    }
    static unsigned drive_idles(int index)
    {
        return drive_ram(index, 0x0204) | drive_ram(index, 0x0205) << 8;
    }
};

TEST_F(IecLoad, TheFileComesOverTheLinesAsThroughTheTraps)
{
    start(DRIVE_TYPE_1541, 0, true, {8});
    set_load(8, 0, "P");
    ASSERT_TRUE(run_to_done(LOAD_SECONDS)) << "the LOAD never ended";
    ASSERT_EQ(count(), FILE_LENGTH);
    EXPECT_EQ(loaded(FILE_LENGTH), iec_load::file_bytes());
    EXPECT_EQ(mem_ram[iec_load::STATUS], 0x40) << "end of file, no error";
    EXPECT_EQ(mem_ram[iec_load::KERNAL_STATUS], 0x40);
    maincpu_run_for(20000);  // the drive sees the last UNLISTEN end
    drive_catch_up_all(maincpu_clk);
    EXPECT_EQ(drive_contexts[0]->drive->current_half_track, 2 * 19) << "the last block's track";
    EXPECT_NE(drive_contexts[0]->drive->led_status & 1, 0) << "the file open again";
}

TEST_F(IecLoad, TheTrapsGiveTheSameBytesWithTrueEmulationOff)
{
    start(DRIVE_TYPE_1541, 0, false, {8});
    set_load(8, 0, "P");
    ASSERT_TRUE(run_to_done(LOAD_SECONDS)) << "the LOAD never ended";
    ASSERT_EQ(count(), FILE_LENGTH);
    EXPECT_EQ(loaded(FILE_LENGTH), iec_load::file_bytes());
    EXPECT_EQ(mem_ram[iec_load::STATUS], 0x40);
}

TEST_F(IecLoad, ANameTheDiskLacksTimesOutAndTheDriveIdlesAgain)
{
    start(DRIVE_TYPE_1541, 0, true, {8});
    set_load(8, 0, "Q");
    ASSERT_TRUE(run_to_done(10)) << "the LOAD never ended";
    EXPECT_EQ(mem_ram[iec_load::STATUS], 0x42) << "EOI, then the read timeout";
    EXPECT_EQ(count(), 1u) << "the byte of the timeout";
    const unsigned idles = drive_idles(0);
    maincpu_run_for(100000);
    drive_catch_up_all(maincpu_clk);
    EXPECT_GT(drive_idles(0), idles) << "back in the idle loop";
    EXPECT_EQ(iec_get_drive_port()->combined_lines & 0xC0, 0xC0) << "CLK and DATA released";
}

TEST_F(IecLoad, AUnitWithNoDriveIsNotPresent)
{
    start(DRIVE_TYPE_1541, 0, true, {8});
    set_load(9, 0, "P");
    ASSERT_TRUE(run_to_done(5));
    EXPECT_EQ(mem_ram[iec_load::STATUS], 0x80);
    EXPECT_EQ(count(), 0u);
}

// Unit 9 alone takes the unit-9 routines, 8 and 9 together the general
// ones; the parameter is unit 8's drive type.
class IecLoadUnit9 : public IecLoad, public ::testing::WithParamInterface<int> {};

TEST_P(IecLoadUnit9, LoadsTheSameBytes)
{
    start(GetParam(), DRIVE_TYPE_1541, true, {9});
    set_load(9, 0, "P");
    ASSERT_TRUE(run_to_done(LOAD_SECONDS)) << "the LOAD never ended";
    ASSERT_EQ(count(), FILE_LENGTH);
    EXPECT_EQ(loaded(FILE_LENGTH), iec_load::file_bytes());
    EXPECT_EQ(mem_ram[iec_load::STATUS], 0x40);
}

INSTANTIATE_TEST_SUITE_P(AloneAndBesideUnit8, IecLoadUnit9,
                         ::testing::Values(0, static_cast<int>(DRIVE_TYPE_1541)));

}  // namespace
