#include "c64/chips/cia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "core/log.h"
#include "core/snapshot.h"
#include "support/scratch_files.h"

namespace {

struct IntChange {
    int value;
    CLOCK clk;
    bool operator==(const IntChange &) const = default;
};

std::ostream &operator<<(std::ostream &os, const IntChange &c)
{
    return os << "{" << c.value << " @" << c.clk << "}";
}

// One CIA on a CPU of its own: a clock, an alarm context, a clock guard and
// an interrupt status, with every callback recorded.
class Cia : public ::testing::Test {
protected:
    void SetUp() override
    {
        alarms = alarm_context_create("TestCPU");
        guard = clock_guard_create(&clk, CLOCK_GUARD_MIN_LIMIT);
        // Registered first, so it runs after the chip's rebase, as the main
        // CPU timing does.
        clock_guard_add_callback(
            guard,
            [](CLOCK amount, void *data) {
                alarm_context_shift_clocks(static_cast<alarm_context *>(data), amount, -1);
            },
            alarms);
        status = interrupt_status_create();
        interrupt_status_init(status, &opcode_info);
        make_chip();
    }

    void TearDown() override
    {
        cia_context_free(cia);
        alarm_context_destroy(alarms);
        clock_guard_destroy(guard);
        interrupt_status_destroy(status);
    }

    void make_chip()
    {
        cia = new cia_context;
        cia_context_clear(cia);
        cia->name = "CIA1";
        cia->clk_ptr = &clk;
        cia->rmw_flag = &rmw;
        cia->interrupt_kind = CIA_INTERRUPT_IRQ;
        cia->owner_context = this;
        cia->cb = callbacks();
        cia_init(cia, alarms, status, guard);
        reset();
    }

    // The timers come out of reset at the CPU clock; software's first write
    // is some cycles later.
    void reset()
    {
        cia_reset(cia);
        at(clk + 10);
        ints.clear();
    }

    static Cia *self(cia_context *c) { return static_cast<Cia *>(c->owner_context); }

    static cia_callbacks callbacks()
    {
        cia_callbacks cb{};
        cb.restore_port_a = [](cia_context *c, CLOCK, uint8_t b) { self(c)->restored_a = b; };
        cb.restore_port_b = [](cia_context *c, CLOCK, uint8_t b) { self(c)->restored_b = b; };
        cb.store_port_a = [](cia_context *c, CLOCK at, uint8_t b) {
            self(c)->port_a_stores.push_back({b, at});
        };
        cb.store_port_b = [](cia_context *c, CLOCK at, uint8_t b) {
            self(c)->port_b_stores.push_back({b, at});
        };
        cb.store_sdr = [](cia_context *c, uint8_t b) {
            self(c)->sdr_out.push_back({b, *c->clk_ptr});
        };
        cb.read_port_a = [](cia_context *c) { return self(c)->port_a_in; };
        cb.read_port_b = [](cia_context *c) { return self(c)->port_b_in; };
        cb.read_icr = [](cia_context *) {};
        cb.read_sdr = [](cia_context *) {};
        cb.set_int = [](cia_context *c, int value, CLOCK at) {
            Cia *t = self(c);
            t->ints.push_back({value, at});
            interrupt_set_irq(t->status, c->interrupt_source, value == CIA_INTERRUPT_IRQ, at);
            interrupt_set_nmi(t->status, c->interrupt_source, value == CIA_INTERRUPT_NMI, at);
        };
        cb.restore_int = [](cia_context *c, int value) { self(c)->restored_int = value; };
        cb.reset = [](cia_context *c) { self(c)->resets++; };
        cb.pulse_pc = [](cia_context *c, CLOCK at) { self(c)->pc_pulses.push_back(at); };
        return cb;
    }

    // Runs the CPU up to target, calling each alarm as the CPU loop would:
    // with quantum 0 exactly at its clock, else at the next multiple of the
    // quantum (late).
    void at(CLOCK target)
    {
        if (quantum == 0) {
            while (alarm_context_next_pending_clk(alarms) <= target) {
                clk = std::max(clk, alarm_context_next_pending_clk(alarms));
                alarm_context_dispatch(alarms, clk);
            }
            clk = target;
            return;
        }
        while (clk != target) {
            clk = std::min(clk + quantum, target);
            alarm_context_dispatch(alarms, clk);
        }
        alarm_context_dispatch(alarms, clk);
    }

