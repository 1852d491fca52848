/*
 * Checks the parallel cable between CIA2 port B and the drives: the byte each side sees and the
 * handshake that sets the FLAG bit. CIA2 is set up and reset before the cable state is cleared,
 * because the handshake ends in that chip.
 */
#include "c64/c64parallel.h"

#include <gtest/gtest.h>

#include "c64/c64cia.h"
#include "support/input_fixture.h"

namespace {

class ParallelCable : public MainTimingFixture {
protected:
    void SetUp() override
    {
        MainTimingFixture::SetUp();
        maincpu_clk = 100;
        cia2_setup_context();
        cia2_init();
        cia2_reset();
        parallel_cable_reset_state();
    }
    void TearDown() override
    {
        cia2_free_context();
        MainTimingFixture::TearDown();
    }
    static uint8_t flag_seen()
    {
        // Reading the interrupt register clears it, so each call reports only handshakes since the
        // previous one.
        maincpu_clk += 2;
        return cia2_read(0xDD0D) & 0x10;
    }
};

TEST_F(ParallelCable, WithoutCabledDrivesTheComputerReadsItsOwnByte)
{
    parallel_cable_computer_write(0x5A);
    parallel_cable_drive_write(0x00, 0, 0);  // no drive has the cable
    EXPECT_EQ(parallel_cable_computer_read(), 0x5A);
    EXPECT_EQ(parallel_cable_drive_read(0), 0x5A);
    parallel_cable_computer_restore(0x3C);
    EXPECT_EQ(parallel_cable_computer_read(), 0x3C);
}

TEST_F(ParallelCable, DriveHandshakeRaisesFlag)
{
    EXPECT_EQ(flag_seen(), 0);
    parallel_cable_drive_write(0xFF, 1, 0);
    EXPECT_EQ(flag_seen(), 0x10) << "even with the byte unchanged";
    parallel_cable_drive_read(0);
    EXPECT_EQ(flag_seen(), 0);
    parallel_cable_drive_read(1);
    EXPECT_EQ(flag_seen(), 0x10);
}

TEST_F(ParallelCable, Cia2PortBReadsTheCable)
{
    maincpu_clk++;
    cia2_store(0xDD03, 0x0F);  // low nibble output
    maincpu_clk++;
    cia2_store(0xDD01, 0x05);
    // Port B mixes both sources: output bits 0-3 give 5, input bits 4-7 take 0xA0 from the cable,
    // and the read is 0xA5.
    parallel_cable_computer_restore(0xA0);
    maincpu_clk++;
    EXPECT_EQ(cia2_read(0xDD01), 0xA5);
}

}  // namespace
