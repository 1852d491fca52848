// The IEEE-488 bus: its lines, the listener/talker state machine of the
// software devices, and the bridge to the serial device table, driven by
// the computer's side of scripted handshakes against a recording device.
#include "drive/ieee/ieee488.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/cart/cartridge.h"
#include "support/iec_drive_fixture.h"
#include "support/scratch_files.h"
#include "services/ieee488.h"
#include "storage/serial/serial.h"

namespace {

// The pull functions take the bits to add to a line, the clr functions a mask of the bits to
// leave. CPU is therefore passed to set_dav and KEEP to clr_dav; a release with KEEP never frees
// what a drive or a software device still holds.
constexpr uint8_t CPU = IEEE488_COMPUTER;
constexpr uint8_t KEEP = IEEE488_KEEP_OTHERS_THAN_COMPUTER;

// A software device that records its calls and serves `file` to get.
struct recording_device {
    std::vector<std::string> calls;
    std::string opened_name;
    std::string file;
    size_t position = 0;
    int open_status = SERIAL_OK;
    int attentions = 0;
    int eofs = 0;
};
// Global because the callbacks are plain functions that ignore their vdrive argument. Both
// fixtures assign a fresh value in SetUp, so a test starts with no calls and an empty file.
recording_device dev;

// The end of file comes with the last byte and not after it. With "AB" the first call gives A and
// SERIAL_OK, the second B and SERIAL_EOF, and a third 0x0D with SERIAL_READ_TIMEOUT. An empty file
// times out on the first call.
int dev_get(vdrive *, uint8_t *byte, unsigned int secondary)
{
    dev.calls.push_back("get " + std::to_string(secondary));
    if (dev.position >= dev.file.size()) {
        *byte = 0x0D;
        return SERIAL_READ_TIMEOUT;
    }
    *byte = static_cast<uint8_t>(dev.file[dev.position++]);
    return dev.position == dev.file.size() ? SERIAL_EOF : SERIAL_OK;
}
int dev_put(vdrive *, uint8_t byte, unsigned int secondary)
{
    dev.calls.push_back("put " + std::to_string(secondary) + " " + std::to_string(byte));
    return SERIAL_OK;
}
// An open rewinds the file, so a test can set dev.file before or after an earlier open. A null
// name is recorded as "(none)", which keeps it apart from an empty one. A test sets open_status to
// make the open fail.
int dev_open(vdrive *, const uint8_t *name, unsigned int length, unsigned int secondary)
{
    dev.opened_name =
        name != nullptr ? std::string(reinterpret_cast<const char *>(name), length) : "(none)";
    dev.calls.push_back("open " + std::to_string(secondary));
    dev.position = 0;
    return dev.open_status;
}
int dev_close(vdrive *, unsigned int secondary)
{
    dev.calls.push_back("close " + std::to_string(secondary));
    return SERIAL_OK;
}
void dev_flush(vdrive *, unsigned int secondary)
{
    dev.calls.push_back("flush " + std::to_string(secondary));
}
void dev_listen(vdrive *, unsigned int secondary)
{
    dev.calls.push_back("listen " + std::to_string(secondary));
}
void on_attention() { dev.attentions++; }
void on_eof() { dev.eofs++; }

// The computer's side of the handshakes.
void computer_sends(uint8_t byte, bool eoi = false, bool taken = true)
{
    // The data lines are active low, so the complement is put: 0x5F goes out as 0xA0.
    cpu_set_bus(static_cast<uint8_t>(~byte));
    // EOI has to be on its line before DAV is pulled, because the handler of the software devices
    // runs inside set_dav and takes the byte there.
    if (eoi) {
        set_eoi(CPU);
    }
    set_dav(CPU);
    // A software device has let go of NDAC by the time set_dav returns. A true drive needs cycles
    // of its own to do that, so its tests pass false and skip the check.
    if (taken) {
        EXPECT_EQ(ieee488_lines().ndac, 0) << "byte " << int(byte) << " not accepted";
    }
    // DAV goes first, while the byte still stands on the bus. The 0xFF put at the end pulls no
    // data line, so the computer's last byte doesn't mask what a talker sends later.
    clr_dav(KEEP);
    clr_eoi(KEEP);
    cpu_set_bus(0xFF);
}

// The bytes go out as commands as long as ATN is pulled. The release at the end matters as much as
// the bytes: after a TALK it turns the bus round, and after an UNLISTEN the devices go back to
// WaitATN.
void under_atn(const std::vector<uint8_t> &bytes)
{
    cpu_set_atn(1);
    for (uint8_t b : bytes) {
        computer_sends(b);
    }
    cpu_set_atn(0);
}

void computer_sends_text(const std::string &text)
{
    for (char c : text) {
        computer_sends(static_cast<uint8_t>(c));
    }
}

// Listens after a TALK until EOI or until no byte comes; the bytes taken.
std::string computer_listens(size_t limit = 1000)
{
    std::string got;
    // Pulling NDAC is what shows the talker that a listener is there; until then it puts no byte
    // and DAV stays released.
    set_ndac(CPU);
    // DAV must be pulled again each time the loop comes round, since nothing here waits: the
    // talker's handlers run inside the line calls below. The limit ends a transfer that would send
    // no EOI.
    while (got.size() < limit && ieee488_lines().dav != 0) {
        got += static_cast<char>(~ieee488_lines().data);
        // EOI is read before the handshake, because releasing NDAC lets the talker move on and
        // drop it.
        const bool eoi = ieee488_lines().eoi != 0;
        // NRFD is held while NDAC is released and pulled again, so the talker sees the byte taken
        // but cannot put the next one until NRFD is released at the end of the round.
        set_nrfd(CPU);
        clr_ndac(KEEP);
        set_ndac(CPU);
        if (eoi) {
            break;
        }
        clr_nrfd(KEEP);
    }
    // Leaving through the EOI break skips the release in the loop, so both lines are let go here
    // for every way out.
    clr_nrfd(KEEP);
    clr_ndac(KEEP);
    return got;
}

void open_file(const std::string &name, uint8_t device = 8, uint8_t channel = 2)
{
    // With the defaults this sends 0x28, LISTEN for device 8, and 0xF2, OPEN on channel 2. The
    // name follows as data without ATN, and the UNLISTEN 0x3F is what makes the bridge open the
    // file.
    under_atn({static_cast<uint8_t>(0x20 + device), static_cast<uint8_t>(0xF0 + channel)});
    computer_sends_text(name);
    under_atn({0x3F});
}

const char *state_name() { return ieee488_state[ieee488_bus.state].name; }

// The lines the software devices pull.
int lines_of_software()
{
    // Each line holds one bit per party, so the OR of the four masks shows whether a software
    // device still pulls one of them. ATN is left out.
    const ieee488_bus_lines &l = ieee488_lines();
    return (l.dav | l.eoi | l.ndac | l.nrfd) & IEEE488_SOFTWARE_DEVICES;
}

// Software devices only: no drive is set up, and the recorder sits on device 8. The handlers run
// within the line calls, so the tests can look at states and calls right after each step without
// running any clock.
class Ieee488Bus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is opened before the bus and the device table start, so that their messages land
        // in it too.
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
        dev = {};
        ieee488_bus_init();
        serial_devices_init();
        ASSERT_EQ(serial_device_register(8, "recorder", dev_get, dev_put, dev_open, dev_close,
                                         dev_flush, dev_listen),
                  0);
        ieee_bridge_set_attention_callback(on_attention);
        ieee_bridge_set_eof_callback(on_eof);
    }
    void TearDown() override
    {
        // The callbacks and the bus are global. They are cleared here so that a later test neither
        // counts into dev nor finds lines pulled or a bridge half way through a command.
        ieee_bridge_set_attention_callback(nullptr);
        ieee_bridge_set_eof_callback(nullptr);
        serial_shutdown();
        ieee488_bus_init();
        log_.reset();
    }
    static const ieee488_bus_lines &lines() { return ieee488_lines(); }
    std::string log_text() { return log_->text(); }

    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
};

