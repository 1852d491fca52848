// The instruction core over a flat 64 KB RAM, checked against recorded
// single-step cases of a real NMOS 6502: registers, memory, cycle count and
// the bus accesses the core times.
#include "c64/cpu/cpu6502core.h"

#include "c64/cpu/maincpu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Serves for recorded and for logged accesses alike; cycles count from 0 at the start of the
// instruction.
struct bus_access {
    int cycle;
    uint16_t address;
    uint8_t value;
    char kind;  // 'r' or 'w'
};

// Bus and processor name each other: the bus takes the processor in its hooks and the processor is
// a template over the bus. Declaring the bus first lets the alias stand before the bus is
// complete.
struct flat_bus;
using flat_cpu = cpu6502<flat_bus>;

// Plain RAM with every timed access logged by cycle of the instruction.
struct flat_bus {
    // Not owned, and must be set before an instruction is run.
    std::array<uint8_t, 65536> *ram = nullptr;
    CLOCK clock = 0;
    CLOCK start = 0;
    uint32_t opinfo = 0;
    std::vector<bus_access> accesses;
    std::vector<uint16_t> vector_reads;
    int rmw_stores = 0;
    bool jammed = false;

    CLOCK &clk() { return clock; }
    uint8_t read(uint16_t a)
    {
        accesses.push_back({static_cast<int>(clock - start), a, (*ram)[a], 'r'});
        return (*ram)[a];
    }
    void write(uint16_t a, uint8_t v)
    {
        // A write belongs to the cycle before the clock at which it is made, where a read belongs
        // to the clock itself: a write seen at start + 3 is logged as cycle 2.
        accesses.push_back({static_cast<int>(clock - start) - 1, a, v, 'w'});
        (*ram)[a] = v;
    }
    // Called once by the core for the two writes such an instruction makes on a real bus. Only the
    // final byte is logged; the count lets run_case check that the core used this way of storing.
    void rmw_write(uint16_t a, uint8_t v)
    {
        rmw_stores++;
        write(a, v);
    }
    uint8_t zp_read(uint8_t a) { return read(a); }
    void zp_write(uint8_t a, uint8_t v) { write(a, v); }
    // Stack accesses go straight to RAM without a log entry, so their cycles are not checked, only
    // their effect on registers and memory.
    uint8_t stack_read(uint8_t s) { return (*ram)[0x100 + s]; }
    void stack_write(uint8_t s, uint8_t v) { (*ram)[0x100 + s] = v; }
    uint8_t vector_read(uint16_t a)
    {
        // Kept apart from the timed accesses because only the order of the two reads is checked,
        // not their cycles.
        vector_reads.push_back(a);
        return (*ram)[a];
    }
    uint32_t &opcode_info() { return opinfo; }
    void jumped(uint16_t) {}
    void jam(flat_cpu &, uint8_t) { jammed = true; }
    void overflow_read(flat_cpu &) {}
    void overflow_cleared() {}
};

struct cpu_state {
    uint16_t pc;
    uint8_t s, a, x, y, p;
    // Only the addresses a case touches, as address and value; run_case sets all others to 0.
    std::vector<std::pair<uint16_t, uint8_t>> ram;
};

struct step_case {
    std::string name;
    cpu_state initial, final;
    std::vector<bus_access> cycles;
};

const std::string data_dir = TAVO_SOURCE_DIR "/../shared/testdata/cpu-single-step";

bool read_state(FILE *f, cpu_state &st)
{
    // Eight fixed bytes: PC high byte first, S, A, X, Y, P and the number of memory entries, each
    // of which follows as three bytes. With two entries a state takes 8 + 2 * 3 = 14 bytes. On a
    // short read the state is left half filled and must not be used.
    uint8_t h[8];
    if (fread(h, 1, 8, f) != 8) {
        return false;
    }
    st.pc = static_cast<uint16_t>(h[0] << 8 | h[1]);
    st.s = h[2];
    st.a = h[3];
    st.x = h[4];
    st.y = h[5];
    st.p = h[6];
    st.ram.resize(h[7]);
    for (auto &entry : st.ram) {
        uint8_t e[3];
        if (fread(e, 1, 3, f) != 3) {
            return false;
        }
        entry = {static_cast<uint16_t>(e[0] << 8 | e[1]), e[2]};
    }
    return true;
}