    // An instruction whose access falls on cycle c: the CPU loop called the
    // alarms at its first cycle, three earlier.
    void instruction_at(CLOCK c)
    {
        at(c - 3);
        clk = c;
    }

    void write(int reg, uint8_t value) { cia_store(cia, static_cast<uint16_t>(reg), value); }
    uint8_t read(int reg) { return cia_read(cia, static_cast<uint16_t>(reg)); }
    uint8_t peek(int reg) { return cia_peek(cia, static_cast<uint16_t>(reg)); }

    void set_latch_a(uint16_t latch)
    {
        write(CIA_TAL, latch & 0xFF);
        write(CIA_TAH, latch >> 8);
    }
    void set_latch_b(uint16_t latch)
    {
        write(CIA_TBL, latch & 0xFF);
        write(CIA_TBH, latch >> 8);
    }

    // Starts timer A with the given control value; returns its first
    // underflow: START at W decrements first from W + 2 to W + 3.
    CLOCK start_a(uint16_t latch, uint8_t control)
    {
        set_latch_a(latch);
        write(CIA_CRA, control);
        return (clk - 1) + 2 + latch;
    }
    CLOCK start_b(uint16_t latch, uint8_t control)
    {
        set_latch_b(latch);
        write(CIA_CRB, control);
        return (clk - 1) + 2 + latch;
    }

    int line() const { return ints.empty() ? 0 : ints.back().value; }

    CLOCK clk = 1000;
    int rmw = 0;
    CLOCK quantum = 0;
    uint32_t opcode_info = 0;
    alarm_context *alarms = nullptr;
    clock_guard *guard = nullptr;
    interrupt_status *status = nullptr;
    cia_context *cia = nullptr;

