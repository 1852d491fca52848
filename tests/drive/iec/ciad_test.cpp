// The drives' CIAs: the 1581's port A (switches, disk change, side, LED)
// and port B (the serial bus, write protect), and the 1571's unwired ports.
#include "drive/iec/ciad.h"

#include <gtest/gtest.h>

#include <string>

#include "c64/chips/cia.h"
#include "services/iecbus.h"
#include "support/d81_drive_fixture.h"

namespace {

// Exercises the port and timer wiring of the drives' CIAs from the side of the drive CPU: the
// tests store to and read from addresses in the drive's memory map, then look at the LED, the
// controller's data or the serial-bus lines. Calls without an index reach unit 8, which is the
// 1581 here, while the 1571 is unit 9. The bus tests set the computer's lines before the drive's,
// because what port B pulls depends on ATN. Restore callbacks are called directly to show which
// effects of a normal store they leave out.
class DriveCia : public D81Drive {
protected:
    static constexpr uint16_t CIA = 0x4000;
    // The computer's outputs: NOT CIA2 port A, bit 3 ATN, 4 CLK, 5 DATA.
    static void computer_lines(bool atn_pulled)
    {
        iec_store_computer_lines(atn_pulled ? 0x30 : 0x38);
        iec_recompute_lines();
    }
};

TEST_F(DriveCia, DeviceSwitchesReadAsTheUnitIndex)
{
    for (int index = 0; index < DRIVE_NUM; index++) {
        ASSERT_EQ(set_type(DRIVE_TYPE_1581, index), 0);
        // Bits 3 and 4 hold the index, so unit 8 reads 0x00, unit 9 0x08, unit 10 0x10 and unit 11
        // 0x18.
        EXPECT_EQ(read(CIA, index) & 0x18, index << 3) << "unit " << 8 + index;
        // Outputs win over the switches.
        store(CIA + 2, 0x18, index);
        store(CIA, 0x00, index);
        EXPECT_EQ(read(CIA, index) & 0x18, 0);
        store(CIA + 2, 0x00, index);
    }
}

TEST_F(DriveCia, DiskChangeReadsOneOnceADiskHasBeenInFor1800000Cycles)
{
    const std::string file = d81_file();
    EXPECT_EQ(read(CIA) & 0x80, 0) << "no disk";
    disk_image *d81 = insert(file, UNIT_1581);
    ASSERT_NE(d81, nullptr);
    EXPECT_EQ(read(CIA) & 0x80, 0);
    // Inserting the disk is not enough to raise bit 7; the full delay has to pass, whereas
    // ejecting clears it at once.
    advance(WD1770_DISK_CHANGE_CYCLES);
    EXPECT_EQ(read(CIA) & 0x80, 0x80);
    eject(d81);
    EXPECT_EQ(read(CIA) & 0x80, 0);
}

TEST_F(DriveCia, PortASelectsTheSideAndLightsTheLedARestoreOnlyTheLed)
{
    const std::string file = d81_file();
    ASSERT_NE(insert(file, UNIT_1581), nullptr);
    // Data direction 0x41 makes bit 0 (side) and bit 6 (LED) outputs; the port value stored next
    // sets both, giving side 1 and a lit LED.
    store(CIA + 2, 0x41);
    store(CIA, 0x41);
    EXPECT_EQ(unit()->led_status, 1);
    // Sector 1 of track 0 on side 1: image track 1, sectors 20 and 21.
    store(WD_1581 + 1, 0);
    store(WD_1581 + 2, 1);
    advance(100);
    // 0x80 is the WD1770's read-sector command. Track and sector registers must be loaded before
    // it, and the bytes then come one by one from the data register.
    store(WD_1581, 0x80);
    const std::vector<uint8_t> file_bytes = read_bytes(file);
    EXPECT_EQ(read(WD_1581 + 3), d81_sector(file_bytes, 1, 20)[0]);
    EXPECT_EQ(read(WD_1581 + 3), d81_sector(file_bytes, 1, 20)[1]);

    cia_context *cia = ctx()->cia1581;
    // 0xBE has bits 0 and 6 clear. A normal store of it would change the side as well as the LED,
    // so the repeated read below shows that the restore left the side alone.
    cia->cb.restore_port_a(cia, *ctx()->clock, 0xBE);
    EXPECT_EQ(unit()->led_status, 0);
    advance(100);
    store(WD_1581, 0x80);
    EXPECT_EQ(read(WD_1581 + 3), d81_sector(file_bytes, 1, 20)[0]) << "still side 1";
    cia_reset(cia);
    EXPECT_EQ(unit()->led_status, 1) << "a reset lights the LED";
}

// Port B's outputs (DDRB $3A) and ATN against the lines.
struct line_case {
    const char *name;
    uint8_t port;
    bool atn_pulled;
    // Bit 7 is DATA and bit 6 is CLK; a 0 means this unit pulls the line.
    uint8_t contrib;
    uint8_t read;  // port B as the drive reads it, bits 0-4 and 7
};

class DriveCiaLines : public DriveCia, public ::testing::WithParamInterface<line_case> {};

TEST_P(DriveCiaLines, PortBIsTheSerialBusWithThe1581sAcknowledge)
{
    const line_case &c = GetParam();
    computer_lines(c.atn_pulled);
    store(CIA + 3, 0x3A);
    // Storing the value with bit 1 flipped first makes the second store a real change of DATA OUT,
    // even when the case's port value is 0x00.
    store(CIA + 1, static_cast<uint8_t>(c.port ^ 0x02));
    store(CIA + 1, c.port);
    // 0xC5 is the complement of DDRB 0x3A, so the input bits count as 1 before the inversion. Port
    // 0x10 gives 0x10 | 0xC5 = 0xD5, stored as 0x2A.
    EXPECT_EQ(bus()->drive_port[8], static_cast<uint8_t>(~(c.port | 0xC5)));
    EXPECT_EQ(bus()->contrib_lines[8], c.contrib);
    // The computer leaves CLK and DATA released in both of its settings, so the combined lines
    // must equal what this drive alone contributes.
    EXPECT_EQ(bus()->combined_lines & 0xC0, c.contrib & 0xC0);
    EXPECT_EQ(read(CIA + 1) & 0x9F, c.read);
}

// Inputs read 1 for a pulled line: DATA in bit 0, CLK in bit 2, ATN in bit 7. In the last case
// port 0x1A pulls both lines, so the read is 0x1A | 0x05 | 0x80 = 0x9F.
INSTANTIATE_TEST_SUITE_P(
    Bytes, DriveCiaLines,
    ::testing::Values(line_case{"AllReleased", 0x00, false, 0xC0, 0x00},
                      line_case{"DataOut", 0x02, false, 0x40, 0x03},
                      line_case{"ClockOut", 0x08, false, 0x80, 0x0C},
                      line_case{"AckWhileAtnReleasedLeavesData", 0x10, false, 0xC0, 0x10},
                      line_case{"AtnPulledWithoutAckLeavesData", 0x00, true, 0xC0, 0x80},
                      line_case{"AtnPulledAndAcknowledgedPullsData", 0x10, true, 0x40, 0x91},
                      line_case{"AtnPulledClockAndData", 0x1A, true, 0x00, 0x9F}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DriveCia, PortBReadsWriteProtectAndOutputsWithoutDdrb)
{
    const std::string file = d81_file();
    // The last argument attaches the image read-only; bit 6 is low for a protected disk and high
    // for a writable one.
    disk_image *d81 = insert(file, UNIT_1581, true);
    ASSERT_NE(d81, nullptr);
    EXPECT_EQ(read(CIA + 1) & 0x40, 0) << "read-only";
    eject(d81);
    ASSERT_NE(insert(file, UNIT_1581), nullptr);
    EXPECT_EQ(read(CIA + 1) & 0x40, 0x40);
    // The output register reads back while DDRB is 0, and drives nothing.
    store(CIA + 1, 0x1A);
    EXPECT_EQ(read(CIA + 1) & 0x1A, 0x1A);
    EXPECT_EQ(bus()->contrib_lines[8], 0xFF);
}

TEST_F(DriveCia, RestoringPortBLeavesTheBusAlone)
{
    store(CIA + 3, 0x3A);
    store(CIA + 1, 0x0A);
    const uint8_t contrib = bus()->contrib_lines[8];
    cia_context *cia = ctx()->cia1581;
    // Port value 0x0A pulls CLK and DATA. Had the restored 0x00 gone out like a store, both lines
    // would be released and the contribution would differ.
    cia->cb.restore_port_b(cia, *ctx()->clock, 0x00);
    EXPECT_EQ(bus()->contrib_lines[8], contrib);
}

TEST_F(DriveCia, The1571sPortsReadBackTheirOutputsWithInputsHigh)
{
    store(CIA + 2, 0x0F, UNIT_1571);
    store(CIA, 0x05, UNIT_1571);
    // The low four bits are outputs and give 0x05; the upper four are inputs reading high, hence
    // 0xF5.
    EXPECT_EQ(read(CIA, UNIT_1571), 0xF5);
    store(0x7FF3, 0xF0, UNIT_1571);  // DDRB through the last mirror
    store(0x7FF1, 0x30, UNIT_1571);
    EXPECT_EQ(read(0x4001, UNIT_1571), 0x3F);
    EXPECT_EQ(bus()->contrib_lines[9], 0xFF) << "wired to nothing";
}

TEST_F(DriveCia, TheirTimersInterruptTheDriveCpu)
{
    for (int index : {UNIT_1581, UNIT_1571}) {
        SCOPED_TRACE(index);
        // Timer A gets a latch of 0x0010, its interrupt is enabled through 0x81, and 0x11 loads
        // and starts it. It underflows well within the 40 cycles, which sets bit 0 and the summary
        // bit 7.
        store(CIA + 4, 0x10, index);
        store(CIA + 5, 0x00, index);
        store(CIA + 13, 0x81, index);
        store(CIA + 14, 0x11, index);
        advance(40, index);
        EXPECT_EQ(read(CIA + 13, index) & 0x81, 0x81);
    }
}

TEST_F(DriveCia, NamesAreTheUnitsAndTheTodPeriodIsATenthOfASecond)
{
    for (int index = 0; index < DRIVE_NUM; index++) {
        EXPECT_EQ(ctx(index)->cia1571->name, "CIA1571D" + std::to_string(index));
        EXPECT_EQ(ctx(index)->cia1581->name, "CIA1581D" + std::to_string(index));
        EXPECT_EQ(ctx(index)->cia1581->tod_period, 100000);
    }
}

}  // namespace

// ATN from the computer through the unit-8 routines: the 1581 learns of the
// pull alone, as the FLAG interrupt of its CIA.
TEST_F(DriveCia, AnAtnPullOnTheBusSetsTheFlagAReleaseDoesNot)
{
    iecbus_set_status_flag(0, 8, 1);
    iecbus_set_status_flag(1, 8, 1);
    constexpr uint8_t released = 0x38;  // NOT CIA2 port A: bit 3 ATN, 1 = released
    constexpr uint8_t atn_pulled = 0x30;
    iecbus_write_routine(released, maincpu_clk);
    // Reading the interrupt register clears it, so flags raised earlier cannot pass for the pull.
    // The read after the pull likewise clears the way for the release check.
    read(CIA + 13);
    iecbus_write_routine(atn_pulled, maincpu_clk);
    EXPECT_EQ(read(CIA + 13) & 0x10, 0x10) << "the pull";
    iecbus_write_routine(released, maincpu_clk);
    EXPECT_EQ(read(CIA + 13) & 0x10, 0) << "the release";
    iecbus_set_status_flag(1, 8, 0);
    iecbus_set_status_flag(0, 8, 0);
}
