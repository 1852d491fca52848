/*
 * Tests a TPI chip, with three ports, the handshake outputs CA and CB, and an interrupt controller
 * with five inputs. TpiUnit turns the callbacks into short text events, so one comparison checks
 * both what the chip did and in which order. Most behaviour sits in the CASES table, whose entries
 * each run on a fresh unit: steps brings the chip into a state and check examines it, often with
 * further accesses that change it again. The last tests save the chip to a snapshot file and
 * compare the order in which a restore drives ports, handshake lines and interrupt line.
 */
#include "c64/chips/tpi.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/snapshot.h"
#include "support/scratch_files.h"

namespace {

// Neither 0 nor 1, so a recorded "I2" proves that the chip passes on its interrupt_kind and not
// just a plain level.
constexpr int KIND = 2;

// One TPI on a clock of its own, every callback recorded as a line of text:
// "A=ff" a port store, "a=ff" a restore, "CA0"/"CB1" the handshake outputs,
// "I2"/"I0" the interrupt line, "i0" its restore, "reset".
struct TpiUnit {
    TpiUnit()
    {
        tpi = new tpi_context;
        tpi_context_clear(tpi);
        tpi->name = "TPI";
        tpi->clk_ptr = &clk;
        tpi->rmw_flag = &rmw;
        tpi->interrupt_kind = KIND;
        tpi->interrupt_source = 7;
        tpi->owner_context = this;
        tpi->cb = callbacks();
        // Must be set before the reset, which already lowers the line through set_int. That
        // callback gets no context and finds the unit only through this pointer.
        current = this;
        tpi_reset(tpi);
        events.clear();
        sources.clear();
    }
    ~TpiUnit()
    {
        tpi_context_free(tpi);
        current = nullptr;
    }
    TpiUnit(const TpiUnit &) = delete;
    TpiUnit &operator=(const TpiUnit &) = delete;

    static TpiUnit *self(tpi_context *t) { return static_cast<TpiUnit *>(t->owner_context); }
    static void note(tpi_context *t, const char *what, int value)
    {
        char text[16];
        snprintf(text, sizeof text, "%s%02x", what, value);
        self(t)->events.push_back(text);
    }
    static tpi_callbacks callbacks()
    {
        tpi_callbacks cb{};
        cb.store_port_a = [](tpi_context *t, uint8_t b) {
            note(t, "A=", b);
            self(t)->port_a_clocks.push_back(*t->clk_ptr);
        };
        cb.store_port_b = [](tpi_context *t, uint8_t b) { note(t, "B=", b); };
        cb.store_port_c = [](tpi_context *t, uint8_t b) { note(t, "C=", b); };
        cb.read_port_a = [](tpi_context *t) { return self(t)->pins[0]; };
        cb.read_port_b = [](tpi_context *t) { return self(t)->pins[1]; };
        cb.read_port_c = [](tpi_context *t) { return self(t)->pins[2]; };
        cb.restore_port_a = [](tpi_context *t, uint8_t b) { note(t, "a=", b); };
        cb.restore_port_b = [](tpi_context *t, uint8_t b) { note(t, "b=", b); };
        cb.restore_port_c = [](tpi_context *t, uint8_t b) { note(t, "c=", b); };
        cb.reset = [](tpi_context *t) { self(t)->events.push_back("reset"); };
        cb.set_ca = [](tpi_context *t, int l) { self(t)->events.push_back(l ? "CA1" : "CA0"); };
        cb.set_cb = [](tpi_context *t, int l) { self(t)->events.push_back(l ? "CB1" : "CB0"); };
        // Receives a source number instead of the chip, hence the static current. Only one TpiUnit
        // may be in use at a time: a second would take over the events, and the destructor of
        // either clears the pointer.
        cb.set_int = [](int source, int value) {
            current->line = value;
            current->sources.push_back(source);
            current->events.push_back("I" + std::to_string(value));
        };
        cb.restore_int = [](int, int value) {
            current->line = value;
            current->events.push_back("i" + std::to_string(value));
        };
        return cb;
    }

    void store(int addr, uint8_t byte) { tpi_store(tpi, static_cast<uint16_t>(addr), byte); }
    uint8_t read(int addr) { return tpi_read(tpi, static_cast<uint16_t>(addr)); }

