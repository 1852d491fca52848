/*
 * Drives one VIA at a time through its register stores, reads and signal edges, and checks what
 * software and the owning machine would see at exact clocks. ViaUnit wires the chip to a clock, an
 * alarm context, a clock guard and an interrupt status, and its callbacks append what the chip
 * does to records that the tests compare. Time passes only when a test moves the clock, mostly
 * through at(), which runs due alarms on the way, so a register must be looked at after the clock
 * has been brought there. The table cases cover timers, handshakes and flags. Later tests compare
 * two units, one pulled back by its guard or restored from a snapshot, and expect equal behaviour.
 */
#include "c64/chips/via.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "core/snapshot.h"
#include "support/scratch_files.h"

namespace {

constexpr int IRQ = INTERRUPT_LINE_IRQ;

// Equality takes in the clock as well as the level, so comparing two lists of these also proves
// that the interrupts came at the same cycles.
struct IntChange {
    int value;
    CLOCK clk;
    bool operator==(const IntChange &) const = default;
};

std::ostream &operator<<(std::ostream &os, const IntChange &c)
{
    return os << "{" << c.value << " @" << c.clk << "}";
}

struct PortStore {
    uint8_t byte;
    uint8_t previous;
    int reg;
    // Taken as the clock minus 1 at the time of the callback. For a read-modify-write at clock 8
    // the old byte is recorded at 6 and the new at 7, so the chip must show a clock one lower
    // during the first callback.
    CLOCK w;  // the write cycle
    bool operator==(const PortStore &) const = default;
};

// One VIA on a drive CPU of its own: a clock, an alarm context, a clock
// guard (at the drives' limit unless told otherwise) and an interrupt
// status, with every callback recorded.
struct ViaUnit {
    // The order matters: the chip is given the alarm context, the status and the guard in
    // via_init, so these exist first, and via_reset follows because it works on an initialised
    // chip. The guard callback is registered while status is still null, which does no harm as the
    // pointer is looked up through the unit only when the callback runs.
    explicit ViaUnit(CLOCK start, CLOCK guard_limit = CLOCK_GUARD_LIMIT) : clk(start)
    {
        alarms = alarm_context_create("Drive0CPU");
        guard = clock_guard_create(&clk, guard_limit);
        // Registered first, so they run after the chip's rebase, as the
        // drive CPU's timing does.
        clock_guard_add_callback(
            guard,
            [](CLOCK amount, void *data) {
                auto *u = static_cast<ViaUnit *>(data);
                // Alarm and interrupt clocks move down by the same amount as the clock itself, so
                // an alarm due in 5 cycles is still due in 5 cycles after a pull-back. Leaving one
                // of them out would put it the whole amount into the future.
                alarm_context_shift_clocks(u->alarms, amount, -1);
                interrupt_shift_clocks(u->status, amount, -1);
            },
            this);
        status = interrupt_status_create();
        interrupt_status_init(status, &opcode_info);
        via = make_context();
        via_init(via, alarms, status, guard);
        via_reset(via);
    }
    // The chip is freed first, while the alarm context, guard and interrupt status it was set up
    // with still exist.
    ~ViaUnit()
    {
        via_context_free(via);
        alarm_context_destroy(alarms);
        clock_guard_destroy(guard);
        interrupt_status_destroy(status);
    }
    // The guard holds the address of clk, and the chip and the guard callback hold pointers to
    // this unit. A copy would share the chip and free it twice, so copying is barred.
    ViaUnit(const ViaUnit &) = delete;
    ViaUnit &operator=(const ViaUnit &) = delete;

    // Returns a context that the caller owns and the destructor releases through via_context_free.
    // The clearing comes before the assignments so that it cannot wipe them, and the pointers to
    // clk and rmw stay good only as long as the unit does.
    via_context *make_context()
    {
        auto *v = new via_context;
        via_context_clear(v);
        v->name = "1541Drive0Via1";
        v->module_name = "1541VIA1D0";
        v->clk_ptr = &clk;
        v->rmw_flag = &rmw;
        v->interrupt_kind = IRQ;
        v->owner_context = this;
        v->cb = callbacks();
        return v;
    }

    // The way back from the chip to its unit. The callbacks capture nothing, so this is how they
    // reach the records, and it needs owner_context to be set before the chip calls any of them.
    static ViaUnit *self(via_context *v) { return static_cast<ViaUnit *>(v->owner_context); }