// The cases of one opcode; empty when the file is missing or cut short.
std::vector<step_case> load_cases(int opcode)
{
    char name[16];
    snprintf(name, sizeof name, "/%02x.bin", opcode);
    std::vector<step_case> cases;
    FILE *f = fopen((data_dir + name).c_str(), "rb");
    if (f == nullptr) {
        return cases;
    }
    for (;;) {
        step_case c;
        // The name fills ten bytes and need not end in a zero, so its length is bounded when it is
        // copied.
        char label[10];
        if (fread(label, 1, 10, f) != 10) {
            break;
        }
        c.name.assign(label, strnlen(label, sizeof label));
        uint8_t count;
        if (!read_state(f, c.initial) || !read_state(f, c.final) || fread(&count, 1, 1, f) != 1) {
            break;
        }
        c.cycles.resize(count);
        // The file holds no cycle numbers; they follow from the position of each record.
        int i = 0;
        for (auto &cy : c.cycles) {
            uint8_t e[4];
            if (fread(e, 1, 4, f) != 4) {
                fclose(f);
                return {};
            }
            cy = {i++, static_cast<uint16_t>(e[0] << 8 | e[1]), e[2], static_cast<char>(e[3])};
        }
        cases.push_back(std::move(c));
    }
    fclose(f);
    return cases;
}

// The opcodes ending in digit 2, save 0x82, 0xA2, 0xC2 and 0xE2, which do not halt the processor.
bool is_jam(int op)
{
    switch (op) {
    case 0x02:
    case 0x12:
    case 0x22:
    case 0x32:
    case 0x42:
    case 0x52:
    case 0x62:
    case 0x72:
    case 0x92:
    case 0xB2:
    case 0xD2:
    case 0xF2:
        return true;
    default:
        return false;
    }
}

bool is_nop_absx(int op)
{
    return op == 0x1C || op == 0x3C || op == 0x5C || op == 0x7C || op == 0xDC || op == 0xFC;
}

// Told from the digits of the opcode. Rows 8 to B hold no such instruction, and the column ending
// in B has them in odd rows only: 0x1B is one, while 0x0B is an immediate operation.
bool is_rmw(int op)
{
    const int lo = op & 0x0F;
    const int hi = op >> 4;
    if (hi == 0x8 || hi == 0x9 || hi == 0xA || hi == 0xB) {
        return false;
    }
    return lo == 0x3 || lo == 0x6 || lo == 0x7 || lo == 0xE || lo == 0xF || (lo == 0xB && (hi & 1));
}