    uint8_t port_a_in = 0xFF;
    uint8_t port_b_in = 0xFF;
    std::vector<IntChange> ints;
    std::vector<IntChange> port_a_stores;
    std::vector<IntChange> port_b_stores;
    std::vector<IntChange> sdr_out;
    std::vector<CLOCK> pc_pulses;
    int restored_a = -1;
    int restored_b = -1;
    int restored_int = -1;
    int resets = 0;
};

TEST_F(Cia, StartWrittenAtWDecrementsFirstFromWPlus2)
{
    set_latch_a(10);
    write(CIA_CRA, 0x01);
    const CLOCK w = clk - 1;
    // Successive CPU clocks; the value the counter shows at each.
    const struct {
        CLOCK offset;
        uint8_t counter;
    } expected[] = {{1, 10}, {2, 10}, {3, 9}, {4, 8}, {11, 1}, {12, 10}, {13, 10}, {14, 9}};
    for (const auto &e : expected) {
        at(w + e.offset);
        EXPECT_EQ(read(CIA_TAL), e.counter) << "clock W+" << e.offset;
    }
}

// PB6 shows the timer: in pulse mode high only in underflow cycles, in
// toggle mode flipping at each. Both give the period latch + 1.
TEST_F(Cia, TimerOutputOnPb6HasPeriodLatchPlusOne)
{
    for (uint16_t latch : {0, 1, 2, 9, 300}) {
        for (uint8_t mode : {0x03, 0x07}) {
            SCOPED_TRACE(testing::Message() << "latch " << latch << " mode " << int(mode));
            reset();
            CLOCK first = start_a(latch, mode);
            const CLOCK period = CLOCK{latch} + 1;
            std::vector<CLOCK> edges;
            int last = mode == 0x07 ? 1 : 0;  // START sets the toggle
            for (CLOCK c = clk; c <= first + 4 * period; c++) {
                at(c);
                int bit = (read(CIA_PRB) >> 6) & 1;
                if (mode == 0x03 ? bit == 1 : bit != last) {
                    edges.push_back(c);
                }
                last = bit;
            }
            ASSERT_GE(edges.size(), 4u);
            EXPECT_EQ(edges[0], first);
            for (size_t i = 1; i < edges.size(); i++) {
                EXPECT_EQ(edges[i] - edges[i - 1], period);
            }
        }
    }
}

TEST_F(Cia, OneShotStopsAndControlReadShowsTheRunBit)
{
    CLOCK u = start_a(5, 0x09);
    at(u - 1);
    EXPECT_EQ(read(CIA_CRA), 0x09);
    at(u + 3);
    EXPECT_EQ(read(CIA_CRA), 0x08);
    EXPECT_EQ(read(CIA_TAL), 5);
    EXPECT_EQ(peek(CIA_ICR), 0x01);
    at(u + 100);
    EXPECT_EQ(read(CIA_TAL), 5);
}

TEST_F(Cia, HighLatchByteLoadsAStoppedTimerAtOnceARunningOneAtUnderflow)
{
    set_latch_a(0x1234);
    EXPECT_EQ(read(CIA_TAH), 0x12);
    EXPECT_EQ(read(CIA_TAL), 0x34);
    at(clk + 5);  // the two reads took two cycles

    CLOCK u = start_a(100, 0x01);
    at(u - 50);
    write(CIA_TAH, 0x02);  // latch 0x0264, counter goes on
    EXPECT_EQ(read(CIA_TAH), 0x00);
    at(u + 1);
    EXPECT_EQ(read(CIA_TAL), 0x64);
    EXPECT_EQ(read(CIA_TAH), 0x02);
}

TEST_F(Cia, ForceLoadIsAStrobeNotKeptInTheRegister)
{
    write(CIA_CRA, 0x11);
    EXPECT_EQ(read(CIA_CRA), 0x01);
    write(CIA_CRB, 0x10);
    EXPECT_EQ(read(CIA_CRB), 0x00);
}

// Timer B in cascade mode counts timer A underflows: latch 2 makes it
// underflow at every third.
TEST_F(Cia, CascadedTimerBCountsTimerAUnderflows)
{
    for (CLOCK q : {0u, 7u}) {
        SCOPED_TRACE(testing::Message() << "alarm quantum " << q);
        quantum = q;
        reset();
        write(CIA_ICR, 0x82);
        set_latch_b(2);
        write(CIA_CRB, 0x41);
        CLOCK ua = start_a(9, 0x01);
        std::vector<CLOCK> tb_irqs;
        for (CLOCK c = clk; c < ua + 10 * 10; c++) {
            at(c);
            if (line() == CIA_INTERRUPT_IRQ) {
                tb_irqs.push_back(ints.back().clk);
                EXPECT_EQ(read(CIA_ICR) & 0x02, 0x02);
            }
        }
        // Timer A underflows at ua + 10k; timer B takes the pulse one
        // cycle later and underflows at the third.
        ASSERT_EQ(tb_irqs.size(), 3u);
        EXPECT_EQ(tb_irqs[0], ua + 20 + 1 + 1);
        EXPECT_EQ(tb_irqs[1] - tb_irqs[0], 30u);
        EXPECT_EQ(tb_irqs[2] - tb_irqs[1], 30u);
    }
}

// Without a visible effect (no interrupt enabled, no output, no shifting,
// no cascade) the underflow alarm stays off, and the counter is still
// right when read.
TEST_F(Cia, UnderflowsWithoutVisibleEffectArmNoAlarm)
{
    CLOCK u = start_a(99, 0x01);
    at(u + 1);
    EXPECT_FALSE(alarm_is_pending(cia->ta_alarm));
    at(u + 100 * 37 + 5);
    EXPECT_EQ(read(CIA_TAL), 100 - 5);
    EXPECT_EQ(peek(CIA_ICR), 0x01);

    reset();
    write(CIA_ICR, 0x81);
    u = start_a(99, 0x01);
    at(u + 1);
    EXPECT_EQ(ints.back(), (IntChange{CIA_INTERRUPT_IRQ, u + 1}));
    // The next underflow finds the line asserted and not yet acknowledged:
    // nothing more to show.
    at(u + 100 + 1);
    EXPECT_FALSE(alarm_is_pending(cia->ta_alarm));
    read(CIA_ICR);
    EXPECT_TRUE(alarm_is_pending(cia->ta_alarm));
}

struct IcrRace {
    const char *what;
    int kind;
    bool timer_b;
    int read_offset;      // ICR read at underflow + this
    uint8_t read_value;   // what that read returns
    uint8_t flags_after;  // peek a few cycles after the underflow
    std::vector<IntChange>
        ints_from_read;  // set-interrupt calls from the read on, clocks relative to U
};

class CiaIcrRace : public Cia, public ::testing::WithParamInterface<IcrRace> {};

TEST_P(CiaIcrRace, ReadAroundAnUnderflow)
{
    const IcrRace &race = GetParam();
    cia->interrupt_kind = race.kind;
    write(CIA_ICR, race.timer_b ? 0x82 : 0x81);
    CLOCK u = race.timer_b ? start_b(20, 0x01) : start_a(20, 0x01);
    instruction_at(u + race.read_offset);
    size_t first = ints.size();
    EXPECT_EQ(read(CIA_ICR), race.read_value);
    at(u + 5);
    EXPECT_EQ(peek(CIA_ICR), race.flags_after);
    std::vector<IntChange> seen(ints.begin() + static_cast<long>(first), ints.end());
    for (IntChange &c : seen) {
        c.clk -= u;
    }
    EXPECT_EQ(seen, race.ints_from_read);
}

const int IRQ = CIA_INTERRUPT_IRQ;
const int NMI = CIA_INTERRUPT_NMI;

INSTANTIATE_TEST_SUITE_P(
    Races, CiaIcrRace,
    ::testing::Values(
        IcrRace{"A, read the cycle before", IRQ, false, -1, 0x00, 0x01, {{0, 0}}},
        IcrRace{
            "A, read the cycle before, NMI chip", NMI, false, -1, 0x00, 0x81, {{0, 0}, {NMI, 1}}},
        IcrRace{"A, read in the underflow cycle", IRQ, false, 0, 0x01, 0x00, {{IRQ, 1}, {0, 1}}},
        IcrRace{"A, read the cycle after", IRQ, false, 1, 0x81, 0x00, {{IRQ, 1}, {0, 2}}},
        IcrRace{"B, read the cycle before loses the flag", IRQ, true, -1, 0x00, 0x00, {{0, 0}}},
        IcrRace{"B, read the cycle before, NMI chip", NMI, true, -1, 0x00, 0x00, {{0, 0}}},
        IcrRace{"B, read in the underflow cycle", IRQ, true, 0, 0x02, 0x00, {{IRQ, 1}, {0, 1}}}),
    [](const ::testing::TestParamInfo<IcrRace> &info) {
        return "case" + std::to_string(info.index);
    });

TEST_F(Cia, MaskWriteAssertsAPendingSourceAtWPlus2)
{
    CLOCK u = start_a(20, 0x01);
    at(u + 10);
    EXPECT_EQ(line(), 0);
    write(CIA_ICR, 0x81);
    EXPECT_EQ(ints.back(), (IntChange{IRQ, (clk - 1) + 2}));
    EXPECT_EQ(interrupt_get_irq(status, cia->interrupt_source), INTERRUPT_LINE_IRQ);
    EXPECT_EQ(read(CIA_ICR), 0x81);
    EXPECT_EQ(interrupt_get_irq(status, cia->interrupt_source), 0);

    // Clearing mask bits leaves the others.
    write(CIA_ICR, 0x9F);
    write(CIA_ICR, 0x05);
    EXPECT_EQ(cia->regs[CIA_ICR], 0x1A);
}

TEST_F(Cia, PeekOfIcrClearsNothing)
{
    CLOCK u = start_a(20, 0x01);
    write(CIA_ICR, 0x81);
    at(u + 2);
    EXPECT_EQ(peek(CIA_ICR), 0x81);
    EXPECT_EQ(peek(CIA_ICR), 0x81);
    EXPECT_EQ(line(), IRQ);
    EXPECT_EQ(read(CIA_ICR), 0x81);
    EXPECT_EQ(peek(CIA_ICR), 0x00);
    EXPECT_EQ(line(), 0);
}

TEST_F(Cia, PeekOfPortBGivesNoPcPulse)
{
    port_b_in = 0x3C;
    EXPECT_EQ(peek(CIA_PRB), 0x3C);
    EXPECT_TRUE(pc_pulses.empty());
    EXPECT_EQ(read(CIA_PRB), 0x3C);
    EXPECT_EQ(pc_pulses, (std::vector<CLOCK>{clk}));
    write(CIA_PRB, 0x00);
    EXPECT_EQ(pc_pulses.back(), clk - 1);
}

TEST_F(Cia, SuccessiveReadsWithinOneClockTakeSuccessiveCycles)
{
    CLOCK u = start_a(20, 0x01);
    at(u - 2);
    EXPECT_EQ(read(CIA_TAL), 2);
    EXPECT_EQ(read(CIA_TAL), 1);
    EXPECT_EQ(read(CIA_TAL), 20);  // underflow cycle: reloaded
}

TEST_F(Cia, PortStoresOnlyWhenTheOutputChanges)
{
    write(CIA_PRA, 0x00);  // all inputs: the output stays $FF as after reset
    EXPECT_TRUE(port_a_stores.empty());
    write(CIA_DDRA, 0x0F);
    EXPECT_EQ(port_a_stores, (std::vector<IntChange>{{0xF0, clk}}));
    write(CIA_DDRA, 0x0F);
    write(CIA_PRA, 0x00);
    EXPECT_EQ(port_a_stores.size(), 1u);

    // Port B: the timer output on PB7 is part of the output byte.
    write(CIA_DDRB, 0xFF);
    write(CIA_PRB, 0x00);
    ASSERT_EQ(port_b_stores.size(), 1u);
    EXPECT_EQ(port_b_stores.back().value, 0x00);
    write(CIA_CRB, 0x06);  // PB7 shows timer B's toggle, which is 0 before START
    write(CIA_PRB, 0x00);
    EXPECT_EQ(port_b_stores.size(), 1u);
    write(CIA_CRB, 0x07);  // START sets the toggle
    write(CIA_PRB, 0x00);
    EXPECT_EQ(port_b_stores.back().value, 0x80);
}

TEST_F(Cia, ReadModifyWriteStoresTheOldValueOneCycleEarlier)
{
    write(CIA_DDRA, 0xFF);
    port_a_stores.clear();
    write(CIA_PRA, 0x55);
    EXPECT_EQ(read(CIA_PRA), 0xFF);  // the port pins read high
    clk += 2;
    rmw = 1;
    write(CIA_PRA, 0x00);
    EXPECT_EQ(rmw, 0);
    EXPECT_EQ(port_a_stores,
              (std::vector<IntChange>{{0x55, clk - 2}, {0xFF, clk - 1}, {0x00, clk}}));
}

TEST_F(Cia, ResetState)
{
    write(CIA_ICR, 0x9F);
    write(CIA_PRA, 0x12);
    start_a(3, 0x01);
    at(clk + 20);
    ints.clear();
    int resets_before = resets;
    cia_reset(cia);
    EXPECT_EQ(resets, resets_before + 1);
    EXPECT_EQ(ints, (std::vector<IntChange>{{0, clk}}));
    EXPECT_EQ(read(CIA_CRA), 0x00);
    EXPECT_EQ(read(CIA_TAL), 0xFF);
    EXPECT_EQ(read(CIA_TAH), 0xFF);
    EXPECT_EQ(peek(CIA_ICR), 0x00);
    EXPECT_EQ(read(CIA_TOD_HR), 0x01);
    EXPECT_EQ(read(CIA_TOD_TEN), 0x00);
    // The clock stands until tenths are written.
    at(clk + 3 * CIA_TOD_PERIOD);
    EXPECT_EQ(read(CIA_TOD_TEN), 0x00);
}

class CiaTod : public Cia {
protected:
    // Hours first (stops the clock), tenths last (starts it).
    void set_time(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t tenths)
    {
        write(CIA_TOD_HR, hours);
        write(CIA_TOD_MIN, minutes);
        write(CIA_TOD_SEC, seconds);
        write(CIA_TOD_TEN, tenths);
    }
    std::vector<uint8_t> time()
    {
        return {read(CIA_TOD_HR), read(CIA_TOD_MIN), read(CIA_TOD_SEC), read(CIA_TOD_TEN)};
    }
    void tick() { at(cia->tod_next_tick); }
};

TEST_F(CiaTod, CountsInBcdWithThePmFlag)
{
    struct Case {
        std::vector<uint8_t> written;  // hours, minutes, seconds, tenths
        std::vector<uint8_t> after_tick;
    };
    const Case cases[] = {
        {{0x01, 0x00, 0x00, 0x00}, {0x01, 0x00, 0x00, 0x01}},
        {{0x01, 0x00, 0x09, 0x09}, {0x01, 0x00, 0x10, 0x00}},
        {{0x01, 0x00, 0x59, 0x09}, {0x01, 0x01, 0x00, 0x00}},
        {{0x01, 0x59, 0x59, 0x09}, {0x02, 0x00, 0x00, 0x00}},
        {{0x09, 0x59, 0x59, 0x09}, {0x10, 0x00, 0x00, 0x00}},
        {{0x11, 0x59, 0x59, 0x09}, {0x92, 0x00, 0x00, 0x00}},  // 11 AM to 12 PM
        {{0x12, 0x59, 0x59, 0x09}, {0x81, 0x00, 0x00, 0x00}},  // written 12 is 12 PM
        {{0x91, 0x59, 0x59, 0x09}, {0x12, 0x00, 0x00, 0x00}},  // 11 PM to 12 AM
        {{0x92, 0x59, 0x59, 0x09}, {0x01, 0x00, 0x00, 0x00}},  // written 12 PM is 12 AM
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.written[0]) << ":" << int(c.written[1])
                                        << ":" << int(c.written[2]) << "." << int(c.written[3]));
        set_time(c.written[0], c.written[1], c.written[2], c.written[3]);
        tick();
        EXPECT_EQ(time(), c.after_tick);
    }
}

