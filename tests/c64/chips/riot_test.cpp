/*
 * Tests a RIOT chip, with two ports, an interval timer and a PA7 edge input, by driving its
 * registers and comparing what it reports. RiotUnit supplies the clock, alarm context and clock
 * guard and records the callbacks; a test moves time with at(), accesses registers at that clock,
 * then checks the values read and the recorded line changes. Apart from a write of 0, timer
 * interrupts come from an alarm, so they show up only once at() has run the alarms that are due.
 * The second half saves the chip to snapshot files, restores it, and feeds in handmade modules
 * that must be refused.
 */
#include "c64/chips/riot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/snapshot.h"
#include "support/scratch_files.h"

namespace {

// Addresses (modulo 32).
constexpr uint16_t PORT_A = 0x00;
constexpr uint16_t DDR_A = 0x01;
constexpr uint16_t PORT_B = 0x02;
constexpr uint16_t DDR_B = 0x03;
constexpr uint16_t EDGE_CONTROL = 0x04;  // | RIOT_PA7_* bits, written
// Address 4 is the edge control when written and the timer when read. Bit 3 of a timer access,
// read or write, decides whether the timer interrupt is enabled afterwards.
constexpr uint16_t TIMER = 0x04;         // read; | TIMER_IRQ
constexpr uint16_t FLAGS = 0x05;         // read
constexpr uint16_t TIMER_START = 0x14;   // written; | divider index | TIMER_IRQ
constexpr uint16_t TIMER_IRQ = 0x08;

// Indexed by the low two address bits of a TIMER_START write: index 2 selects 64, so a count of 3
// passes 0 after 3 * 64 = 192 cycles.
constexpr int DIVIDERS[4] = {1, 8, 64, 1024};

struct LineChange {
    int level;
    CLOCK clk;
    bool operator==(const LineChange &) const = default;
};

std::ostream &operator<<(std::ostream &os, const LineChange &c)
{
    return os << "{" << c.level << " @" << c.clk << "}";
}

// One RIOT on a drive CPU of its own: a clock, an alarm context and a
// clock guard, with every callback recorded.
struct RiotUnit {
    explicit RiotUnit(CLOCK start, CLOCK guard_limit = CLOCK_GUARD_LIMIT) : clk(start)
    {
        alarms = alarm_context_create("Drive0CPU");
        guard = clock_guard_create(&clk, guard_limit);
        // When the guard pulls clk back, the pending alarms must move down by the same amount;
        // otherwise they would lie too far in the future and fire late.
        clock_guard_add_callback(
            guard,
            [](CLOCK amount, void *data) {
                alarm_context_shift_clocks(static_cast<alarm_context *>(data), amount, -1);
            },
            alarms);
        riot = new riot_context;
        // The fields are set after the clear and before riot_reset, because the reset already
        // calls back into this object: it lowers the line through set_int and counts up resets,
        // both reached through owner_context.
        riot_context_clear(riot);
        riot->name = "RIOT1D0";
        riot->clk_ptr = &clk;
        riot->rmw_flag = &rmw;
        riot->owner_context = this;
        riot->cb = callbacks();
        riot_init(riot, alarms, guard);
        riot_reset(riot);
        // Drops the line change that the reset reported, so a test sees only its own. The resets
        // counter stays at 1.
        lines.clear();
    }
    ~RiotUnit()
    {
        riot_context_free(riot);
        alarm_context_destroy(alarms);
        clock_guard_destroy(guard);
    }
    // The chip holds pointers to this object, its clk and its rmw. A copy would share the chip,
    // which would keep working on the original, and free it twice.
    RiotUnit(const RiotUnit &) = delete;
    RiotUnit &operator=(const RiotUnit &) = delete;

    static RiotUnit *self(riot_context *r) { return static_cast<RiotUnit *>(r->owner_context); }

