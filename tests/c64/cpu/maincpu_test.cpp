// The main CPU loop through the real memory map: bus timing of the I/O
// handlers, interrupt latency, RESET, BRK, traps and JAM.
#include "c64/cpu/maincpu.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "c64/memory.h"
#include "core/alarm.h"
#include "core/interrupt.h"
#include "core/snapshot.h"
#include "core/traps.h"
#include "services/machine_control.h"
#include "services/monitor.h"
#include "services/platform.h"
#include "support/scratch_files.h"

namespace {

constexpr uint16_t IRQ_HANDLER = 0x2000;
constexpr uint16_t NMI_HANDLER = 0x2100;
constexpr uint16_t BRK_COUNT = 0x0300;
constexpr uint16_t IRQ_COUNT = 0x0301;
constexpr uint16_t NMI_COUNT = 0x0302;

struct logged_access {
    char kind;
    uint16_t address;
    CLOCK clk;
    int rmw;
};
std::vector<logged_access> io_log;

uint8_t logging_read(uint16_t address)
{
    io_log.push_back({'r', address, maincpu_clk, maincpu_rmw_flag});
    return 0x55;
}
void logging_store(uint16_t address, uint8_t)
{
    io_log.push_back({'w', address, maincpu_clk, maincpu_rmw_flag});
}

// Vectors in the KERNAL images and in the RAM under them.
void set_vector(uint16_t at, uint16_t target)
{
    mem_ram[at] = static_cast<uint8_t>(target);
    mem_ram[at + 1] = static_cast<uint8_t>(target >> 8);
    mem_kernal_rom[at & 0x1FFF] = mem_kernal_trap_rom[at & 0x1FFF] = static_cast<uint8_t>(target);
    mem_kernal_rom[(at + 1) & 0x1FFF] = mem_kernal_trap_rom[(at + 1) & 0x1FFF] =
        static_cast<uint8_t>(target >> 8);
}

void put(uint16_t at, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes) {
        mem_ram[at++] = b;
    }
}

int irq_source;
int nmi_source;

class MainCpu : public ::testing::Test {
protected:
    struct alarm *irq_alarm = nullptr;
    struct alarm *nmi_alarm = nullptr;

    void SetUp() override
    {
        maincpu_interrupt_status_create();
        maincpu_interrupt_status_bind();
        maincpu_init_timing();
        irq_source = interrupt_add_source(maincpu_int_status, "TestIRQ");
        nmi_source = interrupt_add_source(maincpu_int_status, "TestNMI");
        maincpu_clk = 0;
        memset(mem_ram, 0, sizeof mem_ram);
        memset(mem_kernal_rom, 0, sizeof mem_kernal_rom);
        memset(mem_kernal_trap_rom, 0, sizeof mem_kernal_trap_rom);
        mem_build_config_tables();
        // Both handlers count their entries and wait in a loop.
        put(IRQ_HANDLER,
            {0xEE, IRQ_COUNT & 0xFF, IRQ_COUNT >> 8, 0x4C, IRQ_HANDLER & 0xFF, IRQ_HANDLER >> 8});
        put(NMI_HANDLER,
            {0xEE, NMI_COUNT & 0xFF, NMI_COUNT >> 8, 0x4C, NMI_HANDLER & 0xFF, NMI_HANDLER >> 8});
        set_vector(0xFFFE, IRQ_HANDLER);
        set_vector(0xFFFA, NMI_HANDLER);
        io_log.clear();
        irq_alarm = alarm_create(maincpu_alarm_context, "TestIRQ", irq_alarm_fired, this);
        nmi_alarm = alarm_create(maincpu_alarm_context, "TestNMI", nmi_alarm_fired, this);
    }

    void TearDown() override
    {
        maincpu_shutdown_timing();
        maincpu_shutdown();
        trap_table_shutdown();
    }

    static void irq_alarm_fired(int offset, void *data)
    {
        auto *self = static_cast<MainCpu *>(data);
        interrupt_set_irq(maincpu_int_status, irq_source, 1, maincpu_clk - offset);
        alarm_unset(self->irq_alarm);
    }
    static void nmi_alarm_fired(int offset, void *data)
    {
        auto *self = static_cast<MainCpu *>(data);
        interrupt_set_nmi(maincpu_int_status, nmi_source, 1, maincpu_clk - offset);
        alarm_unset(self->nmi_alarm);
    }