TEST_F(CiaTod, TickPeriodIgnoresThe50HzBit)
{
    set_time(0x01, 0x00, 0x00, 0x00);
    write(CIA_CRA, 0x80);
    CLOCK first = cia->tod_next_tick;
    tick();
    EXPECT_EQ(cia->tod_next_tick - first, CLOCK{CIA_TOD_PERIOD});
    at(first + 10 * CIA_TOD_PERIOD);
    EXPECT_EQ(read(CIA_TOD_SEC), 0x01);
}

TEST_F(CiaTod, ReadingHoursLatchesUntilTenthsAreRead)
{
    set_time(0x01, 0x00, 0x00, 0x05);
    EXPECT_EQ(read(CIA_TOD_HR), 0x01);
    for (int i = 0; i < 7; i++) {
        tick();
    }
    EXPECT_EQ(read(CIA_TOD_SEC), 0x00);
    EXPECT_EQ(peek(CIA_TOD_TEN), 0x02);  // the live register, latch untouched
    EXPECT_EQ(read(CIA_TOD_TEN), 0x05);  // still latched: this read ends it
    EXPECT_EQ(read(CIA_TOD_SEC), 0x01);
    EXPECT_EQ(read(CIA_TOD_TEN), 0x02);
}

TEST_F(CiaTod, WritingHoursStopsTheClockUntilTenthsAreWritten)
{
    set_time(0x01, 0x00, 0x00, 0x00);
    tick();
    write(CIA_TOD_HR, 0x03);
    tick();
    tick();
    EXPECT_EQ(time(), (std::vector<uint8_t>{0x03, 0x00, 0x00, 0x01}));
    write(CIA_TOD_TEN, 0x01);
    tick();
    EXPECT_EQ(time(), (std::vector<uint8_t>{0x03, 0x00, 0x00, 0x02}));
}