    static riot_callbacks callbacks()
    {
        riot_callbacks cb{};
        cb.restore_port_a = [](riot_context *r, uint8_t b) { self(r)->restored.push_back(b); };
        cb.restore_port_b = [](riot_context *r, uint8_t b) { self(r)->restored.push_back(b); };
        cb.store_port_a = [](riot_context *r, uint8_t b) {
            self(r)->port_stores.push_back({b, *r->clk_ptr});
        };
        cb.store_port_b = [](riot_context *r, uint8_t b) {
            self(r)->port_stores.push_back({0x100 | b, *r->clk_ptr});
        };
        cb.read_port_a = [](riot_context *r) { return self(r)->port_a_in; };
        cb.read_port_b = [](riot_context *r) { return self(r)->port_b_in; };
        cb.reset = [](riot_context *r) { self(r)->resets++; };
        // Records the clock the chip passes in, not clk, so the tests can check the moment the
        // chip gives for a change.
        cb.set_int = [](riot_context *r, int level, CLOCK at) {
            self(r)->lines.push_back({level, at});
        };
        cb.restore_int = [](riot_context *r, int level) { self(r)->restored_int = level; };
        return cb;
    }

    // Runs the CPU up to target, calling each alarm exactly at its clock.
    void at(CLOCK target)
    {
        // An alarm due at target itself still runs, so a check after at(t) sees the interrupts of
        // cycle t. Calling at() with the current clock therefore just runs what is due now.
        while (alarm_context_next_pending_clk(alarms) <= target) {
            // An alarm can already lie behind clk; taking the larger value keeps the clock from
            // running backwards.
            clk = std::max(clk, alarm_context_next_pending_clk(alarms));
            alarm_context_dispatch(alarms, clk);
        }
        clk = target;
    }

    void write(uint16_t addr, uint8_t value) { riot_store(riot, addr, value); }
    uint8_t read(uint16_t addr) { return riot_read(riot, addr); }
    int line() const { return riot->irq_line; }

    CLOCK clk;
    int rmw = 0;
    alarm_context *alarms = nullptr;
    clock_guard *guard = nullptr;
    riot_context *riot = nullptr;