    static via_callbacks callbacks()
    {
        via_callbacks cb{};
        // All four restore callbacks append to one list, so a test can check their order as well
        // as their bytes.
        cb.restore_port_a = [](via_context *v, uint8_t b) { self(v)->restored.push_back(b); };
        cb.restore_port_b = [](via_context *v, uint8_t b) { self(v)->restored.push_back(b); };
        cb.restore_pcr = [](via_context *v, uint8_t b) { self(v)->restored.push_back(b); };
        cb.restore_acr = [](via_context *v, uint8_t b) { self(v)->restored.push_back(b); };
        cb.store_port_a = [](via_context *v, uint8_t b, uint8_t prev, int reg) {
            self(v)->port_a_stores.push_back({b, prev, reg, *v->clk_ptr - 1});
        };
        cb.store_port_b = [](via_context *v, uint8_t b, uint8_t prev, int reg) {
            self(v)->port_b_stores.push_back({b, prev, reg, *v->clk_ptr - 1});
        };
        // Hands the byte back unchanged, so the chip goes on with the PCR value that was stored.
        cb.store_pcr = [](via_context *v, uint8_t b, int) -> uint8_t {
            self(v)->calls += 'P';
            return b;
        };
        cb.store_acr = [](via_context *v, uint8_t) { self(v)->calls += 'A'; };
        cb.store_sr = [](via_context *v, uint8_t) { self(v)->calls += 'S'; };
        cb.store_t2l = [](via_context *v, uint8_t) { self(v)->calls += 'T'; };
        cb.read_port_a = [](via_context *v) { return self(v)->port_a_in; };
        cb.read_port_b = [](via_context *v) { return self(v)->port_b_in; };
        // Here value is the line itself, 0 or the interrupt kind. It is passed to the interrupt
        // status on each call, but recorded only when it differs from the last level: two calls
        // with IRQ in a row leave one entry in ints.
        cb.set_int = [](via_context *v, int source, int value) {
            ViaUnit *u = self(v);
            interrupt_set_irq(u->status, source, value, u->clk);
            if (value != u->line) {
                u->ints.push_back({value, u->clk});
                u->line = value;
            }
        };
        // Here value is a mask of the flags that are both set and enabled, not a line level, so it
        // is turned into the interrupt kind or 0 before it goes into line. Nothing is added to
        // ints, because a restored level is not a change that happened at this clock.
        cb.restore_int = [](via_context *v, int source, int value) {
            ViaUnit *u = self(v);
            u->restored_int = value;
            interrupt_reload_irq(u->status, source, value);
            u->line = value ? v->interrupt_kind : 0;
        };
        // Each call adds a digit even when the level stays the same. A pulse therefore shows as
        // "01", and two handshakes without an edge between them as "0" twice.
        cb.set_ca2 = [](via_context *v, int level) { self(v)->ca2 += char('0' + level); };
        cb.set_cb2 = [](via_context *v, int level) { self(v)->cb2 += char('0' + level); };
        cb.reset = [](via_context *v) { self(v)->calls += 'R'; };
        return cb;
    }

    // Runs the CPU up to target, calling each alarm exactly at its clock.
    void at(CLOCK target)
    {
        // Alarms due at the target itself are run too, so a step at clock 10 already sees the
        // interrupt of an underflow at 10. Each dispatch has to move its alarm on or unset it, or
        // the loop would not end.
        while (alarm_context_next_pending_clk(alarms) <= target) {
            // An alarm whose clock has already gone by is run at the present clock; the maximum
            // keeps time from going backwards.
            clk = std::max(clk, alarm_context_next_pending_clk(alarms));
            alarm_context_dispatch(alarms, clk);
        }
        // Sets the clock whatever it was, so callers must pass a target that is not behind it.
        clk = target;
    }

    void write(int reg, uint8_t value) { via_store(via, static_cast<uint16_t>(reg), value); }
    uint8_t read(int reg) { return via_read(via, static_cast<uint16_t>(reg)); }
    uint8_t peek(int reg) { return via_peek(via, static_cast<uint16_t>(reg)); }
    // Two peeks at an unmoved clock give one consistent counter value, and neither acknowledges
    // the interrupt. With 0xD2 low and 0x04 high the result is 0x04D2, or 1234.
    int t1() { return peek(VIA_T1CL) | peek(VIA_T1CH) << 8; }
    int pb7() { return peek(VIA_PRB) >> 7; }

    CLOCK clk;
    // Set to 1 by a test just before the store of a read-modify-write instruction; the chip
    // reaches it through rmw_flag and has to put it back to 0.
    int rmw = 0;
    uint32_t opcode_info = 0;
    alarm_context *alarms = nullptr;
    clock_guard *guard = nullptr;
    interrupt_status *status = nullptr;
    via_context *via = nullptr;