TEST_F(Ieee488Bus, StartsIdleWithNothingOnTheDataLines)
{
    EXPECT_EQ(ieee488_bus.virtual_devices, 1);
    EXPECT_EQ(lines().data, 0xFF);
    EXPECT_EQ(lines().atn | lines().dav | lines().ndac | lines().nrfd | lines().eoi, 0);
    EXPECT_STREQ(state_name(), "WaitATN");
}

TEST_F(Ieee488Bus, DataIsTheAndOfEveryPartysByte)
{
    struct step {
        void (*put)(uint8_t);
        uint8_t byte;
        uint8_t data;
    };
    // Worked through: 0xF0 & 0x3C is 0x30, and 0x0F clears the rest. When drive 1 goes back to
    // 0xFF the 0x30 returns, so each party's byte must be stored on its own. Near the end 0x3C &
    // 0x81 is 0x00, and 0x81 appears once drive 0 lets go.
    const step steps[] = {
        {cpu_set_bus, 0xF0, 0xF0}, {drv0_set_bus, 0x3C, 0x30}, {drv1_set_bus, 0x0F, 0x00},
        {emu_set_bus, 0xFF, 0x00}, {drv1_set_bus, 0xFF, 0x30}, {cpu_set_bus, 0xFF, 0x3C},
        {emu_set_bus, 0x81, 0x00}, {drv0_set_bus, 0xFF, 0x81}, {emu_set_bus, 0xFF, 0xFF},
    };
    for (const step &s : steps) {
        s.put(s.byte);
        EXPECT_EQ(lines().data, s.data) << "after putting " << int(s.byte);
    }
}