    static inline TpiUnit *current = nullptr;
    tpi_context *tpi = nullptr;
    CLOCK clk = 1000;
    int rmw = 0;
    uint8_t pins[3] = {0xFF, 0xFF, 0xFF};
    int line = 0;
    std::vector<int> sources;
    std::vector<CLOCK> port_a_clocks;
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST(Tpi, ResetClearsTheChipAndLowersCaCbAndTheLine)
{
    TpiUnit u;
    u.store(TPI_CR, 0xFF);
    u.store(TPI_PRA, 0x12);
    u.events.clear();
    tpi_reset(u.tpi);
    EXPECT_EQ(u.events, (Events{"I0", "CA0", "CB0", "reset"}));
    // Registers 3 to 6 read back as stored. The ports are left out because their reads return the
    // pins, 0xFF here, whatever the reset did.
    for (int r = 3; r < 7; r++) {
        EXPECT_EQ(u.read(r), 0) << r;
    }
    EXPECT_EQ(u.tpi->inputs_seen_low, 0xFF);
    EXPECT_EQ(u.tpi->last_port_a, 0xFF);
    EXPECT_EQ(u.tpi->ca_state, 0);
    EXPECT_EQ(u.tpi->cb_state, 0);
}

TEST(Tpi, PortsOutputDataOrNotDirectionAndAddressesWrapAtEight)
{
    TpiUnit u;
    u.store(TPI_DDRA + 8, 0x0F);
    u.store(TPI_PRA + 0x18, 0x05);
    u.store(TPI_DDRC, 0xF0);
    u.store(TPI_PRC, 0x30);
    // Direction 0x0F with data 0 drives 0x00 | 0xF0 = 0xF0, and data 0x05 then gives 0xF5. Port C
    // likewise goes from 0x0F to 0x30 | 0x0F = 0x3F.
    EXPECT_EQ(u.events, (Events{"A=f0", "A=f5", "C=0f", "C=3f"}));
    u.pins[0] = 0x5A;
    u.pins[2] = 0xA5;
    EXPECT_EQ(u.read(TPI_PRA + 8), 0x5A);
    EXPECT_EQ(u.read(TPI_PRC), 0xA5);
    EXPECT_EQ(u.read(TPI_DDRA), 0x0F);
}

// Every case starts from a reset chip, runs its steps and checks the
// interrupt line, the recorded events and the value the last read gave.
struct Case {
    const char *name;
    std::function<void(TpiUnit &)> steps;
    std::function<void(TpiUnit &)> check;
};

void in_interrupt_mode(TpiUnit &u, uint8_t control, uint8_t mask)
{
    // The mode bit comes first, as it turns port C's direction register into the interrupt mask.
    // After a reset the inputs count as already low, and a falling level on such an input is
    // ignored, so they are marked high before a test signals them.
    u.store(TPI_CR, static_cast<uint8_t>(TPI_CR_MC | control));
    u.store(TPI_DDRC, mask);
    for (int i = 0; i < 5; i++) {
        tpi_set_input_seen_low(u.tpi, i, 0);  // every input high
    }
    u.events.clear();
}

// An input pulse: low, then high (I0-I2 latch on the rise).
void pulse(TpiUnit &u, int input)
{
    tpi_signal(u.tpi, input, 0);
    tpi_signal(u.tpi, input, 1);
}

const Case CASES[] = {
    {"an AIR read without priority hands over every stacked input at once",
     [](TpiUnit &u) {
         in_interrupt_mode(u, 0, 0x1F);
         pulse(u, 0);
         pulse(u, 2);
         pulse(u, 1);
     },
     [](TpiUnit &u) {
         EXPECT_EQ(u.events, (Events{"I2"}));
         // Input 0 came first and sits alone in the AIR. Inputs 2 and 1 were stacked meanwhile,
         // and this read moves both up together as 0x04 | 0x02 = 0x06, so the line is active
         // again.
         EXPECT_EQ(u.read(TPI_AIR), 0x01);
         EXPECT_EQ(u.line, KIND);
         EXPECT_EQ(u.read(TPI_AIR), 0x06);
         EXPECT_EQ(u.line, 0);
         EXPECT_EQ(u.read(TPI_AIR), 0x00);
         EXPECT_EQ(u.read(TPI_PRC) & 0x1F, 0);
         EXPECT_EQ(u.sources, (std::vector<int>{7, 7, 7, 7}));
     }},
    {"with priority the highest input wins and an AIR store brings the next",
     [](TpiUnit &u) {
         in_interrupt_mode(u, TPI_CR_IP, 0x1F);
         pulse(u, 0);
         pulse(u, 2);
         pulse(u, 1);
     },
     [](TpiUnit &u) {
         EXPECT_EQ(u.events, (Events{"I2", "I2"}));  // I0, then I2 above it
         EXPECT_EQ(u.read(TPI_AIR), 0x04);
         EXPECT_EQ(u.line, 0);
         // The read at 0x04 leaves that input in service, so nothing follows until a store to the
         // AIR ends it. The stacked inputs then come one by one, 0x02 before 0x01.
         EXPECT_EQ(u.read(TPI_AIR), 0x00);
         u.store(TPI_AIR, 0);
         EXPECT_EQ(u.line, KIND);
         EXPECT_EQ(u.read(TPI_AIR), 0x02);
         u.store(TPI_AIR, 0);
         EXPECT_EQ(u.read(TPI_AIR), 0x01);
         u.store(TPI_AIR, 0);
         EXPECT_EQ(u.line, 0);
     }},
    {"a masked input latches silently; unmasking it raises the interrupt at once",
     [](TpiUnit &u) {
         in_interrupt_mode(u, 0, 0x00);
         pulse(u, 1);
     },
     [](TpiUnit &u) {
         EXPECT_EQ(u.line, 0);
         // 0xC0 plus latch bit 1. Once the mask lets the input through to the AIR, bit 5 joins in:
         // 0xC0 | 0x20 | 0x02 = 0xE2.
         EXPECT_EQ(u.read(TPI_PRC), 0xC2);
         u.store(TPI_DDRC, 0x02);
         EXPECT_EQ(u.line, KIND);
         EXPECT_EQ(u.read(TPI_PRC), 0xE2);
         EXPECT_EQ(u.read(TPI_AIR), 0x02);
     }},
    {"port C in interrupt mode reads the latch with bits 6-7 set and 5 while the AIR is",
     [](TpiUnit &u) {
         in_interrupt_mode(u, 0, 0x01);
         pulse(u, 2);
     },
     [](TpiUnit &u) {
         EXPECT_EQ(u.read(TPI_PRC), 0xC4);
         pulse(u, 0);
         EXPECT_EQ(u.read(TPI_PRC), 0xE5);
         u.store(TPI_PRC, 0xFE);  // clears only the latch bits written 0
         // Latch bit 0 is gone but bit 5 stays, since clearing the latch leaves the AIR as it was.
         EXPECT_EQ(u.read(TPI_PRC), 0xE4);
         EXPECT_TRUE(u.events.size() == 1 && u.events[0] == "I2");  // no port C store
     }},
    {"I3 with its edge select latches on the falling level and releases CA from handshake",
     [](TpiUnit &u) {
         in_interrupt_mode(u, TPI_CR_IE3, 0x08);
         u.read(TPI_PRA);  // handshake: the read pulls CA low
         tpi_signal(u.tpi, 3, 0);
     },
     [](TpiUnit &u) {
         // The falling level on I3 does two things in this order: it raises the interrupt, then
         // ends the handshake begun by the port A read.
         EXPECT_EQ(u.events, (Events{"CA0", "I2", "CA1"}));
         tpi_signal(u.tpi, 3, 1);  // the rise does nothing for this edge
         EXPECT_EQ(u.events.size(), 3u);
         EXPECT_EQ(u.tpi->ca_state, 1);
     }},
    {"I4 without its edge select latches on the rise and releases CB",
     [](TpiUnit &u) {
         in_interrupt_mode(u, 0, 0x10);
         u.store(TPI_PRB, 0);  // handshake: the store pulls CB low
         tpi_signal(u.tpi, 4, 0);
     },
     [](TpiUnit &u) {
         EXPECT_EQ(u.events, (Events{"B=ff", "CB0"}));
         tpi_signal(u.tpi, 4, 1);
         EXPECT_EQ(u.events, (Events{"B=ff", "CB0", "I2", "CB1"}));
     }},
    {"a second level 0 on an input already seen low does nothing",
     [](TpiUnit &u) {
         in_interrupt_mode(u, TPI_CR_IE4, 0x10);
         tpi_signal(u.tpi, 4, 0);
         // Empties the AIR and the latch, so a second latching would show both as an event and in
         // port C.
         u.read(TPI_AIR);
         u.events.clear();
         tpi_signal(u.tpi, 4, 0);
     },
     [](TpiUnit &u) {
         EXPECT_TRUE(u.events.empty());
         EXPECT_EQ(u.read(TPI_PRC), 0xC0);
     }},
    {"the seen-low bit set from outside hides the next falling level",
     [](TpiUnit &u) {
         in_interrupt_mode(u, TPI_CR_IE3, 0x08);
         tpi_set_input_seen_low(u.tpi, 3, 1);
         tpi_signal(u.tpi, 3, 0);
         tpi_set_input_seen_low(u.tpi, 9, 0);  // no such input
         tpi_signal(u.tpi, 5, 0);
         tpi_signal(u.tpi, -1, 1);
     },
     [](TpiUnit &u) {
         EXPECT_TRUE(u.events.empty());
         // Only bit 3 is set: the calls with inputs 9, 5 and -1 changed nothing.
         EXPECT_EQ(u.tpi->inputs_seen_low & 0x1F, 0x08);
     }},
    {"a port B store pulses CB low and high in pulse mode",
     [](TpiUnit &u) {
         // Control bits 5-4 choose the mode of CA and bits 7-6 that of CB: 0 is handshake, 1
         // pulse, 2 held low, 3 held high.
         u.store(TPI_CR, 0x40 | 0x10);  // CB and CA pulse
         u.events.clear();
         u.store(TPI_PRB, 0x12);
     },
     [](TpiUnit &u) {
         EXPECT_EQ(u.events, (Events{"B=ff", "CB0", "CB1"}));
         EXPECT_EQ(u.tpi->cb_state, 1);
     }},
    {"a port A read pulses CA low and high in pulse mode",
     [](TpiUnit &u) {
         u.store(TPI_CR, 0x40 | 0x10);
         u.events.clear();
         u.read(TPI_PRA);
     },
     [](TpiUnit &u) {
         EXPECT_EQ(u.events, (Events{"CA0", "CA1"}));
         u.events.clear();
         u.read(TPI_PRB);  // port B reads leave CB alone
         EXPECT_TRUE(u.events.empty());
     }},
    {"manual CA and CB follow control bits 4 and 6 and ignore port accesses",
     [](TpiUnit &u) {
         // 0xE0 gives CA mode 2, low, and CB mode 3, high.
         u.store(TPI_CR, 0xA0 | 0x40);
         u.store(TPI_PRB, 0);
         u.read(TPI_PRA);
     },
     [](TpiUnit &u) {
         EXPECT_EQ(u.events, (Events{"CA0", "CB1", "B=ff"}));
         EXPECT_EQ(u.tpi->ca_state, 0);
         EXPECT_EQ(u.tpi->cb_state, 1);
     }},
    {"INC on a register stores the old byte one clock earlier, then the new one",
     [](TpiUnit &u) {
         u.store(TPI_DDRA, 0xFF);
         // The port register still holds 0, so the 0x40 stored first must be the byte last read
         // from the pins.
         u.pins[0] = 0x40;
         u.read(TPI_PRA);
         u.rmw = 1;
         u.events.clear();
         u.port_a_clocks.clear();
         u.store(TPI_PRA, 0x41);
     },
     [](TpiUnit &u) {
         EXPECT_EQ(u.events, (Events{"A=40", "A=41"}));
         EXPECT_EQ(u.port_a_clocks, (std::vector<CLOCK>{999, 1000}));
         EXPECT_EQ(u.rmw, 0);
         // The clock steps back for the first store only and must be restored, or each such
         // instruction would lose a cycle.
         EXPECT_EQ(u.clk, 1000u);
     }},
};

TEST(Tpi, InterruptsHandshakesAndStores)
{
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.name);
        TpiUnit u;
        c.steps(u);
        c.check(u);
    }
}

