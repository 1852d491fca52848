// The tape module in the machine with the test KERNAL (tests/roms/kernal.s,
// which holds the bytes the tape traps check at $F72F and $F8A1): T64 and
// TAP images attached and detached, and the header search and file
// receive traps answering from a T64 image.
#include "storage/tape/tape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/event.h"
#include "core/traps.h"
#include "support/event_recording.h"
#include "support/machine_fixture.h"
#include "support/t64_file.h"
#include "support/tap_file.h"

namespace {

// These are CPU addresses. In the 8K ROM array they become offsets 0x172F and 0x18A1, which
// trap_byte gets by masking with 0x1FFF.
constexpr uint16_t FIND_HEADER = 0xF72F;
constexpr uint16_t RECEIVE = 0xF8A1;
constexpr uint16_t CASSETTE_BUFFER = 0x033C;

// Each test starts with the machine up, an event recording running and no tape attached, so
// recording_.take() lists only what the test itself caused.
class Tape : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        write_roms();
        ASSERT_EQ(machine_init(), 0) << log_text();
        // The recording starts after machine_init and TearDown ends it before the machine goes
        // down, so it runs only while there is a machine to record.
        ASSERT_NO_FATAL_FAILURE(recording_.start());
        // The header trap takes its buffer address from this word, low byte first: $B2 gets 0x3C
        // and $B3 gets 0x03. A test moves the buffer by writing another address here.
        set_word(0xB2, CASSETTE_BUFFER);
        mem_ram[0xC6] = 0;  // no keys typed
    }
    void TearDown() override
    {
        recording_.shutdown();
        MachineFixture::TearDown();
    }

    std::string file(const std::vector<uint8_t> &bytes, const char *name)
    {
        const std::string path = dir_.file(name);
        write_bytes(path, bytes);
        return path;
    }
    // Each call writes the same file name, so a second call in one test replaces the first file.
    std::string tap_file()
    {
        tap_writer w;
        w.cbm_program("ON TAPE", 0x0801, {1, 2, 3});
        return file(w.file(), "tape.tap");
    }

    // The address of the high byte is cast back to 16 bits, so a word at 0xFFFF ends at address 0
    // and not past the end of RAM.
    static void set_word(uint16_t address, uint16_t value)
    {
        mem_ram[address] = uint8_t(value);
        mem_ram[uint16_t(address + 1)] = uint8_t(value >> 8);
    }
    static uint8_t trap_byte(uint16_t address) { return mem_kernal_trap_rom[address & 0x1FFF]; }
    // An installed trap shows as a 0 in the trap ROM, where the KERNAL's own byte at both
    // addresses is 0x20, the JSR opcode. One missing trap is enough to make this false.
    static bool traps_in_rom() { return trap_byte(FIND_HEADER) == 0 && trap_byte(RECEIVE) == 0; }
    // A pressed key pulls the sense line, processor port bit 4, low.
    static int sense_pressed()
    {
        mem_port_update();
        return (mem_pport.data_read & 0x10) == 0 ? 1 : 0;
    }

    // The CPU meets the trap: the handler's work, then the resume address.
    static uint32_t run_trap(uint16_t address)
    {
        // The dispatcher gets a pointer to the same pc that selects the trap and returns 0 when a
        // trap took it. The resume address is then read back from that register.
        maincpu_registers.pc = address;
        EXPECT_EQ(trap_dispatch(&maincpu_registers.pc), 0);
        return maincpu_registers.pc;
    }
    // The header search, with the header type it left in the buffer.
    static uint8_t find_header()
    {
        // The resume address is three bytes past the trap, the length of the JSR it stands on. The
        // type is read from the fixed CASSETTE_BUFFER, so this helper suits only tests that leave
        // $B2 alone. Type 3 is a program, and 5 means no tape or no more entries.
        EXPECT_EQ(run_trap(FIND_HEADER), 0xF732u);
        return mem_ram[CASSETTE_BUFFER];
    }
    // The buffer holds the type at offset 0, the start at 1 and 2, the end at 3 and 4, and the
    // name at 5 to 20. The name has no terminator, so its length is given; short names are padded
    // with spaces.
    static std::string header_name()
    {
        return std::string(reinterpret_cast<const char *>(mem_ram + CASSETTE_BUFFER + 5), 16);
    }
    // A load from start to end: the status byte afterwards.
    static uint8_t receive(uint16_t start, uint16_t end, uint8_t command = 14)
    {
        // The end address is the first one not loaded. The status at $90 is not cleared here and
        // the trap only adds bits to it, so a caller that wants an exact status sets $90 first.
        set_word(0xC1, start);
        set_word(0xAE, end);
        maincpu_registers.x = command;
        EXPECT_EQ(run_trap(RECEIVE), 0xFC93u);
        return mem_ram[0x90];
    }

    // The base class owns dir_ and is constructed first, so the path is ready when this
    // initialiser runs.
    EventRecording recording_{dir_.file("events")};
};