TEST_F(CiaTod, HourRegisterIsMaskedAnd12FlipsPmOnlyOnTheClock)
{
    write(CIA_TOD_HR, 0xFF);
    EXPECT_EQ(read(CIA_TOD_HR), 0x9F);
    read(CIA_TOD_TEN);
    write(CIA_TOD_HR, 0x12);
    EXPECT_EQ(read(CIA_TOD_HR), 0x92);
    read(CIA_TOD_TEN);
    write(CIA_CRB, 0x80);
    write(CIA_TOD_HR, 0x12);
    EXPECT_EQ(cia->tod_alarm_regs[3], 0x12);
}

TEST_F(CiaTod, AlarmRaisesItsFlagAndInterrupt)
{
    write(CIA_CRB, 0x80);
    set_time(0x02, 0x30, 0x00, 0x00);  // to the alarm
    write(CIA_CRB, 0x00);
    set_time(0x02, 0x29, 0x59, 0x08);
    write(CIA_ICR, 0x84);
    tick();
    EXPECT_EQ(peek(CIA_ICR), 0x00);
    tick();
    EXPECT_EQ(ints.back(), (IntChange{IRQ, clk}));
    EXPECT_EQ(read(CIA_ICR), 0x84);

    // A match made by writing the clock counts too; without the mask bit
    // only the flag is set.
    write(CIA_ICR, 0x04);
    set_time(0x02, 0x30, 0x00, 0x00);
    EXPECT_EQ(peek(CIA_ICR), 0x04);
}

