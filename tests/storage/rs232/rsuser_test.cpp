// The user-port RS232 on the main CPU's clock, wired to CIA1 and CIA2 by
// the machine's glue, with its host device a real loopback connection to a
// server of the test's own.
#include "storage/rs232/rsuser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64cia.h"
#include "c64/c64rsuser.h"
#include "core/resources.h"
#include "services/storage.h"
#include "services/userport.h"
#include "support/input_fixture.h"
#include "support/scratch_files.h"
#include "support/tcp_peer.h"

namespace {

enum : uint16_t { PRA = 0, PRB = 1, DDRA = 2, DDRB = 3, TAL = 4, TAH = 5, SDR = 12, ICR = 13 };
enum : uint8_t { ICR_SDR = 0x08, ICR_FLAG = 0x10 };
constexpr int PAL_CYCLES = 985248;

class UserPortRs232 : public MainTimingFixture {
protected:
    void SetUp() override
    {
        MainTimingFixture::SetUp();
        // What the main CPU does on a pull-back after every other module.
        clock_guard_add_callback(
            maincpu_clock_guard,
            [](CLOCK amount, void *) {
                alarm_context_shift_clocks(maincpu_alarm_context, amount, -1);
            },
            nullptr);
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(rs232dev_resources_init(), 0);
        ASSERT_EQ(rsuser_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(resource_set_value("RsDevice1", server_.endpoint().c_str()), 0);
        ASSERT_EQ(resource_set_value("RsDevice2", server_.endpoint().c_str()), 0);
        maincpu_clk = 1000;
        cia1_setup_context();
        cia2_setup_context();
        cia1_init();
        cia2_init();
        rs232dev_init();
        c64_rsuser_init();
        cia1_reset();
        cia2_reset();
        rsuser_reset();
    }

    void TearDown() override
    {
        resource_set_value("RsUser", 0);
        rsuser_shutdown();
        rs232dev_reset();
        cia1_free_context();
        cia2_free_context();
        rs232dev_resources_shutdown();
        resource_free_registry();
        log_.reset();
        MainTimingFixture::TearDown();
    }

    static void set_baud(int baud) { ASSERT_EQ(resource_set_value("RsUser", baud), 0); }

    static void store1(uint16_t reg, uint8_t value)
    {
        cia1_store(static_cast<uint16_t>(0xDC00 + reg), value);
    }
    static void store2(uint16_t reg, uint8_t value)
    {
        cia2_store(static_cast<uint16_t>(0xDD00 + reg), value);
    }
    static uint8_t peek2(uint16_t reg) { return cia2_peek(static_cast<uint16_t>(0xDD00 + reg)); }

    static void run_to(CLOCK clk)
    {
        ASSERT_GE(clk, maincpu_clk);
        run_cycles(clk - maincpu_clk);
    }

    // DTR (PB2) as an output going low, as the KERNAL's open does; PA2 an
    // output at the idle level. The clock of the edge.
    static CLOCK drop_dtr()
    {
        store2(DDRA, 0x3F);
        store2(PRA, 0x07);
        store2(PRB, 0x06);
        store2(DDRB, 0x06);
        store2(PRB, 0x02);
        return maincpu_clk;
    }
    static void raise_dtr() { store2(PRB, 0x06); }
    static void set_pa2(int level) { store2(PRA, level ? 0x07 : 0x03); }

    // The ten line levels of a character: start bit, data from bit 0, stop bit.
    static std::vector<int> frame_of(uint8_t byte)
    {
        std::vector<int> levels = {0};
        for (int bit = 0; bit < 8; bit++) {
            levels.push_back(byte >> bit & 1);
        }
        levels.push_back(1);
        return levels;
    }

    // Bit-bangs the levels on PA2 from start at the exact rate (no rounding
    // carried from bit to bit), then leaves the line idle.
    static void send_levels(const std::vector<int> &levels, CLOCK start, int baud)
    {
        for (size_t k = 0; k < levels.size(); k++) {
            run_to(start + static_cast<CLOCK>(static_cast<long long>(k) * PAL_CYCLES / baud));
            set_pa2(levels[k]);
        }
        run_to(start +
               static_cast<CLOCK>(static_cast<long long>(levels.size()) * PAL_CYCLES / baud));
        set_pa2(1);
    }

    // Characters back to back, each stop bit followed at once by the next
    // start bit; the clock then runs on until the last stop bit was sampled.
    static void send_text(const std::string &text, int baud)
    {
        std::vector<int> levels;
        for (char c : text) {
            const std::vector<int> frame = frame_of(static_cast<uint8_t>(c));
            levels.insert(levels.end(), frame.begin(), frame.end());
        }
        send_levels(levels, maincpu_clk + 100, baud);
        run_cycles(static_cast<CLOCK>(2 * rsuser_character_time()));
    }

    static bool alarm_pending()
    {
        for (alarm_t *a = maincpu_alarm_context->alarms; a != nullptr; a = a->next) {
            if (a->name == "RSUser") {
                return alarm_is_pending(a);
            }
        }
        return false;
    }

    std::string log_text() { return log_->text(); }

    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
    tcp_test::TcpServer server_;
};

TEST_F(UserPortRs232, CharacterAndBitTimesFollowTheRate)
{
    struct Case {
        int baud;
        int char_time, bit_time;
        uint8_t idle_port;  // what the interface drives on port B
    };
    const Case cases[] = {
        {300, 32841, 3284, 0x51},  {2400, 4105, 410, 0x51}, {0, 21111, 2111, 0x51},
        {9600, 1026, 102, 0x41},   {1000000, 10, 1, 0x41},  {20000000, 10, 1, 0x41},
        {2147483647, 10, 1, 0x41},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        set_baud(c.baud);
        EXPECT_EQ(rsuser_character_time(), c.char_time);
        EXPECT_EQ(rsuser_bit_time(), c.bit_time);
        if (c.baud != 0) {
            EXPECT_EQ(rsuser_read_ctrl(), c.idle_port);
            // Polling at the fastest rates still moves the clock on.
            drop_dtr();
            run_cycles(5000);
            EXPECT_EQ(rsuser_read_ctrl(), c.idle_port);
            raise_dtr();
        }
    }
    set_baud(300);
    EXPECT_LT(resource_set_value("RsUser", -300), 0);
    int baud = 0;
    ASSERT_EQ(resource_get_value("RsUser", &baud), 0);
    EXPECT_EQ(baud, 300);
    EXPECT_EQ(rsuser_character_time(), 32841);
}

TEST_F(UserPortRs232, CharactersOnPa2ReachTheDevice)
{
    struct Case {
        int baud;
        std::string text;
    };
    // Several characters go back to back: each stop bit is followed at once
    // by the next start bit.
    const Case cases[] = {
        {300, "A"},
        {300, "HELLO"},
        {2400, "HELLO"},
        {1200, std::string("\x00\xFF\x55\xAA", 4)},
    };
    int connection = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        set_baud(c.baud);
        drop_dtr();
        ASSERT_TRUE(server_.wait_accepted(connection + 1));
        send_text(c.text, c.baud);
        EXPECT_EQ(server_.receive(connection, c.text.size()), c.text);
        EXPECT_EQ(server_.receive(connection, 1, 100), "");
        raise_dtr();
        connection++;
    }
    EXPECT_EQ(log_text().find("Frame error!"), std::string::npos);
}

TEST_F(UserPortRs232, AFrameWithoutItsStopBitIsDroppedAsAFrameError)
{
    set_baud(300);
    drop_dtr();
    ASSERT_TRUE(server_.wait_accepted(1));
    std::vector<int> levels = frame_of(0x41);
    levels.back() = 0;
    send_levels(levels, maincpu_clk + 100, 300);
    run_cycles(2 * 32841);
    EXPECT_NE(log_text().find("Frame error!"), std::string::npos);
    EXPECT_EQ(server_.receive(0, 1, 200), "");

    // The next good character still gets through.
    send_text("B", 300);
    EXPECT_EQ(server_.receive(0, 1), "B");
}

TEST_F(UserPortRs232, AboveTwentyFourHundredBaudTheShiftRegisterSendsInstead)
{
    set_baud(9600);
    drop_dtr();
    ASSERT_TRUE(server_.wait_accepted(1));
    send_text("A", 9600);
    EXPECT_EQ(server_.receive(0, 1, 200), "");

    // CIA1's serial port as an output on timer A: the start bit leads the
    // first byte, the stop bit and idle ones fill the second.
    store1(TAL, 4);
    store1(TAH, 0);
    store1(14, 0x51);
    store1(SDR, 0x41);
    run_cycles(10);
    store1(SDR, 0x7F);
    run_cycles(2000);
    EXPECT_EQ(server_.receive(0, 2, 500), "A");
    EXPECT_EQ(log_text().find("Frame error!"), std::string::npos);
}

TEST_F(UserPortRs232, AReceivedCharacterIsPresentedBitByBitFromThePoll)
{
    set_baud(300);
    const int bit = 3284;
    const int character = 32841;
    const CLOCK dropped = drop_dtr();
    ASSERT_TRUE(server_.wait_accepted(1));
    server_.send_bytes(0, "A");
    tcp_test::sleep_ms(50);

    const CLOCK poll = dropped + character / 8;
    run_to(poll - 1);
    EXPECT_EQ(peek2(ICR) & ICR_FLAG, 0);
    EXPECT_EQ(rsuser_read_ctrl() & 1, 1);
    run_to(poll);
    EXPECT_EQ(peek2(ICR) & ICR_FLAG, ICR_FLAG);

    // Start bit, 0x41 from bit 0, then the line idles.
    const int line[] = {0, 1, 0, 0, 0, 0, 0, 1, 0, 1};
    for (int k = 0; k < 10; k++) {
        for (CLOCK at : {poll + k * bit, poll + k * bit + bit / 2, poll + (k + 1) * bit - 1}) {
            run_to(at);
            EXPECT_EQ(rsuser_read_ctrl() & 1, line[k]) << "bit cell " << k << " at " << at - poll;
            EXPECT_EQ(peek2(PRB) & 1, line[k]);
        }
    }

    // CIA2's serial data register takes the character after one character
    // time, most significant bit first.
    run_to(poll + character - 1);
    EXPECT_EQ(peek2(ICR) & ICR_SDR, 0);
    run_to(poll + character);
    EXPECT_EQ(peek2(ICR) & ICR_SDR, ICR_SDR);
    EXPECT_EQ(peek2(SDR), 0x82);
    cia2_read(0xDD00 + ICR);

    // The next character waits for the poll an eighth of a character later.
    server_.send_bytes(0, "B");
    tcp_test::sleep_ms(50);
    const CLOCK next_poll = poll + character + character / 8;
    run_to(next_poll - 1);
    EXPECT_EQ(peek2(ICR) & ICR_FLAG, 0);
    run_to(next_poll);
    EXPECT_EQ(peek2(ICR) & ICR_FLAG, ICR_FLAG);
    run_to(next_poll + character);
    EXPECT_EQ(peek2(SDR), 0x42);
}

TEST_F(UserPortRs232, FallingDtrOpensTheDeviceOnce)
{
    set_baud(2400);
    store2(PRB, 0x06);
    store2(DDRB, 0x06);
    EXPECT_FALSE(server_.wait_accepted(1, 100));

    store2(PRB, 0x02);
    ASSERT_TRUE(server_.wait_accepted(1));
    store2(PRB, 0x00);
    store2(PRB, 0x02);
    raise_dtr();
    EXPECT_FALSE(server_.wait_accepted(2, 100));

    // A second fall reconnects.
    store2(PRB, 0x02);
    ASSERT_TRUE(server_.wait_accepted(2));
    EXPECT_TRUE(server_.closed_by_peer(0));
    EXPECT_EQ(log_text(), "");
}

TEST_F(UserPortRs232, ChangingTheDeviceWhileOpenReconnects)
{
    set_baud(2400);
    ASSERT_EQ(resource_set_value("RsUserDev", 1), 0);
    EXPECT_FALSE(server_.wait_accepted(1, 100));
    drop_dtr();
    ASSERT_TRUE(server_.wait_accepted(1));
    ASSERT_EQ(resource_set_value("RsUserDev", 0), 0);
    ASSERT_TRUE(server_.wait_accepted(2));
    EXPECT_TRUE(server_.closed_by_peer(0));

    send_text("Z", 2400);
    EXPECT_EQ(server_.receive(1, 1), "Z");
}

TEST_F(UserPortRs232, SwitchingOffAndTheMachineResetCloseTheDevice)
{
    struct Case {
        const char *what;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"RsUser 0", [] { set_baud(0); }},
        // The machine reset's order.
        {"reset",
         [] {
             rsuser_reset();
             rs232dev_reset();
         }},
    };
    int connection = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_baud(300);
        drop_dtr();
        ASSERT_TRUE(server_.wait_accepted(connection + 1));
        EXPECT_TRUE(alarm_pending());
        c.close();
        EXPECT_TRUE(server_.closed_by_peer(connection));
        EXPECT_FALSE(alarm_pending());
        raise_dtr();
        connection++;
    }
    EXPECT_EQ(log_text(), "");
}

