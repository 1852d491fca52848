/*
 * Drives both CIAs of a C64 through their memory-mapped registers and checks what the pins are
 * wired to: keyboard and joysticks, light pen, video bank, serial bus and interrupt lines. Each
 * test starts from freshly reset chips with no key or stick held. Effects are read back from the
 * ports, from callbacks that record clocks and bus bytes, or from the pending interrupt bits.
 */
#include "c64/c64cia.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "c64/chips/cia.h"
#include "c64/joystick.h"
#include "c64/keyboard.h"
#include "c64/memory.h"
#include "services/iecbus.h"
#include "support/input_fixture.h"
#include "video/vicii/vicii.h"

namespace {

std::vector<CLOCK> light_pen_latches;
std::vector<uint8_t> bus_writes;
// Bits 6 and 7 are the bus inputs of CIA2, 0xC0 meaning both released. SetUp leaves this alone, so
// a test that changes it must put 0xC0 back.
uint8_t bus_lines = 0xC0;

}  // namespace

// The light-pen latch of the VIC-II, observed.
void vicii_latch_light_pen(CLOCK clk) { light_pen_latches.push_back(clk); }

namespace {

class CiaGlue : public MainTimingFixture {
protected:
    void SetUp() override
    {
        MainTimingFixture::SetUp();
        light_pen_latches.clear();
        bus_writes.clear();
        iecbus_write_routine = [](uint8_t byte, CLOCK) { bus_writes.push_back(byte); };
        iecbus_read_routine = [](CLOCK) { return bus_lines; };
        maincpu_clk = 100;
        cia1_setup_context();
        cia2_setup_context();
        cia1_init();
        cia2_init();
        cia1_reset();
        cia2_reset();
        keyboard_clear_matrix();
        set_joysticks(0, 0);
    }

    void TearDown() override
    {
        set_joysticks(0, 0);
        keyboard_clear_matrix();
        cia1_free_context();
        cia2_free_context();
        iecbus_write_routine = nullptr;
        iecbus_read_routine = nullptr;
        MainTimingFixture::TearDown();
    }

    static void set_joysticks(uint8_t port1, uint8_t port2)
    {
        const uint8_t bytes[3] = {0, port1, port2};
        joystick_event_playback(0, bytes);
    }

    static void store1(uint16_t reg, uint8_t value)
    {
        // Stepping the clock before the store means maincpu_clk still holds the cycle of the write
        // after the call, which the light-pen test relies on.
        maincpu_clk++;
        cia1_store(static_cast<uint16_t>(0xDC00 + reg), value);
    }

