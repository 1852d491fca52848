/*
 * Calls the serial trap handlers directly and checks what they do to the device table, the status
 * byte and the CPU registers. A test puts a command or data byte at $95, runs the matching
 * handler, then reads $90 and the calls that the callbacks of unit 8 noted in dev. A transfer is a
 * sequence whose order matters: LISTEN or TALK with the unit, a secondary address with the
 * channel, data bytes, then UNLISTEN. The handlers keep state between these steps, so the fixture
 * rebuilds memory, resources, traps and devices for each test.
 */
#include "storage/serial/serial.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/resources.h"
#include "core/traps.h"
#include "storage/serial/realdevice.h"
#include "storage/serial/serialbus.h"
#include "storage/serial/serialtraps.h"
#include "support/kernal_trap_bytes.h"
#include "support/scratch_files.h"
#include "support/serial_recorder.h"

namespace {

// The tests install captureless lambdas as callbacks, so the counts have to live at namespace
// scope. They outlast a test, which is why SetUp zeroes them.
int eof_calls = 0;
int attention_calls = 0;

class Serial : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder is shared by the tests as well; old calls or a changed open or get status
        // would leak into the next one.
        dev = recorder{};
        eof_calls = 0;
        attention_calls = 0;
        mem_build_config_tables();
        mem_pla_config_changed();
        maincpu_registers = cpu_registers{};
        // These bytes must be in place before serial_init, which compares a check byte at each
        // routine and skips the trap when it differs.
        set_kernal_trap_bytes();
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(trap_register_resources(), 0);
        ASSERT_EQ(resource_set_value("VirtualDevices", 1), 0);
        trap_table_init();
        serial_devices_init();
        ASSERT_EQ(serial_init(c64_serial_traps), 0);
        // $A4 is the RAM address where the receive trap also leaves the byte it delivers.
        serial_iec_devices_init(0xA4);
        fsdrive_init();
        // Unit 8 is the one device with callbacks; tests that need an absent device use unit 9.
        ASSERT_EQ(serial_device_register(8, "Test drive", rec_get, rec_put, rec_open, rec_close,
                                         rec_flush, rec_listen),
                  0);
        // Status bits add up over several calls, so a test has to start from zero to compare whole
        // values.
        mem_store(0x90, 0);
    }
    void TearDown() override
    {
        // One test has already run the serial and trap table shutdowns itself, so both must bear a
        // second call here.
        serial_shutdown();
        realdevice_shutdown();
        trap_table_shutdown();
        resource_free_registry();
    }

    // Runs one KERNAL routine's trap with `byte` at $95.
    static int atn(uint8_t byte)
    {
        mem_store(0x95, byte);
        // The answer is 1 when the trap served the call and 0 when it declined, which leaves the
        // routine to the ROM.
        return serial_trap_on_atn();
    }
    static int send(uint8_t byte)
    {
        mem_store(0x95, byte);
        return serial_trap_on_send_byte();
    }
    // A failed assertion leaves this helper but not the test that called it.
    static void send_text(const std::string &text)
    {
        for (char c : text) {
            ASSERT_EQ(send(static_cast<uint8_t>(c)), 1);
        }
    }
    static uint8_t status() { return mem_read(0x90); }

    ScratchDir dir;
};

TEST_F(Serial, InstallPutsTheTrapOpcodeOnEachRoutineAndRemovalRestoresIt)
{
    // Opcode fetches and data reads use separate ROM copies: the trap opcode $00 goes into the
    // first, while the second keeps the routine's own first byte. Masking with $1FFF turns a
    // KERNAL address into an index, $ED24 into $0D24.
    for (uint16_t a : {0xED24, 0xED36, 0xED40, 0xEE13, 0xEEA9}) {
        EXPECT_EQ(kernal_trap_read(a), 0x00) << std::hex << a;
    }
    EXPECT_EQ(mem_kernal_rom[0xED24 & 0x1FFF], 0x20) << "data reads see the plain ROM";

    uint32_t pc = 0xED40;
    EXPECT_EQ(trap_dispatch(&pc), 0);
    EXPECT_EQ(pc, 0xEDABu) << "a served trap resumes at the common return";

    serial_remove_traps();
    // $20 and $AD are the JSR and LDA opcodes that stood at these addresses before the traps went
    // in.
    EXPECT_EQ(kernal_trap_read(0xED24), 0x20);
    EXPECT_EQ(kernal_trap_read(0xEEA9), 0xAD);
}