class CiaSerial : public Cia {};

TEST_F(CiaSerial, ByteWrittenWhileIdleIsReportedAfterNineUnderflows)
{
    write(CIA_ICR, 0x88);
    CLOCK u = start_a(3, 0x41);
    const CLOCK period = 4;
    at(u + 2 * period + 1);
    write(CIA_SDR, 0xA5);
    write(CIA_SDR, 0x5A);  // written while the first waits: replaces it
    const CLOCK next = u + 3 * period;
    at(next + 8 * period - 1);
    EXPECT_TRUE(sdr_out.empty());
    at(next + 8 * period);
    ASSERT_EQ(sdr_out.size(), 1u);
    EXPECT_EQ(sdr_out[0], (IntChange{0x5A, next + 8 * period}));
    EXPECT_EQ(ints.back(), (IntChange{IRQ, next + 8 * period + 1}));
    EXPECT_EQ(read(CIA_ICR), 0x89);
}

TEST_F(CiaSerial, ByteWrittenWhileShiftingFollowsTheCurrentOne)
{
    CLOCK u = start_a(3, 0x41);
    const CLOCK period = 4;
    write(CIA_SDR, 0x11);  // loaded at u, reported at u + 8 periods
    at(u + 3 * period + 2);
    write(CIA_SDR, 0x22);
    at(u + 20 * period);
    ASSERT_EQ(sdr_out.size(), 2u);
    EXPECT_EQ(sdr_out[0], (IntChange{0x11, u + 8 * period}));
    EXPECT_EQ(sdr_out[1], (IntChange{0x22, u + 16 * period}));
}