// Runs one case and returns the first mismatch, or "" when it matches.
std::string run_case(int op, const step_case &c)
{
    // Static to keep 64 KB off the stack, and cleared for each case so that nothing carries over
    // from the last.
    static std::array<uint8_t, 65536> ram;
    ram.fill(0);
    for (auto [addr, v] : c.initial.ram) {
        ram[addr] = v;
    }

    flat_cpu cpu;
    cpu.bus.ram = &ram;
    cpu.bus.clock = cpu.bus.start = 1000;
    cpu.pc = c.initial.pc;
    cpu.a = c.initial.a;
    cpu.x = c.initial.x;
    cpu.y = c.initial.y;
    cpu.sp = c.initial.s;
    cpu.set_status_byte(c.initial.p);

    // The cast wraps the operand address, so an instruction at $FFFF takes its operand from $0000.
    // The operands are fetched here and not through the bus, so they leave no entry in the log.
    const uint8_t o1 = ram[static_cast<uint16_t>(cpu.pc + 1)];
    const uint8_t o2 = ram[static_cast<uint16_t>(cpu.pc + 2)];
    cpu.execute(static_cast<uint8_t>(op), o1, o2);

    char buf[200];
    // Values are printed in hex, cycle counts included. The text is copied out of the buffer, so
    // the result outlives this call.
    auto fail = [&](const char *what, int want, int got) {
        snprintf(buf, sizeof buf, "case \"%s\": %s: expected $%X, got $%X", c.name.c_str(), what,
                 want, got);
        return std::string(buf);
    };

    const cpu_state &f = c.final;
    if (cpu.pc != f.pc) {
        return fail("PC", f.pc, cpu.pc);
    }
    if (cpu.a != f.a) {
        return fail("A", f.a, cpu.a);
    }
    if (cpu.x != f.x) {
        return fail("X", f.x, cpu.x);
    }
    if (cpu.y != f.y) {
        return fail("Y", f.y, cpu.y);
    }
    if (cpu.sp != f.s) {
        return fail("SP", f.s, cpu.sp);
    }
    // B stays set in P after BRK and bit 5 is whatever was last pulled; the
    // data always shows B clear and bit 5 set.
    const uint8_t flags_mask = static_cast<uint8_t>(~(P_BREAK | P_UNUSED));
    if ((cpu.status_byte() & flags_mask) != (f.p & flags_mask)) {
        return fail("P", f.p, cpu.status_byte());
    }
    // Compares the addresses the case lists and no others.
    for (auto [addr, v] : f.ram) {
        if (ram[addr] != v) {
            return fail(("RAM at " + std::to_string(addr)).c_str(), v, ram[addr]);
        }
    }

    const int cycles = static_cast<int>(cpu.bus.clock - cpu.bus.start);
    const int want_cycles = static_cast<int>(c.cycles.size());
    // Recorded with too few cycles: NOP abs always, NOP abs,X on a crossing.
    const bool short_record = op == 0x0C || (is_nop_absx(op) && cycles == want_cycles + 1);
    // For the opcodes excepted above the count is not compared at all, as the recording has fewer
    // cycles than the instruction takes.
    if (!short_record && cycles != want_cycles) {
        return fail("cycles", want_cycles, cycles);
    }

    // The check runs one way: each access the core makes must match the recording at its cycle,
    // but recorded cycles the core does not log, such as opcode fetches and dummy accesses, are
    // passed over.
    for (const bus_access &b : cpu.bus.accesses) {
        if (b.cycle < 0 || b.cycle >= want_cycles) {
            // Past the end of a short recording there is nothing to compare with, and indexing the
            // cycles there would be out of range.
            if (short_record) {
                continue;
            }
            return fail("access outside the instruction at cycle", want_cycles, b.cycle);
        }
        const bus_access &w = c.cycles[b.cycle];
        if (w.kind != b.kind || w.address != b.address || w.value != b.value) {
            snprintf(buf, sizeof buf,
                     "case \"%s\": cycle %d: expected %c $%04X=$%02X, got %c $%04X=$%02X",
                     c.name.c_str(), b.cycle, w.kind, w.address, w.value, b.kind, b.address,
                     b.value);
            return buf;
        }
    }
    if (is_rmw(op) && cpu.bus.rmw_stores != 1) {
        return fail("read-modify-write stores", 1, cpu.bus.rmw_stores);
    }

    if (op == 0x00) {
        // BRK must fetch $FFFF before $FFFE. Any other opcode must leave this list empty, which
        // the next branch checks.
        if (cpu.bus.vector_reads != std::vector<uint16_t>{0xFFFF, 0xFFFE}) {
            return "case \"" + c.name + "\": BRK vector not read high byte first";
        }
    } else if (!cpu.bus.vector_reads.empty()) {
        return "case \"" + c.name + "\": vector read outside BRK";
    }
    return "";
}

class SingleStep : public ::testing::TestWithParam<int> {};

TEST_P(SingleStep, MatchesRecordedCases)
{
    const int op = GetParam();
    if (is_jam(op)) {
        GTEST_SKIP() << "JAM opcodes halt the processor; the recorded cases do not";
    }
    const std::vector<step_case> cases = load_cases(op);
    if (cases.empty()) {
        GTEST_SKIP() << "single-step data not found in " << data_dir;
    }
    int failures = 0;
    for (const step_case &c : cases) {
        const std::string why = run_case(op, c);
        // Counts each failing case but prints the first three only, since one wrong opcode tends
        // to fail in a great many cases.
        if (!why.empty() && ++failures <= 3) {
            ADD_FAILURE() << "opcode $" << std::hex << op << ": " << why;
        }
    }
    EXPECT_EQ(failures, 0) << "of " << cases.size() << " cases";
}

// The range excludes its end, so this gives opcodes 0 to 255, with names such as opA9 that can be
// used to pick out a single one.
INSTANTIATE_TEST_SUITE_P(AllOpcodes, SingleStep, ::testing::Range(0, 256),
                         [](const ::testing::TestParamInfo<int> &info) {
                             char name[8];
                             snprintf(name, sizeof name, "op%02X", info.param);
                             return std::string(name);
                         });

}  // namespace