TEST_F(Tape, AT64EntryIsFoundAndLoadedThroughTheTraps)
{
    ASSERT_TRUE(traps_in_rom());
    // The end minus the start, 0x0811 - 0x0801, gives 16 bytes of data, which t64_file numbers
    // from 16 upwards.
    const std::string path = file(t64_file({{1, "HELLO", 0x0801, 0x0811, 0}}, 1, 1), "hello.t64");
    ASSERT_EQ(tape_attach_image(1, path.c_str()), 0);
    EXPECT_NE(log_text().find("T64 image '" + path + "' attached."), std::string::npos);
    EXPECT_EQ(sense_pressed(), 1) << "the sense line is pressed";
    EXPECT_STREQ(tape_get_file_name(), path.c_str());
    EXPECT_EQ(tape_image_is_tap(), 0);

    // The locations and flags get values the trap must change, so the zeros checked below can only
    // come from the trap.
    mem_ram[0x90] = 0xFF;
    mem_ram[0x93] = 0xFF;
    set_word(0x029F, 0xFFFF);
    maincpu_registers.p = P_CARRY;
    // The z register keeps a result and not a flag: the Z flag counts as set when it is 0, so 1
    // here means clear.
    maincpu_registers.z = 1;
    EXPECT_EQ(find_header(), 3);
    EXPECT_EQ(std::vector<uint8_t>(mem_ram + CASSETTE_BUFFER + 1, mem_ram + CASSETTE_BUFFER + 5),
              (std::vector<uint8_t>{0x01, 0x08, 0x11, 0x08}));
    EXPECT_EQ(header_name(), "HELLO           ");
    EXPECT_EQ(mem_ram[0x90], 0);
    EXPECT_EQ(mem_ram[0x93], 0);
    EXPECT_EQ(mem_ram[0x029F], 0) << "the IRQ word";
    EXPECT_EQ(mem_ram[0x02A0], 0);
    EXPECT_EQ(maincpu_registers.p & P_CARRY, 0);
    EXPECT_EQ(maincpu_registers.z, 0) << "zero set";

    // A bit already in the status must survive: 0x01 with the trap's 0x40 added gives the 0x41
    // expected below.
    mem_ram[0x90] = 0x01;
    // This marker sits on the end address itself; loading one byte too many would overwrite it.
    mem_ram[0x0811] = 0xEE;
    maincpu_registers.p = P_CARRY | P_INTERRUPT;
    EXPECT_EQ(receive(0x0801, 0x0811), 0x41);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(mem_ram[0x0801 + i], 16 + i) << i;
    }
    EXPECT_EQ(mem_ram[0x0811], 0xEE) << "the end is not loaded";
    EXPECT_EQ(maincpu_registers.p & (P_CARRY | P_INTERRUPT), 0);
    EXPECT_EQ(recording_.take(), (std::vector<std::string>{"attach 1 hello.t64 1"}));
}