TEST_F(Serial, ShutdownAfterTheTrapTableLeavesNothingToReport)
{
    // The program's exit takes the trap table down first.
    LogCapture log(dir.file("log.txt"));
    // This is the reverse of the order in TearDown: serial_shutdown then finds its traps already
    // gone and must not log an error for each.
    trap_table_shutdown();
    serial_shutdown();
    EXPECT_EQ(log.text(), "");
}

TEST_F(Serial, AnAlteredCheckByteLeavesThatRoutineAlone)
{
    // The traps come out first so that the second serial_init checks and installs all of them
    // again.
    serial_remove_traps();
    set_kernal_trap_bytes();
    // $ED25 is the byte behind the opcode at $ED24. Changing it makes that one check fail, while
    // serial_init still answers 0 and installs the other four.
    mem_kernal_trap_rom[0xED25 & 0x1FFF] = 0x98;
    LogCapture log(dir.file("log.txt"));
    ASSERT_EQ(serial_init(c64_serial_traps), 0);
    EXPECT_EQ(log.text(),
              "Traps: Error - Incorrect checkbyte for trap `SerialListen'.  Not installed.\n");
    EXPECT_EQ(kernal_trap_read(0xED24), 0x20);
    for (uint16_t a : {0xED36, 0xED40, 0xEE13, 0xEEA9}) {
        EXPECT_EQ(kernal_trap_read(a), 0x00) << std::hex << a;
    }
}

TEST_F(Serial, OpenOfTheCommandChannelCollectsTheNameUntilUnlisten)
{
    // The high digit is the command and the low one the unit or channel: $28 is LISTEN for unit 8,
    // $FF opens channel 15 and $3F is UNLISTEN. The device is not called until UNLISTEN, because
    // the name is complete only then.
    EXPECT_EQ(atn(0x28), 1);
    EXPECT_EQ(serial_trap_state.device_byte, 0x28);
    EXPECT_EQ(atn(0xFF), 1);
    EXPECT_EQ(serial_device_get(8)->channel_state[15], SERIAL_CHANNEL_OPEN_REQUESTED);
    send_text("I");
    EXPECT_TRUE(dev.calls.empty()) << "name bytes are held back";
    EXPECT_EQ(atn(0x3F), 1);
    EXPECT_EQ(dev.calls, (std::vector<std::string>{"open 15 I", "flush 15"}));
    EXPECT_EQ(serial_device_get(8)->channel_state[15], SERIAL_CHANNEL_OPEN);
    EXPECT_EQ(status(), 0);
}

TEST_F(Serial, CloseOfTheCommandChannelClosesItTwice)
{
    atn(0x28);
    atn(0xFF);
    atn(0x3F);
    // Dropping the calls of the open leaves those of the close sequence, where $EF closes channel
    // 15.
    dev.calls.clear();

    atn(0x28);
    atn(0xEF);
    atn(0x3F);
    EXPECT_EQ(dev.calls, (std::vector<std::string>{"close 15", "close 15"}));
    EXPECT_EQ(serial_device_get(8)->channel_state[15], SERIAL_CHANNEL_CLOSED);
}

TEST_F(Serial, ANameKeepsItsFirst255Bytes)
{
    atn(0x28);
    atn(0xF2);
    std::string name(300, 'A');
    // A cycle of 26 letters shows which end was kept: the last 255 of 300 characters would start
    // 45 places later, on a different letter. The 45 surplus bytes are still answered with 1.
    for (int i = 0; i < 300; i++) {
        name[i] = static_cast<char>('A' + i % 26);
    }
    send_text(name);
    atn(0x3F);
    ASSERT_FALSE(dev.calls.empty());
    EXPECT_EQ(dev.calls[0], "open 2 " + name.substr(0, 255));
}

TEST_F(Serial, ADataChannelThenBytesGoToPutWithListenAndFlushFirst)
{
    atn(0x28);
    atn(0xF2);
    send_text("FILE");
    atn(0x3F);
    dev.calls.clear();

    atn(0x28);
    atn(0x62);
    send_text("xy");
    atn(0x3F);
    // $62 selects the open channel 2 for data, which accounts for the flush and listen ahead of
    // the first put. Unlike a name, data bytes reach the device one by one, and another listen
    // follows the last.
    EXPECT_EQ(dev.calls,
              (std::vector<std::string>{"flush 2", "listen 2", "put 2 x", "put 2 y", "listen 2"}));
}

