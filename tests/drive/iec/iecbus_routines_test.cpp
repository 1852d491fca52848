// The line model with true drives on the bus: which routine pair the flags
// select, the lines a drive's port byte and the computer's ATN give, the ATN
// edges on VIA1 CA1, and the entries of the software IEC devices.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "c64/c64iec.h"
#include "c64/chips/via.h"
#include "c64/cpu/maincpu.h"
#include "core/interrupt.h"
#include "drive/drivecpu.h"
#include "services/drive.h"
#include "services/iecbus.h"
#include "support/iec_drive_fixture.h"

namespace {

enum { TRUE_EMULATION = 0, TRUE_DRIVE = 1, IEC_DEVICE = 2, VIRTUAL_DEVICES = 3 };

// NOT CIA2 port A as the computer side passes it: bit 3 ATN, 4 CLK, 5 DATA.
constexpr uint8_t ALL_RELEASED = 0x38;
constexpr uint8_t ATN_PULLED = 0x30;

class IecBusLines : public IecDrive {
protected:
    void SetUp() override
    {
        IecDrive::SetUp();
        ASSERT_EQ(init_result_, 0) << log_text();
        clear_flags();
        iecbus_init();
        iec_init();
    }
    void TearDown() override
    {
        clear_flags();
        iecbus_update_callback = nullptr;
        IecDrive::TearDown();
    }
    static void clear_flags()
    {
        for (int kind = 0; kind < 4; kind++) {
            for (int u = 0; u < 16; u++) {
                iecbus_set_status_flag(kind, u, 0);
            }
        }
    }
    // True emulation on with a true drive on each of the given units.
    static void true_drives(std::initializer_list<int> units)
    {
        iecbus_set_status_flag(TRUE_EMULATION, 0, 1);
        for (int u : units) {
            iecbus_set_status_flag(TRUE_DRIVE, u, 1);
        }
    }
    static void write(uint8_t byte) { iecbus_write_routine(byte, maincpu_clk); }
    static uint8_t read_lines() { return iecbus_read_routine(maincpu_clk); }
    // VIA1's CA1 interrupt flag on the unit, cleared when read.
    static bool take_ca1_flag(int index = 0)
    {
        const bool set = (read(0x180D, index) & 0x02) != 0;
        store(0x180D, 0x02, index);
        return set;
    }
    using pair = std::pair<uint8_t (*)(CLOCK), void (*)(uint8_t, CLOCK)>;
    static pair current() { return {iecbus_read_routine, iecbus_write_routine}; }
};

// Flag changes one after the other against the pair they leave: each name
// keeps the routines it had the first time, and different names differ.
TEST_F(IecBusLines, TheFlagsSelectThePair)
{
    struct step {
        const char *what;
        int kind, unit, on;
        const char *pair;
    };
    const step steps[] = {
        {"all off", TRUE_EMULATION, 0, 0, "plain"},
        {"virtual devices alone", VIRTUAL_DEVICES, 0, 1, "plain"},
        {"true emulation without a drive", TRUE_EMULATION, 0, 1, "plain"},
        {"a 1541 on 8", TRUE_DRIVE, 8, 1, "unit-8"},
        {"virtual devices off again", VIRTUAL_DEVICES, 0, 0, "unit-8"},
        {"an IEC device on 4 beside it", IEC_DEVICE, 4, 1, "general"},
        {"the IEC device off", IEC_DEVICE, 4, 0, "unit-8"},
        {"a second drive on 9", TRUE_DRIVE, 9, 1, "general"},
        {"the drive on 8 off", TRUE_DRIVE, 8, 0, "unit-9"},
        {"an unknown kind", 5, 8, 1, "unit-9"},
        {"a unit above 15", TRUE_DRIVE, 16, 1, "unit-9"},
        {"an IEC device on the drive's unit", IEC_DEVICE, 9, 1, "general"},
        {"the IEC device off", IEC_DEVICE, 9, 0, "unit-9"},
        {"a drive on 12 is off the bus", TRUE_DRIVE, 12, 1, "unit-9"},
        {"true emulation off", TRUE_EMULATION, 0, 0, "plain"},
    };
    std::map<std::string, pair> seen;
    for (const step &s : steps) {
        iecbus_set_status_flag(s.kind, s.unit, s.on);
        ASSERT_NE(iecbus_read_routine, nullptr) << s.what;
        ASSERT_NE(iecbus_write_routine, nullptr) << s.what;
        auto it = seen.find(s.pair);
        if (it != seen.end()) {
            EXPECT_EQ(current(), it->second) << s.what;
            continue;
        }
        for (const auto &[name, routines] : seen) {
            EXPECT_NE(current().second, routines.second) << s.what << " looks like " << name;
        }
        seen.emplace(s.pair, current());
    }
}

TEST_F(IecBusLines, ThePlainPairKeepsTheByteAndRunsNoDrive)
{
    const uint8_t combined = bus()->combined_lines;
    const uint8_t view = bus()->device_view;
    const CLOCK drive_clock = *ctx()->clock;
    for (int b = 0; b < 256; b++) {
        maincpu_clk += 100;
        write(static_cast<uint8_t>(b));
        ASSERT_EQ(read_lines(), (b & 0x30) << 2) << b;
    }
    EXPECT_EQ(bus()->combined_lines, combined);
    EXPECT_EQ(bus()->device_view, view);
    EXPECT_EQ(*ctx()->clock, drive_clock) << "no drive ran";
}

// A drive's port byte d (1 = output pulled: bit 1 DATA, 3 CLK, 4 the ATN
// acknowledge) and the computer's ATN against the lines, for the 1541
// family and the 1581.
struct line_case {
    const char *name;
    int type;
    uint8_t computer;
    uint8_t port_outputs;
    uint8_t contrib, combined, view;
};

class IecBusLineTable : public IecBusLines, public ::testing::WithParamInterface<line_case> {};

TEST_P(IecBusLineTable, TheDrivesContributionFollowsItsModel)
{
    const line_case &c = GetParam();
    true_drives({8});
    const int type = unit()->type;
    unit()->type = c.type;
    // The complement of the port byte with its input bits reading 1.
    bus()->drive_port[8] = static_cast<uint8_t>(~(c.port_outputs | 0xE5));
    write(c.computer);
    const uint8_t lines = read_lines();
    unit()->type = type;
    EXPECT_EQ(bus()->contrib_lines[8], c.contrib);
    EXPECT_EQ(bus()->combined_lines, c.combined);
    EXPECT_EQ(lines, c.combined);
    EXPECT_EQ(bus()->device_view, c.view);
}

INSTANTIATE_TEST_SUITE_P(
    Models, IecBusLineTable,
    ::testing::Values(
        line_case{"D1541AtnPulledNoAckPullsData", DRIVE_TYPE_1541, ATN_PULLED, 0x00, 0x40, 0x40,
                  0x04},
        line_case{"D1581AtnPulledNoAckLeavesData", DRIVE_TYPE_1581, ATN_PULLED, 0x00, 0xC0, 0xC0,
                  0x05},
        line_case{"D1541AtnPulledAcknowledged", DRIVE_TYPE_1541, ATN_PULLED, 0x10, 0xC0, 0xC0,
                  0x05},
        line_case{"D1581AtnPulledAckPullsData", DRIVE_TYPE_1581, ATN_PULLED, 0x10, 0x40, 0x40,
                  0x04},
        line_case{"D1541AtnReleasedNoAck", DRIVE_TYPE_1541, ALL_RELEASED, 0x00, 0xC0, 0xC0, 0x85},
        line_case{"D1541AtnReleasedAckPullsData", DRIVE_TYPE_1541, ALL_RELEASED, 0x10, 0x40, 0x40,
                  0x84},
        line_case{"D1581AtnReleasedAck", DRIVE_TYPE_1581, ALL_RELEASED, 0x10, 0xC0, 0xC0, 0x85},
        line_case{"D1571ClockAndDataOut", DRIVE_TYPE_1571, ALL_RELEASED, 0x0A, 0x00, 0x00, 0x80},
        line_case{"D1581ClockOut", DRIVE_TYPE_1581, ALL_RELEASED, 0x08, 0x80, 0x80, 0x81},
        // The computer's own CLK and DATA: ATN in the view is the computer's.
        line_case{"ComputerHoldsClockWithAtn", DRIVE_TYPE_1541, 0x20, 0x10, 0xC0, 0x80, 0x01},
        line_case{"ComputerHoldsData", DRIVE_TYPE_1541, 0x18, 0x00, 0xC0, 0x40, 0x84}),
    [](const auto &info) { return std::string(info.param.name); });

// PCR bit 0 picks the CA1 edge: set, the pull of ATN interrupts; clear, the
// release.
TEST_F(IecBusLines, AtnChangesAreEdgesOnCA1)
{
    true_drives({8});
    store(0x180E, 0x82);  // CA1 may interrupt
    for (uint8_t pcr : {0x01, 0x00}) {
        SCOPED_TRACE(pcr);
        iecbus_init();
        store(0x180C, pcr);
        take_ca1_flag();
        write(ALL_RELEASED);
        EXPECT_FALSE(take_ca1_flag()) << "ATN starts released: no edge";
        write(ATN_PULLED);
        EXPECT_EQ(take_ca1_flag(), pcr == 0x01) << "pull";
        write(ATN_PULLED & ~0x10);  // CLK pulled as well, ATN unchanged
        EXPECT_FALSE(take_ca1_flag()) << "ATN unchanged";
        write(ALL_RELEASED);
        EXPECT_EQ(take_ca1_flag(), pcr == 0x00) << "release";
    }
}

TEST_F(IecBusLines, TheGeneralPairSendsEdgesToEveryTrueDrive)
{
    for (int i = 1; i < 4; i++) {
        ASSERT_EQ(set_type(DRIVE_TYPE_1541, i), 0) << log_text();
    }
    true_drives({8, 9, 10, 11});
    // Unit 10 has its IEC device emulation on: a software device, no edge,
    // and its entry is its own.
    iecbus_set_status_flag(IEC_DEVICE, 10, 1);
    ASSERT_EQ(iecbus_set_unit_lines(10, 0x7F), 1);
    for (int i = 0; i < 4; i++) {
        store(0x180C, 0x01, i);
        take_ca1_flag(i);
    }
    write(ATN_PULLED);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(take_ca1_flag(i), i != 2) << "unit " << 8 + i;
    }
    EXPECT_EQ(bus()->contrib_lines[10], 0x7F);
    EXPECT_EQ(bus()->contrib_lines[11], 0x40) << "no acknowledge: DATA pulled";
    EXPECT_EQ(read_lines(), 0x40);
}