TEST_F(Tape, ReceiveReportsAShortFileAndRefusesOtherCommands)
{
    // The entry claims 100 bytes, of which 40 are in the file.
    const std::vector<uint8_t> whole = t64_file({{1, "SHORT", 0xC000, 0xC064, 0}}, 1, 1);
    const std::string path =
        file(t64_file({{1, "SHORT", 0xC000, 0xC064, 0}}, 1, 1, "C64S tape file", whole.size() - 60),
             "short.t64");
    ASSERT_EQ(tape_attach_image(1, path.c_str()), 0);
    ASSERT_EQ(find_header(), 3);
    mem_ram[0x90] = 0;
    // A short file gives 0x10 without the 0x40 of a full load, but the 40 bytes that exist are
    // still stored, at offsets 0 to 39.
    EXPECT_EQ(receive(0xC000, 0xC064), 0x10);
    EXPECT_NE(log_text().find("Unexpected end of tape: file may be truncated."), std::string::npos);
    EXPECT_EQ(mem_ram[0xC000 + 39], 16 + 39);
    EXPECT_EQ(mem_ram[0xC000 + 40], 0);

    // The image has a single entry, so the search starts over and finds the same one again.
    ASSERT_EQ(find_header(), 3);
    mem_ram[0x90] = 0;
    // The short load left 16 here. Clearing it lets the last check see whether the refused command
    // stored anything.
    mem_ram[0xC000] = 0;
    // A refused command also ends with 0x40, the same status as a good load, so only the log line
    // and the untouched byte tell the two apart.
    EXPECT_EQ(receive(0xC000, 0xC064, 0x1F), 0x40);
    EXPECT_NE(log_text().find("Kernal command 1f not supported."), std::string::npos) << log_text();
    EXPECT_EQ(mem_ram[0xC000], 0) << "nothing loaded";
}

TEST_F(Tape, AStopKeyInTheKeyboardBufferSetsCarry)
{
    struct row {
        std::vector<uint8_t> keys;
        uint8_t count;
        bool carry;
    };
    // The key code for stop is 3, and it counts only within the first `count` bytes. With A, B, 3
    // and a count of 2 the stop lies past the end and carry stays clear; a stale 3 with a count of
    // 0 is ignored too.
    const row rows[] = {
        {{3}, 1, true},  {{'A', 'B', 3}, 3, true},    {{'A', 'B', 3}, 2, false},
        {{3}, 0, false}, {{'R', 'U', 'N'}, 3, false},
    };
    for (const row &r : rows) {
        std::memcpy(mem_ram + 0x0277, r.keys.data(), r.keys.size());
        mem_ram[0xC6] = r.count;
        // Carry starts as the opposite of the expected result, so the trap has to write it in both
        // cases.
        maincpu_registers.p = r.carry ? 0 : P_CARRY;
        EXPECT_EQ(find_header(), 5) << "no tape";
        EXPECT_EQ((maincpu_registers.p & P_CARRY) != 0, r.carry) << int(r.count);
    }
}

TEST_F(Tape, FindHeaderStepsThroughTheFileEntriesAndStartsOver)
{
    // The entry of type 0 is skipped by the search. The counts passed to t64_file below are 3
    // entries in the directory and 2 in use.
    const std::vector<t64_entry> entries = {{1, "FIRST", 0x0801, 0x0802, 0},
                                            {0, "UNUSED", 0x0801, 0x0802, 0},
                                            {1, "THIRD", 0x1000, 0x1001, 0}};
    ASSERT_EQ(tape_attach_image(1, file(t64_file(entries, 3, 2), "three.t64").c_str()), 0);
    // The third search wraps to the first entry directly, with no end-of-tape header in between.
    for (const char *name : {"FIRST", "THIRD", "FIRST", "THIRD"}) {
        EXPECT_EQ(find_header(), 3);
        EXPECT_EQ(header_name().substr(0, 5), name);
    }
    // With no entry in use there is nothing to wrap to, so the search must end with type 5 instead
    // of looping.
    const std::vector<t64_entry> unused = {{0, "A", 0x0801, 0x0802, 0},
                                           {0, "B", 0x0801, 0x0802, 0}};
    ASSERT_EQ(tape_attach_image(1, file(t64_file(unused, 2, 0), "unused.t64").c_str()), 0);
    EXPECT_EQ(find_header(), 5) << "end of tape";
}