    // What the pins give when the chip asks for port A or B. A test sets these before the read
    // that should see them.
    uint8_t port_a_in = 0xFF;
    uint8_t port_b_in = 0xFF;
    int line = 0;
    std::vector<IntChange> ints;  // changes of the line only
    std::vector<PortStore> port_a_stores;
    std::vector<PortStore> port_b_stores;
    std::string ca2;            // levels given to set CA2, in order
    std::string cb2;            // and to set CB2
    std::string calls;          // the other store callbacks and reset, in order
    std::vector<int> restored;  // restore port A, port B, PCR, ACR
    // Stays -1 until restore_int runs, a value that no 8-bit flag mask can take.
    int restored_int = -1;
};

// ---------------------------------------------------------------------------
// The chip's rules as a table of cases: each a list of steps at clocks
// counted from the case's start. A store at clock c acts at W = c - 1.

enum class Op {
    store,
    rmw_store,  // the one store of a read-modify-write instruction
    read,       // value: what it returns (-1: anything)
    peek,
    // Only bit 0 of the value decides the edge, as the step with value 3 on CA2 shows: it counts
    // as a rising edge.
    signal,  // reg: the line, value: the edge
    irq,     // value: the line (0 or the kind)
    ca2,     // levels: what set CA2 got since the last check
    cb2,
    port_b,  // levels: "old new" bytes the last port B stores gave, in hex
};

// Steps run in list order and several may share a clock, so their clocks must not go down within a
// case. The defaults let a step name only what its operation uses.
struct Step {
    CLOCK at;
    Op op;
    int reg = 0;
    int value = -1;
    const char *levels = "";
};

struct ViaCase {
    const char *what;
    std::vector<Step> steps;
};

// Lets a failing case be printed by its description instead of by its raw bytes.
std::ostream &operator<<(std::ostream &os, const ViaCase &c) { return os << c.what; }

class ViaRules : public ::testing::TestWithParam<ViaCase> {};

// Plays the steps of one case against a fresh chip. The unit starts at 1000 and is moved to 1010,
// which becomes clock 0 of the case, so a store in step 0 acts at W = -1, a clock that lies after
// the reset.
TEST_P(ViaRules, StepsGiveWhatTheChipShows)
{
    ViaUnit u(1000);
    u.port_a_in = 0x5A;
    // Bit 7 is low on the pins, so a read of port B gives 0x7F or 0xFF according to the level
    // timer 1 puts on PB7.
    u.port_b_in = 0x7F;
    u.at(u.clk + 10);
    // The reset in the constructor raises CA2 and CB2, and those levels would otherwise turn up in
    // the first check of the case.
    u.ca2.clear();
    u.cb2.clear();
    const CLOCK t0 = u.clk;
    size_t port_b_seen = 0;
    int n = 0;
    for (const Step &s : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++ << " at " << s.at);
        u.at(t0 + s.at);
        switch (s.op) {
        case Op::store:
            u.write(s.reg, static_cast<uint8_t>(s.value));
            break;
        case Op::rmw_store:
            u.rmw = 1;
            u.write(s.reg, static_cast<uint8_t>(s.value));
            // The chip must use up the flag in the store, or the next plain store would be taken
            // for a read-modify-write too.
            EXPECT_EQ(u.rmw, 0);
            break;
        case Op::read:
        case Op::peek: {
            // The choice matters beyond the value returned: a read may acknowledge a flag or start
            // a handshake, while a peek leaves the chip as it is.
            const int got = s.op == Op::read ? u.read(s.reg) : u.peek(s.reg);
            if (s.value >= 0) {
                EXPECT_EQ(got, s.value) << "register " << s.reg;
            }
            break;
        }
        case Op::signal:
            via_signal(u.via, s.reg, s.value);
            break;
        case Op::irq:
            EXPECT_EQ(u.line, s.value);
            // Checked beside the recorded line, so that the level given to the callback and the
            // state the CPU would look at cannot drift apart.
            EXPECT_EQ((interrupt_pending(u.status) & IK_IRQ) != 0, s.value != 0);
            break;
        case Op::ca2:
            EXPECT_EQ(u.ca2, s.levels);
            // Cleared after the check, so each check covers only the levels set since the one
            // before. An empty string then means that nothing was set.
            u.ca2.clear();
            break;
        case Op::cb2:
            EXPECT_EQ(u.cb2, s.levels);
            u.cb2.clear();
            break;
        case Op::port_b: {
            std::string seen;
            // Sixteen bytes hold the longest entry: a space, two hex digits, the at sign, eleven
            // characters for the smallest 32-bit number and the closing zero.
            char text[16];
            // The stores are not cleared but counted off, so the index has to live outside the
            // step loop. A DDRB store shows up here as well: with data 0 and direction 0xFF it
            // gives 00@-1 before the 41@0 of the port store.
            for (; port_b_seen < u.port_b_stores.size(); port_b_seen++) {
                const PortStore &p = u.port_b_stores[port_b_seen];
                snprintf(text, sizeof text, "%s%02X@%d", seen.empty() ? "" : " ", p.byte,
                         static_cast<int>(p.w - t0));
                seen += text;
            }
            EXPECT_EQ(seen, s.levels);
            break;
        }
        }
    }
}

using O = Op;