namespace {

// One instruction from a small register and memory set-up.
struct small_case {
    // Also becomes the name of the test, so it must be unique and hold only letters, digits and
    // underscores.
    const char *what;
    std::vector<uint8_t> code;  // at $0200
    uint8_t a, x, y, p;
    std::vector<std::pair<uint16_t, uint8_t>> memory;
    // Expected afterwards: A, the flags N V Z C (as P bits) and one memory cell.
    uint8_t want_a;
    uint8_t want_flags;
    // Cases with nothing to check in memory give address 0 and value 0, which holds because the
    // RAM starts cleared.
    uint16_t check_address;
    uint8_t check_value;
    int cycles;
};

constexpr uint8_t NVZC = P_SIGN | P_OVERFLOW | P_ZERO | P_CARRY;

class SmallCases : public ::testing::TestWithParam<small_case> {};

TEST_P(SmallCases, GiveTheirResult)
{
    const small_case &c = GetParam();
    static std::array<uint8_t, 65536> ram;
    ram.fill(0);
    for (size_t i = 0; i < c.code.size(); i++) {
        ram[0x200 + i] = c.code[i];
    }
    for (auto [addr, v] : c.memory) {
        ram[addr] = v;
    }
    flat_cpu cpu;
    cpu.bus.ram = &ram;
    cpu.pc = 0x200;
    cpu.a = c.a;
    cpu.x = c.x;
    cpu.y = c.y;
    cpu.sp = 0xFF;
    cpu.set_status_byte(c.p);
    // Code shorter than three bytes leaves zeros as operands, which the instruction does not use.
    cpu.execute(ram[0x200], ram[0x201], ram[0x202]);
    EXPECT_EQ(cpu.a, c.want_a);
    EXPECT_EQ(cpu.status_byte() & NVZC, c.want_flags);
    EXPECT_EQ(ram[c.check_address], c.check_value);
    // The clock starts at 0 here, so it is the cycle count itself.
    EXPECT_EQ(static_cast<int>(cpu.bus.clock), c.cycles);
}

// In adc_58_plus_46_carry_in the low digits give 8 + 6 + 1 = 15, so 5 and a carry; the sum is then
// $A5, which sets N and V, and adjusting the high digit leaves $05 with C set. In adc_99_plus_01
// the result is $00, yet Z stays clear because the binary sum is $9A, and N comes from the $A0
// seen before the last adjustment.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmallCases,
    ::testing::Values(
        // Decimal mode: Z comes from the binary sum, C from the decimal one.
        small_case{"adc_99_plus_01",
                   {0x69, 0x01},
                   0x99,
                   0,
                   0,
                   P_DECIMAL,
                   {},
                   0x00,
                   P_CARRY | P_SIGN,
                   0,
                   0,
                   2},
        small_case{"adc_12_plus_34", {0x69, 0x34}, 0x12, 0, 0, P_DECIMAL, {}, 0x46, 0, 0, 0, 2},
        // N and V come from the sum before the high digit is adjusted.
        small_case{"adc_58_plus_46_carry_in",
                   {0x69, 0x46},
                   0x58,
                   0,
                   0,
                   P_DECIMAL | P_CARRY,
                   {},
                   0x05,
                   P_SIGN | P_OVERFLOW | P_CARRY,
                   0,
                   0,
                   2},
        small_case{"sbc_46_minus_12",
                   {0xE9, 0x12},
                   0x46,
                   0,
                   0,
                   P_DECIMAL | P_CARRY,
                   {},
                   0x34,
                   P_CARRY,
                   0,
                   0,
                   2},
        small_case{"sbc_40_minus_13",
                   {0xE9, 0x13},
                   0x40,
                   0,
                   0,
                   P_DECIMAL | P_CARRY,
                   {},
                   0x27,
                   P_CARRY,
                   0,
                   0,
                   2},
        small_case{"sbc_32_minus_02_borrow_in",
                   {0xE9, 0x02},
                   0x32,
                   0,
                   0,
                   P_DECIMAL,
                   {},
                   0x29,
                   P_CARRY,
                   0,
                   0,
                   2},
        // $12 - $21 borrows: $91, C clear; N from the binary $F1.
        small_case{"sbc_12_minus_21",
                   {0xE9, 0x21},
                   0x12,
                   0,
                   0,
                   P_DECIMAL | P_CARRY,
                   {},
                   0x91,
                   P_SIGN,
                   0,
                   0,
                   2},
        small_case{"sbc_00_minus_01",
                   {0xE9, 0x01},
                   0x00,
                   0,
                   0,
                   P_DECIMAL | P_CARRY,
                   {},
                   0x99,
                   P_SIGN,
                   0,
                   0,
                   2},
        // Binary: $80 - $01 overflows.
        small_case{"sbc_binary_overflow",
                   {0xE9, 0x01},
                   0x80,
                   0,
                   0,
                   P_CARRY,
                   {},
                   0x7F,
                   P_OVERFLOW | P_CARRY,
                   0,
                   0,
                   2},
        // ANE and LXA with the constant $EE.
        small_case{"ane", {0x8B, 0xFF}, 0x00, 0x3C, 0, 0, {}, 0x2C, 0, 0, 0, 2},
        small_case{"lxa", {0xAB, 0x0F}, 0x00, 0x00, 0, 0, {}, 0x0E, 0, 0, 0, 2},
        // SHA abs,Y from $FFFF + 1 wraps to $0000; H + 1 is then 1.
        small_case{"sha_absy_wraps",
                   {0x9F, 0xFF, 0xFF},
                   0xFF,
                   0xFF,
                   0x01,
                   0,
                   {},
                   0xFF,
                   0,
                   0x0000,
                   0x01,
                   5},
        // JMP ($10FF) takes its high byte from $1000.
        small_case{"jmp_indirect_page_wrap",
                   {0x6C, 0xFF, 0x10},
                   0,
                   0,
                   0,
                   0,
                   {{0x10FF, 0x34}, {0x1000, 0x12}, {0x1100, 0x56}},
                   0,
                   0,
                   0x1000,
                   0x12,
                   5}),
    [](const ::testing::TestParamInfo<small_case> &info) { return std::string(info.param.what); });