// The machine's shutdown takes the alarm before its context goes; until the
// next init the lines open nothing, and the next init starts afresh.
TEST_F(UserPortRs232, AShutdownClosesTheDeviceAndTheNextInitStartsAfresh)
{
    const auto rsuser_alarms = [] {
        int count = 0;
        for (alarm_t *a = maincpu_alarm_context->alarms; a != nullptr; a = a->next) {
            count += a->name == "RSUser" ? 1 : 0;
        }
        return count;
    };
    set_baud(300);
    drop_dtr();
    ASSERT_TRUE(server_.wait_accepted(1));
    rsuser_shutdown();
    EXPECT_TRUE(server_.closed_by_peer(0));
    EXPECT_EQ(rsuser_alarms(), 0);

    raise_dtr();
    drop_dtr();
    run_cycles(2 * 32841);
    EXPECT_FALSE(server_.wait_accepted(2, 100));
    set_baud(0);
    set_baud(2400);

    c64_rsuser_init();
    EXPECT_EQ(rsuser_alarms(), 1);
    raise_dtr();
    drop_dtr();
    ASSERT_TRUE(server_.wait_accepted(2));
    send_text("Q", 2400);
    EXPECT_EQ(server_.receive(1, 1), "Q");
    EXPECT_EQ(log_text(), "");
}

