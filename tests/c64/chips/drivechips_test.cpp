// The VIA and RIOT cores driven by 6502 code at the CPU's own bus timing:
// the generic instruction core over a small drive-like bus (2 KB of RAM, a
// RIOT at $0280, a VIA at $1800, the program at $E000) with an alarm context,
// an interrupt status and a clock guard. tests/roms/drivechips.s leaves its
// counts and timer values in RAM; the test computes what they must be from
// the chips' timer rules and the clocks of the accesses the program made.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "c64/chips/riot.h"
#include "c64/chips/via.h"
#include "c64/cpu/cpu6502core.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"

namespace {

constexpr uint16_t VIA_BASE = 0x1800;
constexpr uint16_t RIOT_BASE = 0x0280;
constexpr uint16_t PARAMS = 0x0200;
constexpr uint16_t RES = 0x0300;

struct Access {
    CLOCK clk;  // the CPU clock at the access
    uint16_t addr;
    uint8_t value;
    char kind;  // 'r' or 'w'
};

class Drive;

struct drive_bus {
    Drive *drive = nullptr;
    CLOCK &clk();
    uint8_t read(uint16_t a);
    void write(uint16_t a, uint8_t v);
    void rmw_write(uint16_t a, uint8_t v);
    uint8_t zp_read(uint8_t a);
    void zp_write(uint8_t a, uint8_t v);
    uint8_t stack_read(uint8_t sp);
    void stack_write(uint8_t sp, uint8_t v);
    uint8_t vector_read(uint16_t a);
    uint32_t &opcode_info();
    void jumped(uint16_t) {}
    void jam(cpu6502<drive_bus> &, uint8_t);
    void overflow_read(cpu6502<drive_bus> &) {}
    void overflow_cleared() {}
};

// A drive unit reduced to what the chips need, with a peripheral on VIA
// port A that answers each "ready" (CA2 low) with the next byte and a CA1
// edge some cycles later.
class Drive {
public:
    static constexpr CLOCK PERIPHERAL_DELAY = 40;
    static constexpr uint8_t HANDSHAKE_BYTES[5] = {0x11, 0x22, 0x44, 0x88, 0xFF};

    Drive()
    {
        alarms = alarm_context_create("Drive0CPU");
        guard = clock_guard_create(&clock, CLOCK_GUARD_LIMIT);
        status = interrupt_status_create();
        interrupt_status_init(status, &opinfo);
        peripheral = alarm_create(alarms, "Peripheral", peripheral_handler, this);

        via = new via_context;
        via_context_clear(via);
        via->name = "1541Drive0Via1";
        via->module_name = "1541VIA1D0";
        via->clk_ptr = &clock;
        via->rmw_flag = &rmw;
        via->interrupt_kind = INTERRUPT_LINE_IRQ;
        via->owner_context = this;
        via->cb.read_port_a = [](via_context *v) { return self(v)->port_a_in; };
        via->cb.read_port_b = [](via_context *) -> uint8_t { return 0xFF; };
        via->cb.set_int = [](via_context *v, int source, int value) {
            Drive *d = self(v);
            interrupt_set_irq(d->status, source, value, d->clock);
        };
        via->cb.store_port_b = [](via_context *v, uint8_t b, uint8_t, int) {
            self(v)->via_port_b.push_back({*v->clk_ptr, 0, b, 'w'});
        };
        via->cb.set_ca2 = [](via_context *v, int level) {
            Drive *d = self(v);
            d->ca2.push_back({d->clock, 0, static_cast<uint8_t>(level), 'l'});
            if (level == 0) {
                alarm_set(d->peripheral, d->clock + PERIPHERAL_DELAY);
            }
        };
        via_init(via, alarms, status, guard);

        riot = new riot_context;
        riot_context_clear(riot);
        riot->name = "RIOT2D0";
        riot->clk_ptr = &clock;
        riot->rmw_flag = &rmw;
        riot->owner_context = this;
        riot->cb.read_port_a = [](riot_context *) -> uint8_t { return 0xFF; };
        riot->cb.read_port_b = [](riot_context *r) { return r->last_port_b; };
        riot->cb.store_port_b = [](riot_context *r, uint8_t b) {
            static_cast<Drive *>(r->owner_context)->riot_port_b.push_back({*r->clk_ptr, 0, b, 'w'});
        };
        riot_source = interrupt_add_source(status, "RIOT2D0");
        riot->cb.set_int = [](riot_context *r, int level, CLOCK at) {
            Drive *d = static_cast<Drive *>(r->owner_context);
            interrupt_set_irq(d->status, d->riot_source, level, at);
        };
        riot_init(riot, alarms, guard);

        cpu.bus.drive = this;
    }
    ~Drive()
    {
        via_context_free(via);
        riot_context_free(riot);
        alarm_context_destroy(alarms);
        clock_guard_destroy(guard);
        interrupt_status_destroy(status);
    }
    Drive(const Drive &) = delete;
    Drive &operator=(const Drive &) = delete;