TEST_F(IecBusLines, SoftwareDevicesSetTheirLinesOnUnitsUpTo15)
{
    iecbus_update_callback = nullptr;
    EXPECT_EQ(iecbus_set_unit_lines(16, 0x00), 0);
    for (int u = 0; u < 16; u++) {
        EXPECT_EQ(bus()->contrib_lines[u], 0xFF) << "nothing stored for unit 16";
    }
    EXPECT_EQ(iecbus_set_unit_lines(4, 0x7F), 0) << "no recompute before iec_init";
    EXPECT_EQ(bus()->contrib_lines[4], 0x7F);
    EXPECT_EQ(bus()->combined_lines, 0xFF);
    iec_init();
    EXPECT_EQ(iecbus_set_unit_lines(5, 0xBF), 1);
    EXPECT_EQ(bus()->combined_lines & 0xC0, 0x00) << "DATA from 4, CLK from 5";
    EXPECT_EQ(iecbus_get_device_view(), 0x80);
    EXPECT_EQ(iecbus_set_unit_lines(12, 0x00), 1);
    EXPECT_EQ(bus()->combined_lines & 0xC0, 0x00) << "unit 12 is off the bus";
    iecbus_set_unit_lines(4, 0xFF);
    iecbus_set_unit_lines(5, 0xFF);
    EXPECT_EQ(bus()->combined_lines & 0xC0, 0xC0) << "unit 12 is off the bus";
}