TEST_F(Serial, ADataChannelBeforeUnlistenOpensWithoutNameAndPassesTheBytes)
{
    // With $63 in place of UNLISTEN, the collected "AB" turns out to be data and not a name. The
    // channel is opened without a name and the held bytes go to put before the usual flush and
    // listen.
    atn(0x28);
    atn(0xF3);
    send_text("AB");
    atn(0x63);
    EXPECT_EQ(dev.calls, (std::vector<std::string>{"open 3 <none>", "put 3 A", "put 3 B", "flush 3",
                                                   "listen 3"}));
}

TEST_F(Serial, ARefusedOpenLeavesTheChannelClosedAndReportsTheStatus)
{
    // The device is asked to open and answers $02. The channel is then closed again, the flush
    // still follows, and the same $02 shows up in the status byte.
    dev.open_status = 0x02;
    LogCapture log(dir.file("log.txt"));
    atn(0x28);
    atn(0xF2);
    send_text("X");
    atn(0x3F);
    EXPECT_EQ(dev.calls, (std::vector<std::string>{"open 2 X", "close 2", "flush 2"}));
    EXPECT_EQ(serial_device_get(8)->channel_state[2], SERIAL_CHANNEL_CLOSED);
    EXPECT_EQ(status(), 0x02);
    EXPECT_NE(log.text().find("FSDrive: Error - Cannot open file. Status $02."), std::string::npos);
}

TEST_F(Serial, ReopeningAnOpenChannelClosesItFirst)
{
    atn(0x28);
    atn(0xF2);
    atn(0x3F);
    dev.calls.clear();
    atn(0x28);
    atn(0xF2);
    atn(0x3F);
    EXPECT_EQ(dev.calls, (std::vector<std::string>{"close 2", "open 2 ", "flush 2"}));
}

TEST_F(Serial, AnUnlistenThatRepeatsACompletedOpenClosesAndReopensTheChannel)
{
    atn(0x28);
    atn(0xF2);
    send_text("F");
    atn(0x3F);
    dev.calls.clear();
    LogCapture log(dir.file("log.txt"));
    // A second LISTEN/UNLISTEN with no new secondary address still carries $F2.
    atn(0x28);
    atn(0x3F);
    // The name "F" was used up by the first open, so the reopening passes an empty one.
    EXPECT_EQ(dev.calls, (std::vector<std::string>{"close 2", "open 2 ", "flush 2"}));
    EXPECT_EQ(log.text(), "FSDrive: Warning - Bogus close?\n");
    EXPECT_EQ(serial_device_get(8)->channel_state[2], SERIAL_CHANNEL_OPEN);
}

TEST_F(Serial, AnUnregisteredDeviceSetsNotPresentAndAByteSentReportsAWriteFailure)
{
    // The trap serves the call even though unit 9 is absent and reports that in the status: $80
    // first, then $80 | $03 = $83 after the byte.
    EXPECT_EQ(atn(0x29), 1);
    EXPECT_EQ(status(), 0x80);
    EXPECT_EQ(send('A'), 1);
    EXPECT_EQ(status(), 0x83);
    EXPECT_TRUE(dev.calls.empty());
}

TEST_F(Serial, ReceiveDeliversBytesWithFlagsAndRunsTheEofCallback)
{
    dev.file = {0x00, 0x80, 0x41};
    serial_set_eof_callback([] { eof_calls++; });
    // $48 is TALK for unit 8 and $60 selects channel 0.
    atn(0x48);
    atn(0x60);

    struct expect {
        uint8_t byte;
        bool n, z;
        uint8_t status;
    };
    // The bytes cover the flag cases: $00 sets zero, $80 sets negative, $41 sets neither. End of
    // file, $40, comes together with the last byte and not on a read after it.
    for (const expect &e : {expect{0x00, false, true, 0x00}, expect{0x80, true, false, 0x00},
                            expect{0x41, false, false, 0x40}}) {
        maincpu_registers.p = P_CARRY | P_INTERRUPT;
        ASSERT_EQ(serial_trap_on_receive_byte(), 1);
        EXPECT_EQ(maincpu_registers.a, e.byte);
        EXPECT_EQ(mem_read(0xA4), e.byte);
        EXPECT_EQ((maincpu_registers.n & 0x80) != 0, e.n) << int(e.byte);
        // The z field holds a value, not a flag: the zero flag is set when the field is 0, as
        // negative is bit 7 of n.
        EXPECT_EQ(maincpu_registers.z == 0, e.z) << int(e.byte);
        EXPECT_EQ(maincpu_registers.p & (P_CARRY | P_INTERRUPT), 0);
        EXPECT_EQ(status(), e.status);
    }
    EXPECT_EQ(eof_calls, 1);
    ASSERT_EQ(serial_trap_on_receive_byte(), 1);
    EXPECT_EQ(eof_calls, 2) << "runs for every read while the bit stays set";
}