    uint8_t port_a_in = 0xFF;
    uint8_t port_b_in = 0xFF;
    std::vector<LineChange> lines;
    std::vector<LineChange> port_stores;  // port B with 0x100 added
    std::vector<int> restored;
    int restored_int = -1;
    int resets = 0;
};

TEST(Riot, ResetLeavesTheTimerFreeFrom255AtOneCountPerCycle)
{
    RiotUnit u(5000);
    EXPECT_EQ(u.resets, 1);
    u.write(PORT_A, 0x12);
    u.write(TIMER_START | TIMER_IRQ | 3, 100);
    u.lines.clear();
    riot_reset(u.riot);
    EXPECT_EQ(u.lines, (std::vector<LineChange>{{0, 5000}}));
    EXPECT_EQ(u.riot->port_a, 0);
    EXPECT_EQ(u.resets, 2);
    EXPECT_FALSE(alarm_is_pending(u.riot->timer_alarm));
    u.at(5003);
    EXPECT_EQ(u.read(TIMER), 252);
    u.at(5000 + 255);
    EXPECT_EQ(u.read(TIMER), 0);
    // The free-running count wraps from 0 to 255 after 256 cycles. The flag stays clear because
    // the reset also left the timer interrupt disabled.
    u.at(5000 + 256);
    EXPECT_EQ(u.read(TIMER), 255);
    EXPECT_EQ(u.read(FLAGS), 0x00);
}

TEST(Riot, PortsGiveDataOrNotDirectionAndDecodeModulo32)
{
    RiotUnit u(5000);
    u.write(DDR_A, 0xF0);
    u.write(0x20 + PORT_A, 0x5A);  // a mirror
    u.write(DDR_B, 0x0F);
    u.write(PORT_B, 0xA5);
    // A direction write drives the port too. With direction 0xF0 and data 0 the output is 0x00 |
    // 0x0F = 0x0F; data 0x5A then gives 0x5A | 0x0F = 0x5F. Port B yields 0xF0 and 0xF5, recorded
    // with 0x100 added.
    EXPECT_EQ(u.port_stores,
              (std::vector<LineChange>{{0x0F, 5000}, {0x5F, 5000}, {0x1F0, 5000}, {0x1F5, 5000}}));
    EXPECT_EQ(u.read(0x40 + DDR_A), 0xF0);
    EXPECT_EQ(u.read(DDR_B), 0x0F);
    u.port_a_in = 0x33;
    u.port_b_in = 0x44;
    EXPECT_EQ(u.read(PORT_A), 0x33);
    EXPECT_EQ(u.read(PORT_B), 0x44);
}

TEST(Riot, ReadModifyWriteStoresTheOldByteOneCycleBeforeTheNew)
{
    RiotUnit u(5000);
    u.write(DDR_B, 0xFF);
    u.port_stores.clear();
    // The data register still holds 0, so the 0x80 stored first can only come from the preceding
    // read, not from the register.
    u.port_b_in = 0x80;
    u.at(5004);
    EXPECT_EQ(u.read(PORT_B), 0x80);
    u.at(5006);
    u.rmw = 1;
    u.write(PORT_B, 0x81);
    EXPECT_EQ(u.rmw, 0);
    // Stores act at the CPU clock itself.
    EXPECT_EQ(u.port_stores, (std::vector<LineChange>{{0x180, 5005}, {0x181, 5006}}));
}

TEST(Riot, WritingZeroWithTheInterruptEnabledSetsTheFlagAtOnce)
{
    RiotUnit u(5000);
    u.write(TIMER_START | 2, 0);
    EXPECT_EQ(u.read(FLAGS), 0x00);
    EXPECT_TRUE(u.lines.empty());

    u.at(5010);
    // The same write with bit 3 set raises the line inside the store itself; no at() is needed
    // between the write and the check.
    u.write(TIMER_START | TIMER_IRQ | 2, 0);
    EXPECT_EQ(u.lines, (std::vector<LineChange>{{1, 5010}}));
    EXPECT_EQ(u.read(FLAGS), RIOT_IM_TIMER);
    // 0 has passed: 255 at one count per cycle, whatever the divider.
    u.at(5012);
    EXPECT_EQ(u.read(TIMER | TIMER_IRQ), 253);
    EXPECT_EQ(u.lines.back(), (LineChange{0, 5012}));
}

TEST(Riot, WritingOneExpiresAtTheWriteClock)
{
    for (int d = 0; d < 4; d++) {
        SCOPED_TRACE(DIVIDERS[d]);
        RiotUnit u(5000);
        u.write(TIMER_START | TIMER_IRQ | d, 1);
        // The count is 0 from the write on, yet the line is still low: a written 1 goes through
        // the alarm, unlike a written 0. The read sets bit 3, since one without it would cancel
        // that alarm.
        EXPECT_EQ(u.read(TIMER | TIMER_IRQ), 0);
        EXPECT_TRUE(u.lines.empty());
        u.at(5000);  // the CPU loop's next alarm check
        EXPECT_EQ(u.lines, (std::vector<LineChange>{{1, 5000}}));
        EXPECT_EQ(u.read(FLAGS), RIOT_IM_TIMER);
    }
}

// Writing n with divider d: n - 1 - k for the k-th d cycles, and once the
// count has passed 0, 255, 254, ... at one count per cycle, wrapping at 0.
int expected_timer(CLOCK since_write, int n, int d)
{
    // The count passes 0 at n * d, one divider period after reaching it. For n = 3 and d = 8: 2 up
    // to cycle 7, 1 up to 15, 0 up to 23, then 255 at 24, 254 at 25 and 255 again at 24 + 256 =
    // 280.
    const CLOCK first_pass = static_cast<CLOCK>(n) * static_cast<CLOCK>(d);
    if (since_write < first_pass) {
        return n - 1 - static_cast<int>(since_write / static_cast<CLOCK>(d));
    }
    return 255 - static_cast<int>((since_write - first_pass) % 256);
}

// The value read must not depend on how often the timer is read, across
// several passes and a pull-back of the clock.
TEST(Riot, AfterThePassItReads255DownwardsHoweverOftenItIsRead)
{
    const CLOCK limit = CLOCK_GUARD_MIN_LIMIT;
    for (int d = 0; d < 4; d++) {
        // Steps of 256 and 600 skip whole wraps between two reads, while a step of 1 meets each
        // value.
        for (CLOCK every : {1u, 3u, 97u, 256u, 600u}) {
            SCOPED_TRACE(testing::Message()
                         << "divider " << DIVIDERS[d] << " read every " << every);
            const int n = 3;
            const CLOCK span = static_cast<CLOCK>(n * DIVIDERS[d]) + 4 * 256;
            // The pull-back falls after the first pass.
            const CLOCK start = limit - static_cast<CLOCK>(n * DIVIDERS[d]) - 100;
            RiotUnit u(start, limit);
            u.write(TIMER_START | d, n);
            CLOCK pulled = 0;
            for (CLOCK t = 0; t <= span; t += every) {
                // t counts from the write and is never pulled back, so the clock to run to is
                // corrected by what the guard has taken off so far. The limit is reached at t = n
                // * d + 100.
                u.at(start - pulled + t);
                if (u.clk >= limit) {
                    pulled += clock_guard_check(u.guard);
                }
                ASSERT_EQ(u.read(TIMER), expected_timer(t, n, DIVIDERS[d])) << "at write + " << t;
            }
            EXPECT_NE(pulled, 0u);
        }
    }
}

TEST(Riot, ReadingTheFlagsReturnsBothAndClearsOnlyPa7)
{
    RiotUnit u(5000);
    u.write(EDGE_CONTROL | RIOT_PA7_IRQ | RIOT_PA7_RISING, 0);
    u.write(TIMER_START | TIMER_IRQ, 0);
    riot_signal_pa7(u.riot, 0, 1);
    EXPECT_EQ(u.read(FLAGS), RIOT_IM_TIMER | RIOT_IM_PA7);
    EXPECT_EQ(u.read(FLAGS), RIOT_IM_TIMER);
    EXPECT_EQ(u.line(), 1);
    u.read(TIMER);
    EXPECT_EQ(u.read(FLAGS), 0x00);
    // The PA7 edge adds no entry because the timer had already raised the line. Reading the flags
    // drops only PA7, so the line falls with the timer read.
    EXPECT_EQ(u.lines, (std::vector<LineChange>{{1, 5000}, {0, 5000}}));
}

TEST(Riot, Pa7EdgeOfTheWrongPolarityClearsAPendingPa7Flag)
{
    RiotUnit u(5000);
    u.write(EDGE_CONTROL | RIOT_PA7_IRQ, 0);  // falling edges
    riot_signal_pa7(u.riot, 0, 1);
    EXPECT_EQ(u.line(), 0);
    u.at(5001);
    riot_signal_pa7(u.riot, 0, 0);
    EXPECT_EQ(u.line(), 1);
    u.at(5002);
    riot_signal_pa7(u.riot, 0, 1);
    EXPECT_EQ(u.line(), 0);
    EXPECT_EQ(u.read(FLAGS), 0x00);
    EXPECT_EQ(u.lines, (std::vector<LineChange>{{1, 5001}, {0, 5002}}));

    // Without its interrupt enabled the flag is kept but the line stays.
    u.write(EDGE_CONTROL, 0);
    riot_signal_pa7(u.riot, 0, 0);
    EXPECT_EQ(u.line(), 0);
    EXPECT_EQ(u.read(FLAGS), RIOT_IM_PA7);
}

TEST(Riot, TimerReadWithBit3ClearRemovesThePendingAlarm)
{
    RiotUnit u(5000);
    u.write(TIMER_START | TIMER_IRQ | 3, 10);
    ASSERT_TRUE(alarm_is_pending(u.riot->timer_alarm));
    EXPECT_EQ(u.read(TIMER | TIMER_IRQ), 9);
    EXPECT_TRUE(alarm_is_pending(u.riot->timer_alarm));
    EXPECT_EQ(alarm_context_next_pending_clk(u.alarms), 5000u + 9 * 1024);
    // This address has bit 3 clear, so the read still returns 9 but disables the interrupt, and
    // the 0 due at 5000 + 9 * 1024 passes unnoticed.
    EXPECT_EQ(u.read(TIMER), 9);
    EXPECT_FALSE(alarm_is_pending(u.riot->timer_alarm));
    u.at(5000 + 20 * 1024);
    EXPECT_TRUE(u.lines.empty());
    EXPECT_EQ(u.read(FLAGS), 0x00);
}

// The timer interrupt goes with the count reaching 0; after the pass a
// flags read with the interrupt enabled arms it for the next 0.
TEST(Riot, TimerInterruptAtZeroAndAgainAfterEach256)
{
    RiotUnit u(5000);
    u.write(TIMER_START | TIMER_IRQ | 1, 4);  // 0 at 5000 + 24
    u.at(5000 + 23);
    EXPECT_TRUE(u.lines.empty());
    u.at(5000 + 24);
    EXPECT_EQ(u.lines, (std::vector<LineChange>{{1, 5024}}));
    u.at(5040);
    // The count passed 0 at 5000 + 4 * 8 = 5032, so 8 cycles later it is 247. With bit 3 set the
    // read lowers the line but leaves the interrupt enabled, which lets the 0 at 5032 + 255 = 5287
    // raise it again.
    EXPECT_EQ(u.read(TIMER | TIMER_IRQ), 255 - 8);
    EXPECT_EQ(u.lines.back(), (LineChange{0, 5040}));
    u.at(5032 + 255);
    EXPECT_EQ(u.lines.back(), (LineChange{1, 5032 + 255}));
}

// ---------------------------------------------------------------------------
// The snapshot module, in files of a scratch folder of the test's own.

int write_module(RiotUnit &u, const std::string &file)
{
    snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        // Kept apart from the -1 of the module functions, so a file that can't be opened isn't
        // taken for a refused module.
        return -2;
    }
    const int result = riot_snapshot_write_module(u.riot, s);
    snapshot_close(s);
    return result;
}