TEST_F(IecBusLines, TheRestoreSetsTheLinesWithoutEdgeOrRecompute)
{
    true_drives({8});
    store(0x180C, 0x01);
    take_ca1_flag();
    const uint8_t view = bus()->device_view;
    iecbus_restore_computer_lines(ATN_PULLED);
    EXPECT_EQ(bus()->computer_lines, 0xC0);
    EXPECT_EQ(bus()->device_view, view) << "no recompute";
    EXPECT_FALSE(take_ca1_flag());
    write(ATN_PULLED);
    EXPECT_FALSE(take_ca1_flag()) << "the restore set the last ATN";
    write(ALL_RELEASED);
    write(ATN_PULLED);
    EXPECT_TRUE(take_ca1_flag());
}

// Drive clocks against main clocks: the drive runs 66,517 cycles in 65,536
// main cycles (PAL), and a catch-up ends within one instruction past the
// clock it was asked for.
class IecBusTiming : public IecBusLines {
protected:
    static constexpr CLOCK MAX_INSTRUCTION = 7;
    static constexpr uint16_t PROGRAM = 0x0400;

    void SetUp() override
    {
        IecBusLines::SetUp();
        true_drives({8});
        run(1000);
        start_main_ = maincpu_clk;
        start_drive_ = *ctx()->clock;
    }
    // The drive clock main clock t converts to.
    CLOCK converted(CLOCK t) const
    {
        return start_drive_ + static_cast<CLOCK>((t - start_main_) * 66517ull / 65536ull);
    }
    // Puts a program at $0400 and starts the drive there with interrupts on.
    static void start_program(std::initializer_list<uint8_t> code)
    {
        uint16_t a = PROGRAM;
        for (uint8_t b : code) {
            ram()[a++] = b;
        }
        cpu_registers r{};
        r.pc = PROGRAM;
        r.sp = 0xFF;
        r.p = 0x20;
        r.z = 1;
        drivecpu_set_registers(ctx(), r);
    }
    CLOCK start_main_ = 0;
    CLOCK start_drive_ = 0;
};