// Under ATN the software devices listen (In1); DAV low takes a byte (In2),
// DAV high readies the next (In1). Only the first pull and the last release
// count, so two talkers on DAV make one byte.
TEST_F(Ieee488Bus, OnlyTheFirstPullAndTheLastReleaseRunAHandler)
{
    struct step {
        void (*op)(uint8_t);
        uint8_t arg;
        const char *state;
        int attentions;
    };
    // The attention count rises once, at the first pull of DAV; the computer's own pull in the
    // next step finds the line already low. The two clr_dav steps drop one party each, and In1
    // returns with the second. ATN is then held by two parties in the same way.
    const step steps[] = {
        {set_atn, CPU, "In1", 0},  {set_dav, 0x04, "In2", 1},
        {set_dav, CPU, "In2", 1},  {clr_dav, static_cast<uint8_t>(~0x04), "In2", 1},
        {clr_dav, KEEP, "In1", 1}, {set_atn, 0x04, "In1", 1},
        {clr_atn, KEEP, "In1", 1}, {clr_atn, static_cast<uint8_t>(~0x04), "WaitATN", 1},
    };
    cpu_set_bus(static_cast<uint8_t>(~0x5F));
    for (const step &s : steps) {
        s.op(s.arg);
        EXPECT_STREQ(state_name(), s.state);
        EXPECT_EQ(dev.attentions, s.attentions);
    }
    EXPECT_EQ(lines().ndac | lines().nrfd, 0) << "the software devices let go";
}

TEST_F(Ieee488Bus, WithVirtualDevicesOffNoHandlerRunsAndTheStateStays)
{
    // ATN is pulled with the devices still on, so that they stand in In1 and hold NDAC. A handler
    // that ran later would change the state or that line, which an idle start would show less
    // clearly.
    set_atn(CPU);
    ASSERT_STREQ(state_name(), "In1");
    ASSERT_EQ(lines().ndac, IEEE488_SOFTWARE_DEVICES);
    ieee488_set_virtual_devices(0);
    cpu_set_bus(static_cast<uint8_t>(~0x28));
    set_dav(CPU);
    clr_dav(KEEP);
    clr_atn(KEEP);
    set_nrfd(CPU);
    clr_nrfd(KEEP);
    EXPECT_STREQ(state_name(), "In1");
    EXPECT_EQ(dev.attentions, 0);
    EXPECT_EQ(lines().ndac, IEEE488_SOFTWARE_DEVICES) << "nothing of the devices moved";
    EXPECT_EQ(lines().dav | lines().atn, 0) << "the lines themselves still follow";
}