TEST_F(CiaSerial, InputAndFlagPinSetTheirFlagsWithoutBit7)
{
    write(CIA_ICR, 0x98);
    cia_set_sdr(cia, 0x77);
    EXPECT_EQ(read(CIA_SDR), 0x77);
    EXPECT_EQ(ints.back(), (IntChange{IRQ, clk}));
    cia_set_flag(cia);
    EXPECT_EQ(read(CIA_ICR), 0x18);

    write(CIA_CRA, 0x40);  // output mode: shifted-in bytes are ignored
    cia_set_sdr(cia, 0x33);
    EXPECT_EQ(read(CIA_SDR), 0x77);
    EXPECT_EQ(peek(CIA_ICR), 0x00);
}

TEST_F(Cia, ClockRebaseKeepsTimersAndTodInStep)
{
    write(CIA_ICR, 0x81);
    CLOCK u = start_a(999, 0x01);
    const CLOCK limit = CLOCK_GUARD_MIN_LIMIT;
    // Free-running until the guard's limit, acknowledging each interrupt.
    std::vector<CLOCK> irqs;
    while (clk < limit) {
        at(std::min<CLOCK>(limit, alarm_context_next_pending_clk(alarms)));
        if (line() == IRQ) {
            irqs.push_back(ints.back().clk);
            read(CIA_ICR);
        }
    }
    CLOCK tod_tick = cia->tod_next_tick;
    CLOCK amount = clock_guard_check(guard);
    ASSERT_NE(amount, 0u);
    EXPECT_EQ(cia->tod_next_tick, tod_tick - amount);
    CLOCK last = irqs.back();
    ASSERT_EQ((last - 1 - u) % 1000, 0u);
    size_t first = ints.size();
    at(clk + 3000);
    ASSERT_GT(ints.size(), first);
    EXPECT_EQ(ints[first].value, IRQ);
    EXPECT_EQ(ints[first].clk + amount - last, 1000u);
}

// Snapshots: written to a file of their own, read back by the module API.
class CiaSnapshot : public Cia {
protected:
    std::string path(const char *name) { return scratch.file(name); }

    int write_snapshot(const std::string &file)
    {
        snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
        if (s == nullptr) {
            return -1;
        }
        int result = cia_snapshot_write_module(cia, s);
        snapshot_close(s);
        return result;
    }

    int read_snapshot(const std::string &file)
    {
        uint8_t major, minor;
        snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -2;
        }
        int result = cia_snapshot_read_module(cia, s);
        snapshot_close(s);
        return result;
    }

    // A module with a body given byte by byte.
    void write_raw_module(const std::string &file, int major, int minor,
                          const std::vector<uint8_t> &body)
    {
        snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_module *m = snapshot_module_create(s, "CIA1", major, minor);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(snapshot_module_write_byte_array(m, body.data(), body.size()), 0);
        ASSERT_EQ(snapshot_module_close(m), 0);
        snapshot_close(s);
    }

    // Everything software can see, at the current clock, without changing it.
    std::vector<int> observe()
    {
        return {peek(CIA_TAL),     peek(CIA_TAH),    peek(CIA_TBL), peek(CIA_TBH),
                peek(CIA_ICR),     peek(CIA_CRA),    peek(CIA_CRB), peek(CIA_TOD_TEN),
                peek(CIA_TOD_SEC), peek(CIA_TOD_HR), peek(CIA_PRB), cia->shift_bits_left,
                cia->irq_line};
    }

    ScratchDir scratch;
};

