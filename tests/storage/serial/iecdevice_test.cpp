// Software IEC devices on the emulated serial lines, driven by a scripted
// computer that pulls and releases ATN, CLK and DATA through the line
// model's routines at clocks of its own (one cycle per microsecond), with a
// recording device behind the serial bus layer.
#include "storage/serial/iecdevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "c64/c64iec.h"
#include "core/types.h"
#include "services/drive.h"
#include "services/iecbus.h"
#include "services/storage.h"
#include "storage/serial/serial.h"
#include "support/serial_recorder.h"

namespace {

// The computer's side: its outputs (1 = pulled) and the clock it is at.
class Computer {
public:
    CLOCK clk = 1000;
    bool atn = false, clock = false, data = false;

    void put()
    {
        const uint8_t released =
            static_cast<uint8_t>((atn ? 0 : 0x08) | (clock ? 0 : 0x10) | (data ? 0 : 0x20));
        iecbus_write_routine(released, clk);
        clk += 4;
    }
    uint8_t get()
    {
        const uint8_t lines = iecbus_read_routine(clk);
        clk += 4;
        return lines;
    }
    bool clk_high() { return get() & 0x40; }
    bool data_high() { return get() & 0x80; }
    void pass(CLOCK us) { clk += us; }

    // Reads until `done` or `limit` microseconds passed: the time taken, or -1.
    int wait_for(const std::function<bool()> &done, CLOCK limit)
    {
        const CLOCK start = clk;
        while (clk - start < limit) {
            if (done()) {
                return static_cast<int>(clk - start);
            }
            clk += 2;
        }
        return -1;
    }
    bool wait_data(bool high, CLOCK limit = 3000)
    {
        return wait_for([&] { return data_high() == high; }, limit) >= 0;
    }
    bool wait_clk(bool high, CLOCK limit = 3000)
    {
        return wait_for([&] { return clk_high() == high; }, limit) >= 0;
    }

    void attention()
    {
        atn = clock = true;
        data = false;
        put();
        get();
        pass(1000);
    }
    // A byte to the listeners: false when nobody is there or nobody
    // acknowledged. `pause` microseconds pass between their ready for data
    // and the first bit (over 200 they answer with the end-or-identify pulse).
    bool send(uint8_t byte, CLOCK pause = 0)
    {
        if (data_high()) {
            return false;
        }
        clock = false;
        put();
        if (!wait_data(true)) {
            return false;
        }
        if (pause > 0) {
            pass(pause);
            if (!wait_data(false) || !wait_data(true)) {
                return false;
            }
        }
        clock = true;
        put();
        for (int bit = 0; bit < 8; bit++) {
            pass(20);
            data = !((byte >> bit) & 1);
            put();
            clock = false;
            put();
            pass(20);
            clock = true;
            put();
        }
        data = false;
        put();
        return wait_data(false, 1000);
    }
    // ATN released, CLK kept for the data that follows.
    void end_attention()
    {
        atn = false;
        put();
        pass(100);
        get();
    }
    // UNLISTEN or UNTALK, then every line released.
    bool command_alone(uint8_t byte)
    {
        attention();
        const bool sent = send(byte);
        atn = false;
        put();
        clock = data = false;
        put();
        get();
        return sent;
    }
    // After TALK and its secondary: the computer listens, the device talks.
    bool turn_around()
    {
        data = true;
        put();
        atn = false;
        put();
        clock = false;
        put();
        return wait_clk(false, 2000);
    }
    // A byte from the talker: the byte, or -1 on a timeout. `eoi` tells
    // whether the talker signalled the last byte.
    int receive(bool *eoi)
    {
        *eoi = false;
        if (!wait_clk(true)) {
            return -1;
        }
        data = false;
        put();
        if (wait_for([&] { return !clk_high(); }, 250) < 0) {
            *eoi = true;
            data = true;
            put();
            pass(60);
            data = false;
            put();
            if (!wait_clk(false, 250)) {
                return -1;
            }
        }
        int byte = 0;
        for (int bit = 0; bit < 8; bit++) {
            if (!wait_clk(true, 500)) {
                return -1;
            }
            if (data_high()) {
                byte |= 1 << bit;
            }
            if (!wait_clk(false, 500)) {
                return -1;
            }
        }
        data = true;  // acknowledged
        put();
        return byte;
    }
};

class IecDevice : public ::testing::Test {
public:  // the scripts of the table use the helpers too
    void SetUp() override
    {
        dev = recorder{};
        serial_devices_init();
        iec_init();
        iecbus_set_status_flag(0, 0, 1);  // true emulation on, no drive anywhere
        iec_device_set_clock_rate(1000000);
        iec_device_init();
        for (unsigned int unit : {5u, 8u}) {
            ASSERT_EQ(serial_device_register(unit, "Recorder", rec_get, rec_put, rec_open,
                                             rec_close, nullptr, rec_listen),
                      0);
        }
        ASSERT_EQ(iec_device_set_enabled(1, 8), 0);
    }
    void TearDown() override
    {
        for (int unit : {4, 5, 8, 9, 10, 11}) {
            iec_device_set_enabled(0, unit);
        }
        iecbus_set_status_flag(0, 0, 0);
        serial_shutdown();
        iecbus_init();
    }