TEST_F(Ieee488Bus, QuietAtnOperationsChangeOnlyTheLine)
{
    // The quiet calls are compared with set_atn, which would have moved the state to In1 and made
    // the devices pull NDAC.
    ieee488_set_atn_quiet(CPU);
    EXPECT_EQ(lines().atn, CPU);
    EXPECT_STREQ(state_name(), "WaitATN");
    EXPECT_EQ(lines().ndac, 0);
    ieee488_clr_atn_quiet(KEEP);
    EXPECT_EQ(lines().atn, 0);
    EXPECT_EQ(dev.calls.size(), 0u);
}

TEST_F(Ieee488Bus, OpenCollectsTheNameAndUnlistenOpensTheChannel)
{
    struct name_case {
        std::string sent;
        std::string kept;
    };
    // The name buffer keeps 255 characters. The 300 sent are all acknowledged on the bus, but the
    // last 45 are dropped before the open.
    const name_case cases[] = {
        {"ABCD", "ABCD"},
        {std::string(300, 'x'), std::string(255, 'x')},
    };
    for (const name_case &c : cases) {
        // Cleared in each round, so that the list compared after the loop holds the second OPEN
        // alone.
        dev.calls.clear();
        open_file(c.sent);
        EXPECT_EQ(dev.opened_name, c.kept);
        EXPECT_EQ(serial_device_get(8)->channel_state[2], SERIAL_CHANNEL_OPEN);
        EXPECT_STREQ(state_name(), "WaitATN");
        EXPECT_EQ(ieee488_bridge.bridge_primary, 0);
        EXPECT_EQ(ieee488_bridge.bridge_name_length, 0);
    }
    // The second OPEN closed the channel the first left open.
    const std::vector<std::string> second = {"listen 0", "close 2", "open 2", "flush 2",
                                             "listen 2"};
    EXPECT_EQ(dev.calls, second);
    // Each open_file sends three bytes under ATN, 0x28, 0xF2 and 0x3F, so two of them give six
    // attentions. The bytes of the name don't count.
    EXPECT_EQ(dev.attentions, 6);
}

TEST_F(Ieee488Bus, AnOpenOnAChannelStillOpenIsClosedFirstWithAWarning)
{
    // The channel is marked open by hand and the bridge is given LISTEN 8 and OPEN on channel 3,
    // so the command runs without the bus. It returns the primary in the high byte and the status
    // in the low one, hence 0x2800 for success.
    serial_device_get(8)->channel_state[3] = SERIAL_CHANNEL_OPEN;
    ieee488_bridge.bridge_primary = 0x28;
    ieee488_bridge.bridge_secondary = 0xF3;
    EXPECT_EQ(ieee_bridge_channel_command(), 0x2800);
    const std::vector<std::string> calls = {"close 3", "open 3", "flush 3"};
    EXPECT_EQ(dev.calls, calls);
    EXPECT_NE(log_text().find("Bogus close?"), std::string::npos) << log_text();
}

TEST_F(Ieee488Bus, AFailedOpenClosesTheChannelAgain)
{
    // Any status but SERIAL_OK counts as a failed open. The device is still called to close, so it
    // can drop what the attempt left behind, and the channel ends up closed.
    dev.open_status = 0x02;
    open_file("GONE");
    EXPECT_EQ(serial_device_get(8)->channel_state[2], SERIAL_CHANNEL_CLOSED);
    const std::vector<std::string> calls = {"listen 0", "open 2", "close 2", "flush 2", "listen 2"};
    EXPECT_EQ(dev.calls, calls);
    EXPECT_NE(log_text().find("Cannot open file. Status $02."), std::string::npos) << log_text();
}