TEST_F(CiaSnapshot, RoundTripGivesIdenticalBytesAndTheSameFuture)
{
    // Timers running (B cascaded), a byte being shifted, TOD latched,
    // flags pending, PB6 toggling.
    write(CIA_ICR, 0x89);
    set_latch_b(5);
    write(CIA_CRB, 0x41);
    CLOCK u = start_a(13, 0x47);
    write(CIA_SDR, 0x3C);
    write(CIA_TOD_TEN, 0x00);
    at(u + 14 * 3 + 5);
    read(CIA_TOD_HR);
    at(u + 14 * 4 + 2);

    ASSERT_EQ(write_snapshot(path("a.tsf")), 0);
    std::vector<std::vector<int>> original;
    CLOCK saved_clk = clk;
    for (int i = 0; i < 300; i++) {
        at(clk + 1);
        original.push_back(observe());
        if (cia->irq_line) {
            read(CIA_ICR);
        }
    }

    clk = saved_clk;
    cia_reset(cia);
    ASSERT_EQ(read_snapshot(path("a.tsf")), 0);
    EXPECT_EQ(cia->shift_bits_left, 8 - 4);
    ASSERT_EQ(write_snapshot(path("b.tsf")), 0);
    EXPECT_EQ(read_bytes(path("a.tsf")), read_bytes(path("b.tsf")));

    std::vector<std::vector<int>> restored;
    for (int i = 0; i < 300; i++) {
        at(clk + 1);
        restored.push_back(observe());
        if (cia->irq_line) {
            read(CIA_ICR);
        }
    }
    EXPECT_EQ(restored, original);
}

TEST_F(CiaSnapshot, RestoreCallsGetPortOutputsAndTheLine)
{
    write(CIA_DDRA, 0xF0);
    write(CIA_PRA, 0x50);
    write(CIA_DDRB, 0x0F);
    write(CIA_PRB, 0x05);
    write(CIA_ICR, 0x81);
    CLOCK u = start_a(10, 0x01);
    at(u + 1);
    ASSERT_EQ(write_snapshot(path("a.tsf")), 0);
    ASSERT_EQ(read_snapshot(path("a.tsf")), 0);
    EXPECT_EQ(restored_a, 0x5F);
    EXPECT_EQ(restored_b, 0xF5);
    EXPECT_EQ(restored_int, IRQ);
}

TEST_F(CiaSnapshot, NewerMajorVersionIsRefused)
{
    write_raw_module(path("new.tsf"), 2, 0, std::vector<uint8_t>(44, 0));
    LogCapture log(path("log.txt"));
    EXPECT_EQ(read_snapshot(path("new.tsf")), -1);
    EXPECT_NE(log.text().find("Snapshot module version (2.0) newer than 1.2."), std::string::npos)
        << log.text();
}

TEST_F(CiaSnapshot, MissingModuleFails)
{
    snapshot *s = snapshot_create(path("none.tsf").c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    EXPECT_EQ(read_snapshot(path("none.tsf")), -1);
}

// A module that ends before the line byte: a pending interrupt shows in
// bit 7 of the stored flags and must survive.
TEST_F(CiaSnapshot, ModuleWithoutLineByteTakesTheLineFromTheFlags)
{
    for (uint8_t flags : {0x81, 0x01}) {
        SCOPED_TRACE(int(flags));
        std::vector<uint8_t> body(41, 0);
        body[13] = 0x01;  // mask
        body[20] = flags;
        write_raw_module(path("old.tsf"), 1, 1, body);
        restored_int = -1;
        ASSERT_EQ(read_snapshot(path("old.tsf")), 0);
        EXPECT_EQ(restored_int, flags & 0x80 ? IRQ : 0);
        EXPECT_EQ(cia->irq_line, flags & 0x80 ? 1 : 0);
        EXPECT_EQ(peek(CIA_ICR), flags);
    }
}

TEST_F(CiaSnapshot, Version10DerivesTheTimerStateFromControl)
{
    std::vector<uint8_t> body(37, 0);
    body[4] = 50;     // timer A counter
    body[14] = 0x01;  // control A: running
    body[16] = 50;    // timer A latch
    write_raw_module(path("v10.tsf"), 1, 0, body);
    ASSERT_EQ(read_snapshot(path("v10.tsf")), 0);
    at(clk + 10);
    EXPECT_EQ(read(CIA_TAL), 40);
    EXPECT_EQ(read(CIA_CRA), 0x01);
}

}  // namespace
