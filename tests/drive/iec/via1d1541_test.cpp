// VIA1 of the 1541 family: the serial lines port B puts on the bus and
// reads back, port A without and with the parallel cable, and the 1571's
// port A with side select, clock select, track 0 and byte ready.
#include "drive/iec/via1d1541.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/c64parallel.h"
#include "drive/drive_fixture.h"
#include "services/iecbus.h"
#include "support/iec_drive_fixture.h"

namespace {

class Via1 : public IecDrive {
protected:
    void write_roms() override
    {
        write_rom("dos1541", dos);
        // The test DOS in both halves: a 1571 that runs idles in it.
        std::vector<uint8_t> both = dos;
        both.insert(both.end(), dos.begin(), dos.end());
        write_rom("dos1571", both);
    }
    // The computer's outputs: NOT CIA2 port A, bit 3 ATN, 4 CLK, 5 DATA.
    static void computer_lines(bool atn_pulled)
    {
        iec_store_computer_lines(atn_pulled ? 0x30 : 0x38);
        iec_recompute_lines();
    }
};

// Port B's outputs (DDRB $1A) and ATN against the lines.
struct line_case {
    const char *name;
    uint8_t port;
    bool atn_pulled;
    uint8_t contrib;
    uint8_t combined;
    uint8_t view;
    uint8_t read;  // port B as the drive reads it
};

class Via1Lines : public Via1, public ::testing::WithParamInterface<line_case> {};

TEST_P(Via1Lines, PortBPutsTheDrivesLinesOnTheBus)
{
    const line_case &c = GetParam();
    computer_lines(c.atn_pulled);
    store(0x1802, 0x1A);
    store(0x1800, c.port);
    // Once more with the ATN line as the case has it.
    store(0x1800, static_cast<uint8_t>(c.port ^ 0x02));
    store(0x1800, c.port);
    EXPECT_EQ(bus()->drive_port[8], static_cast<uint8_t>(~(c.port | 0xE5)));
    EXPECT_EQ(bus()->contrib_lines[8], c.contrib);
    EXPECT_EQ(bus()->combined_lines, c.combined);
    EXPECT_EQ(bus()->device_view, c.view);
    EXPECT_EQ(read(0x1800), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Via1Lines,
    ::testing::Values(line_case{"AllReleased", 0x00, false, 0xC0, 0xC0, 0x85, 0x00},
                      line_case{"DataOut", 0x02, false, 0x40, 0x40, 0x84, 0x03},
                      line_case{"ClockOut", 0x08, false, 0x80, 0x80, 0x81, 0x0C},
                      line_case{"AckWhileAtnReleasedPullsData", 0x10, false, 0x40, 0x40, 0x84,
                                0x11},
                      line_case{"AtnPulledWithoutAckPullsData", 0x00, true, 0x40, 0x40, 0x04, 0x81},
                      line_case{"AtnPulledAndAcknowledged", 0x10, true, 0xC0, 0xC0, 0x05, 0x90},
                      line_case{"AtnPulledClockAndData", 0x1A, true, 0x00, 0x00, 0x00, 0x9F}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Via1, TheSameByteTwiceLeavesTheBusAloneARestoreRecomputes)
{
    store(0x1802, 0x1A);
    store(0x1800, 0x02);
    ASSERT_EQ(bus()->contrib_lines[8], 0x40);
    bus()->contrib_lines[8] = 0xFF;
    store(0x1800, 0x02);
    EXPECT_EQ(bus()->contrib_lines[8], 0xFF) << "nothing recomputed";
    ctx()->via1_1541->cb.restore_port_b(ctx()->via1_1541, ctx()->via1_1541->last_port_b);
    EXPECT_EQ(bus()->contrib_lines[8], 0x40);
}

TEST_F(Via1, DeviceNumberJumpersReadAsTheUnitIndex)
{
    for (int index = 0; index < DRIVE_NUM; index++) {
        ASSERT_EQ(set_type(DRIVE_TYPE_1541, index), 0);
        EXPECT_EQ(read(0x1800, index) & 0x60, index << 5) << "unit " << 8 + index;
    }
}

TEST_F(Via1, Without1571PortAndCablePortAReadsItsOwnOutputs)
{
    EXPECT_EQ(read(0x1801), 0xFF);
    store(0x1803, 0x0F);
    store(0x1801, 0x05);
    EXPECT_EQ(read(0x1801), 0xF5);
    EXPECT_EQ(read(0x180F), 0xF5);
}

TEST_F(Via1, WithTheCablePortAIsTheCablesByte)
{
    ASSERT_EQ(resource_set_value("Drive8ParallelCable", 1), 0);
    ASSERT_EQ(unit()->enable, 1);
    store(0x1803, 0xFF);
    store(0x180F, 0x5A);
    EXPECT_EQ(parallel_cable_computer_read(), 0x5A);
    parallel_cable_computer_write(0xF0);
    EXPECT_EQ(read(0x180F), 0x50) << "the computer's byte AND the drive's";
    // Without the cable the port keeps to itself.
    ASSERT_EQ(resource_set_value("Drive8ParallelCable", 0), 0);
    store(0x180F, 0x0F);
    EXPECT_EQ(read(0x180F), 0x0F);
    EXPECT_EQ(parallel_cable_computer_read(), 0xF0);
    parallel_cable_reset_state();
}

TEST_F(Via1, TheCablesStrobeIsAFallingEdgeOnCB1)
{
    ASSERT_EQ(read(0x180D) & 0x10, 0);
    drive_via1_signal_cb1(0);
    EXPECT_EQ(read(0x180D) & 0x10, 0x10);
    drive_via1_signal_cb1(7);  // no such drive
}

TEST_F(Via1, AtnReachesCA1)
{
    store(0x180C, 0x01);  // CA1 on the rising edge
    via_signal(ctx()->via1_1541, VIA_SIG_CA1, 1);
    EXPECT_EQ(read(0x180D) & 0x02, 0x02);
}

class Via1On1571 : public Via1 {
protected:
    void SetUp() override
    {
        Via1::SetUp();
        ASSERT_EQ(set_type(DRIVE_TYPE_1571, 1), 0) << log_text();
        store(0x1803, 0x26, 1);  // bits 1, 2 and 5 out
    }
};

TEST_F(Via1On1571, SideSelectMovesTheHead70HalfTracksWritingTheTrackBackFirst)
{
    const std::string file = dir_.file("disk.d64");
    write_bytes(file, patterned_d64());
    ASSERT_NE(attach(file, 1), nullptr);
    drive_state *drive = unit(1);
    drive_move_head(36, drive);
    // A changed block of track 18 waits in the GCR track.
    const std::vector<uint8_t> block(256, 0x5C);
    ASSERT_EQ(gcr_store_sector(drive->gcr_track_data,
                               static_cast<unsigned int>(drive->gcr_track_size), block.data(), 18,
                               3),
              0);
    drive->gcr_dirty_track = 1;
    store(0x1801, 0x04, 1);
    EXPECT_EQ(drive->side, 1);
    EXPECT_EQ(drive->current_half_track, 106);
    EXPECT_EQ(drive->gcr_dirty_track, 0);
    store(0x1801, 0x00, 1);
    EXPECT_EQ(drive->side, 0);
    EXPECT_EQ(drive->current_half_track, 36);
    detach(images_.back().get());
    const std::vector<uint8_t> d64 = read_bytes(file);
    const size_t at = (357 + 3) * 256;
    EXPECT_TRUE(std::equal(block.begin(), block.end(), d64.begin() + static_cast<long>(at)));
}

TEST_F(Via1On1571, ClockSelectDoublesTheDriveCyclesPerSecond)
{
    store(0x1801, 0x20, 1);
    EXPECT_EQ(unit(1)->clock_frequency, 2);
    run(1000, 1);
    const CLOCK start = *ctx(1)->clock;
    run(PAL_CYCLES_PER_SECOND, 1);
    const CLOCK cycles = *ctx(1)->clock - start;
    EXPECT_NEAR(static_cast<double>(cycles), 1999992.0, 16.0);
    store(0x1803, 0x26, 1);  // the drive's reset cleared the direction
    store(0x1801, 0x00, 1);
    EXPECT_EQ(unit(1)->clock_frequency, 1);
}

TEST_F(Via1On1571, TrackZeroAndByteReadyAreInputs)
{
    struct input_case {
        int half_track;
        int byte_ready_level;
        uint8_t inputs;  // bits 0 and 7
    };
    const input_case cases[] = {
        {2, 0, 0x80}, {3, 0, 0x81}, {36, 0, 0x81}, {2, 1, 0x00}, {72, 1, 0x01}};
    for (const input_case &c : cases) {
        drive_move_head(c.half_track, unit(1));
        unit(1)->byte_ready_level = c.byte_ready_level;
        EXPECT_EQ(read(0x1801, 1) & 0x81, c.inputs) << c.half_track;
    }
}

}  // namespace