    // Resets into code at `start` with P and SP cleared and runs the first
    // instruction, which begins at clock 6.
    static void boot(uint16_t start)
    {
        set_vector(0xFFFC, start);
        interrupt_queue_trap(
            [](uint16_t, void *) {
                maincpu_registers.p = 0;
                maincpu_registers.sp = 0xFF;
            },
            nullptr);
        interrupt_raise_reset(maincpu_int_status);
        step();
    }
    static void step()
    {
        maincpu_run_for(
            1, [](void *) { return true; }, nullptr);
    }

    // Runs instructions until the exported PC is `pc` (or `cycles` pass).
    void run_until_pc_or_cycles(uint16_t pc, CLOCK cycles)
    {
        struct target {
            uint16_t pc;
        } t{pc};
        maincpu_run_for(
            cycles == 0 ? 1 : cycles,
            [](void *d) { return maincpu_registers.pc == static_cast<target *>(d)->pc; }, &t);
    }

    // Runs passes of the loop: the clock says nothing of a machine that
    // resets at every pass.
    static void run_passes(int passes)
    {
        maincpu_run_for(
            ~CLOCK{0}, [](void *left) { return --*static_cast<int *>(left) <= 0; }, &passes);
    }

    uint16_t pushed_pc() const
    {
        return static_cast<uint16_t>(mem_ram[0x100 + maincpu_registers.sp + 2] |
                                     mem_ram[0x100 + maincpu_registers.sp + 3] << 8);
    }
    uint8_t pushed_status() const { return mem_ram[0x100 + maincpu_registers.sp + 1]; }
};

TEST_F(MainCpu, ResetLoadsVectorKeepsRegistersAndSetsClock)
{
    // LDA #$11, LDX #$22, LDY #$33, LDX... TXS via X: SP = $44.
    put(0x1000, {0xA9, 0x11, 0xA2, 0x44, 0x9A, 0xA2, 0x22, 0xA0, 0x33, 0x4C, 0x09, 0x10});
    boot(0x1000);
    maincpu_run_for(14);
    interrupt_set_monitor(maincpu_int_status);
    set_vector(0xFFFC, 0x1009);
    interrupt_raise_reset(maincpu_int_status);
    // The reset pass runs the JMP at $1009: 6 + 3 cycles.
    step();
    EXPECT_EQ(maincpu_registers.a, 0x11);
    EXPECT_EQ(maincpu_registers.x, 0x22);
    EXPECT_EQ(maincpu_registers.y, 0x33);
    EXPECT_EQ(maincpu_registers.sp, 0x44);
    EXPECT_EQ(maincpu_registers.pc, 0x1009);
    EXPECT_EQ(maincpu_clk, 9u);
    EXPECT_TRUE(interrupt_pending(maincpu_int_status) & IK_MONITOR)
        << "a pending MONITOR request survives";
    interrupt_clear_monitor(maincpu_int_status);
}

TEST_F(MainCpu, APowerOnResetStartsTheRegistersAsAtProgramStart)
{
    // LDA #$11, LDX #$44, TXS, LDY #$33, SEC, SED, JMP $1009.
    put(0x1000, {0xA9, 0x11, 0xA2, 0x44, 0x9A, 0xA0, 0x33, 0x38, 0xF8, 0x4C, 0x09, 0x10});
    boot(0x1000);
    maincpu_run_for(14);
    maincpu_power_on();
    set_vector(0xFFFC, 0x1009);
    interrupt_raise_reset(maincpu_int_status);
    // The reset pass runs the JMP at $1009: 6 + 3 cycles.
    step();
    EXPECT_EQ(maincpu_registers.a, 0);
    EXPECT_EQ(maincpu_registers.x, 0);
    EXPECT_EQ(maincpu_registers.y, 0);
    EXPECT_EQ(maincpu_registers.sp, 0);
    EXPECT_EQ(maincpu_registers.p, 0) << "carry and decimal mode are gone";
    EXPECT_NE(maincpu_registers.z, 0) << "Z clear";
    EXPECT_EQ(maincpu_clk, 9u);

    // Only that one: LDA #$11 after the next reset, whose successor keeps A.
    put(0x1010, {0xA9, 0x11});
    set_vector(0xFFFC, 0x1010);
    interrupt_raise_reset(maincpu_int_status);
    step();
    set_vector(0xFFFC, 0x1009);
    interrupt_raise_reset(maincpu_int_status);
    step();
    EXPECT_EQ(maincpu_registers.a, 0x11);
}