    static void store2(uint16_t reg, uint8_t value)
    {
        maincpu_clk++;
        cia2_store(static_cast<uint16_t>(0xDD00 + reg), value);
    }
};

struct ScanCase {
    const char *what;
    uint8_t ddra, pra, ddrb, prb;
    std::vector<std::pair<int, int>> keys;  // row (port-A line), column (port-B line)
    uint8_t joy1, joy2;
    uint8_t expect_pa, expect_pb;
};

// A held key joins its two lines in both directions, so a low on either port shows on the other.
// With DDRA 0xFF and PRA 0x00 all rows are low, and keys at PA0/PB0 and PA7/PB7 clear bits 0 and 7
// of port B: 0xFF becomes 0x7E.
TEST_F(CiaGlue, PortReadsCombineKeysOutputsAndJoysticks)
{
    const ScanCase cases[] = {
        {"PA0 low finds the key at PA0/PB0", 0xFF, 0xFE, 0x00, 0x00, {{0, 0}}, 0, 0, 0xFE, 0xFE},
        {"PA0 low misses a key on PA1", 0xFF, 0xFE, 0x00, 0x00, {{1, 0}}, 0, 0, 0xFE, 0xFF},
        {"PA1 low finds the key on PA1", 0xFF, 0xFD, 0x00, 0x00, {{1, 0}}, 0, 0, 0xFD, 0xFE},
        {"reverse scan: PB0 low finds PA0", 0x00, 0x00, 0xFF, 0xFE, {{0, 0}}, 0, 0, 0xFE, 0xFE},
        {"reverse scan: PB5 low finds PA3", 0x00, 0x00, 0xFF, 0xDF, {{3, 5}}, 0, 0, 0xF7, 0xDF},
        {"all rows low: two keys in one read",
         0xFF,
         0x00,
         0x00,
         0x00,
         {{0, 0}, {7, 7}},
         0,
         0,
         0x00,
         0x7E},
        {"port 1 fire pulls PB4", 0xFF, 0xFF, 0x00, 0x00, {}, 0x10, 0, 0xFF, 0xEF},
        {"port 2 fire pulls PA4 against an output high",
         0xFF,
         0xFF,
         0x00,
         0x00,
         {},
         0,
         0x10,
         0xEF,
         0xFF},
        {"port 1 fire pulls PB4 against an output high",
         0x00,
         0x00,
         0xFF,
         0xFF,
         {},
         0x10,
         0,
         0xFF,
         0xEF},
        {"port 1 up drives PB0 into a key on PA2",
         0x00,
         0x00,
         0x00,
         0x00,
         {{2, 0}},
         0x01,
         0,
         0xFB,
         0xFE},
        {"port 2 left drives PA2 into a key on PB3",
         0x00,
         0x00,
         0x00,
         0x00,
         {{2, 3}},
         0,
         0x04,
         0xFB,
         0xF7},
        {"no line low: keys invisible", 0x00, 0x00, 0x00, 0x00, {{0, 0}, {5, 5}}, 0, 0, 0xFF, 0xFF},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Keys, sticks and all four port registers are set anew, so no row depends on the one
        // before.
        keyboard_clear_matrix();
        for (auto [row, column] : c.keys) {
            keyboard_set_key_now(row, column, 1);
        }
        set_joysticks(c.joy1, c.joy2);
        store1(CIA_DDRA, c.ddra);
        store1(CIA_PRA, c.pra);
        store1(CIA_DDRB, c.ddrb);
        store1(CIA_PRB, c.prb);
        maincpu_clk++;
        EXPECT_EQ(cia1_read(0xDC00), c.expect_pa);
        EXPECT_EQ(cia1_read(0xDC01), c.expect_pb);
        EXPECT_EQ(cia1_peek(0xDC00), c.expect_pa);
    }
}

// The low four address bits select the register: 0xDCF2 is register 2, 0xDC40 register 0, 0xDCE1
// register 1. PA0 low with the key at PA0/PB0 held then reads 0xFE from port B.
TEST_F(CiaGlue, RegistersRepeatThroughThePage)
{
    cia1_store(0xDCF2, 0xFF);  // DDRA through its last mirror
    cia1_store(0xDC40, 0xFE);
    keyboard_set_key_now(0, 0, 1);
    maincpu_clk++;
    EXPECT_EQ(cia1_read(0xDCE1), 0xFE);
    EXPECT_EQ(cia1_read(0xDC12), 0xFF);
    cia2_store(0xDD33, 0xA5);
    EXPECT_EQ(cia2_peek(0xDD03), 0xA5);
}

TEST_F(CiaGlue, PortBLineFourFallingLatchesTheLightPen)
{
    store1(CIA_DDRB, 0x10);  // PB4 output, data 0: falls from the released level
    const CLOCK fall = maincpu_clk;
    store1(CIA_PRB, 0x00);  // already low: no new edge
    store1(CIA_PRB, 0x10);
    // Bit 4 is clear in 0xEF after 0x10 had set it, which makes the second falling edge; the 0x00
    // that follows keeps the line low and adds none.
    store1(CIA_PRB, 0xEF);  // other bits do not matter, only PB4's edge
    const CLOCK second = maincpu_clk;
    store1(CIA_PRB, 0x00);
    ASSERT_EQ(light_pen_latches.size(), 2u);
    EXPECT_EQ(light_pen_latches[0], fall);
    EXPECT_EQ(light_pen_latches[1], second);
}

// The bank is the inverse of bits 0 and 1: output 3 gives bank 0, output 0 gives bank 3. A reset
// makes the pins inputs, pulled high, so bank 0 returns.
TEST_F(CiaGlue, Cia2PortASelectsTheVideoBankAndDrivesTheBus)
{
    store2(CIA_DDRA, 0x3F);
    EXPECT_EQ(mem_get_vbank(), 3);  // data 0: both bank lines low
    store2(CIA_PRA, 0x03);
    EXPECT_EQ(mem_get_vbank(), 0);
    EXPECT_EQ(cia2_get_vbank(), 0);
    store2(CIA_PRA, 0x00);
    EXPECT_EQ(mem_get_vbank(), 3);
    EXPECT_EQ(cia2_get_vbank(), 3);

    bus_writes.clear();
    store2(CIA_PRA, 0x08);  // ATN OUT
    store2(CIA_PRA, 0x08);
    ASSERT_EQ(bus_writes.size(), 1u) << "the same output twice reaches the bus once";
    // The complement is an int, so the cast cuts it to the eight bits of the recorded byte, 0x37.
    EXPECT_EQ(bus_writes[0], static_cast<uint8_t>(~(0x08 | 0xC0)));
    EXPECT_EQ(mem_get_vbank(), 3);

    cia2_reset();
    EXPECT_EQ(mem_get_vbank(), 0);
}

TEST_F(CiaGlue, Cia2PortAReadsTheBusInputs)
{
    // The six output bits give 0x15 and the bus supplies the top two: with 0x40 the port reads
    // 0x55, with 0x80 it reads 0x95.
    store2(CIA_DDRA, 0x3F);
    store2(CIA_PRA, 0x15);
    bus_lines = 0x40;
    EXPECT_EQ(cia2_read(0xDD00), 0x55);
    bus_lines = 0x80;
    EXPECT_EQ(cia2_read(0xDD00), 0x95);
    bus_lines = 0xC0;
}

TEST_F(CiaGlue, TimerInterruptsReachIrqAndNmi)
{
    // Bit 7 makes this write enable the sources named in the low bits, here timer A. The latch is
    // filled before the control write, which forces it into the counter.
    store1(CIA_ICR, 0x81);
    store1(CIA_TAL, 2);
    store1(CIA_TAH, 0);
    store1(CIA_CRA, 0x19);  // one-shot, force load, start
    run_cycles(20);
    EXPECT_TRUE(interrupt_pending(maincpu_int_status) & IK_IRQ);
    EXPECT_FALSE(interrupt_pending(maincpu_int_status) & IK_NMI);

    store2(CIA_ICR, 0x81);
    store2(CIA_TAL, 2);
    store2(CIA_TAH, 0);
    store2(CIA_CRA, 0x19);
    run_cycles(20);
    EXPECT_TRUE(interrupt_pending(maincpu_int_status) & IK_NMI);
}

}  // namespace