TEST_F(IecBusTiming, AWriteRunsTheDriveUpToTheConvertedClockFirst)
{
    for (CLOCK step : {1u, 7u, 100u, 4096u, 5000u}) {
        maincpu_clk += step;
        write(ALL_RELEASED);
        const CLOCK drive = *ctx()->clock;
        EXPECT_GE(drive + 1, converted(maincpu_clk)) << step;
        EXPECT_LE(drive, converted(maincpu_clk) + MAX_INSTRUCTION) << step;
    }
}

// The drive pulls DATA with a store to port B after a run of NOPs; the
// computer's reads before the converted clock of that store see DATA high,
// those after it low.
TEST_F(IecBusTiming, TheComputerSeesADrivesStoreAtItsConvertedClock)
{
    constexpr int NOPS = 40;
    std::vector<uint8_t> code = {0xA9, 0x1A, 0x8D, 0x02, 0x18,  // DDRB: DATA, CLK, ack out
                                 0xA9, 0x02};                   // DATA out
    code.insert(code.end(), NOPS, 0xEA);
    code.insert(code.end(), {0x8D, 0x00, 0x18, 0x4C, 0x00, 0x00});
    code[code.size() - 2] = static_cast<uint8_t>((PROGRAM + code.size() - 3) & 0xFF);
    code[code.size() - 1] = static_cast<uint8_t>((PROGRAM + code.size() - 3) >> 8);
    uint16_t a = PROGRAM;
    for (uint8_t b : code) {
        ram()[a++] = b;
    }
    start_program({});
    // LDA #, STA abs, LDA #, the NOPs, then STA's store in its fourth cycle.
    const CLOCK store_clock = start_drive_ + 2 + 4 + 2 + 2 * NOPS + 3;
    CLOCK last_high = 0;
    CLOCK first_low = 0;
    for (CLOCK t = start_main_; t < start_main_ + 200; t++) {
        maincpu_clk = t;
        const bool data_low = (read_lines() & 0x80) == 0;
        if (!data_low) {
            ASSERT_EQ(first_low, 0u) << "DATA went high again at " << t;
            last_high = t;
        } else if (first_low == 0) {
            first_low = t;
        }
    }
    ASSERT_NE(first_low, 0u) << "the drive never pulled DATA";
    EXPECT_EQ(first_low, last_high + 1);
    EXPECT_LE(converted(last_high), store_clock + MAX_INSTRUCTION);
    EXPECT_GE(converted(first_low) + MAX_INSTRUCTION, store_clock);
}

// The pull of ATN at main clock T raises the drive's IRQ at the drive clock
// that write caught up to; the drive enters its interrupt (here the DOS's
// RTI) at an instruction boundary at least two cycles later.
TEST_F(IecBusTiming, AnAtnPullInterruptsTheDriveAfterItsCatchUp)
{
    start_program({0x58, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x4C, 0x01, 0x04});
    store(0x180C, 0x01);
    store(0x180E, 0x82);
    take_ca1_flag();
    maincpu_clk += 50;
    write(ALL_RELEASED);
    ram()[0x1FD] = 0x00;
    maincpu_clk += 50;
    write(ATN_PULLED);
    const CLOCK edge = *ctx()->clock;
    EXPECT_EQ(ctx()->cpu->int_status->irq_clk, edge);
    EXPECT_EQ(ctx()->cpu->int_status->nirq, 1);
    EXPECT_EQ(ram()[0x1FD], 0x00) << "not taken inside the catch-up that raised it";
    CLOCK taken = 0;
    for (int i = 0; i < 40 && taken == 0; i++) {
        maincpu_clk++;
        read_lines();
        if (ram()[0x1FD] != 0x00) {
            taken = *ctx()->clock;
        }
    }
    ASSERT_NE(taken, 0u) << "the drive never took the interrupt";
    EXPECT_EQ(ram()[0x1FD] & 0x10, 0x00) << "pushed as an IRQ, not a BRK";
    // Two cycles of delay, a NOP or the JMP to finish, the 7-cycle entry.
    EXPECT_GE(taken, edge + 2 + 7);
    EXPECT_LE(taken, edge + 2 + 3 + 7 + MAX_INSTRUCTION);
}

}  // namespace