    static Drive *self(via_context *v) { return static_cast<Drive *>(v->owner_context); }

    static void peripheral_handler(int, void *data)
    {
        auto *d = static_cast<Drive *>(data);
        alarm_unset(d->peripheral);
        d->port_a_in = HANDSHAKE_BYTES[std::min<size_t>(d->edges.size(), 4)];
        d->edges.push_back(d->clock);
        via_signal(d->via, VIA_SIG_CA1, 0);
    }

    bool load(const char *file)
    {
        FILE *f = fopen(file, "rb");
        if (f == nullptr) {
            return false;
        }
        const size_t n = fread(rom.data(), 1, rom.size(), f);
        fclose(f);
        return n == rom.size();
    }

    void reset()
    {
        clock = 100;
        via_reset(via);
        riot_reset(riot);
        ca2.clear();
        cpu.pc = static_cast<uint16_t>(rom[0x1FFC] | rom[0x1FFD] << 8);
    }

    // One pass of the drive CPU loop: due alarms, an IRQ the CPU takes
    // now, one instruction.
    void step()
    {
        if (clock >= alarm_context_next_pending_clk(alarms)) {
            alarm_context_dispatch(alarms, clock);
        }
        const CLOCK delay = (opinfo & OPINFO_DELAYS_INTERRUPT) ? 3 : 2;
        if ((interrupt_pending(status) & IK_IRQ) &&
            (!(cpu.p & P_INTERRUPT) || (opinfo & OPINFO_DISABLES_IRQ)) &&
            !(opinfo & OPINFO_ENABLES_IRQ) && clock >= status->irq_clk + delay) {
            cpu.interrupt(0xFFFE);
            irqs_taken++;
        }
        const uint16_t pc = cpu.pc;
        const uint8_t op = fetch(pc);
        opinfo = op;
        cpu.execute(op, fetch(static_cast<uint16_t>(pc + 1)), fetch(static_cast<uint16_t>(pc + 2)));
    }

    uint8_t fetch(uint16_t a) const { return a >= 0xE000 ? rom[a - 0xE000] : ram[a & 0x7FF]; }

    uint8_t read(uint16_t a)
    {
        uint8_t v;
        if (a >= RIOT_BASE && a < RIOT_BASE + 0x20) {
            v = riot_read(riot, a);
        } else if (a >= VIA_BASE && a < VIA_BASE + 0x10) {
            v = via_read(via, a);
        } else {
            return a < 0x800 ? ram[a] : fetch(a);
        }
        log.push_back({clock, a, v, 'r'});
        return v;
    }

    void write(uint16_t a, uint8_t v)
    {
        if (a >= RIOT_BASE && a < RIOT_BASE + 0x20) {
            log.push_back({clock, a, v, 'w'});
            riot_store(riot, a, v);
        } else if (a >= VIA_BASE && a < VIA_BASE + 0x10) {
            log.push_back({clock, a, v, 'w'});
            via_store(via, a, v);
        } else if (a < 0x800) {
            ram[a] = v;
        }
    }

    // Chip accesses of one address, in order, from the first access at or
    // after `from`.
    std::vector<Access> accesses(uint16_t addr, char kind, CLOCK from = 0) const
    {
        std::vector<Access> result;
        for (const Access &a : log) {
            if (a.addr == addr && a.kind == kind && a.clk >= from) {
                result.push_back(a);
            }
        }
        return result;
    }