TEST_F(MainCpu, IoAccessesAreMadeOnTheirCycles)
{
    struct expected {
        const char *what;
        std::vector<uint8_t> code;
        uint8_t x;
        std::vector<logged_access> accesses;  // clocks relative to the opcode fetch
        CLOCK cycles;
    };
    const std::vector<expected> table = {
        {"LDA abs,X across a page",
         {0xBD, 0xFF, 0xD0},
         1,
         {{'r', 0xD000, 3, 0}, {'r', 0xD100, 4, 0}},
         5},
        {"LDA abs,X within a page", {0xBD, 0x10, 0xD0}, 1, {{'r', 0xD011, 3, 0}}, 4},
        {"STA abs,X dummy read first",
         {0x9D, 0x20, 0xD0},
         0,
         {{'r', 0xD020, 3, 0}, {'w', 0xD020, 5, 0}},
         5},
        {"INC abs one store with the flag",
         {0xEE, 0x19, 0xD0},
         0,
         {{'r', 0xD019, 3, 0}, {'w', 0xD019, 6, 1}},
         6},
        {"INC abs,X",
         {0xFE, 0x19, 0xD0},
         0,
         {{'r', 0xD019, 3, 0}, {'r', 0xD019, 4, 0}, {'w', 0xD019, 7, 1}},
         7},
        {"STA abs", {0x8D, 0x20, 0xD0}, 0, {{'w', 0xD020, 4, 0}}, 4},
    };
    for (const expected &e : table) {
        SCOPED_TRACE(e.what);
        put(0x1000, {0xA2, e.x});
        uint16_t at = 0x1002;
        for (uint8_t b : e.code) {
            mem_ram[at++] = b;
        }
        put(at, {0x4C, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8)});
        boot(0x1000);  // runs the LDX
        mem_set_read_handler(7, 0xD0, logging_read);
        mem_set_write_handler(7, 0xD0, logging_store);
        mem_set_read_handler(7, 0xD1, logging_read);
        io_log.clear();
        const CLOCK t = maincpu_clk;
        step();
        EXPECT_EQ(maincpu_clk - t, e.cycles);
        ASSERT_EQ(io_log.size(), e.accesses.size());
        for (size_t i = 0; i < io_log.size(); i++) {
            EXPECT_EQ(io_log[i].kind, e.accesses[i].kind) << "access " << i;
            EXPECT_EQ(io_log[i].address, e.accesses[i].address) << "access " << i;
            EXPECT_EQ(io_log[i].clk - t, e.accesses[i].clk) << "access " << i;
            EXPECT_EQ(io_log[i].rmw, e.accesses[i].rmw) << "access " << i;
        }
    }
}

TEST_F(MainCpu, IndirectJumpTakesHighByteFromSamePage)
{
    put(0x1000, {0x6C, 0xFF, 0x10});
    mem_ram[0x10FF] = 0x34;
    mem_ram[0x1100] = 0x99;  // what a carrying pointer would read
    // The high byte comes from $1000, which holds the opcode $6C itself.
    boot(0x1000);
    EXPECT_EQ(maincpu_registers.pc, 0x6C34);
}

// Interrupt latency: each program starts at clock 6 with I clear; the line
// goes active at `assert_at` cycles after the first instruction began.
struct latency_case {
    const char *what;
    uint16_t start;
    std::vector<uint8_t> code;
    CLOCK assert_at;
    uint16_t expected_return;  // PC pushed by the interrupt entry
};

class InterruptLatency : public MainCpu, public ::testing::WithParamInterface<latency_case> {};