    static const iec_device &unit8() { return *iec_device_get(8); }
    static uint8_t own_lines(int unit) { return iec_get_drive_port()->contrib_lines[unit]; }

    // LISTEN or TALK of `unit` with a secondary address, ATN kept.
    void address(uint8_t command, uint8_t secondary)
    {
        c.attention();
        ASSERT_TRUE(c.send(command)) << std::hex << int(command);
        ASSERT_TRUE(c.send(secondary)) << std::hex << int(secondary);
    }
    void send_text(const std::string &text)
    {
        for (size_t i = 0; i < text.size(); i++) {
            ASSERT_TRUE(c.send(static_cast<uint8_t>(text[i]), i + 1 == text.size() ? 300 : 0)) << i;
        }
    }
    void unlisten() { ASSERT_TRUE(c.command_alone(0x3F)); }
    // The channel's bytes through TALK, up to the last one.
    std::vector<int> talk(uint8_t secondary, size_t limit = 100)
    {
        address(0x48, secondary);
        EXPECT_TRUE(c.turn_around()) << "the device never took CLK";
        std::vector<int> bytes;
        bool eoi = false;
        while (!eoi && bytes.size() < limit) {
            const int b = c.receive(&eoi);
            bytes.push_back(b);
            if (b < 0) {
                break;
            }
        }
        return bytes;
    }