TEST_F(Tape, TrapAddressesWrapAtSixteenBits)
{
    // The length is taken modulo 65536: 0x0010 - 0xFFF0 gives 0x20, so 16 bytes go to the top of
    // memory and 16 to address 0 on.
    const std::string path = file(t64_file({{1, "WRAP", 0xFFF0, 0x0010, 0}}, 1, 1), "wrap.t64");
    ASSERT_EQ(tape_attach_image(1, path.c_str()), 0);
    // The buffer itself at the top of memory: 21 bytes from $FFF0.
    set_word(0xB2, 0xFFF0);
    // The header's last byte lands at 0xFFF0 + 20, which wraps to 0x0004, so 0x0005 is the first
    // byte that must stay untouched.
    mem_ram[0x0005] = 0xEE;
    // The trap is run directly because find_header would read the type from the usual buffer,
    // which is not in use here.
    maincpu_registers.pc = FIND_HEADER;
    ASSERT_EQ(trap_dispatch(&maincpu_registers.pc), 0);
    EXPECT_EQ(mem_ram[0xFFF0], 3);
    EXPECT_EQ(mem_ram[0xFFF1], 0xF0);
    EXPECT_EQ(mem_ram[0xFFF2], 0xFF);
    EXPECT_EQ(mem_ram[0xFFF3], 0x10);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(mem_ram + 0xFFF5), 4), "WRAP");
    EXPECT_EQ(mem_ram[0x0004], ' ') << "the name's last byte";
    EXPECT_EQ(mem_ram[0x0005], 0xEE);

    // The fill wipes the header out of the target range and puts markers at 0xFFEF and 0x0010,
    // just outside it on either side.
    std::memset(mem_ram + 0xFFE0, 0xEE, 0x20);
    std::memset(mem_ram, 0xEE, 0x20);
    mem_ram[0x90] = 0;
    EXPECT_EQ(receive(0xFFF0, 0x0010), 0x40);
    EXPECT_EQ(mem_ram[0xFFEF], 0xEE);
    for (int i = 0; i < 0x20; ++i) {
        // At i = 16 the address wraps to 0, which must hold 32.
        EXPECT_EQ(mem_ram[(0xFFF0 + i) & 0xFFFF], 16 + i) << i;
    }
    EXPECT_EQ(mem_ram[0x0010], 0xEE);
}

TEST_F(Tape, AT64AttachedOverATapRecordsTheDetachAndPutsTheTrapsBack)
{
    const std::string tap = tap_file();
    ASSERT_EQ(tape_attach_image(1, tap.c_str()), 0);
    EXPECT_NE(log_text().find("TAP image '" + tap + "' attached."), std::string::npos);
    EXPECT_NE(log_text().find("TAP image version: 1, system: 0."), std::string::npos);
    // A TAP is played to the KERNAL's own tape routines, so the traps have to be out of the ROM
    // while one is attached.
    EXPECT_EQ(trap_byte(FIND_HEADER), 0x20) << "the KERNAL's own bytes";
    EXPECT_EQ(trap_byte(RECEIVE), 0x20);
    EXPECT_EQ(tape_image_is_tap(), 1);
    EXPECT_EQ(sense_pressed(), 0) << "the datasette presses the keys";

    const std::string t64 = file(t64_file({{1, "A", 0x0801, 0x0802, 0}}, 1, 1), "a.t64");
    ASSERT_EQ(tape_attach_image(1, t64.c_str()), 0);
    EXPECT_NE(log_text().find("Detaching TAP image `" + tap + "'."), std::string::npos);
    EXPECT_TRUE(traps_in_rom());
    EXPECT_EQ(tape_image_is_tap(), 0);
    // The order matters: the TAP's detach, "event 7 1 0", must come before the attach of the T64
    // that replaces it.
    EXPECT_EQ(recording_.take(), (std::vector<std::string>{"event 4 0 0 0 0", "attach 1 tape.tap 0",
                                                           "event 7 1 0", "attach 1 a.t64 1"}))
        << "the deck stops the TAP it takes";
}