TEST_P(InterruptLatency, IrqTakenAtTheRightBoundary)
{
    const latency_case &c = GetParam();
    uint16_t at = c.start;
    for (uint8_t b : c.code) {
        mem_ram[at++] = b;
    }
    for (int i = 0; i < 16; i++) {
        mem_ram[at++] = 0xEA;
    }
    alarm_set(irq_alarm, 6 + c.assert_at);
    boot(c.start);
    run_until_pc_or_cycles(IRQ_HANDLER, 200);
    ASSERT_EQ(maincpu_registers.pc, IRQ_HANDLER) << "IRQ never taken";
    EXPECT_EQ(pushed_pc(), c.expected_return);
    EXPECT_EQ(pushed_status() & 0x30, 0x20) << "IRQ entry pushes B clear, bit 5 set";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptLatency,
    ::testing::Values(
        // NOPs at $1000, $1001, ...: boundaries at +0, +2, +4, +6.
        latency_case{"due at a boundary", 0x1000, {}, 2, 0x1002},
        latency_case{"active one cycle before the end waits an instruction", 0x1000, {}, 3, 0x1003},
        // CLI at $1002 (I set by SEI at $1000): one more instruction runs.
        latency_case{"after CLI one instruction runs", 0x1000, {0x78, 0xEA, 0x58}, 1, 0x1004},
        // SEI with a due IRQ: taken once, before the instruction after SEI.
        latency_case{"SEI still lets a due IRQ in", 0x1000, {0xEA, 0x78}, 1, 0x1002},
        // LDA #0, PHA, SEI, PLP clears I: one more instruction.
        latency_case{
            "PLP clearing I acts as CLI", 0x1000, {0xA9, 0x00, 0x48, 0x78, 0x28}, 6, 0x1006},
        // LDA #4, PHA, PLP sets I with the IRQ due: taken once after PLP.
        latency_case{"PLP setting I acts as SEI", 0x1000, {0xA9, 0x04, 0x48, 0x28}, 4, 0x1004},
        // CLC, BCC +0 (3 cycles, same page) ends at +5; due at +5 only
        // without the branch delay.
        latency_case{
            "taken branch within a page delays one cycle", 0x1000, {0x18, 0x90, 0x00}, 3, 0x1004},
        latency_case{"the delay is only one cycle", 0x1000, {0x18, 0x90, 0x00}, 2, 0x1003},
        // CLC, BCC to the next page (4 cycles) ends at +6: no delay.
        latency_case{
            "taken branch across a page does not delay", 0x10FC, {0x18, 0x90, 0x02}, 4, 0x1101}),
    [](const ::testing::TestParamInfo<latency_case> &info) {
        std::string name;
        for (const char *p = info.param.what; *p; p++) {
            name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST_F(MainCpu, NmiBeatsIrqAndIrqWaitsForLaterPass)
{
    put(0x1000, {0xEA, 0xEA, 0xEA, 0xEA});
    // The NMI handler returns at once so the IRQ can follow.
    put(NMI_HANDLER, {0xEE, NMI_COUNT & 0xFF, NMI_COUNT >> 8, 0x40});
    alarm_set(irq_alarm, 7);
    alarm_set(nmi_alarm, 7);
    boot(0x1000);
    // Stop as soon as the IRQ handler has counted its entry: the NMI must
    // have been served before.
    maincpu_run_for(
        200, [](void *) { return mem_ram[IRQ_COUNT] != 0; }, nullptr);
    EXPECT_EQ(mem_ram[IRQ_COUNT], 1);
    EXPECT_EQ(mem_ram[NMI_COUNT], 1);
}

TEST_F(MainCpu, BrkPushesBreakSetAndSkipsOneByte)
{
    // BRK below $E000 is a plain BRK even with a trap listed there.
    put(0x1000, {0x00, 0xFF, 0xEA});
    boot(0x1000);
    EXPECT_EQ(maincpu_clk, 6u + 7u);
    EXPECT_EQ(maincpu_registers.pc, IRQ_HANDLER);
    EXPECT_EQ(pushed_pc(), 0x1002);
    EXPECT_EQ(pushed_status() & 0x30, 0x30);
    EXPECT_TRUE(maincpu_registers.p & P_INTERRUPT);
}

int trap_answer;
int trap_calls;
int test_trap_handler()
{
    trap_calls++;
    maincpu_registers.a = 0x77;
    return trap_answer;
}

TEST_F(MainCpu, KernalTrapServedOrDeclined)
{
    // The ROM holds LDA #$42 at $E100; the trap image has the trap opcode.
    static const trap_definition trap = {
        "Test",           0xE100,           0xE200, {0xA9, 0x42, 0xEA}, test_trap_handler,
        kernal_trap_read, kernal_trap_store};
    mem_kernal_rom[0x0100] = 0xA9;
    mem_kernal_rom[0x0101] = 0x42;
    mem_kernal_rom[0x0102] = 0xEA;
    mem_kernal_trap_rom[0x0100] = 0x00;
    mem_kernal_trap_rom[0x0101] = 0x42;
    mem_kernal_trap_rom[0x0102] = 0xEA;
    trap_install(&trap);

    struct row {
        int answer;
        CLOCK cycles;
        uint16_t pc;
        uint8_t a;
    };
    for (const row &r : {row{0, 2, 0xE102, 0x42}, row{1, 7, 0xE200, 0x77}}) {
        SCOPED_TRACE(r.answer);
        trap_answer = r.answer;
        trap_calls = 0;
        boot(0xE100);
        EXPECT_EQ(trap_calls, 1);
        EXPECT_EQ(maincpu_clk, 6u + r.cycles);
        EXPECT_EQ(maincpu_registers.pc, r.pc);
        EXPECT_EQ(maincpu_registers.a, r.a);
    }

    // With the KERNAL banked out the same address is RAM, and $00 is a BRK.
    trap_calls = 0;
    put(0x1000, {0xA9, 0x2F, 0x85, 0x00, 0xA9, 0x35, 0x85, 0x01, 0x4C, 0x00, 0xE1});
    mem_ram[0xE100] = 0x00;
    boot(0x1000);
    run_until_pc_or_cycles(IRQ_HANDLER, 100);
    EXPECT_EQ(trap_calls, 0);
    EXPECT_EQ(pushed_pc(), 0xE102);
}

TEST_F(MainCpu, FetchFromTheTopOfMemoryWrapsToZeroPage)
{
    // LDA #imm at $FFFF in RAM (configuration 4) is fetched through the
    // handlers; its operand comes from $0000, the port direction register.
    put(0x1000, {0xA9, 0x2F, 0x85, 0x00, 0xA9, 0x34, 0x85, 0x01, 0x4C, 0xFF, 0xFF});
    mem_ram[0xFFFF] = 0xA9;
    boot(0x1000);
    run_until_pc_or_cycles(0xFFFF, 50);
    ASSERT_EQ(maincpu_registers.pc, 0xFFFF);
    step();
    EXPECT_EQ(maincpu_registers.pc, 0x0001);
    EXPECT_EQ(maincpu_registers.a, 0x2F);
}

TEST_F(MainCpu, RunningOffTheTopOfMemoryFetchesTheNextOpcodeFromTheProcessorPort)
{
    // A NOP at $FFFF (RAM or KERNAL) falls through to $0000 without a jump:
    // the opcode there is the port's direction register, its first operand
    // the port's data register, the second the RAM at $0002. The RAM under
    // the port holds NOPs, which a stale fetch window would run instead.
    struct fall_through_case {
        const char *name;
        uint8_t direction, data;
        uint16_t end_pc;    // after the instruction at $0000
        CLOCK cycles;       // of the NOP at $FFFF and that instruction
        bool rla_absolute;  // $2F: RLA $xx<port data>, else $A9: LDA #<port data>
    };
    const fall_through_case cases[] = {
        {"all RAM, direction $2F", 0x2F, 0x34, 0x0003, 2 + 6, true},
        {"KERNAL mapped, direction $2F", 0x2F, 0x37, 0x0003, 2 + 6, true},
        {"KERNAL mapped, direction changed to $A9", 0xA9, 0x37, 0x0002, 2 + 2, false},
    };
    for (const fall_through_case &c : cases) {
        SCOPED_TRACE(c.name);
        put(0x1000, {0xA9, c.direction, 0x85, 0x00, 0xA9, c.data, 0x85, 0x01, 0xA9, 0xFF, 0x18,
                     0x4C, 0xFF, 0xFF});
        mem_ram[0xFFFF] = 0xEA;
        mem_kernal_rom[0x1FFF] = mem_kernal_trap_rom[0x1FFF] = 0xEA;
        mem_ram[0x0000] = mem_ram[0x0001] = 0xEA;
        mem_ram[0x0002] = 0x03;
        put(0x0003, {0x4C, 0x03, 0x00});
        boot(0x1000);
        run_until_pc_or_cycles(0xFFFF, 50);
        ASSERT_EQ(maincpu_registers.pc, 0xFFFF);
        ASSERT_EQ(mem_read(0x0000), c.direction);
        const uint8_t port = mem_read(0x0001);
        const uint16_t target = static_cast<uint16_t>(0x0300 | port);
        mem_ram[target] = 0x21;

        const CLOCK start = maincpu_clk;
        run_until_pc_or_cycles(c.end_pc, 20);
        EXPECT_EQ(maincpu_registers.pc, c.end_pc);
        EXPECT_EQ(maincpu_clk - start, c.cycles);
        if (c.rla_absolute) {
            EXPECT_EQ(mem_ram[target], 0x42) << "RLA rotated $03" << std::hex << int(port);
            EXPECT_EQ(maincpu_registers.a, 0x42);
        } else {
            EXPECT_EQ(maincpu_registers.a, port);
        }
        TearDown();
        SetUp();
    }
}

}  // namespace

namespace {

// The assembled boot ROM of tests/roms/boot.s as the KERNAL.
TEST_F(MainCpu, BootsTheTestRomFromItsResetVector)
{
    const char *path = TAVO_BINARY_DIR "/tests/roms/boot.bin";
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        GTEST_SKIP() << "test ROM not assembled: " << path;
    }
    const size_t n = fread(mem_kernal_rom, 1, sizeof mem_kernal_rom, f);
    fclose(f);
    ASSERT_EQ(n, sizeof mem_kernal_rom);
    memcpy(mem_kernal_trap_rom, mem_kernal_rom, sizeof mem_kernal_rom);
    mem_ram[0xE000] = 0x99;

    const uint16_t reset =
        static_cast<uint16_t>(mem_kernal_rom[0x1FFC] | mem_kernal_rom[0x1FFD] << 8);
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(20000);

    EXPECT_EQ(mem_config, 7);
    EXPECT_EQ(mem_ram[0x0400], 0x47) << "decimal add";
    EXPECT_EQ(mem_ram[0x0401], 0x5A) << "subroutine";
    EXPECT_EQ(mem_ram[0x0402] & 0x30, 0x30) << "BRK pushes B set";
    EXPECT_EQ(mem_ram[0x0403], 0x01) << "BRK returns past its padding byte";
    EXPECT_EQ(mem_ram[0x0404], 0x99) << "RAM under the KERNAL";
    EXPECT_EQ(mem_ram[0x0405], mem_kernal_rom[0]) << "KERNAL mapped again";
    EXPECT_EQ(mem_ram[0x0406], 0x80) << "passes of the counted loop";
    EXPECT_NE(maincpu_registers.pc, reset);
    // Waiting in the loop at "done": a JMP to itself.
    EXPECT_EQ(mem_kernal_rom[maincpu_registers.pc - 0xE000], 0x4C);
}

}  // namespace

namespace {

TEST_F(MainCpu, JamAnsweredWithHardResetPowersUpTheRam)
{
    // The host's jam question answers "hard reset" here.
    put(0x1000, {0x02});
    mem_ram[0x0400] = 0xAA;
    boot(0x1000);
    EXPECT_EQ(mem_ram[0x0400], 0x00) << "RAM holds the power-up pattern";
    EXPECT_EQ(maincpu_registers.sp, 0) << "the registers start as at power-on";
    EXPECT_EQ(maincpu_clk, 6u);
    EXPECT_EQ(maincpu_registers.pc, 0x1000);
}

// A KERNAL that jams at its reset vector makes the machine reset at once,
// again and again: the JAM and the reset are logged once, the repeats once
// with their count when they end (here at a reset of the user's).
TEST_F(MainCpu, JamRepeatedAtEveryResetIsLoggedOnceWithItsCount)
{
    ScratchDir dir;
    LogCapture log(dir.file("log.txt"));
    // In ROM: the hard reset of each JAM fills the RAM.
    mem_kernal_rom[0] = mem_kernal_trap_rom[0] = 0x02;
    boot(0xE000);
    run_passes(1000);
    put(0x2000, {0x4C, 0x00, 0x20});
    set_vector(0xFFFC, 0x2000);
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(100);
    EXPECT_EQ(maincpu_registers.pc, 0x2000);

    const std::string text = log.text();
    auto count = [&](const std::string &line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
            n++;
        }
        return n;
    };
    EXPECT_EQ(count("Main CPU: RESET."), 3u) << "the boot, the first JAM's, the user's";
    EXPECT_EQ(count("Main CPU: JAM at $E000."), 1u);
    const std::string repeated = "Main CPU: JAM at $E000 repeated at once after ";
    const size_t at = text.find(repeated);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(std::stoul(text.substr(at + repeated.size())), 1000u);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// Whatever the CPU does, a termination request ends the program through the
// exit path: a machine that only ever resets meets it at the next reset.
TEST_F(MainCpu, TerminationEndsAMachineThatOnlyResets)
{
    mem_kernal_rom[0] = mem_kernal_trap_rom[0] = 0x02;
    boot(0xE000);
    EXPECT_EXIT(
        {
            host_signals_init(1);
            std::raise(SIGTERM);
            run_passes(1000);
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}
#endif

TEST_F(MainCpu, DmaStealsDelayInterruptsAndChainSteals)
{
    interrupt_status *st = maincpu_int_status;
    maincpu_clk = 1000;
    st->irq_clk = 900;   // active before the steal: delayed by it
    st->nmi_clk = 1010;  // active during the steal: counts from its end
    maincpu_take_dma_cycles(1000, 3, 0);
    EXPECT_EQ(maincpu_clk, 1003u);
    EXPECT_EQ(st->last_stolen_cycles, 3u);
    EXPECT_EQ(st->last_stolen_end, 1003u);
    EXPECT_EQ(st->irq_clk, 903u);
    EXPECT_EQ(st->nmi_clk, 1003u);
    ASSERT_EQ(st->num_dma_per_opcode, 1);
    EXPECT_EQ(st->dma_start_clk[0], 1000u);

    // Starting where the last one ended extends it.
    maincpu_take_dma_cycles(1003, 2, 0);
    EXPECT_EQ(st->last_stolen_cycles, 5u);
    EXPECT_EQ(maincpu_clk, 1005u);
    // A later, separate steal starts a new length; none at all changes nothing.
    maincpu_take_dma_cycles(1100, 4, 0);
    EXPECT_EQ(st->last_stolen_cycles, 4u);
    maincpu_take_dma_cycles(1200, 0, 0);
    EXPECT_EQ(maincpu_clk, 1009u);
    EXPECT_EQ(st->num_dma_per_opcode, 3);
}

TEST_F(MainCpu, SnapshotModuleRoundTrip)
{
    const std::string file = TAVO_BINARY_DIR "/maincpu_test.tsf";
    // LDA #$00 (Z set), LDX #$81 (N set), then a loop.
    put(0x1000, {0xA9, 0x00, 0xA0, 0x81, 0x4C, 0x04, 0x10});
    boot(0x1000);
    step();
    snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(maincpu_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    const CLOCK saved_clk = maincpu_clk;

    uint8_t major, minor;
    s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module *m = snapshot_module_open(s, "MAINCPU", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    uint32_t clk;
    uint8_t a, x, y, sp, status;
    uint16_t pc;
    ASSERT_EQ(snapshot_module_read_dword(m, &clk), 0);
    snapshot_module_read_byte(m, &a);
    snapshot_module_read_byte(m, &x);
    snapshot_module_read_byte(m, &y);
    snapshot_module_read_byte(m, &sp);
    snapshot_module_read_word(m, &pc);
    ASSERT_EQ(snapshot_module_read_byte(m, &status), 0);
    EXPECT_EQ(clk, saved_clk);
    EXPECT_EQ(pc, 0x1004);
    EXPECT_EQ(status & 0xA2, 0xA0) << "N set from LDY, Z clear, bit 5 set";
    snapshot_module_close(m);
    snapshot_close(s);

    maincpu_clk = 5;
    s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_EQ(maincpu_snapshot_read_module(s), 0);
    snapshot_close(s);
    EXPECT_EQ(maincpu_clk, saved_clk);
    EXPECT_EQ(maincpu_registers.pc, 0x1004);
    EXPECT_EQ(maincpu_registers.y, 0x81);
    EXPECT_EQ(maincpu_registers.n & 0x80, 0x80);
    EXPECT_EQ(maincpu_registers.p & 0x82, 0) << "N and Z stay out of P";
    remove(file.c_str());
}

TEST_F(MainCpu, SnapshotWithZeroSetAndWithoutInterruptLines)
{
    const std::string file = TAVO_BINARY_DIR "/maincpu_old_test.tsf";
    // An older module: registers and interrupt clocks, no line counts.
    snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module *m = snapshot_module_create(s, "MAINCPU", 1, 0);
    ASSERT_NE(m, nullptr);
    snapshot_module_write_dword(m, 12345);
    for (uint8_t b : {0x01, 0x02, 0x03, 0xF0}) {
        snapshot_module_write_byte(m, b);
    }
    snapshot_module_write_word(m, 0xC000);
    snapshot_module_write_byte(m, 0x22 | 0x04);  // Z and I set
    snapshot_module_write_dword(m, 0xEA);
    for (int i = 0; i < 4; i++) {
        snapshot_module_write_dword(m, 0);
    }
    snapshot_module_close(m);
    snapshot_close(s);

    maincpu_rmw_flag = 1;
    uint8_t major, minor;
    s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(maincpu_snapshot_read_module(s), 0);
    snapshot_close(s);
    EXPECT_EQ(maincpu_rmw_flag, 0);
    EXPECT_EQ(maincpu_clk, 12345u);
    EXPECT_EQ(maincpu_registers.pc, 0xC000);
    EXPECT_EQ(maincpu_registers.sp, 0xF0);
    EXPECT_EQ(maincpu_registers.z, 0) << "status bit 1 gives a zero Z result";
    EXPECT_EQ(maincpu_registers.p, 0x24);
    EXPECT_EQ(last_opcode_info, 0xEAu);

    // A module cut short before its interrupt clocks is refused.
    s = snapshot_create(file.c_str(), 1, 0, "C64");
    m = snapshot_module_create(s, "MAINCPU", 1, 1);
    snapshot_module_write_dword(m, 1);
    snapshot_module_close(m);
    snapshot_close(s);
    s = snapshot_open(file.c_str(), &major, &minor, "C64");
    EXPECT_EQ(maincpu_snapshot_read_module(s), -1);
    snapshot_close(s);
    remove(file.c_str());
}

}  // namespace

namespace {

TEST_F(MainCpu, BankingOutTheKernalMovesTheFetchWindowAtOnce)
{
    // $1000 sets the port direction and jumps to $E000, where the KERNAL
    // banks itself out; the next opcode at $E004 comes from RAM.
    put(0x1000, {0xA9, 0x2F, 0x85, 0x00, 0x4C, 0x00, 0xE0});
    const uint8_t rom[] = {0xA9, 0x35, 0x85, 0x01, 0xA9, 0x11, 0x8D, 0x00, 0x04, 0x4C, 0x09, 0xE0};
    memcpy(mem_kernal_rom, rom, sizeof rom);
    memcpy(mem_kernal_trap_rom, rom, sizeof rom);
    put(0xE004, {0xA9, 0x77, 0x8D, 0x00, 0x04, 0x4C, 0x09, 0xE0});
    boot(0x1000);
    maincpu_run_for(40);
    EXPECT_EQ(mem_config, 5);
    EXPECT_EQ(mem_ram[0x0400], 0x77);
}

}  // namespace

namespace {

TEST(MainCpuMonitor, IoAreasOfTheComputer)
{
    // No expansion unit or ethernet cartridge is fitted here.
    const std::vector<mon_io_area> areas = mem_ioreg_list_get();
    struct row {
        const char *name;
        uint16_t start, end;
    };
    const row want[] = {{"VIC-II", 0xD000, 0xD02E},
                        {"SID", 0xD400, 0xD41F},
                        {"CIA1", 0xDC00, 0xDC0F},
                        {"CIA2", 0xDD00, 0xDD0F}};
    ASSERT_EQ(areas.size(), std::size(want));
    for (size_t i = 0; i < areas.size(); i++) {
        EXPECT_EQ(areas[i].name, want[i].name);
        EXPECT_EQ(areas[i].start, want[i].start);
        EXPECT_EQ(areas[i].end, want[i].end);
    }
}

}  // namespace