TEST_F(Ieee488Bus, DataBytesOfAListenReachPut)
{
    open_file("F");
    dev.calls.clear();
    // 0x62 is 0x60 plus channel 2 and opens nothing; it picks the channel that open_file left
    // open. The two bytes sent after it reach put as 72 and 105, the codes of H and i.
    under_atn({0x28, 0x62});
    computer_sends_text("Hi");
    under_atn({0x3F});
    const std::vector<std::string> calls = {"listen 0", "flush 2",   "listen 2",
                                            "put 2 72", "put 2 105", "listen 2"};
    EXPECT_EQ(dev.calls, calls);
    EXPECT_STREQ(state_name(), "WaitATN");
}

TEST_F(Ieee488Bus, ATalkerSendsTheFileWithEoiOnItsLastByte)
{
    dev.file = "PRG";
    open_file("PRG");
    // 0x48 is TALK for device 8. When ATN is released the devices become the talker, but they stay
    // in OldPet without pulling DAV until computer_listens pulls NDAC.
    under_atn({0x48, 0x62});
    EXPECT_STREQ(state_name(), "OldPet") << "no listener yet";
    EXPECT_EQ(dev.eofs, 0);
    EXPECT_EQ(computer_listens(), "PRG");
    EXPECT_STREQ(state_name(), "WaitATN") << "the end of file ended the transfer";
    EXPECT_EQ(lines().dav | lines().eoi | lines().ndac | lines().nrfd, 0);
    EXPECT_EQ(lines().data, 0xFF);
    EXPECT_GE(dev.eofs, 1);
    // The transfer has already ended by itself, so the UNTALK must find the idle state and leave
    // it there, and clear the bridge's primary.
    under_atn({0x5F});
    EXPECT_STREQ(state_name(), "WaitATN");
    EXPECT_EQ(ieee488_bridge.bridge_primary, 0);
}

TEST_F(Ieee488Bus, AReadAheadByteIsKeptUntilTheListenerTakesIt)
{
    dev.file = "AB";
    open_file("AB");
    under_atn({0x48, 0x62});
    // One byte fetched for the data channel; a byte only looked at stays.
    uint8_t byte = 0;
    // With 1 the byte is only looked at, with 0 it is taken, so A comes twice and B on the third
    // call. The low byte of the result is the status: 0x40 goes with B, the last byte of the file.
    EXPECT_EQ(ieee_bridge_receive_byte(&byte, 1), 0x4800);
    EXPECT_EQ(byte, 'A');
    EXPECT_EQ(ieee_bridge_receive_byte(&byte, 0), 0x4800);
    EXPECT_EQ(byte, 'A');
    EXPECT_EQ(ieee_bridge_receive_byte(&byte, 0), 0x4840);
    EXPECT_EQ(byte, 'B');
    EXPECT_EQ(dev.eofs, 1);
}

TEST_F(Ieee488Bus, ADeviceNobodyRegisteredIsNotPresent)
{
    // Device 9 is not in the table, so the low byte carries 0x80, device not present. The bridge
    // is then cleared, so that the same address sent over the bus starts from nothing.
    EXPECT_EQ(ParallelAttention(0x29), 0x2980);
    ieee488_bridge = {};
    under_atn({0x29, 0x62});
    EXPECT_STREQ(state_name(), "WaitATN");
    EXPECT_EQ(lines().ndac | lines().nrfd, 0) << "nobody answers";
    EXPECT_EQ(dev.calls.size(), 0u);
}

TEST_F(Ieee488Bus, AChannelCommandWithoutASecondaryIsUnknown)
{
    // The fresh bridge has primary and secondary 0. The command is logged and nothing is called;
    // the result is 0 and no error.
    EXPECT_EQ(ieee_bridge_channel_command(), 0);
    EXPECT_NE(log_text().find("Unknown command 00."), std::string::npos) << log_text();
}