TEST_F(Tape, AFileThatCannotBeOpenedKeepsTheOldImage)
{
    const std::string t64 = file(t64_file({{1, "KEPT", 0x0801, 0x0802, 0}}, 1, 1), "kept.t64");
    ASSERT_EQ(tape_attach_image(1, t64.c_str()), 0);
    // The new file has to be opened before the old image is given up; three bytes are too few for
    // either image type.
    const std::string junk = file({1, 2, 3}, "junk.tap");
    EXPECT_EQ(tape_attach_image(1, junk.c_str()), -1);
    EXPECT_NE(log_text().find("Cannot open file `" + junk + "'"), std::string::npos);
    EXPECT_EQ(tape_attach_image(1, dir_.file("missing.t64").c_str()), -1);
    EXPECT_STREQ(tape_get_file_name(), t64.c_str());
    EXPECT_EQ(find_header(), 3);
    EXPECT_EQ(header_name().substr(0, 4), "KEPT");
    EXPECT_EQ(tape_attach_image(2, t64.c_str()), -1) << "unit 1 only";
    EXPECT_EQ(tape_attach_image(1, ""), -1);
    // Only the first attach is in the list, so the failed ones record nothing.
    EXPECT_EQ(recording_.take(), (std::vector<std::string>{"attach 1 kept.t64 1"}));
}

TEST_F(Tape, DetachReleasesTheSenseLineAndRecordsTheEvent)
{
    // Detaching an empty unit succeeds but records no event, as the list at the end shows.
    EXPECT_EQ(tape_detach_image(1), 0) << "nothing attached";
    const std::string t64 = file(t64_file({{1, "A", 0x0801, 0x0802, 0}}, 1, 1), "a.t64");
    ASSERT_EQ(tape_attach_image(1, t64.c_str()), 0);
    EXPECT_EQ(tape_detach_image(2), -1);
    EXPECT_STREQ(tape_get_file_name(), t64.c_str());
    EXPECT_EQ(tape_detach_image(1), 0);
    EXPECT_NE(log_text().find("Detaching T64 image `" + t64 + "'."), std::string::npos);
    EXPECT_EQ(sense_pressed(), 0);
    EXPECT_EQ(tape_get_file_name(), nullptr);
    EXPECT_EQ(find_header(), 5);
    // Without a tape the traps stay in place and answer with type 5; only a TAP takes them out.
    EXPECT_TRUE(traps_in_rom());
    EXPECT_EQ(recording_.take(), (std::vector<std::string>{"attach 1 a.t64 1", "event 7 1 0"}));
}

TEST_F(Tape, APlaybackRefusesTheUserButNotItsOwnEvents)
{
    const std::string tap = tap_file();
    recording_.play_back();
    EXPECT_EQ(tape_attach_image(1, tap.c_str()), -1);
    EXPECT_EQ(tape_get_file_name(), nullptr);
    // An attach replayed from the recording takes its own entry point, which works while the
    // user's calls return -1.
    EXPECT_EQ(tape_attach_from_event(1, tap.c_str()), 0);
    EXPECT_EQ(tape_image_is_tap(), 1);
    EXPECT_EQ(tape_detach_image_by_user(1), -1);
    EXPECT_EQ(tape_image_is_tap(), 1);
    EXPECT_EQ(tape_attach_from_event(1, ""), 0) << "an empty name detaches";
    EXPECT_EQ(tape_get_file_name(), nullptr);
    EXPECT_TRUE(traps_in_rom());
    ASSERT_EQ(event_playback_stop(), 0);
    ASSERT_EQ(tape_attach_image(1, tap.c_str()), 0);
    EXPECT_EQ(tape_detach_image_by_user(1), 0);
    EXPECT_EQ(tape_get_file_name(), nullptr);
}