    CLOCK clock = 0;
    int rmw = 0;
    uint32_t opinfo = 0;
    alarm_context *alarms = nullptr;
    clock_guard *guard = nullptr;
    interrupt_status *status = nullptr;
    alarm_t *peripheral = nullptr;
    via_context *via = nullptr;
    riot_context *riot = nullptr;
    int riot_source = -1;
    cpu6502<drive_bus> cpu;
    std::array<uint8_t, 0x800> ram{};
    std::array<uint8_t, 0x2000> rom{};
    uint8_t port_a_in = 0xFF;
    std::vector<Access> log;
    std::vector<Access> via_port_b;
    std::vector<Access> riot_port_b;
    std::vector<Access> ca2;
    std::vector<CLOCK> edges;  // CA1 edges of the peripheral
    int irqs_taken = 0;
    bool jammed = false;
};

CLOCK &drive_bus::clk() { return drive->clock; }
uint8_t drive_bus::read(uint16_t a) { return drive->read(a); }
void drive_bus::write(uint16_t a, uint8_t v) { drive->write(a, v); }
void drive_bus::rmw_write(uint16_t a, uint8_t v)
{
    drive->rmw = 1;
    drive->write(a, v);
    drive->rmw = 0;
}
uint8_t drive_bus::zp_read(uint8_t a) { return drive->ram[a]; }
void drive_bus::zp_write(uint8_t a, uint8_t v) { drive->ram[a] = v; }
uint8_t drive_bus::stack_read(uint8_t sp) { return drive->ram[0x100 + sp]; }
void drive_bus::stack_write(uint8_t sp, uint8_t v) { drive->ram[0x100 + sp] = v; }
uint8_t drive_bus::vector_read(uint16_t a) { return drive->fetch(a); }
uint32_t &drive_bus::opcode_info() { return drive->opinfo; }
void drive_bus::jam(cpu6502<drive_bus> &, uint8_t) { drive->jammed = true; }

// Timer 2 after a start at w with latch m, at clock c.
int t2_value(CLOCK w, int m, CLOCK c)
{
    return static_cast<int>((w + static_cast<CLOCK>(m) + 3 - c - 2) & 0xFFFF);
}

// The RIOT timer written with n and divider d at clock c0, at clock c:
// n - 1 down to 0 at d cycles per count, then 255 down at one per cycle.
int riot_value(CLOCK c0, int n, int d, CLOCK c)
{
    const CLOCK since = c - c0;
    const CLOCK pass = static_cast<CLOCK>(n * d);
    if (since < pass) {
        return n - 1 - static_cast<int>(since / static_cast<CLOCK>(d));
    }
    return 255 - static_cast<int>((since - pass) % 256);
}

TEST(DriveChips, ProgramLeavesTheCountsAndTimerValuesTheChipRulesGive)
{
    Drive d;
    ASSERT_TRUE(d.load(TAVO_TEST_ROM_DIR "/drivechips.bin"));
    const int t1_latch = 998;   // a period of 1000 cycles
    const int t2_wait = 10486;  // ends 500 cycles away from any timer 1 interrupt
    const int t2_latch = 300;
    const int riot_count = 20;
    const uint8_t params[] = {t1_latch & 0xFF, t1_latch >> 8, t2_wait & 0xFF, t2_wait >> 8,
                              t2_latch & 0xFF, t2_latch >> 8, riot_count};
    std::copy(std::begin(params), std::end(params), d.ram.begin() + PARAMS);
    d.reset();
    for (int i = 0; i < 200000 && d.ram[RES + 31] != 1 && !d.jammed; i++) {
        d.step();
    }
    ASSERT_EQ(d.ram[RES + 31], 1) << "the program did not finish";
    // The peripheral's answer to the last "ready".
    const CLOCK end = d.clock + 2 * Drive::PERIPHERAL_DELAY;
    while (d.clock < end) {
        d.step();
    }

    // Timer 1: an interrupt at each underflow point, W1 + (latch + 2) k,
    // until timer 2's flag rises at W2 + wait + 2.
    const std::vector<Access> t1_start = d.accesses(VIA_BASE + VIA_T1CH, 'w');
    const std::vector<Access> t2_start = d.accesses(VIA_BASE + VIA_T2CH, 'w');
    ASSERT_EQ(t1_start.size(), 1u);
    ASSERT_EQ(t2_start.size(), 2u);
    const CLOCK w1 = t1_start[0].clk - 1;
    const CLOCK w2 = t2_start[0].clk - 1;
    EXPECT_EQ(w2 - w1, 16u);  // LDA abs and STA abs twice
    const int period = t1_latch + 2;
    const int irqs = static_cast<int>((w2 + t2_wait + 2 - w1) / period);
    EXPECT_EQ(irqs, 10);
    EXPECT_EQ(d.ram[RES] | d.ram[RES + 1] << 8, irqs);
    EXPECT_EQ(d.irqs_taken, irqs);
    // Each handler acknowledged its own interrupt, after its underflow.
    const std::vector<Access> acks = d.accesses(VIA_BASE + VIA_T1CL, 'r');
    ASSERT_EQ(acks.size(), static_cast<size_t>(irqs));
    for (int k = 0; k < irqs; k++) {
        const CLOCK underflow = w1 + static_cast<CLOCK>(period * (k + 1));
        EXPECT_GT(acks[k].clk, underflow);
        EXPECT_LT(acks[k].clk, underflow + 50);
        EXPECT_EQ(acks[k].value, (t1_latch - (acks[k].clk - underflow - 1)) & 0xFF);
    }

    // Timer 2 read at once, polled (its flag shows from W + latch + 2 on),
    // read again after the poll.
    const CLOCK w = t2_start[1].clk - 1;
    const std::vector<Access> lo = d.accesses(VIA_BASE + VIA_T2CL, 'r', w);
    const std::vector<Access> hi = d.accesses(VIA_BASE + VIA_T2CH, 'r', w);
    ASSERT_EQ(lo.size(), 2u);
    ASSERT_EQ(hi.size(), 2u);
    EXPECT_EQ(lo[0].clk - w, 4u);
    EXPECT_EQ(d.ram[RES + 2], t2_value(w, t2_latch, lo[0].clk) & 0xFF);
    EXPECT_EQ(d.ram[RES + 3], t2_value(w, t2_latch, hi[0].clk) >> 8);
    const CLOCK t2_flag = w + static_cast<CLOCK>(t2_latch) + 2;
    int polls = 0;
    for (const Access &a : d.accesses(VIA_BASE + VIA_IFR, 'r', w)) {
        polls++;
        if (a.clk >= t2_flag) {
            break;
        }
    }
    EXPECT_EQ(d.ram[RES + 4], polls);
    EXPECT_EQ(d.ram[RES + 5], t2_value(w, t2_latch, lo[1].clk) & 0xFF);
    EXPECT_EQ(d.ram[RES + 6], t2_value(w, t2_latch, hi[1].clk) >> 8);
    EXPECT_GT(lo[1].clk, t2_flag);  // read after the pass: counting on below 0xFFFF
    EXPECT_GE(t2_value(w, t2_latch, lo[1].clk), 0xFF00);

    // The RIOT: written at c0 (it acts at the CPU clock), its alarm due at
    // c0 + (n - 1) x 8; the CPU loop calls it before the next instruction,
    // so a flag read (cycle 3 of LDA abs) sees it from the instruction that
    // starts at or after the alarm.
    const std::vector<Access> riot_start = d.accesses(RIOT_BASE + 0x1D, 'w');
    ASSERT_EQ(riot_start.size(), 1u);
    const CLOCK c0 = riot_start[0].clk;
    const CLOCK riot_alarm = c0 + static_cast<CLOCK>((riot_count - 1) * 8);
    polls = 0;
    for (const Access &a : d.accesses(RIOT_BASE + 5, 'r', c0)) {
        polls++;
        if (a.clk - 3 >= riot_alarm) {
            break;
        }
    }
    EXPECT_EQ(d.ram[RES + 7], polls);
    const std::vector<Access> timer = d.accesses(RIOT_BASE + 4, 'r', c0);
    ASSERT_EQ(timer.size(), 2u);
    EXPECT_GT(timer[0].clk, c0 + static_cast<CLOCK>(riot_count * 8));  // after the pass
    EXPECT_EQ(d.ram[RES + 8], riot_value(c0, riot_count, 8, timer[0].clk));
    EXPECT_EQ(d.ram[RES + 9], riot_value(c0, riot_count, 8, timer[1].clk));

    // INC: the old byte stored one cycle before the new.
    ASSERT_GE(d.via_port_b.size(), 3u);
    const Access *v = &d.via_port_b[d.via_port_b.size() - 2];
    EXPECT_EQ(v[0].value, 0x41);
    EXPECT_EQ(v[1].value, 0x42);
    EXPECT_EQ(v[1].clk - v[0].clk, 1u);
    EXPECT_EQ(d.ram[RES + 10], 0x42);
    ASSERT_GE(d.riot_port_b.size(), 3u);
    const Access *r = &d.riot_port_b[d.riot_port_b.size() - 2];
    EXPECT_EQ(r[0].value, 0x80);
    EXPECT_EQ(r[1].value, 0x81);
    EXPECT_EQ(r[1].clk - r[0].clk, 1u);
    EXPECT_EQ(d.ram[RES + 11], 0x81);

    // The handshake: four bytes, CA2 low from each port A read to the next
    // CA1 edge, which takes it high.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(d.ram[RES + 16 + i], Drive::HANDSHAKE_BYTES[i]) << "byte " << i;
    }
    const std::vector<Access> reads = d.accesses(VIA_BASE + VIA_PRA, 'r');
    ASSERT_EQ(reads.size(), 5u);
    ASSERT_EQ(d.edges.size(), 5u);
    std::string levels;
    for (const Access &a : d.ca2) {
        levels += char('0' + a.value);
    }
    EXPECT_EQ(levels, "1" + std::string("01") + "01" + "01" + "01" + "01");
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(d.ca2[1 + 2 * i].clk, reads[i].clk);
        EXPECT_EQ(d.ca2[2 + 2 * i].clk, d.edges[i]);
        // The CPU loop calls the peripheral's alarm between instructions.
        EXPECT_GE(d.edges[i] - reads[i].clk, Drive::PERIPHERAL_DELAY);
        EXPECT_LT(d.edges[i] - reads[i].clk, Drive::PERIPHERAL_DELAY + 8);
    }
}

}  // namespace