// The bus with true IEEE drives: unit 8 a 4040 on the test DOS.
class Ieee488TrueDrive : public IecDrive {
protected:
    // write_roms hands out dos4040_, so the bytes are read before the base fixture starts. The bus
    // is initialised before the drives exist, and the IEEE-488 cartridge is attached before the
    // unit becomes a 4040.
    void SetUp() override
    {
        dos4040_ = read_bytes(TAVO_BINARY_DIR "/tests/roms/dos4040.bin");
        ASSERT_EQ(dos4040_.size(), 0x3000u) << "test ROMs not assembled";
        ieee488_bus_init();
        IecDrive::SetUp();
        ASSERT_EQ(init_result_, 0) << log_text();
        const std::string cart = dir_.file("ieee488.bin");
        write_bytes(cart, std::vector<uint8_t>(0x1000, 0xFF));
        ASSERT_EQ(cartridge_attach_file(CARTRIDGE_IEEE488, cart.c_str()), 0);
        serial_devices_init();
        // The recorder takes the same number as the true drive. If the bridge served unit 8 after
        // all, its calls would appear in dev.calls.
        ASSERT_EQ(serial_device_register(8, "recorder", dev_get, dev_put, dev_open, dev_close,
                                         dev_flush, dev_listen),
                  0);
        dev = {};
        ASSERT_EQ(set_type(DRIVE_TYPE_4040), 0) << log_text();
        run(4);
    }
    void TearDown() override
    {
        serial_shutdown();
        cartridge_detach();
        IecDrive::TearDown();
        ieee488_bus_init();
    }
    void write_roms() override
    {
        IecDrive::write_roms();
        write_rom("dos4040", dos4040_);
    }
    std::vector<uint8_t> dos4040_;
};

// RIOT1 lets go of the data lines while ATN is pulled: the drive's byte
// shows whether the drive heard of ATN.
TEST_F(Ieee488TrueDrive, EnabledDrivesHearEveryAtnChangeAfterCatchingUp)
{
    run(200000);          // the DOS's start-up
    store(0x0203, 0xFF);  // RIOT1 port B outputs
    store(0x0202, 0x5A);
    for (int virtual_devices : {1, 0}) {
        ieee488_set_virtual_devices(virtual_devices);
        for (int level : {1, 0}) {
            const CLOCK before = *ctx()->clock;
            // Only the computer's clock moves on here. The drive's clock can pass `before` only
            // because cpu_set_atn runs the drive up to the computer.
            maincpu_clk += 2000;
            cpu_set_atn(level);
            EXPECT_GT(*ctx()->clock, before) << "the drive ran up to the computer first";
            // At level 1 the output 0x5A is withdrawn and the bus reads 0xFF; at 0 it comes back.
            // Both settings of the virtual devices must give this, since the switch concerns the
            // software devices alone.
            EXPECT_EQ(ieee488_lines().data, level ? 0xFF : 0x5A) << virtual_devices;
        }
    }
    store(0x0202, 0xFF);
}

TEST_F(Ieee488TrueDrive, TheBridgeStandsAsideForAUnitWithItsOwnDos)
{
    // The drive's DOS holds NDAC as long as it has not taken a byte.
    cpu_set_atn(1);
    // The drive isn't run between the bytes, so nobody takes them and the NDAC check is left out.
    // What counts is the status that the bridge stores for them.
    computer_sends(0x48, false, false);
    computer_sends(0x62, false, false);
    EXPECT_EQ(ieee488_bus.last_status & 0xFF, SERIAL_WRITE_FAILED);
    cpu_set_atn(0);
    EXPECT_STREQ(state_name(), "WaitATN");
    EXPECT_EQ(lines_of_software(), 0);
    uint8_t byte = 0;
    // The bridge is given TALK 8 by hand, so that its three entry points are asked about a unit
    // with its own DOS. Each must refuse before it reaches the device table.
    ieee488_bridge.bridge_primary = 0x48;
    EXPECT_EQ(ieee_bridge_receive_byte(&byte, 0), SERIAL_WRITE_FAILED);
    EXPECT_EQ(ieee_bridge_send_byte(1), SERIAL_WRITE_FAILED);
    EXPECT_EQ(ieee_bridge_channel_command(), SERIAL_WRITE_FAILED);
    EXPECT_EQ(dev.calls.size(), 0u) << "the software device heard nothing";
}

}  // namespace