// With latch N and the high byte stored at W, the counter shows N at W + 1, 0 at W + N + 1 and
// 0xFFFF at W + N + 2, where the flag rises. For timer 1 with latch 8 and W = 0 that is 8 at clock
// 1, 0 at 9 and the interrupt at 10; free-running, it shows 8 again at 11 and interrupts at 20, a
// period of N + 2. Timer 2 with latch 5 gives 5 at clock 1 and its flag at 7, but keeps counting
// down through 0xFFFE without a reload.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViaRules,
    ::testing::Values(
        ViaCase{"timer 1 free-running with latch 8 interrupts every 10 cycles; a T1CL read "
                "acknowledges, a peek does not",
                {{0, O::store, VIA_ACR, 0x40},
                 {0, O::store, VIA_IER, 0xC0},
                 {0, O::store, VIA_T1LL, 8},
                 {1, O::store, VIA_T1CH, 0},  // W = 0
                 {1, O::peek, VIA_T1CL, 8},
                 {9, O::peek, VIA_T1CL, 0},
                 {9, O::irq, 0, 0},
                 {10, O::irq, 0, IRQ},
                 {10, O::peek, VIA_T1CH, 0xFF},
                 {10, O::peek, VIA_IFR, 0xC0},
                 {10, O::irq, 0, IRQ},
                 {11, O::read, VIA_T1CL, 8},
                 {11, O::irq, 0, 0},
                 {11, O::read, VIA_IFR, 0x00},
                 {19, O::irq, 0, 0},
                 {20, O::irq, 0, IRQ},
                 {20, O::read, VIA_T1CL, 0xFF},
                 {29, O::irq, 0, 0},
                 {30, O::irq, 0, IRQ}}},
        ViaCase{"a T1LH store clears the timer 1 flag and takes the latch without restarting",
                {{0, O::store, VIA_IER, 0xC0},
                 {0, O::store, VIA_T1LL, 8},
                 {1, O::store, VIA_T1CH, 0},  // one-shot, underflow at 10
                 {12, O::irq, 0, IRQ},
                 {12, O::store, VIA_T1LH, 0x01},
                 {12, O::irq, 0, 0},
                 {13, O::peek, VIA_T1CL, 6},  // the period goes on
                 {13, O::peek, VIA_T1CH, 0},
                 {21, O::peek, VIA_T1CL, 0x08},  // reloaded from the new latch
                 {21, O::peek, VIA_T1CH, 0x01},
                 {300, O::irq, 0, 0}}},
        ViaCase{"timer 2 one-shot: its flag rises as the counter shows 0xFFFF, which counts on",
                {{0, O::store, VIA_IER, 0xA0},
                 {0, O::store, VIA_T2CL, 5},
                 {1, O::store, VIA_T2CH, 0},  // W = 0
                 {1, O::peek, VIA_T2CL, 5},
                 {6, O::peek, VIA_T2CL, 0},
                 {6, O::irq, 0, 0},
                 {7, O::irq, 0, IRQ},
                 {7, O::peek, VIA_T2CH, 0xFF},
                 {7, O::peek, VIA_T2CL, 0xFF},
                 {8, O::read, VIA_T2CL, 0xFE},
                 {8, O::irq, 0, 0},
                 {8, O::read, VIA_T2CH, 0xFF},
                 {7 + 0x10000, O::peek, VIA_T2CL, 0xFF},
                 {7 + 0x10000, O::peek, VIA_T2CH, 0xFF},
                 {7 + 0x10000, O::irq, 0, 0}}},
        ViaCase{"PB7 toggles at each timer 1 underflow in free-run",
                {{0, O::store, VIA_ACR, 0xC0},
                 {0, O::store, VIA_T1LL, 3},
                 {1, O::store, VIA_T1CH, 0},  // underflows at 5, 10, 15
                 {1, O::peek, VIA_PRB, 0x7F},
                 {4, O::read, VIA_PRB, 0x7F},
                 {5, O::read, VIA_PRB, 0xFF},
                 {9, O::read, VIA_PRB, 0xFF},
                 {10, O::read, VIA_PRB, 0x7F},
                 {14, O::read, VIA_PRB, 0x7F},
                 {15, O::read, VIA_PRB, 0xFF},
                 {23, O::peek, VIA_PRB, 0x7F},
                 {25, O::peek, VIA_PRB, 0xFF}}},
        ViaCase{"PB7 goes high once in one-shot, until the timer is started again",
                {{0, O::store, VIA_ACR, 0x80},
                 {0, O::store, VIA_T1LL, 3},
                 {1, O::store, VIA_T1CH, 0},
                 {4, O::read, VIA_PRB, 0x7F},
                 {5, O::read, VIA_PRB, 0xFF},
                 {9, O::read, VIA_PRB, 0xFF},
                 {10, O::read, VIA_PRB, 0xFF},
                 {15, O::read, VIA_PRB, 0xFF},
                 {400, O::read, VIA_PRB, 0xFF},
                 {401, O::store, VIA_T1CH, 0},
                 {402, O::read, VIA_PRB, 0x7F}}},
        ViaCase{"CA2 handshake: a port A read takes CA2 low, the next active CA1 edge high",
                {{0, O::store, VIA_IER, 0x82},
                 {0, O::store, VIA_PCR, 0x08},  // CA1 active falling
                 {0, O::ca2, 0, -1, "1"},
                 {1, O::read, VIA_PRA, 0x5A},
                 {1, O::ca2, 0, -1, "0"},
                 {5, O::signal, VIA_SIG_CA1, 1},  // the wrong edge
                 {5, O::ca2, 0, -1, ""},
                 {5, O::irq, 0, 0},
                 {6, O::signal, VIA_SIG_CA1, 0},
                 {6, O::ca2, 0, -1, "1"},
                 {6, O::irq, 0, IRQ},
                 {7, O::read, VIA_PRA_NHS, 0x5A},  // no handshake, the flag stays
                 {7, O::ca2, 0, -1, ""},
                 {7, O::irq, 0, IRQ},
                 {8, O::read, VIA_PRA, 0x5A},
                 {8, O::ca2, 0, -1, "0"},
                 {8, O::irq, 0, 0},
                 {9, O::store, VIA_PRA, 0x00},  // a store hands over too
                 {9, O::ca2, 0, -1, "0"}}},
        ViaCase{"CA2 pulse: low for the port A access only",
                {{0, O::store, VIA_PCR, 0x0A},
                 {0, O::ca2, 0, -1, "1"},
                 {1, O::read, VIA_PRA, 0x5A},
                 {1, O::ca2, 0, -1, "01"},
                 {2, O::store, VIA_PRA, 0x12},
                 {2, O::ca2, 0, -1, "01"}}},
        ViaCase{"CB2 handshake on port B stores, not reads; pulse likewise",
                {{0, O::store, VIA_IER, 0x90},
                 {0, O::store, VIA_PCR, 0x80},  // CB1 active falling
                 {0, O::cb2, 0, -1, "1"},
                 {1, O::read, VIA_PRB, 0x7F},
                 {1, O::cb2, 0, -1, ""},
                 {2, O::store, VIA_PRB, 0x55},
                 {2, O::cb2, 0, -1, "0"},
                 {3, O::signal, VIA_SIG_CB1, 0},
                 {3, O::cb2, 0, -1, "1"},
                 {3, O::irq, 0, IRQ},
                 {3, O::peek, VIA_IFR, 0x90},
                 {4, O::store, VIA_PRB, 0x56},
                 {4, O::cb2, 0, -1, "0"},
                 {4, O::irq, 0, 0},
                 {5, O::store, VIA_PCR, 0xA0},
                 {5, O::cb2, 0, -1, "1"},
                 {6, O::store, VIA_PRB, 0x57},
                 {6, O::cb2, 0, -1, "01"}}},
        ViaCase{"wrong-edge CA1 and CB1, and CA2 and CB2 while outputs, change nothing",
                {{0, O::store, VIA_IER, 0x9B},
                 {0, O::store, VIA_PCR, 0x8D},  // CA1 rising, CA2 low, CB1 falling, CB2 handshake
                 {0, O::ca2, 0, -1, "0"},
                 {0, O::cb2, 0, -1, "1"},
                 {1, O::signal, VIA_SIG_CA1, 0},
                 {1, O::signal, VIA_SIG_CB1, 1},
                 {1, O::signal, VIA_SIG_CA2, 0},
                 {1, O::signal, VIA_SIG_CA2, 1},
                 {1, O::signal, VIA_SIG_CB2, 0},
                 {1, O::signal, VIA_SIG_CB2, 1},
                 {1, O::signal, 4, 1},  // no such line
                 {1, O::peek, VIA_IFR, 0x00},
                 {1, O::irq, 0, 0},
                 {1, O::ca2, 0, -1, ""},
                 {1, O::cb2, 0, -1, ""},
                 {2, O::signal, VIA_SIG_CA1, 1},
                 {2, O::signal, VIA_SIG_CB1, 0},
                 {2, O::peek, VIA_IFR, 0x92},
                 {2, O::irq, 0, IRQ}}},
        ViaCase{"CA2 as input flags its selected edge; as independent input it keeps the flag "
                "on port A accesses",
                {{0, O::store, VIA_PCR, 0x04},  // CA2 input, rising
                 {1, O::signal, VIA_SIG_CA2, 0},
                 {1, O::peek, VIA_IFR, 0x00},
                 {2, O::signal, VIA_SIG_CA2, 3},  // bit 0 counts
                 {2, O::peek, VIA_IFR, 0x01},
                 {3, O::read, VIA_PRA, 0x5A},
                 {3, O::peek, VIA_IFR, 0x00},
                 {4, O::store, VIA_PCR, 0x02},  // independent, falling
                 {5, O::signal, VIA_SIG_CA2, 0},
                 {6, O::read, VIA_PRA, 0x5A},
                 {6, O::peek, VIA_IFR, 0x01}}},
        ViaCase{"IER: bit 7 set adds the bits, clear removes them; the line follows",
                {{0, O::store, VIA_T1LL, 2},
                 {1, O::store, VIA_T1CH, 0},  // one-shot, flag at 4
                 {5, O::peek, VIA_IFR, 0x40},
                 {5, O::irq, 0, 0},
                 {6, O::store, VIA_IER, 0xC0},
                 {6, O::read, VIA_IER, 0xC0},
                 {6, O::read, VIA_IFR, 0xC0},
                 {6, O::irq, 0, IRQ},
                 {7, O::store, VIA_IER, 0x82},
                 {7, O::read, VIA_IER, 0xC2},
                 {8, O::store, VIA_IER, 0x40},
                 {8, O::read, VIA_IER, 0x82},
                 {8, O::irq, 0, 0},
                 {8, O::read, VIA_IFR, 0x40},
                 {9, O::store, VIA_IER, 0xC0},
                 {9, O::irq, 0, IRQ},
                 {10, O::store, VIA_IFR, 0x40},  // writing a flag bit clears it
                 {10, O::irq, 0, 0},
                 {10, O::read, VIA_IFR, 0x00}}},
        ViaCase{"a read-modify-write store gives the old byte one cycle before the new",
                {{0, O::store, VIA_DDRB, 0xFF},
                 {1, O::store, VIA_PRB, 0x41},
                 {1, O::port_b, 0, -1, "00@-1 41@0"},
                 {5, O::read, VIA_PRB, 0x41},
                 {8, O::rmw_store, VIA_PRB, 0x42},
                 {8, O::port_b, 0, -1, "41@6 42@7"}}}));