    Computer c;
};

// What the bus layer gets of each sequence, and the channel statuses the
// device keeps.
struct listener_case {
    const char *what;
    std::function<void(IecDevice &)> script;
    std::vector<std::string> calls;
    int channel;
    int status;
};

TEST_F(IecDevice, ListenOpenDataAndUnlistenReachTheBusInOrder)
{
    const std::vector<listener_case> cases = {
        {"an OPEN with a name",
         [](IecDevice &t) {
             t.address(0x28, 0xF2);
             t.c.end_attention();
             t.send_text("NAME");
             t.unlisten();
         },
         {"open 2 NAME"},
         2,
         0},
        {"data to an open channel",
         [](IecDevice &t) {
             t.address(0x28, 0xF2);
             t.c.end_attention();
             t.send_text("F");
             t.unlisten();
             t.address(0x28, 0x62);
             t.c.end_attention();
             t.send_text("AB");
             t.unlisten();
         },
         {"open 2 F", "listen 2", "put 2 A", "put 2 B", "listen 2"},
         2,
         0},
        {"a refused OPEN keeps its status for the channel",
         [](IecDevice &t) {
             dev.open_status = 2;
             t.address(0x28, 0xF3);
             t.c.end_attention();
             t.send_text("X");
             t.unlisten();
         },
         {"open 3 X", "close 3"},
         3,
         2},
        {"a CLOSE",
         [](IecDevice &t) {
             t.address(0x28, 0xE4);
             t.c.end_attention();
             t.unlisten();
         },
         {"close 4", "listen 4"},
         4,
         0},
    };
    for (const listener_case &k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        c = Computer{};
        k.script(*this);
        EXPECT_EQ(dev.calls, k.calls);
        EXPECT_EQ(unit8().channel_status[k.channel], k.status);
        EXPECT_EQ(unit8().flags, 0) << "neither listener nor talker after UNLISTEN";
        EXPECT_EQ(own_lines(8), 0xC0);
    }
}

TEST_F(IecDevice, AListenToARefusedChannelLeavesTheDeviceDeaf)
{
    dev.open_status = 2;
    address(0x28, 0xF3);
    c.end_attention();
    send_text("X");
    unlisten();
    dev.calls.clear();

    address(0x28, 0x63);
    c.end_attention();
    EXPECT_EQ(unit8().flags & IEC_DEVICE_LISTENER, 0);
    EXPECT_EQ(own_lines(8), 0xC0) << "lines released: no device by the computer's timing";
    EXPECT_FALSE(c.send('A'));
}

TEST_F(IecDevice, AFailedWriteStopsTheAcknowledge)
{
    address(0x28, 0x61);
    c.end_attention();
    dev.put_status = SERIAL_WRITE_FAILED;
    EXPECT_FALSE(c.send('A')) << "no acknowledge";
    EXPECT_EQ(unit8().state, IEC_DEVICE_STATE_IDLE);
    EXPECT_EQ(unit8().channel_status[1], SERIAL_WRITE_FAILED);
}

TEST_F(IecDevice, AListenToAnotherUnitLeavesTheDeviceIdleAndReleased)
{
    c.attention();
    EXPECT_FALSE(c.send(0x29)) << "nobody acknowledges a unit that is not there";
    EXPECT_EQ(unit8().state, IEC_DEVICE_STATE_IDLE);
    EXPECT_EQ(unit8().primary, 0x29);
    EXPECT_EQ(own_lines(8), 0xC0);
    c.pass(500);
    c.get();
    EXPECT_EQ(unit8().state, IEC_DEVICE_STATE_IDLE) << "idle for the rest of the attention";
    c.end_attention();
    EXPECT_EQ(unit8().flags, 0);
    EXPECT_TRUE(dev.calls.empty());
}

TEST_F(IecDevice, APauseBeforeTheFirstBitIsAnsweredWithASixtyMicrosecondPulse)
{
    address(0x28, 0x61);
    c.end_attention();
    ASSERT_TRUE(c.data_high() == false) << "listener holds DATA";
    c.clock = false;
    c.put();
    ASSERT_TRUE(c.wait_data(true));
    const CLOCK ready = c.clk;
    ASSERT_TRUE(c.wait_data(false));
    const CLOCK pulled = c.clk;
    ASSERT_TRUE(c.wait_data(true));
    EXPECT_NEAR(static_cast<double>(pulled - ready), 200, 8) << "the pulse after 200 us";
    EXPECT_NEAR(static_cast<double>(c.clk - pulled), 60, 8) << "DATA pulled for 60 us";
}

TEST_F(IecDevice, ATalkerSendsTheFileAndEndsAfterTheLastByte)
{
    dev.file = {'H', 'I', '!'};
    const std::vector<int> bytes = talk(0x60);
    EXPECT_EQ(bytes, (std::vector<int>{'H', 'I', '!'}));
    c.get();  // the device sees the acknowledge at the next access
    EXPECT_EQ(unit8().flags & IEC_DEVICE_TALKER, 0) << "the last byte's acknowledge ends it";
    EXPECT_EQ(unit8().channel_status[0], 0);
    EXPECT_EQ(own_lines(8), 0xC0);
    EXPECT_TRUE(c.command_alone(0x5F));
    EXPECT_EQ(dev.calls, (std::vector<std::string>{"listen 0", "get 0", "get 0", "get 0"}));
}

TEST_F(IecDevice, TheLastByteWaitsForTheEndAcknowledge)
{
    dev.file = {'Z'};
    address(0x48, 0x60);
    ASSERT_TRUE(c.turn_around());
    ASSERT_TRUE(c.wait_clk(true));
    c.data = false;
    c.put();
    // Nothing comes until the listener answers the end with its pulse.
    EXPECT_LT(c.wait_for([&] { return !c.clk_high(); }, 2000), 0);
    EXPECT_EQ(unit8().state, 4);
    c.data = true;
    c.put();
    c.pass(60);
    c.data = false;
    c.put();
    ASSERT_TRUE(c.wait_clk(false, 200)) << "the byte follows the acknowledge";
    EXPECT_EQ(unit8().state, 7);
}

TEST_F(IecDevice, AReadTimeoutEndsTheTalkerAtOnce)
{
    dev.get_status = SERIAL_READ_TIMEOUT;
    address(0x48, 0x60);
    ASSERT_TRUE(c.turn_around());
    bool eoi = false;
    EXPECT_EQ(c.receive(&eoi), -1) << "the computer times out by its own timing";
    EXPECT_EQ(unit8().flags & IEC_DEVICE_TALKER, 0);
    EXPECT_EQ(unit8().channel_status[0], SERIAL_READ_TIMEOUT);
    EXPECT_EQ(own_lines(8), 0xC0);
}

TEST_F(IecDevice, SwitchingAnAddressedDeviceOffReleasesItsLines)
{
    ASSERT_EQ(iec_device_set_enabled(1, 5), 0);
    c.attention();
    ASSERT_TRUE(c.send(0x25));
    ASSERT_TRUE(c.send(0x67));
    EXPECT_EQ(own_lines(5), 0x40) << "the acknowledge";
    ASSERT_EQ(iec_device_set_enabled(0, 5), 0);
    EXPECT_EQ(own_lines(5), 0xC0);
    EXPECT_EQ(iec_device_get(5)->active, 0);
    c.end_attention();
    EXPECT_FALSE(c.send('A')) << "nobody listens";
}

TEST_F(IecDevice, OnlyTheSerialUnitsCanBeSwitched)
{
    for (int unit : {0, 3, 6, 7, 12, 15, 16, -1}) {
        EXPECT_EQ(iec_device_set_enabled(1, unit), -1) << unit;
    }
    EXPECT_EQ(iec_device_get(7)->active, 0);
    // Unit 7 is no IEC device for the line model either: unit 8 alone keeps
    // the general routines, and with it off nobody is on the bus.
    iec_device_set_enabled(0, 8);
    EXPECT_EQ(iecbus_read_routine(c.clk), 0xC0);
    c.attention();
    EXPECT_TRUE(c.data_high()) << "no device answers the attention";
}

TEST_F(IecDevice, APullBackKeepsPendingWaitsAndExpiredOnes)
{
    const CLOCK amount = 0x10000;
    // A wait pending at the pull-back: 100 us of attention acknowledge.
    c.clk = amount + 5000;
    c.atn = c.clock = true;
    c.put();
    c.get();
    const CLOCK pending = unit8().timeout - c.clk;
    ASSERT_GT(pending, 0u);
    iec_device_clock_pullback(amount, nullptr);
    c.clk -= amount;
    EXPECT_EQ(unit8().timeout - c.clk, pending) << "the same length after the pull-back";
    EXPECT_EQ(unit8().state, 0);
    c.pass(pending - 1);
    c.get();
    EXPECT_EQ(unit8().state, 0) << "not before its end";
    c.pass(2);
    c.get();
    EXPECT_EQ(unit8().state, 1);

    // A wait that ended long before the pull-back stays ended.
    TearDown();
    SetUp();
    c = Computer{};
    c.clk = 2000;
    c.attention();  // the 100 us ended at 2100
    c.clk = amount + 100;
    iec_device_clock_pullback(amount, nullptr);
    c.clk -= amount;
    c.get();
    EXPECT_EQ(unit8().state, 1) << "expired, not a wait of most of the clock's range";
}

TEST_F(IecDevice, AResetReleasesTheLinesAndForgetsTheChannels)
{
    dev.open_status = 2;
    address(0x28, 0xF3);
    c.end_attention();
    send_text("X");
    address(0x28, 0x61);
    c.end_attention();
    ASSERT_EQ(own_lines(8), 0x40);
    iec_device_reset();
    EXPECT_EQ(own_lines(8), 0xC0);
    EXPECT_EQ(unit8().flags, 0);
    EXPECT_EQ(unit8().channel_status[3], 0);
    EXPECT_EQ(unit8().active, 1);
}

}  // namespace