TEST_F(Serial, ReadyLeavesCarryAndAnswersOne)
{
    for (uint8_t carry : {uint8_t(0), P_CARRY}) {
        maincpu_registers.p = static_cast<uint8_t>(carry | P_INTERRUPT);
        // Negative and zero both start out set, so the answer 1 in A has to clear them; carry is
        // tried both ways because it must survive.
        maincpu_registers.n = 0x80;
        maincpu_registers.z = 0;
        ASSERT_EQ(serial_trap_on_ready(), 1);
        EXPECT_EQ(maincpu_registers.p, carry);
        EXPECT_EQ(maincpu_registers.a, 1);
        EXPECT_EQ(maincpu_registers.n & 0x80, 0);
        EXPECT_NE(maincpu_registers.z, 0);
    }
}

TEST_F(Serial, AttentionAndSendClearCarryAndInterruptAndRunTheAttentionCallback)
{
    serial_set_attention_callback([] { attention_calls++; });
    maincpu_registers.p = P_CARRY | P_INTERRUPT;
    atn(0x28);
    EXPECT_EQ(maincpu_registers.p, 0);
    maincpu_registers.p = P_CARRY | P_INTERRUPT;
    atn(0x62);
    send('Q');
    EXPECT_EQ(maincpu_registers.p, 0);
    // Two attention bytes and one data byte were sent, so sending data does not run the callback.
    EXPECT_EQ(attention_calls, 2);
}

TEST_F(Serial, WithTrueDriveEmulationOnlyPrintersAreServed)
{
    // The handlers now decline unit 8 and serve unit 4. The secondary address and the ready call
    // name no unit, so they follow the device byte of the last LISTEN that was served.
    serial_set_truedrive(1);
    EXPECT_EQ(atn(0x28), 0);
    EXPECT_EQ(serial_trap_state.device_byte, 0x00) << "a declined LISTEN keeps the device byte";
    EXPECT_EQ(atn(0x24), 1);
    EXPECT_EQ(serial_trap_state.device_byte, 0x24);
    EXPECT_EQ(atn(0x62), 1) << "the secondary address goes to the printer served";
    EXPECT_EQ(serial_trap_on_ready(), 1);

    uint32_t pc = 0xED24;
    mem_store(0x95, 0x48);
    EXPECT_NE(trap_dispatch(&pc), 0) << "declined: the ROM's own instruction runs";
    EXPECT_EQ(pc, 0xED24u);

    serial_set_truedrive(0);
    EXPECT_EQ(atn(0x28), 1);
}

TEST_F(Serial, RegistrationLimitsAndReRegistration)
{
    // Unit 16 is past the end of the table; registering answers 1 and unregistering -1.
    EXPECT_EQ(
        serial_device_register(16, "x", rec_get, rec_put, rec_open, rec_close, nullptr, nullptr),
        1);
    {
        LogCapture log(dir.file("log.txt"));
        EXPECT_EQ(serial_device_unregister(16), -1);
        EXPECT_EQ(log.text(), "Illegal device number 16.\n");
    }

    atn(0x28);
    atn(0xF2);
    // Together with the pending open of channel 2 this gives the entry leftovers that a new
    // registration must wipe.
    serial_device_get(8)->read_ahead_valid[3] = 1;
    ASSERT_EQ(serial_device_register(8, "Second", rec_get, rec_put, rec_open, rec_close, nullptr,
                                     nullptr),
              0);
    // The pointer is to the table entry itself and stays usable after the device is unregistered.
    serial_device *d = serial_device_get(8);
    EXPECT_STREQ(d->name, "Second");
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(d->channel_state[i], 0);
        EXPECT_EQ(d->read_ahead_valid[i], 0);
    }

    EXPECT_EQ(serial_device_unregister(8), 0);
    EXPECT_EQ(d->registered, 0);
    EXPECT_EQ(d->name, nullptr);
    EXPECT_EQ(serial_device_unregister(8), 0) << "an empty entry is no error";
}