// Both directions run across a pull-back of the clock: the presented
// character keeps its bit cells, the sampled one its samples.
TEST_F(UserPortRs232, AClockPullBackMovesTheStoredClocks)
{
    set_baud(300);
    const int bit = 3284;
    const CLOCK pullback_at = 5000;
    maincpu_clk = CLOCK_GUARD_MIN_LIMIT - 32841 / 8 - pullback_at + 1000;
    const CLOCK dropped = drop_dtr();
    ASSERT_TRUE(server_.wait_accepted(1));
    server_.send_bytes(0, "A");
    tcp_test::sleep_ms(50);

    CLOCK base = dropped + 32841 / 8;  // the poll
    std::vector<std::pair<CLOCK, std::function<void()>>> plan;
    const int line[] = {0, 1, 0, 0, 0, 0, 0, 1, 0, 1};
    for (int k = 0; k < 10; k++) {
        plan.push_back({static_cast<CLOCK>(k * bit + bit / 2), [&line, k] {
                            EXPECT_EQ(rsuser_read_ctrl() & 1, line[k]) << "bit cell " << k;
                        }});
    }
    const std::vector<int> levels = frame_of('W');
    for (int k = 0; k < 10; k++) {
        plan.push_back({static_cast<CLOCK>(1000 + k * bit), [&levels, k] { set_pa2(levels[k]); }});
    }
    plan.push_back({static_cast<CLOCK>(1000 + 10 * bit), [] { set_pa2(1); }});
    plan.push_back({pullback_at, [&base] {
                        const CLOCK amount = clock_guard_check(maincpu_clock_guard);
                        ASSERT_NE(amount, 0u);
                        base -= amount;
                    }});
    std::stable_sort(plan.begin(), plan.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    run_to(base);
    EXPECT_EQ(peek2(ICR) & ICR_FLAG, ICR_FLAG);
    for (const auto &[at, action] : plan) {
        run_to(base + at);
        action();
    }
    EXPECT_LT(maincpu_clk, CLOCK_GUARD_MIN_LIMIT / 2);
    run_cycles(2 * 32841);
    EXPECT_EQ(server_.receive(0, 1), "W");
    EXPECT_EQ(peek2(SDR), 0x82);
}

}  // namespace