// ---------------------------------------------------------------------------

TEST(Via, InitNamesAlarmsAndSourceAfterTheChip)
{
    ViaUnit u(1000);
    EXPECT_EQ(u.via->t1_alarm->name, "1541Drive0Via1T1");
    EXPECT_EQ(u.via->t2_alarm->name, "1541Drive0Via1T2");
    // The names index below is valid only if a source was registered, so this check has to stop
    // the test when it fails.
    ASSERT_EQ(u.status->num_sources, 1);
    EXPECT_EQ(u.status->names[0], "1541Drive0Via1");
    EXPECT_EQ(u.via->interrupt_source, 0);
    EXPECT_NE(u.via->log, LOG_DISCARD);
}

TEST(Via, ResetReleasesTheLineAndRaisesCa2AndCb2)
{
    ViaUnit u(1000);
    u.write(VIA_IER, 0xC0);
    u.write(VIA_T1LL, 1);
    u.write(VIA_T1CH, 0);
    u.write(VIA_SR, 0x3C);
    // Drives both CA2 and CB2 low as plain outputs, so the level 1 expected from the reset is a
    // real change on each.
    u.write(VIA_PCR, 0xCC);
    // The timer was started at W = 999 with latch 1, so it underflows at 999 + 1 + 2 = 1002, well
    // before 1010, and the line is up when the reset comes.
    u.at(u.clk + 10);
    ASSERT_EQ(u.line, IRQ);
    u.calls.clear();
    u.ca2.clear();
    u.cb2.clear();
    via_reset(u.via);
    EXPECT_EQ(u.line, 0);
    EXPECT_EQ(u.ca2, "1");
    EXPECT_EQ(u.cb2, "1");
    EXPECT_EQ(u.calls, "R");
    EXPECT_FALSE(alarm_is_pending(u.via->t1_alarm));
    // The shift register outlives a reset, unlike PCR and IER, while the timer 1 latch comes back
    // as 0xFFFF. IER reads 0x80 with no source enabled because its bit 7 reads as set.
    EXPECT_EQ(u.read(VIA_SR), 0x3C);
    EXPECT_EQ(u.read(VIA_PCR), 0x00);
    EXPECT_EQ(u.read(VIA_IER), 0x80);
    EXPECT_EQ(u.read(VIA_T1LL), 0xFF);
    EXPECT_EQ(u.read(VIA_T1LH), 0xFF);
    // Longer than a full 65536-cycle count of a timer, so an interrupt left over from before the
    // reset would have had its turn.
    u.at(u.clk + 100000);
    EXPECT_EQ(u.line, 0);
}