TEST_F(Serial, UnitTypes)
{
    struct row {
        unsigned int unit;
        int type, emulated, real;
    };
    // SERIAL_DEVICE_REAL means a real drive for unit 10 but not for unit 4, which still counts as
    // emulated. The raw type is neither.
    for (const row &r : {row{4, SERIAL_DEVICE_REAL, 1, 0}, row{8, SERIAL_DEVICE_VIRT, 1, 0},
                         row{9, SERIAL_DEVICE_FS, 1, 0}, row{10, SERIAL_DEVICE_REAL, 0, 1},
                         row{11, SERIAL_DEVICE_RAW, 0, 0}}) {
        serial_set_unit_type(r.type, r.unit);
        EXPECT_EQ(serial_get_unit_type(r.unit), r.type);
        EXPECT_EQ(serial_unit_is_emulated(r.unit), r.emulated) << r.unit;
        EXPECT_EQ(serial_unit_is_real_drive(r.unit), r.real) << r.unit;
    }
}

TEST_F(Serial, ResetClosesEveryOpenChannel)
{
    atn(0x28);
    atn(0xF2);
    atn(0x3F);
    atn(0x28);
    // Channel 5 gets no UNLISTEN, so its open is merely requested; a reset closes it like the open
    // channel 2.
    atn(0xF5);
    dev.calls.clear();
    serial_reset();
    EXPECT_EQ(dev.calls, (std::vector<std::string>{"close 2", "close 5"}));
    EXPECT_EQ(serial_device_get(8)->channel_state[5], SERIAL_CHANNEL_CLOSED);
}

TEST_F(Serial, ReadFileKeepsTheByteOfTheLastRead)
{
    std::vector<uint8_t> buffer;
    dev.file = {1, 2, 3, 4};
    EXPECT_EQ(serial_iec_read_file(8, "PRG", buffer), 4);
    EXPECT_EQ(buffer, dev.file);
    EXPECT_EQ(dev.calls.front(), "open 0 PRG");
    EXPECT_EQ(dev.calls.back(), "close 0");

    // The byte that comes with a timeout is kept too, hence a count of 1 and not 0.
    dev.get_status = SERIAL_READ_TIMEOUT;
    EXPECT_EQ(serial_iec_read_file(8, "PRG", buffer), 1);
}

TEST_F(Serial, ReadBlockSendsTheBlockReadCommand)
{
    dev.file.resize(256);
    for (int i = 0; i < 256; i++) {
        // The pattern holds each byte value once and differs from the index everywhere, so shifted
        // or missing bytes show.
        dev.file[i] = static_cast<uint8_t>(i ^ 0x5A);
    }
    uint8_t block[256] = {};
    EXPECT_EQ(serial_iec_read_block(8, 18, 1, block), 0);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 256), dev.file);
    ASSERT_GE(dev.calls.size(), 4u);
    EXPECT_EQ(dev.calls[0], "open 2 #");
    // The command names channel 2, drive 0, track 18 and sector 1. Channel 2 has to be open as the
    // buffer before it and is closed last.
    EXPECT_EQ(dev.calls[2], "open 15 U1 2 0 18 1");
    EXPECT_EQ(dev.calls[dev.calls.size() - 2], "close 15");
    EXPECT_EQ(dev.calls.back(), "close 2");
    EXPECT_EQ(serial_iec_write_block(8, 18, 1, block), -1) << "block writes are not supported";
}

TEST_F(Serial, WithoutTheCableLibraryRealDrivesFailCleanly)
{
    LogCapture log(dir.file("log.txt"));
    // The first log line comes from this call and two more from each enable, which tries to load
    // the library again every time.
    EXPECT_EQ(serial_realdrive_init(), -1);
    EXPECT_EQ(realdrive_enable(), -1);
    EXPECT_EQ(realdrive_enable(), -1);
    EXPECT_EQ(log.text(), "LoadLibrary opencbm.dll failed!\n"
                          "LoadLibrary opencbm.dll failed!\n"
                          "Real Device: Real device emulation is not available!\n"
                          "LoadLibrary opencbm.dll failed!\n"
                          "Real Device: Real device emulation is not available!\n");
    EXPECT_EQ(realdrive_is_open(), 0);

    // A unit marked as real drive gets failures, never a callback.
    serial_set_unit_type(SERIAL_DEVICE_REAL, 8);
    atn(0x28);
    atn(0x62);
    send('A');
    EXPECT_EQ(status(), 0x83);
    // The write failure has to go first, or its bits would mix with the read result $02.
    mem_store(0x90, 0);
    atn(0x48);
    atn(0x62);
    serial_trap_on_receive_byte();
    EXPECT_EQ(status(), 0x02);
    EXPECT_TRUE(dev.calls.empty());
    // Both calls run with no real drive open.
    realdrive_disable();
    realdrive_reset();
}

}  // namespace
