// The ACIA on the main CPU's clock, its serial line a real loopback
// connection to a server of the test's own ("RsDevice1").
#include "c64/cart/acia.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "c64/c64machine.h"
#include "c64/memory.h"
#include "c64/memsnapshot.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "services/storage.h"
#include "support/input_fixture.h"
#include "support/scratch_files.h"
#include "support/tcp_peer.h"

namespace {

enum : uint16_t { DATA = 0, STATUS = 1, COMMAND = 2, CONTROL = 3 };
enum : uint8_t {
    STATUS_IRQ = 0x80,
    STATUS_TX_EMPTY = 0x10,
    STATUS_RX_FULL = 0x08,
    DTR = 0x01,
    TX_IRQ = 0x04,
};
constexpr uint8_t RATE_19200 = 0x0F;
constexpr int CHAR_TIME_19200 = 51;  // 985248 / 19200

class Acia : public MainTimingFixture {
protected:
    void SetUp() override
    {
        MainTimingFixture::SetUp();
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(c64_machine_register_resources(), 0);
        ASSERT_EQ(rs232dev_resources_init(), 0);
        ASSERT_EQ(acia_resources_init(), 0);
        ASSERT_EQ(acia_cmdline_options_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(resource_set_value("RsDevice1", server_.endpoint().c_str()), 0);
        ASSERT_EQ(resource_set_value("AciaDE", 1), 0);
        mem_build_config_tables();
        maincpu_clk = 1000;
        rs232dev_init();
        acia_init();
        acia_reset();
    }

    void TearDown() override
    {
        acia_shutdown();
        rs232dev_reset();
        rs232dev_resources_shutdown();
        resource_free_registry();
        log_.reset();
        MainTimingFixture::TearDown();
    }

    // A store in the cycle after the last access, as the CPU makes them.
    static void store(uint16_t reg, uint8_t value)
    {
        maincpu_clk++;
        acia_store(reg, value);
    }
    static uint8_t read(uint16_t reg)
    {
        maincpu_clk++;
        return acia_read(reg);
    }
    static unsigned lines() { return interrupt_pending(maincpu_int_status) & (IK_IRQ | IK_NMI); }

    // DTR on at 19200 baud; the server has the connection.
    void open_line(uint8_t command = DTR)
    {
        store(CONTROL, RATE_19200);
        store(COMMAND, command);
        ASSERT_TRUE(server_.wait_accepted(1));
    }

    // Runs character times until a received byte waits (false after 5 s).
    static bool wait_received()
    {
        for (int i = 0; i < 2500; i++) {
            run_cycles(CHAR_TIME_19200);
            if (acia_peek(STATUS) & STATUS_RX_FULL) {
                return true;
            }
            tcp_test::sleep_ms(2);
        }
        return false;
    }

    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
    tcp_test::TcpServer server_;
};

TEST_F(Acia, AReadModifyWriteSendsTheByteItReadThenTheNewOne)
{
    open_line();
    server_.send_bytes(0, "A");
    ASSERT_TRUE(wait_received());
    ASSERT_EQ(read(DATA), 'A');
    maincpu_rmw_flag = 1;
    store(DATA, 'B');  // INC $DE00
    maincpu_rmw_flag = 0;
    run_cycles(4 * CHAR_TIME_19200);
    EXPECT_EQ(server_.receive(0, 2), "AB");
}

TEST_F(Acia, TwoStoresBeforeTheCharacterTimeSendOnlyTheSecond)
{
    open_line();
    acia_store(DATA, 'X');
    acia_store(DATA, 'Y');
    EXPECT_EQ(acia_peek(STATUS) & STATUS_TX_EMPTY, 0);
    run_cycles(4 * CHAR_TIME_19200);
    EXPECT_EQ(server_.receive(0, 2, 300), "Y");
    EXPECT_NE(acia_peek(STATUS) & STATUS_TX_EMPTY, 0) << "empty again once sent";
}

// With the transmit interrupt on, the alarm raises it every character time:
// the first one comes a character time after DTR.
TEST_F(Acia, TheControlRegisterSetsTheCharacterTime)
{
    const struct {
        uint8_t control;
        CLOCK cycles;
    } cases[] = {{0x0F, 51}, {0x0E, 102}, {0x08, 821}, {0x00, 98524}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        acia_reset();
        ASSERT_EQ(resource_set_value("Acia1Irq", 1), 0);
        store(CONTROL, c.control);
        store(COMMAND, DTR | TX_IRQ);
        run_cycles(c.cycles - 1);
        EXPECT_EQ(lines(), 0u);
        run_cycles(1);
        EXPECT_EQ(lines(), IK_IRQ);
        EXPECT_NE(read(STATUS) & STATUS_IRQ, 0);
        EXPECT_EQ(lines(), 0u) << "reading the status drops the line";
    }
}

TEST_F(Acia, Acia1IrqChoosesTheLineAndAPendingInterruptMoves)
{
    const struct {
        int kind;
        unsigned line;
    } cases[] = {{0, 0}, {1, IK_IRQ}, {2, IK_NMI}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        acia_reset();
        ASSERT_EQ(resource_set_value("Acia1Irq", c.kind), 0);
        store(CONTROL, RATE_19200);
        store(COMMAND, DTR | TX_IRQ);
        run_cycles(CHAR_TIME_19200);
        EXPECT_NE(acia_peek(STATUS) & STATUS_IRQ, 0) << "pending whatever the line";
        EXPECT_EQ(lines(), c.line);
    }
    // An NMI is pending: moving to IRQ takes the interrupt along.
    ASSERT_EQ(resource_set_value("Acia1Irq", 1), 0);
    EXPECT_EQ(interrupt_pending(maincpu_int_status) & IK_IRQ, IK_IRQ);
    EXPECT_EQ(resource_set_value("Acia1Irq", 3), -1);
    int kind = -1;
    resource_get_value("Acia1Irq", &kind);
    EXPECT_EQ(kind, 1);
}

TEST_F(Acia, AReceivedByteSetsTheStatusAndTheInterrupt)
{
    ASSERT_EQ(resource_set_value("Acia1Irq", 1), 0);
    open_line();
    server_.send_bytes(0, "Z");
    ASSERT_TRUE(wait_received());
    EXPECT_EQ(lines(), IK_IRQ);
    EXPECT_EQ(read(STATUS), STATUS_IRQ | STATUS_TX_EMPTY | STATUS_RX_FULL);
    EXPECT_EQ(read(DATA), 'Z');
    EXPECT_EQ(acia_peek(STATUS) & STATUS_RX_FULL, 0);
}

TEST_F(Acia, AProgrammedResetClosesTheDeviceAndKeepsTheTopCommandBits)
{
    open_line(0xE0 | DTR);
    store(STATUS, 0);
    EXPECT_TRUE(server_.closed_by_peer(0));
    EXPECT_EQ(acia_peek(COMMAND), 0xE0);
    // Clearing DTR closes it too.
    store(COMMAND, DTR);
    ASSERT_TRUE(server_.wait_accepted(2));
    store(COMMAND, 0);
    EXPECT_TRUE(server_.closed_by_peer(1));
}

TEST_F(Acia, ChangingTheDeviceWhileOpenTakesEffectAtTheNextOpen)
{
    open_line();
    ASSERT_EQ(resource_set_value("Acia1Dev", 1), 0);
    EXPECT_NE(log_->text().find("Device open, change effective only after close!"),
              std::string::npos);
}

// The memory step writes "Acia1" while "AciaDE" is on; reading it back
// leaves the chip as it was: registers, device open, alarm running.
TEST_F(Acia, TheModuleRoundTripsThroughTheMemoryStep)
{
    ASSERT_EQ(resource_set_value("Acia1Irq", 1), 0);
    open_line(DTR | TX_IRQ);
    store(DATA, 'P');
    run_cycles(10);    // 'P' goes out; the line stays busy a character time
    store(DATA, 'Q');  // and this one waits for it
    const CLOCK next = alarm_context_next_pending_clk(maincpu_alarm_context);
    const std::string file = dir_.file("acia.tsf");
    {
        snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(mem_snapshot_write_module(s, 0), 0);
        ASSERT_EQ(snapshot_close(s), 0);
    }
    const uint8_t before[4] = {acia_peek(0), acia_peek(1), acia_peek(2), acia_peek(3)};
    store(STATUS, 0);  // programmed reset: device closed, alarm stopped
    EXPECT_EQ(server_.receive(0, 1), "P");
    ASSERT_TRUE(server_.closed_by_peer(0));

    uint8_t major, minor;
    snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    maincpu_clk--;  // back to the clock of the writing
    EXPECT_EQ(mem_snapshot_read_module(s), 0);
    snapshot_close(s);
    for (uint16_t reg = 0; reg < 4; reg++) {
        EXPECT_EQ(acia_peek(reg), before[reg]) << reg;
    }
    ASSERT_TRUE(server_.wait_accepted(2)) << "DTR opened the device again";
    EXPECT_EQ(alarm_context_next_pending_clk(maincpu_alarm_context), next);
    run_cycles(2 * CHAR_TIME_19200);
    EXPECT_EQ(server_.receive(1, 1), "Q") << "the waiting byte goes out";
    EXPECT_EQ(lines(), IK_IRQ);
}

TEST_F(Acia, ASnapshotWithoutTheModuleLeavesTheChipResetAndOff)
{
    open_line();
    const std::string file = dir_.file("none.tsf");
    ASSERT_EQ(resource_set_value("AciaDE", 0), 0);
    {
        snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
        ASSERT_EQ(mem_snapshot_write_module(s, 0), 0);
        ASSERT_EQ(snapshot_close(s), 0);
    }
    ASSERT_EQ(resource_set_value("AciaDE", 1), 0);
    uint8_t major, minor;
    snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mem_snapshot_read_module(s), 0);
    snapshot_close(s);
    EXPECT_TRUE(server_.closed_by_peer(0));
    EXPECT_EQ(acia_peek(COMMAND), 0);
    EXPECT_EQ(alarm_context_next_pending_clk(maincpu_alarm_context), ALARM_NONE_PENDING);
    int on = -1;
    resource_get_value("AciaDE", &on);
    EXPECT_EQ(on, 0);
}

// The alarm re-arms from its own due clock, which a pull-back must lower
// with the main clock, or the next character time never comes.
TEST_F(Acia, AClockPullBackKeepsTheCharacterClockRunning)
{
    maincpu_clk = CLOCK_GUARD_MIN_LIMIT - 200;
    open_line();
    run_cycles(190);
    maincpu_clk = CLOCK_GUARD_MIN_LIMIT;
    const CLOCK amount = clock_guard_check(maincpu_clock_guard);
    ASSERT_NE(amount, 0u);
    // The main CPU moves the pending alarms itself.
    alarm_context_shift_clocks(maincpu_alarm_context, amount, -1);
    run_cycles(2 * CHAR_TIME_19200);
    server_.send_bytes(0, "R");
    ASSERT_TRUE(wait_received());
    EXPECT_EQ(read(DATA), 'R');
}

}  // namespace