// A drive guard's pull-back while timer 1 runs free with PB7 on changes
// nothing software sees: a twin whose clock never reaches the guard's limit
// shows the same counter, PB7 and interrupt clocks. PB7 is looked at only
// now and then, so the reference lies some way in the past at the pull-back.
TEST(Via, PullBackLeavesTimer1AndPb7AsInATwinWithoutIt)
{
    // Has to equal the amount the guard works out for its limit, which is asserted below. The twin
    // starts exactly this much earlier, so both clocks agree after the pull-back.
    const CLOCK amount = 0xFFE00001;
    const CLOCK start = CLOCK_GUARD_LIMIT - 5000;
    ViaUnit a(start);
    ViaUnit b(start - amount);
    ASSERT_EQ(clock_guard_get_amount(a.guard), amount);
    for (ViaUnit *u : {&a, &b}) {
        u->write(VIA_ACR, 0xC0);
        u->write(VIA_IER, 0xC0);
        u->write(VIA_T1LL, 0xD2);
        u->write(VIA_T1CH, 0x04);  // latch 1234, period 1236
    }
    CLOCK pulled = 0;
    size_t ints_before = 0;
    // Steps of 37 cycles do not divide the period, so the counter is sampled at shifting points.
    // The guard's limit lies 5000 cycles after the start and is first passed at t = 5033, after
    // four periods.
    for (CLOCK t = 1; t < 10 * 1236; t += 37) {
        SCOPED_TRACE(testing::Message() << "start + " << t);
        // Before the pull-back pulled is 0, afterwards it is the full amount, so t goes on
        // counting from the same start on either side of it.
        a.at(start - pulled + t);
        b.at(start - amount + t);
        if (a.clk >= CLOCK_GUARD_LIMIT) {
            // Entries up to here carry clocks from before the pull-back and later ones do not; the
            // count marks where to stop when they are rebased.
            ints_before = a.ints.size();
            pulled = clock_guard_check(a.guard);
            ASSERT_EQ(pulled, amount);
            ASSERT_EQ(a.clk, b.clk);
        }
        ASSERT_EQ(a.t1(), b.t1());
        // True for one step in each 3000 cycles. PB7 is looked at near 3035 and next near 6032,
        // with the pull-back at 5033 in between.
        if (t % 3000 < 37) {
            ASSERT_EQ(a.pb7(), b.pb7());
        }
        ASSERT_EQ(a.line, b.line);
        // Both units acknowledge at the same step, after the comparison, so the falls of the line
        // are recorded at matching clocks too.
        if (a.line) {
            a.read(VIA_T1CL);
            b.read(VIA_T1CL);
        }
    }
    // Without this the test would pass even if the guard had never acted.
    ASSERT_NE(pulled, 0u);
    for (size_t i = 0; i < ints_before; i++) {
        a.ints[i].clk -= amount;
    }
    EXPECT_EQ(a.ints, b.ints);
    // Each timer 1 interrupt gives two entries, a rise and the fall on acknowledgement, so 16
    // stand for eight interrupts. Ten underflows fall within the run.
    EXPECT_GE(b.ints.size(), 16u);
}

// ---------------------------------------------------------------------------
// The snapshot module, in files of a scratch folder of the test's own.

int write_module(ViaUnit &u, const std::string &file)
{
    // Gives -2 when the file itself cannot be made, apart from the -1 that a refused module gives.
    // The snapshot is closed before returning, so that the caller can read the file's bytes at
    // once.
    snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return -2;
    }
    const int result = via_snapshot_write_module(u.via, s);
    snapshot_close(s);
    return result;
}

