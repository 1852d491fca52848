// The drive 6502 and its catch-up: the main-to-drive ratio however the main
// cycles are split, overrun and earlier clocks, the byte-ready line on V,
// interrupts, the idle traps, BRK, JAM, RESET and the DRIVECPU module.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "c64/cpu/cpu6502core.h"
#include "core/snapshot.h"
#include "support/drive_core_fixture.h"

namespace {

constexpr uint16_t PROGRAM = 0x0300;

using DriveCpu = DriveCore;

TEST_F(DriveCpu, SyncFactorFollowsTheVideoStandard)
{
    EXPECT_EQ(drive_sync_factor, 66517u);
    drive_set_machine_clock_rate(NTSC_CYCLES_PER_SECOND);
    EXPECT_EQ(drive_sync_factor, 64079u);
    // Every unit's tables follow, at its own clock frequency.
    for (int u = 0; u < DRIVE_NUM; u++) {
        const drivecpu_memory *mem = ctx(u)->cpu_memory;
        const uint32_t c = 4096u * 64079u * static_cast<uint32_t>(unit(u)->clock_frequency);
        EXPECT_EQ(mem->cycles_whole[4096], c >> 16) << "unit " << 8 + u;
        EXPECT_EQ(mem->cycles_fraction[4096], c & 0xFFFF) << "unit " << 8 + u;
    }
}

TEST_F(DriveCpu, PalChunkTableHoldsWholeAndFractionalCycles)
{
    const drivecpu_memory *mem = ctx()->cpu_memory;
    EXPECT_EQ(mem->cycles_whole[4096], 4157u);
    EXPECT_EQ(mem->cycles_fraction[4096], 20480u);
    EXPECT_EQ(mem->cycles_whole[0], 0u);
    EXPECT_EQ(mem->cycles_fraction[0], 0u);
}

// One emulated second of main cycles, split into catch-ups in three ways,
// gives the same drive cycles to the cycle, with the same fraction left.
struct ratio_case {
    const char *name;
    int cycles_per_second;
    int two_mhz;
    CLOCK main_cycles;
    CLOCK drive_cycles;
    uint32_t fraction;
};

class DriveCpuRatio : public DriveCore, public ::testing::WithParamInterface<ratio_case> {};

TEST_P(DriveCpuRatio, ASecondOfMainCyclesGivesTheSameDriveCyclesHoweverSplit)
{
    const ratio_case &c = GetParam();
    drive_set_machine_clock_rate(c.cycles_per_second);
    if (c.two_mhz) {
        drive_set_clock_frequency(1, ctx());
    }
    for (int split = 0; split < 3; split++) {
        run(10);  // the reset served, clock 6 and on
        const CLOCK start = target();
        const uint32_t accum = cpu()->cycle_accum;
        std::mt19937 random(1234);
        std::uniform_int_distribution<CLOCK> pick(1, 5000);
        CLOCK left = c.main_cycles;
        while (left > 0) {
            CLOCK n = split == 0 ? left : split == 1 ? 4096 : pick(random);
            n = n < left ? n : left;
            run(n);
            left -= n;
        }
        const uint64_t total = uint64_t{accum} + uint64_t{c.drive_cycles} * 65536 + c.fraction;
        EXPECT_EQ(target() - start, static_cast<CLOCK>(total >> 16))
            << c.name << " split " << split;
        EXPECT_EQ(cpu()->cycle_accum, static_cast<uint32_t>(total & 0xFFFF))
            << c.name << " split " << split;
        // Never more than one instruction past the target.
        EXPECT_LT(cpu()->cycle_correction, 8u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, DriveCpuRatio,
    ::testing::Values(ratio_case{"PAL 1 MHz", PAL_CYCLES_PER_SECOND, 0, 985248, 999996, 3360},
                      ratio_case{"PAL 2 MHz", PAL_CYCLES_PER_SECOND, 1, 985248, 1999992, 6720},
                      ratio_case{"NTSC 1 MHz", NTSC_CYCLES_PER_SECOND, 0, 1022730, 999992,
                                 (1022730ull * 64079 - 999992ull * 65536) & 0xFFFF}),
    [](const auto &info) {
        std::string n = info.param.name;
        for (char &ch : n) {
            if (ch == ' ') {
                ch = '_';
            }
        }
        return n;
    });

TEST_F(DriveCpu, AnOverrunShortensTheNextChunk)
{
    run(100);
    cpu()->cycle_correction = 3;
    cpu()->cycle_accum = 0;
    const CLOCK before = *ctx()->clock;
    run(4096);
    EXPECT_EQ(cpu()->stop_clock, before + 4157 - 3);
}

TEST_F(DriveCpu, CatchingUpToTheSameOrAnEarlierClockRunsNothing)
{
    run(1000);
    const CLOCK clock = *ctx()->clock;
    drivecpu_catch_up(ctx(), maincpu_clk);
    EXPECT_EQ(*ctx()->clock, clock);
    drivecpu_catch_up(ctx(), maincpu_clk - 500);
    EXPECT_EQ(*ctx()->clock, clock);
    EXPECT_EQ(cpu()->last_main_clock, maincpu_clk - 500);
}

TEST_F(DriveCpu, ResetIsServedWithItsLogLineAndRunsFromTheVector)
{
    run(1);
    EXPECT_NE(log_text().find("Drive 8: RESET."), std::string::npos) << log_text();
    // The test DOS idles in its loop through $EBFF and $EC9B.
    run(1000);
    const uint32_t pc = cpu()->registers.pc;
    EXPECT_TRUE(pc == 0xEBFF || pc == 0xEC9B) << std::hex << pc;
}

TEST_F(DriveCpu, AResetRequestInMidChunkRunsOnlyTheChunksCycles)
{
    run(50000);
    const CLOCK before = target();
    const CLOCK correction = cpu()->cycle_correction;
    const uint32_t accum = cpu()->cycle_accum;
    drivecpu_request_reset(0);
    run(4096);
    // Served at the start of the chunk: clock 6, then the chunk's cycles.
    EXPECT_EQ(target(), 6 + 4157 - correction + (accum + 20480 > 0xFFFF ? 1u : 0u));
    EXPECT_LT(target(), before);
}

// The V flag and the byte-ready latch: what each instruction does to the
// latch and what PHP pushes. The motor is off, so only the instruction
// changes the latch.
struct overflow_case {
    const char *name;
    std::vector<uint8_t> program;  // ends with PHP; PLA; STA $00
    int edge_before;
    int edge_after;
    bool pushed_v;
};

class DriveCpuOverflow : public DriveCore, public ::testing::WithParamInterface<overflow_case> {};

TEST_P(DriveCpuOverflow, TheByteReadyLatchIsTheVFlag)
{
    const overflow_case &c = GetParam();
    run(1);
    unit()->byte_ready_active = 0;
    unit()->byte_ready_edge = c.edge_before;
    ram()[0x10] = 0x3F;   // BIT operand with bit 6 clear
    ram()[0x11] = 0x40;   // and with it set
    ram()[0x1F0] = 0x00;  // what PLP pulls: V clear
    std::vector<uint8_t> program = c.program;
    for (uint8_t b : {0x08, 0x68, 0x85, 0x00, 0x4C, 0x00, 0x04}) {
        program.push_back(b);
    }
    ram()[0x400] = 0x4C;
    ram()[0x401] = 0x00;
    ram()[0x402] = 0x04;
    for (size_t i = 0; i < program.size(); i++) {
        ram()[PROGRAM + i] = program[i];
    }
    cpu_registers r = cpu()->registers;
    r.pc = PROGRAM;
    r.sp = 0xEF;
    r.p = 0;
    drivecpu_set_registers(ctx(), r);
    run(40);
    EXPECT_EQ(cpu()->registers.pc & 0xFF00, 0x0400u) << c.name;
    EXPECT_EQ(unit()->byte_ready_edge, c.edge_after) << c.name;
    EXPECT_EQ((ram()[0x00] & P_OVERFLOW) != 0, c.pushed_v) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, DriveCpuOverflow,
    ::testing::Values(
        overflow_case{"PHP with the latch set pushes V", {}, 1, 1, true},
        overflow_case{"PHP with the latch clear", {}, 0, 0, false},
        overflow_case{"CLV clears the latch", {0xB8}, 1, 0, false},
        overflow_case{"BIT with bit 6 clear clears it", {0x24, 0x10}, 1, 0, false},
        overflow_case{"BIT with bit 6 set leaves it", {0x24, 0x11}, 1, 1, true},
        overflow_case{
            "ADC without overflow clears it", {0x18, 0xA9, 0x01, 0x69, 0x01}, 1, 0, false},
        overflow_case{
            "ADC with overflow sets V, latch alone", {0x18, 0xA9, 0x40, 0x69, 0x40}, 0, 0, true},
        overflow_case{"PLP does not touch the latch", {0x28}, 1, 1, true}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(DriveCpu, PhpAfterAPassedByteWithByteReadyOnPushesVSet)
{
    load_program({0xB8, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA,
                  0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA,
                  0xEA, 0x08, 0x68, 0x85, 0x00, 0x4C, 0x19, 0x03});
    unit()->byte_ready_active = DRIVE_BYTE_READY_ACTIVE;
    ASSERT_GT(unit()->gcr_track_size, 0);
    run(60);
    EXPECT_NE(ram()[0x00] & P_OVERFLOW, 0) << "a byte passes every 26 to 32 cycles";
}

// An NMI raised during the cycle before a taken branch within its page is
// taken one instruction later than after an instruction without the delay.
TEST_F(DriveCpu, ABranchWithinItsPageDelaysAnNmi)
{
    // CLC, then NOP; NOP or BCC +0, then NOPs. The NMI edge comes 3 cycles
    // into the program; the NMI vector points at the test DOS's RTI, so the
    // pushed PC shows before which instruction it was taken.
    auto entry_after = [this](uint8_t first, uint8_t second) {
        load_program({0x18, first, second, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x4C, 0x09, 0x03});
        cpu_registers r = cpu()->registers;
        r.sp = 0xFF;
        drivecpu_set_registers(ctx(), r);
        interrupt_status *st = cpu()->int_status;
        const int source = interrupt_add_source(st, "test");
        interrupt_set_nmi(st, source, 1, *ctx()->clock + 3);
        run(30);
        interrupt_set_nmi(st, source, 0, *ctx()->clock);
        return ram()[0x1FE] | ram()[0x1FF] << 8;
    };
    EXPECT_EQ(entry_after(0xEA, 0xEA), 0x0303);
    EXPECT_EQ(entry_after(0x90, 0x00), 0x0304) << "one instruction later";
}

struct idle_trap_case {
    int method;
    bool clock_jumps;
};

class DriveCpuIdleTrap : public DriveCore, public ::testing::WithParamInterface<idle_trap_case> {};

TEST_P(DriveCpuIdleTrap, Brk1541IdleTrapResumesAtEbffAndJumpsOnlyForMethod2)
{
    const idle_trap_case &c = GetParam();
    run(1);
    unit()->idle_method = c.method;
    unit()->rom[0xEC9B & 0x7FFF] = 0x00;  // the patch, for every method
    cpu_registers r = cpu()->registers;
    r.pc = 0xEC9B;
    const uint8_t sp = r.sp;
    drivecpu_set_registers(ctx(), r);
    CLOCK before = *ctx()->clock;
    step();
    EXPECT_EQ(cpu()->registers.pc, 0xEBFFu);
    EXPECT_EQ(*ctx()->clock, before + 7);
    EXPECT_EQ(cpu()->registers.sp, sp) << "nothing pushed";
    // A longer chunk: method 2 jumps to its end at the trap.
    r = cpu()->registers;
    r.pc = 0xEC9B;
    drivecpu_set_registers(ctx(), r);
    run(300);
    EXPECT_EQ(cpu()->cycle_correction == 0 && cpu()->registers.pc == 0xEBFF, c.clock_jumps);
}

INSTANTIATE_TEST_SUITE_P(Methods, DriveCpuIdleTrap,
                         ::testing::Values(idle_trap_case{0, false}, idle_trap_case{1, false},
                                           idle_trap_case{2, true}));

TEST_F(DriveCpu, Brk1581IdleTrapResumesAtDaf6)
{
    run(1);
    unit()->rom[0xDAEE & 0x7FFF] = 0x00;
    cpu_registers r = cpu()->registers;
    r.pc = 0xDAEE;
    drivecpu_set_registers(ctx(), r);
    const CLOCK before = *ctx()->clock;
    step();
    EXPECT_EQ(cpu()->registers.pc, 0xDAF6u);
    EXPECT_EQ(*ctx()->clock, before + 7);
}

TEST_F(DriveCpu, BrkElsewherePushesBAndTakesTheIrqVector)
{
    load_program({0x00, 0xEA});
    cpu_registers r = cpu()->registers;
    r.sp = 0xFF;
    r.p = 0;
    drivecpu_set_registers(ctx(), r);
    step();
    EXPECT_EQ(cpu()->registers.sp, 0xFCu);
    EXPECT_EQ(ram()[0x1FF], 0x03);
    EXPECT_EQ(ram()[0x1FE], 0x02);
    EXPECT_NE(ram()[0x1FD] & P_BREAK, 0);
    EXPECT_NE(cpu()->registers.p & P_INTERRUPT, 0);
    const uint16_t irq = static_cast<uint16_t>(unit()->rom[0x7FFE] | unit()->rom[0x7FFF] << 8);
    EXPECT_EQ(cpu()->registers.pc, irq);
}

// The console's answer to the JAM question is a hard reset: PC goes to
// $EAA0 and the question is logged with the type's name.
TEST_F(DriveCpu, JamAsksWithTheTypeNameAndResumesAtEaa0)
{
    ram()[0x234] = 0x02;  // $1234 mirrors RAM $0234
    run(1);
    cpu_registers r = cpu()->registers;
    r.pc = 0x1234;
    drivecpu_set_registers(ctx(), r);
    step();
    EXPECT_NE(log_text().find("1541 CPU: JAM at $1234."), std::string::npos) << log_text();
    EXPECT_EQ(cpu()->registers.pc & 0xFF00, 0xEA00u);
}

TEST_F(DriveCpu, SnapshotModuleRoundTripsPerRamSize)
{
    for (int type : {DRIVE_TYPE_1541, DRIVE_TYPE_1581, DRIVE_TYPE_8050}) {
        SCOPED_TRACE(type);
        const int size = drivecpu_snapshot_ram_size(type);
        unit()->type = type;
        run(5000);
        for (int i = 0; i < DRIVE_RAM_SIZE; i++) {
            ram()[i] = static_cast<uint8_t>(i * 7 + type);
        }
        cpu_registers r = cpu()->registers;
        r.a = 0x12;
        r.x = 0x34;
        r.y = 0x56;
        r.sp = 0xE0;
        r.p = P_CARRY | P_DECIMAL;
        r.n = 0x80;
        r.z = 0;
        drivecpu_set_registers(ctx(), r);
        cpu()->cycle_accum = 0x1234;
        const CLOCK clock = *ctx()->clock;
        const CLOCK last_main = cpu()->last_main_clock;
        const std::string name = dir_.file("drive.vsf");
        snapshot *s = snapshot_create(name.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(drivecpu_write_snapshot(ctx(), s), 0);
        snapshot_close(s);

        std::vector<uint8_t> saved(ram(), ram() + DRIVE_RAM_SIZE);
        for (int i = 0; i < DRIVE_RAM_SIZE; i++) {
            ram()[i] = 0;
        }
        run(777);
        uint8_t major, minor;
        s = snapshot_open(name.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(drivecpu_read_snapshot(ctx(), s), 0);
        snapshot_close(s);
        EXPECT_EQ(*ctx()->clock, clock);
        EXPECT_EQ(cpu()->last_main_clock, last_main);
        EXPECT_EQ(cpu()->cycle_accum, 0x1234u);
        const cpu_registers &back = cpu()->registers;
        EXPECT_EQ(back.a, 0x12);
        EXPECT_EQ(back.x, 0x34);
        EXPECT_EQ(back.y, 0x56);
        EXPECT_EQ(back.sp, 0xE0);
        EXPECT_EQ(back.p, P_CARRY | P_DECIMAL | P_UNUSED);
        EXPECT_NE(back.n & 0x80, 0);
        EXPECT_EQ(back.z, 0) << "Z set";
        for (int i = 0; i < DRIVE_RAM_SIZE; i++) {
            ASSERT_EQ(ram()[i], i < size ? saved[i] : 0) << "byte " << i;
        }
        EXPECT_NE(log_text().find("Drive 8: RESET (For undump)."), std::string::npos);
    }
}

TEST_F(DriveCpu, SnapshotWithAFractionOfACycleOrMoreIsRefused)
{
    run(100);
    cpu()->cycle_accum = 0x10000;
    const std::string name = dir_.file("drive.vsf");
    snapshot *s = snapshot_create(name.c_str(), 1, 0, "C64");
    ASSERT_EQ(drivecpu_write_snapshot(ctx(), s), 0);
    snapshot_close(s);
    cpu()->cycle_accum = 5;
    uint8_t major, minor;
    s = snapshot_open(name.c_str(), &major, &minor, "C64");
    EXPECT_EQ(drivecpu_read_snapshot(ctx(), s), -1);
    snapshot_close(s);
}

TEST_F(DriveCpu, ClockOverflowPullsTheDriveClockBack)
{
    run(100);
    *ctx()->clock = CLOCK_GUARD_LIMIT;
    cpu()->stop_clock = CLOCK_GUARD_LIMIT;
    drive_prevent_clock_overflow(0);
    EXPECT_EQ(*ctx()->clock, CLOCK_GUARD_LIMIT - 4292870145u);
}

TEST_F(DriveCpu, MainClockPullBackRebasesTheConsumedClock)
{
    maincpu_clk = 3000000;
    drivecpu_catch_up(ctx(), maincpu_clk);
    const CLOCK drive_clock = *ctx()->clock;
    maincpu_clk -= 1000000;
    drive_prevent_clock_overflow(1000000);
    EXPECT_EQ(cpu()->last_main_clock, 2000000u);
    EXPECT_EQ(*ctx()->clock, drive_clock) << "no catch-up needed";
    // A unit not enabled just takes the current main clock.
    EXPECT_EQ(cpu(1)->last_main_clock, maincpu_clk);
}

}  // namespace