TEST(Tpi, EveryResultIsKeptAsTheLastRead)
{
    TpiUnit u;
    u.pins[1] = 0x9C;
    // A peek updates last_read as well, and that byte is what a following read-modify-write store
    // puts out first.
    EXPECT_EQ(tpi_peek(u.tpi, TPI_PRB), 0x9C);
    EXPECT_EQ(u.tpi->last_read, 0x9C);
    u.store(TPI_DDRB, 0x33);
    u.read(TPI_DDRB);
    EXPECT_EQ(u.tpi->last_read, 0x33);
}

// ---------------------------------------------------------------------------
// The snapshot module, in files of a scratch folder of the test's own.

int write_module(TpiUnit &u, const std::string &file)
{
    snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return -2;
    }
    const int result = tpi_snapshot_write_module(u.tpi, s);
    snapshot_close(s);
    return result;
}

int read_module(TpiUnit &u, const std::string &file)
{
    uint8_t major, minor;
    snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return -2;
    }
    const int result = tpi_snapshot_read_module(u.tpi, s);
    snapshot_close(s);
    return result;
}

TEST(TpiSnapshot, RoundTripsThroughAFreshContext)
{
    ScratchDir dir;
    {
        // Lives in a block of its own so that it is gone before fresh is built; its destructor
        // clears the shared current pointer.
        TpiUnit u;
        u.store(TPI_DDRA, 0xF0);
        u.store(TPI_PRA, 0x30);
        u.store(TPI_DDRB, 0xFF);
        u.store(TPI_PRB, 0x5A);
        in_interrupt_mode(u, TPI_CR_IP | 0x30 | 0x80, 0x06);  // CA manual high, CB manual low
        pulse(u, 1);
        pulse(u, 2);
        ASSERT_EQ(write_module(u, dir.file("a.tsf")), 0);
        const std::vector<uint8_t> bytes = read_bytes(dir.file("a.tsf"));
        const size_t start = SNAPSHOT_HEADER_LENGTH + SNAPSHOT_MODULE_HEADER_LENGTH;
        ASSERT_EQ(bytes.size(), start + 10);
        // In order: port A and B data, the latch 0x06 from both pulses, the three direction
        // registers with the mask as the third, and control, where 0x80 | 0x30 plus the priority
        // and mode bits make 0xB3. The AIR holds 0x04, the higher input, ahead of the stack.
        EXPECT_EQ(
            std::vector<uint8_t>(bytes.begin() + start, bytes.end()),
            (std::vector<uint8_t>{0x30, 0x5A, 0x06, 0xF0, 0xFF, 0x06, 0xB3, 0x04, 0x06, 0x80}));
    }
    TpiUnit fresh;
    fresh.events.clear();
    ASSERT_EQ(read_module(fresh, dir.file("a.tsf")), 0);
    // The line dropped first, port C left alone in interrupt mode.
    EXPECT_EQ(fresh.events, (Events{"i0", "a=3f", "b=5a", "CA1", "CB0", "i2"}));
    // Port A comes back as 0x30 | ~0xF0 = 0x3F, which the chip must also remember as its last
    // output.
    EXPECT_EQ(fresh.tpi->last_port_a, 0x3F);
    EXPECT_EQ(fresh.tpi->irq_stack, 0x06);
    // The interrupt order survives the restore: input 2 first, then input 1 after the store to the
    // AIR.
    EXPECT_EQ(fresh.read(TPI_AIR), 0x04);
    fresh.store(TPI_AIR, 0);
    EXPECT_EQ(fresh.read(TPI_AIR), 0x02);
}