int read_module(ViaUnit &u, const std::string &file)
{
    uint8_t major, minor;
    snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return -2;
    }
    // The result is kept until the snapshot is closed, so a refused module leaves no file open.
    const int result = via_snapshot_read_module(u.via, s);
    snapshot_close(s);
    return result;
}

// A module of the given name and version with the given body.
void write_raw_module(const std::string &file, const char *name, int major, int minor,
                      const std::vector<uint8_t> &body)
{
    // The assertions need a function returning void, and a failing one leaves this helper only,
    // not the test that called it.
    snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module *m = snapshot_module_create(s, name, major, minor);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(snapshot_module_write_byte_array(m, body.data(), body.size()), 0);
    ASSERT_EQ(snapshot_module_close(m), 0);
    snapshot_close(s);
}

// The body of the first module of a snapshot file.
std::vector<uint8_t> module_body(const std::string &file)
{
    const std::vector<uint8_t> bytes = read_bytes(file);
    const size_t start = SNAPSHOT_HEADER_LENGTH + SNAPSHOT_MODULE_HEADER_LENGTH;
    // Everything after the two headers is taken as the body, which is right only for a file with a
    // single module. A file too short for the headers gives an empty body instead of an iterator
    // past the end.
    return bytes.size() < start ? std::vector<uint8_t>{}
                                : std::vector<uint8_t>(bytes.begin() + start, bytes.end());
}

// Everything software sees at the clock, looked at without changing it.
std::vector<int> observe(ViaUnit &u)
{
    // Uses peeks and plain fields only, so that looking at each cycle cannot acknowledge an
    // interrupt or move a handshake line and so change what is being compared.
    return {u.t1(),          u.peek(VIA_T2CL) | u.peek(VIA_T2CH) << 8,
            u.peek(VIA_PRB), u.peek(VIA_IFR),
            u.line,          u.via->ca2_state,
            u.via->cb2_state};
}

// Ports, handshake lines, both timers running with their interrupts; PB7
// on, timer 1 free-running or one-shot.
void busy_chip(ViaUnit &u, uint8_t acr)
{
    // The clock does not move in here, so every store acts at the same W, one before the clock.
    // The timer high bytes come after their low bytes because storing the high byte is what starts
    // the count.
    u.write(VIA_DDRA, 0x0F);
    u.write(VIA_PRA, 0x35);
    u.write(VIA_DDRB, 0x70);
    u.write(VIA_PRB, 0x26);
    u.write(VIA_PCR, 0xC8);  // CA2 handshake, CB2 low
    u.write(VIA_SR, 0x5A);
    u.write(VIA_IER, 0xE2);
    u.write(VIA_ACR, acr);
    u.write(VIA_T1LL, 5);
    u.write(VIA_T1CH, 0);  // underflows from W + 7 on, every 7 cycles
    u.write(VIA_T2CL, 9);
    u.write(VIA_T2CH, 0);  // flag at W + 11
    u.read(VIA_PRA);       // CA2 low
}

// Written at each clock of the timers' first underflows, read into a fresh
// context and written again: the same bytes, and from then on the same
// counters, PB7, flags, lines and interrupts.
TEST(ViaSnapshot, RoundTripsByteForByteThroughAFreshContext)
{
    ScratchDir dir;
    const std::string a_file = dir.file("a.tsf");
    const std::string b_file = dir.file("b.tsf");
    for (uint8_t acr : {0xC0, 0x80}) {
        // W is 999, so the module is written at clocks 1000 to 1023. That takes in timer 1
        // underflows at 1006, 1013 and 1020, timer 2's flag at 1010, and the cycles just before
        // and after each.
        for (CLOCK offset = 0; offset < 24; offset++) {
            SCOPED_TRACE(testing::Message()
                         << "ACR $" << std::hex << int(acr) << std::dec << ", W + " << offset);
            ViaUnit a(1000);
            a.port_a_in = 0x96;
            a.port_b_in = 0x0C;
            busy_chip(a, acr);
            a.at(1000 + offset);
            ASSERT_EQ(write_module(a, a_file), 0);
            ASSERT_EQ(module_body(a_file).size(), 22u);

            // Starts at the clock of the chip it is to copy, so that interrupt clocks can be
            // compared directly.
            ViaUnit b(a.clk);
            b.port_a_in = a.port_a_in;
            b.port_b_in = a.port_b_in;
            ASSERT_EQ(read_module(b, a_file), 0);
            ASSERT_EQ(write_module(b, b_file), 0);
            ASSERT_EQ(read_bytes(b_file), read_bytes(a_file));

            // Taken after the restore: the first chip may have had interrupts before the module
            // was written, which the second never saw.
            const size_t a_ints = a.ints.size();
            const size_t b_ints = b.ints.size();
            for (int i = 0; i < 60; i++) {
                a.at(a.clk + 1);
                b.at(b.clk + 1);
                ASSERT_EQ(observe(b), observe(a)) << "at + " << i;
                // The read clears timer 1's flag alone. Once timer 2's flag is up the line stays
                // raised, and from then on both chips are read on each cycle.
                if (a.line) {
                    a.read(VIA_T1CL);
                    b.read(VIA_T1CL);
                }
            }
            EXPECT_EQ(std::vector<IntChange>(b.ints.begin() + b_ints, b.ints.end()),
                      std::vector<IntChange>(a.ints.begin() + a_ints, a.ints.end()));
        }
    }
}