TEST_F(Tape, DeinstallDetachesAT64AndTakesTheTrapsAway)
{
    const std::string t64 = file(t64_file({{1, "A", 0x0801, 0x0802, 0}}, 1, 1), "a.t64");
    ASSERT_EQ(tape_attach_image(1, t64.c_str()), 0);
    EXPECT_EQ(tape_deinstall(), 0);
    EXPECT_EQ(tape_get_file_name(), nullptr);
    EXPECT_EQ(trap_byte(FIND_HEADER), 0x20);
    EXPECT_EQ(trap_byte(RECEIVE), 0x20);
    // A second call finds no traps left to remove and reports -1.
    EXPECT_EQ(tape_deinstall(), -1);
    // A TAP attached and detached now brings no traps back.
    ASSERT_EQ(tape_attach_image(1, tap_file().c_str()), 0);
    EXPECT_EQ(tape_detach_image(1), 0);
    EXPECT_EQ(trap_byte(FIND_HEADER), 0x20);
}

TEST_F(Tape, ShutdownTakesTheTrapsAwayAndInitPutsThemBack)
{
    ASSERT_EQ(tape_attach_image(1, tap_file().c_str()), 0);
    tape_shutdown();
    EXPECT_EQ(trap_byte(FIND_HEADER), 0x20) << "no traps while the TAP was attached";
    // The table ends with an entry whose name is null. It is static, so it still exists when
    // TearDown runs after the test body has returned.
    static const trap_definition traps[] = {
        {"TapeFindHeader",
         FIND_HEADER,
         0xF732,
         {0x20, 0x41, 0xF8},
         tape_trap_find_header,
         kernal_trap_read,
         kernal_trap_store},
        {nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr},
    };
    tape_descriptor descriptor = {};
    descriptor.buffer_pointer = 0xB2;
    descriptor.traps = traps;
    const int limits[6] = {288, 432, 440, 584, 592, 800};
    std::memcpy(descriptor.pulse_limits, limits, sizeof limits);
    ASSERT_EQ(tape_init(&descriptor), 0);
    EXPECT_EQ(trap_byte(FIND_HEADER), 0);
    EXPECT_EQ(tape_get_file_name(), nullptr);
    tape_shutdown();
    EXPECT_EQ(trap_byte(FIND_HEADER), 0x20);
    ASSERT_EQ(tape_init(&descriptor), 0);
    EXPECT_EQ(trap_byte(FIND_HEADER), 0);
}

TEST_F(Tape, TheVariantsKeepTheHeaderStatusAtF8)
{
    ASSERT_EQ(tape_attach_image(
                  1, file(t64_file({{1, "VARIANT", 0x0801, 0x0804, 0}}, 1, 1), "v.t64").c_str()),
              0);
    // The variant handlers are called directly, as no trap in this machine leads to them. They
    // return 1.
    EXPECT_EQ(tape_trap_find_header_variant(), 1);
    EXPECT_EQ(mem_ram[0xF8], 3);
    // With the type at $F8 the buffer starts at once with the addresses, so everything sits one
    // byte lower than in the normal header and the name begins at offset 4.
    EXPECT_EQ(std::vector<uint8_t>(mem_ram + CASSETTE_BUFFER, mem_ram + CASSETTE_BUFFER + 4),
              (std::vector<uint8_t>{0x01, 0x08, 0x04, 0x08}));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(mem_ram + CASSETTE_BUFFER + 4), 7),
              "VARIANT");
    EXPECT_EQ(mem_ram[0xB6], 0x33);
    EXPECT_EQ(mem_ram[0xB7], 3);
    set_word(0xC1, 0x0801);
    set_word(0xAE, 0x0804);
    mem_ram[0x90] = 0;
    // The variant loads with 0 in X, where the tests of the normal trap pass 14.
    maincpu_registers.x = 0;
    EXPECT_EQ(tape_trap_receive_variant(), 1);
    EXPECT_EQ(mem_ram[0x90], 0x40);
    EXPECT_EQ(mem_ram[0x0801], 16);
    EXPECT_EQ(mem_ram[0x0803], 18);
    ASSERT_EQ(tape_detach_image(1), 0);
    EXPECT_EQ(tape_trap_find_header_variant(), 1);
    EXPECT_EQ(mem_ram[0xF8], 5);
}

}  // namespace