TEST(TpiSnapshot, PortCIsRestoredOutsideInterruptMode)
{
    ScratchDir dir;
    TpiUnit u;
    u.store(TPI_DDRC, 0x0F);
    u.store(TPI_PRC, 0x05);
    u.store(TPI_CR, 0xE0);  // CA manual low, CB manual high
    ASSERT_EQ(write_module(u, dir.file("a.tsf")), 0);
    u.events.clear();
    ASSERT_EQ(read_module(u, dir.file("a.tsf")), 0);
    // Port C gives 0x05 | 0xF0 = 0xF5. The first "i0" drops the line before anything else changes;
    // the last one is the restored level, inactive because no interrupt was pending.
    EXPECT_EQ(u.events, (Events{"i0", "a=ff", "b=ff", "c=f5", "CA0", "CB1", "i0"}));
}

TEST(TpiSnapshot, MissingModuleOrAnotherMajorGivesMinusOneWithoutAMessage)
{
    ScratchDir dir;
    LogCapture log(dir.file("log.txt"));
    TpiUnit u;
    snapshot *s = snapshot_create(dir.file("none.tsf").c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);

    s = snapshot_create(dir.file("two.tsf").c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module *m = snapshot_module_create(s, "TPI", 2, 0);
    ASSERT_NE(m, nullptr);
    // Nonzero, so a register taken over from a refused module would differ from the 0 checked
    // below.
    const std::vector<uint8_t> body(10, 0x11);
    ASSERT_EQ(snapshot_module_write_byte_array(m, body.data(), body.size()), 0);
    ASSERT_EQ(snapshot_module_close(m), 0);
    snapshot_close(s);

    s = snapshot_create(dir.file("short.tsf").c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // Major 1 is the accepted version, which leaves the length, 9 bytes instead of 10, as the only
    // reason to refuse.
    m = snapshot_module_create(s, "TPI", 1, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(snapshot_module_write_byte_array(m, body.data(), 9), 0);
    ASSERT_EQ(snapshot_module_close(m), 0);
    snapshot_close(s);

    for (const char *file : {"none.tsf", "two.tsf", "short.tsf"}) {
        SCOPED_TRACE(file);
        // Sets only the recorded level, not the chip's state; the drop is expected although the
        // chip never raised its line.
        u.line = KIND;
        u.events.clear();
        EXPECT_EQ(read_module(u, dir.file(file)), -1);
        EXPECT_EQ(u.events, (Events{"i0"}));  // the line dropped, nothing restored
        EXPECT_EQ(u.tpi->regs[TPI_PRA], 0);
    }
    EXPECT_EQ(log.text(), "");
}

}  // namespace