TEST(ViaSnapshot, FieldsLieWhereTheFormatPutsThem)
{
    ScratchDir dir;
    ViaUnit u(1000);
    u.port_a_in = 0x96;
    u.port_b_in = 0x0C;
    busy_chip(u, 0xC0);  // every store at W = 999
    // The module ends with the pin bytes last read; busy_chip has read port A only, so port B
    // needs a read of its own for 0x0C to appear.
    u.read(VIA_PRB);
    // Three cycles before the first underflow at 1006, so both timers are still in their first
    // count, no flag is set and PB7 is low.
    u.at(1003);
    ASSERT_EQ(write_module(u, dir.file("a.tsf")), 0);
    const std::vector<uint8_t> expected = {
        0x35, 0x0F, 0x26, 0x70,  // port A data and direction, port B data and direction
        0x05, 0x00,              // timer 1 latch
        0x02, 0x00,              // timer 1 counter: 999 + 5 + 2 - 1003 - 1
        0x09,                    // timer 2 latch low
        0x06, 0x00,              // timer 2 counter: 999 + 9 + 3 - 1003 - 2
        0xC0,                    // both alarms pending
        0x5A, 0xC0, 0xC8,        // shift register, ACR, PCR
        0x00, 0x62,              // IFR, IER
        0x00, 0x00,              // PB7 low, the unused byte
        0x00,                    // CA2 and CB2 low
        0x96, 0x0C,              // the pin bytes last read
    };
    EXPECT_EQ(module_body(dir.file("a.tsf")), expected);
}

// Read under the module name, then under either alternative name.
TEST(ViaSnapshot, FoundUnderAnAlternativeNameAndMissingSilently)
{
    ScratchDir dir;
    LogCapture log(dir.file("log.txt"));
    const struct {
        const char *stored_as;
        int result;
    } cases[] = {{"1541VIA1D0", 0}, {"VIA1D0", 0}, {"VIA1D1541", 0}, {"VIA2D0", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored_as);
        ViaUnit writer(1000);
        // The writer stores the module under this name, while the reader keeps its usual one and
        // gets the two alternatives below.
        writer.via->module_name = c.stored_as;
        writer.write(VIA_T1LL, 0x34);
        writer.write(VIA_T1CH, 0x12);
        ASSERT_EQ(write_module(writer, dir.file("a.tsf")), 0);

        ViaUnit reader(1000);
        reader.via->alt_module_name1 = "VIA1D0";
        reader.via->alt_module_name2 = "VIA1D1541";
        EXPECT_EQ(read_module(reader, dir.file("a.tsf")), c.result);
        // When no name matches, the latch must still hold the 0xFF it got at reset.
        EXPECT_EQ(reader.peek(VIA_T1LL), c.result == 0 ? 0x34 : 0xFF);
    }
    EXPECT_EQ(log.text(), "");
}

TEST(ViaSnapshot, NewerMajorVersionOrShortModuleIsRefusedAndChangesNothing)
{
    ScratchDir dir;
    LogCapture log(dir.file("log.txt"));
    ViaUnit u(1000);
    busy_chip(u, 0xC0);
    u.at(1005);
    // Taken at the clock where both reads are tried, so any difference afterwards can only come
    // from a refused module.
    const std::vector<int> before = observe(u);

    // The body has the full 22 bytes, so the version is the only ground for refusing it.
    write_raw_module(dir.file("new.tsf"), "1541VIA1D0", 2, 0, std::vector<uint8_t>(22, 0));
    EXPECT_EQ(read_module(u, dir.file("new.tsf")), -1);
    EXPECT_NE(log.text().find("Snapshot module version (2.0) newer than 1.0."), std::string::npos)
        << log.text();
    EXPECT_EQ(observe(u), before);

    // One byte short. The chip may therefore take nothing over until the whole body has been read,
    // or the last missing byte would be noticed too late.
    write_raw_module(dir.file("short.tsf"), "1541VIA1D0", 1, 0, std::vector<uint8_t>(21, 0));
    EXPECT_EQ(read_module(u, dir.file("short.tsf")), -1);
    EXPECT_EQ(observe(u), before);
}

TEST(ViaSnapshot, RestoreGivesTheOwnerPortsRegistersAndLine)
{
    ScratchDir dir;
    ViaUnit a(1000);
    busy_chip(a, 0xC0);
    a.at(1020);
    ASSERT_EQ(a.line, IRQ);
    ASSERT_EQ(write_module(a, dir.file("a.tsf")), 0);
    ViaUnit b(1020);
    // Drops the reset recorded at construction, so that only calls made by the restore remain.
    b.calls.clear();
    ASSERT_EQ(read_module(b, dir.file("a.tsf")), 0);
    // Port A, port B, PCR, ACR; the shift register through its store.
    EXPECT_EQ(b.restored, (std::vector<int>{0xF5, 0xAF, 0xC8, 0xC0}));
    EXPECT_EQ(b.calls, "S");
    // The owner gets the enabled flags rather than a line level. At 1020 both timers have run out,
    // so the mask is not empty.
    EXPECT_EQ(b.restored_int, a.via->ifr & a.via->ier);
    EXPECT_NE(b.restored_int, 0);
}

}  // namespace