TEST(Branches, WithinThePageMarkTheInterruptDelay)
{
    struct row {
        uint16_t pc;
        uint8_t offset;
        bool delay_bit;
        int cycles;
    };
    static std::array<uint8_t, 65536> ram;
    // The page is compared with that of the following instruction. $0202 + $10 = $0212 stays in it
    // and takes 3 cycles; $02F2 + $10 = $0302 leaves it upwards and $0212 - $20 = $01F2 downwards,
    // each taking 4 and leaving the delay bit clear.
    for (const row &r :
         {row{0x0200, 0x10, true, 3}, row{0x02F0, 0x10, false, 4}, row{0x0210, 0xE0, false, 4}}) {
        flat_cpu cpu;
        cpu.bus.ram = &ram;
        cpu.pc = r.pc;
        // Carry clear, so that the branch is taken.
        cpu.set_status_byte(0);
        cpu.execute(0x90, r.offset, 0);  // BCC, taken
        EXPECT_EQ((cpu.bus.opinfo & OPINFO_DELAYS_INTERRUPT) != 0, r.delay_bit) << r.pc;
        EXPECT_EQ(static_cast<int>(cpu.bus.clock), r.cycles) << r.pc;
        // The offset is signed: $E0 counts as -32.
        EXPECT_EQ(cpu.pc, static_cast<uint16_t>(r.pc + 2 + static_cast<int8_t>(r.offset)));
    }
}

}  // namespace

namespace {

// The write-cycle table the chips use must count the bus writes a real
// chip makes, the dummy write of read-modify-write instructions included.
TEST_P(SingleStep, WriteCycleTableCountsTheRecordedWrites)
{
    // A second test on the same parameters: the instantiation further up covers it too, so it runs
    // for each opcode without one of its own.
    const int op = GetParam();
    if (is_jam(op)) {
        GTEST_SKIP() << "JAM opcodes write nothing";
    }
    const std::vector<step_case> cases = load_cases(op);
    if (cases.empty()) {
        GTEST_SKIP() << "single-step data not found in " << data_dir;
    }
    int writes = 0;
    // One case is enough, as the number of writes depends on the opcode and not on its operands.
    // An INC counts 2, the old byte and the new, and BRK counts 3 for its pushes.
    for (const bus_access &b : cases.front().cycles) {
        writes += b.kind == 'w';
    }
    EXPECT_EQ(maincpu_opcode_write_cycles[op], writes);
}

}  // namespace