int read_module(RiotUnit &u, const std::string &file)
{
    uint8_t major, minor;
    snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return -2;
    }
    const int result = riot_snapshot_read_module(u.riot, s);
    snapshot_close(s);
    return result;
}

void write_raw_module(const std::string &file, int major, const std::vector<uint8_t> &body)
{
    // The ASSERT macros return from this helper only; the calling test carries on after a failure
    // here.
    snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module *m = snapshot_module_create(s, "RIOT1D0", major, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(snapshot_module_write_byte_array(m, body.data(), body.size()), 0);
    ASSERT_EQ(snapshot_module_close(m), 0);
    snapshot_close(s);
}

std::vector<uint8_t> module_body(const std::string &file)
{
    const std::vector<uint8_t> bytes = read_bytes(file);
    const size_t start = SNAPSHOT_HEADER_LENGTH + SNAPSHOT_MODULE_HEADER_LENGTH;
    return bytes.size() < start ? std::vector<uint8_t>{}
                                : std::vector<uint8_t>(bytes.begin() + start, bytes.end());
}

// The chip's state, looked at without an access.
std::vector<int> state_of(const RiotUnit &u)
{
    // Reads the fields directly because register reads have effects: a timer read can cancel the
    // alarm, and a flags read clears PA7.
    const riot_context *r = u.riot;
    return {r->port_a,
            r->ddr_a,
            r->port_b,
            r->ddr_b,
            r->edge_control,
            r->irq_flags,
            r->irq_line,
            r->timer_count,
            r->divider,
            static_cast<int>(r->timer_reference),
            r->timer_irq_enabled,
            alarm_is_pending(r->timer_alarm) ? 1 : 0};
}

// Ports, the PA7 flag with its interrupt, the timer with divider 64 and
// its interrupt: written at clocks before, at and after its pass of 0.
TEST(RiotSnapshot, RoundTripsByteForByteAndKeepsTheFuture)
{
    ScratchDir dir;
    for (CLOCK offset : {0u, 1u, 63u, 64u, 191u, 192u, 193u, 300u, 700u}) {
        SCOPED_TRACE(testing::Message() << "write + " << offset);
        RiotUnit a(5000);
        a.write(DDR_A, 0x3C);
        a.write(PORT_A, 0x5A);
        a.write(DDR_B, 0x81);
        a.write(PORT_B, 0x7E);
        a.write(EDGE_CONTROL | RIOT_PA7_IRQ | RIOT_PA7_RISING, 0);
        riot_signal_pa7(a.riot, 0, 1);
        a.write(TIMER_START | TIMER_IRQ | 2, 3);  // 0 at 5128, passed at 5192
        a.at(5000 + offset);
        ASSERT_EQ(write_module(a, dir.file("a.tsf")), 0);
        ASSERT_EQ(module_body(dir.file("a.tsf")).size(), 12u);

        // The saved body holds no absolute clock, only the cycles spent in the current count, so b
        // starts at a's clock to make later line changes comparable.
        RiotUnit b(a.clk);
        ASSERT_EQ(read_module(b, dir.file("a.tsf")), 0);
        // Port A is restored as 0x5A | ~0x3C = 0xDB and port B as 0x7E | ~0x81 = 0x7E, in that
        // order.
        EXPECT_EQ(b.restored, (std::vector<int>{0xDB, 0x7E}));
        EXPECT_EQ(b.restored_int, 1);
        ASSERT_EQ(write_module(b, dir.file("b.tsf")), 0);
        ASSERT_EQ(read_bytes(dir.file("b.tsf")), read_bytes(dir.file("a.tsf")));

        // Changes from before the save exist only in a, as b got its line through restore_int.
        a.lines.clear();
        std::vector<int> seen_a, seen_b;
        for (CLOCK t = 1; t < 800; t += 23) {
            a.at(a.clk + 23);
            b.at(b.clk + 23);
            seen_a.push_back(a.read(FLAGS));
            seen_b.push_back(b.read(FLAGS));
            // The step of 23 is odd, so t alternates between odd and even, and the reads
            // alternately enable and disable the timer interrupt in both chips.
            seen_a.push_back(a.read(t % 2 ? TIMER | TIMER_IRQ : TIMER));
            seen_b.push_back(b.read(t % 2 ? TIMER | TIMER_IRQ : TIMER));
        }
        EXPECT_EQ(seen_b, seen_a);
        EXPECT_EQ(b.lines, a.lines);
    }
}

TEST(RiotSnapshot, FieldsLieWhereTheFormatPutsThem)
{
    ScratchDir dir;
    RiotUnit u(5000);
    u.write(DDR_A, 0x3C);
    u.write(PORT_A, 0x5A);
    u.write(DDR_B, 0x81);
    u.write(PORT_B, 0x7E);
    u.write(EDGE_CONTROL | RIOT_PA7_IRQ, 0);
    riot_signal_pa7(u.riot, 0, 0);
    u.write(TIMER_START | TIMER_IRQ | 3, 7);
    u.at(5000 + 2 * 1024 + 100);
    ASSERT_EQ(write_module(u, dir.file("a.tsf")), 0);
    // Two-byte fields have the low byte first: 1024 is 0x0400, stored as 00 04. The elapsed 2148
    // cycles split into two whole counts and a rest of 100.
    const std::vector<uint8_t> expected = {
        0x5A, 0x3C, 0x7E, 0x81,  // port A data and direction, port B data and direction
        0x02,                    // edge control
        0x41,                    // the PA7 flag, the line active
        0x04,                    // timer: 6 - 2
        0x00, 0x04,              // divider 1024
        0x64, 0x00,              // 100 cycles into the count
        0x01,                    // timer interrupt enabled
    };
    EXPECT_EQ(module_body(dir.file("a.tsf")), expected);
}

// A divider other than 1, 8, 64 and 1024, or as many cycles spent in the
// count as it has, is no state of the chip: refused, the chip unchanged.
TEST(RiotSnapshot, TimerStatesNoChipHasAreRefused)
{
    ScratchDir dir;
    // The cycles must stay below the divider: 1023 of 1024 is the last valid value, 8 of 8 already
    // belongs to the next count. A divider of 1 therefore allows only 0.
    const struct {
        uint16_t divider;
        uint16_t cycles;
        int result;
    } cases[] = {{0, 0, -1}, {8, 8, -1},     {1, 1, -1},      {1024, 1024, -1}, {1024, 5000, -1},
                 {3, 0, -1}, {65535, 7, -1}, {1024, 1023, 0}, {64, 0, 0},       {1, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "divider " << c.divider << ", cycles " << c.cycles);
        RiotUnit u(5000);
        // Gives the chip a running timer and a pending alarm, so a refused module that disturbed
        // either would show in state_of.
        u.write(TIMER_START | TIMER_IRQ | 1, 9);
        const std::vector<int> before = state_of(u);
        std::vector<uint8_t> body(12, 0);
        body[6] = 200;
        body[7] = c.divider & 0xFF;
        body[8] = c.divider >> 8;
        body[9] = c.cycles & 0xFF;
        body[10] = c.cycles >> 8;
        body[11] = 1;
        write_raw_module(dir.file("a.tsf"), 0, body);
        ASSERT_EQ(read_module(u, dir.file("a.tsf")), c.result);
        if (c.result < 0) {
            EXPECT_EQ(state_of(u), before);
        } else {
            EXPECT_EQ(u.read(TIMER | TIMER_IRQ), 200);
        }
    }
}

TEST(RiotSnapshot, MissingModuleOrNewerVersionIsReportedAndRefused)
{
    ScratchDir dir;
    LogCapture log(dir.file("log.txt"));
    RiotUnit u(5000);
    snapshot *s = snapshot_create(dir.file("none.tsf").c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    EXPECT_EQ(read_module(u, dir.file("none.tsf")), -1);
    EXPECT_NE(log.text().find("Could not find snapshot module RIOT1D0"), std::string::npos)
        << log.text();

    write_raw_module(dir.file("new.tsf"), 1, std::vector<uint8_t>(12, 0));
    EXPECT_EQ(read_module(u, dir.file("new.tsf")), -1);
    EXPECT_NE(log.text().find("Snapshot module version (1.0) newer than 0.0."), std::string::npos)
        << log.text();

    std::vector<uint8_t> body(11, 0);
    // Divider 1 with 0 cycles is valid, so the refusal comes from the length: 11 bytes where the
    // module has 12.
    body[7] = 1;
    write_raw_module(dir.file("short.tsf"), 0, body);
    EXPECT_EQ(read_module(u, dir.file("short.tsf")), -1);
}

// A chip whose line is active reads a snapshot whose line was not: the line
// goes with it, so the next interrupt raises it again.
TEST(RiotSnapshot, RestoredInactiveLineIsRaisedByTheNextInterrupt)
{
    ScratchDir dir;
    RiotUnit idle(5000);
    idle.write(TIMER_START | TIMER_IRQ, 50);
    ASSERT_EQ(write_module(idle, dir.file("a.tsf")), 0);

    RiotUnit u(5000);
    u.write(TIMER_START | TIMER_IRQ, 0);
    ASSERT_EQ(u.line(), 1);
    u.lines.clear();
    ASSERT_EQ(read_module(u, dir.file("a.tsf")), 0);
    // Were the chip to go on treating its line as active, the interrupt at 5000 + 49 would cause
    // no change and nothing would be recorded.
    EXPECT_EQ(u.line(), 0);
    EXPECT_EQ(u.restored_int, 0);
    u.at(5000 + 49);
    EXPECT_EQ(u.lines, (std::vector<LineChange>{{1, 5049}}));
}

}  // namespace
