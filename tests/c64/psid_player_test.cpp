// The machine in SID-player mode on the player test KERNAL
// (tests/roms/playerkernal.s): the driver installed beside the tune, the
// tune started through the KERNAL's cartridge check at every reset, its play
// routine called from the raster or the CIA 1 interrupt, and the lines that
// tell the user what plays.
#include "c64/psid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/c64cia.h"
#include "c64/chips/cia.h"
#include "c64/chips/ciatimer.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/runmode.h"
#include "core/resources.h"
#include "support/machine_fixture.h"
#include "support/psid_file.h"

namespace {

// Fixture for a whole machine with a tune in it. A test sets resources and parses options first,
// then calls start(), or install() and reset_into_tune() when it has to touch RAM in between. The
// default test tune reports through RAM: $0400 holds what init was given and $0401 changes at each
// play call.
class Player : public MachineFixture {
protected:
    void SetUp() override
    {
        // Player mode is chosen before the base fixture sets up, and the player KERNAL is put in
        // place before write_roms(), so that machine_init() in install() finds both.
        c64_set_player_mode(1);
        MachineFixture::SetUp();
        kernal = rom("playerkernal");
        ASSERT_EQ(kernal.size(), 8192u) << "player KERNAL not assembled";
        write_roms();
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(psid_cmdline_options_init(), 0);
    }

    void TearDown() override
    {
        // The current tune is global to the player. Without this the next test would begin with
        // it.
        psid_set_tune(-1);
        cmdline_free();
        MachineFixture::TearDown();
    }

    // Loads the tune and sets the machine up, which installs it.
    void install(const psid_fields &f, const std::vector<uint8_t> &data = test_tune_code())
    {
        write_bytes(dir_.file("tune.sid"), psid_file(f, data));
        ASSERT_EQ(psid_load_file(dir_.file("tune.sid").c_str()), 0) << log_text();
        ASSERT_EQ(machine_init(), 0) << log_text();
    }

    // The reset that starts the tune, and the tune's init.
    static void reset_into_tune()
    {
        // The reset is only requested here and is taken once the CPU runs. 5000 cycles are about a
        // quarter of a PAL frame (19656), yet enough for the KERNAL's check, the driver and a
        // short init.
        interrupt_raise_reset(maincpu_int_status);
        maincpu_run_for(5000);
    }

    void start(const psid_fields &f, const std::vector<uint8_t> &data = test_tune_code())
    {
        // A failed ASSERT leaves install() alone, not its caller. The macro stops here too, before
        // a reset without an installed tune.
        ASSERT_NO_FATAL_FAILURE(install(f, data));
        reset_into_tune();
    }

    static void parse(std::vector<const char *> args)
    {
        // The parser expects an argv as main() gets it, with the program's name in slot 0. The
        // vector is a copy, so the options in a case table stay as they are.
        args.insert(args.begin(), "tavo");
        int argc = static_cast<int>(args.size());
        ASSERT_EQ(cmdline_parse(&argc, const_cast<char **>(args.data())), 0);
    }

    // The newline ties the match to the end of a log line, so "out of 4" cannot match "out of 40".
    // The start is not tied: the tail of a line matches too.
    bool logged(const std::string &line)
    {
        return log_text().find(line + "\n") != std::string::npos;
    }

    // The last newline adds no empty entry, so the result compares directly with a list of
    // expected lines.
    std::vector<std::string> log_lines()
    {
        std::vector<std::string> lines;
        std::istringstream in(log_text());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The main clock at each of the next `count` calls of the test tune's
    // play routine.
    static std::vector<CLOCK> play_calls(int count)
    {
        std::vector<CLOCK> clocks;
        for (int i = 0; i < count; ++i) {
            // Read afresh for each call and compared for inequality, so the step from 255 to 0
            // counts as a call too. The limit of 100000 cycles is just over five PAL frames (5 *
            // 19656 = 98280), which keeps a tune without play calls from running on for ever.
            uint8_t seen = mem_ram[0x0401];
            maincpu_run_for(
                100000, [](void *data) { return mem_ram[0x0401] != *static_cast<uint8_t *>(data); },
                &seen);
            clocks.push_back(maincpu_clk);
        }
        return clocks;
    }
};

// Low byte first, as the 6502 stores addresses: $34 followed by $12 gives $1234.
uint16_t ram_word(uint16_t address)
{
    return static_cast<uint16_t>(mem_ram[address] | mem_ram[address + 1] << 8);
}

TEST_F(Player, TheKernalResetStartsTheChosenSong)
{
    // Songs count from 1 for the user and from 0 for init, so this 2 has to arrive at $0400 as 1.
    ASSERT_EQ(resource_set_value("PSIDTune", 2), 0);
    install({});
    // Distinct marks, $11 to $99, in $8000-$8008, where the KERNAL looks for a cartridge's vectors
    // and signature. Starting the tune needs these bytes for a moment; finding the marks
    // afterwards shows that the RAM was put back.
    for (int i = 0; i < 9; ++i) {
        mem_ram[0x8000 + i] = static_cast<uint8_t>(0x11 * (i + 1));
    }
    reset_into_tune();

    EXPECT_TRUE(logged("Zsid: driver=$1100, image=$1000-$10FF, init=$1000, play=$1003"))
        << log_text();
    EXPECT_TRUE(logged("Zsid: Playing tune 2 out of 3 (default=1)")) << log_text();
    EXPECT_EQ(mem_ram[0x0400], 1) << "init is given the song index";
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(mem_ram[0x8000 + i], 0x11 * (i + 1)) << "the signature went again";
    }
    // The IRQ, BRK and NMI vectors. The driver holds its values for them in the same order from
    // offset 26, so $0318 is compared with the word at $1100 + 26 + 4 = $111E. Each must point
    // into the driver's code, from $1120 behind that block to below $121B, the end of its 283
    // bytes.
    for (uint16_t vector : {0x0314, 0x0316, 0x0318}) {
        EXPECT_EQ(ram_word(vector), ram_word(0x1100 + 26 + (vector - 0x0314)))
            << std::hex << vector;
        EXPECT_GE(ram_word(vector), 0x1120) << "past the block" << std::hex << vector;
        EXPECT_LT(ram_word(vector), 0x1100 + 283) << std::hex << vector;
    }
    EXPECT_EQ(mem_ram[0x1100 + 12], 2) << "the driver's tune number";
}

struct vector_case {
    const char *what;
    uint16_t load;
    std::vector<uint8_t> vectors;  // empty: the driver's
};
// GoogleTest finds this through the namespace of the type, so it has to stay beside the struct.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const vector_case &c, std::ostream *os) { *os << c.what; }

class DriverVectors : public Player, public testing::WithParamInterface<vector_case> {};

// The vectors fill $0314-$0319. A tune that loads at $0319 or below keeps whatever RAM holds
// there, even if just one of the six bytes is its own; from $031A on the driver's vectors are
// expected.
TEST_P(DriverVectors, OnlyATuneBelow031AKeepsItsOwn)
{
    const vector_case &c = GetParam();
    // Init switches the CIA's interrupts off again, so that no interrupt
    // goes through vectors the tune does not have.
    static constexpr uint8_t quiet_init[] = {0xA9, 0x7F, 0x8D, 0x0D, 0xDC, 0x60};
    // 512 bytes of NOPs. Loaded at $0200 they reach $03FF and so cover the vectors, with offset
    // $0114 landing on $0314.
    std::vector<uint8_t> data(0x0200, 0xEA);
    std::copy(std::begin(quiet_init), std::end(quiet_init), data.begin());
    if (c.load == 0x0200) {
        std::copy(c.vectors.begin(), c.vectors.end(), data.begin() + 0x0114);
    }
    psid_fields f;
    f.load = f.init = c.load;
    f.play = 0;
    ASSERT_NO_FATAL_FAILURE(start(f, data));
    const uint8_t *driver = mem_ram + (psid_current_tune()->start_page << 8);
    // The driver's place depends on the tune's, so its block of six vector bytes is found through
    // the start page and not at a fixed address.
    const std::vector<uint8_t> expected =
        c.vectors.empty() ? std::vector<uint8_t>(driver + 26, driver + 32) : c.vectors;
    EXPECT_EQ(std::vector<uint8_t>(mem_ram + 0x0314, mem_ram + 0x031A), expected);
}

// At $0319 the tune owns only the high byte of the NMI vector. $A9 there is the opcode of
// quiet_init's first instruction.
const vector_case vector_cases[] = {
    {"TuneAt0200", 0x0200, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}},
    {"TuneAt0319", 0x0319, {0x00, 0x00, 0x00, 0x00, 0x00, 0xA9}},  // cleared RAM, then the tune
    {"TuneAt031A", 0x031A, {}},
};
INSTANTIATE_TEST_SUITE_P(Player, DriverVectors, testing::ValuesIn(vector_cases),
                         [](const testing::TestParamInfo<vector_case> &info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and wants each one once, so the `what` texts have to keep to
                             // that.
                             return info.param.what;
                         });

struct config_case {
    const char *what;
    uint16_t load;
    // The value expected at $01 while the tune's own code runs.
    uint8_t port;
};
void PrintTo(const config_case &c, std::ostream *os) { *os << c.what; }

class MemoryConfiguration : public Player, public testing::WithParamInterface<config_case> {};

// Init and play see the memory configuration their page needs: the RAM
// under the KERNAL, under the I/O, or BASIC switched off.
TEST_P(MemoryConfiguration, InitAndPlaySeeTheRamUnderTheirCode)
{
    const config_case &c = GetParam();
    // init (+$10)  LDA $01, STA $0402, LDA $00, STA $0404, RTS
    // play (+$20)  LDA $01, STA $0403, INC $0401, RTS
    std::vector<uint8_t> data(0x10, 0xEA);
    data.insert(data.end(), {0xA5, 0x01, 0x8D, 0x02, 0x04, 0xA5, 0x00, 0x8D, 0x04, 0x04, 0x60});
    // Init's 11 bytes end at offset $1B. The padding brings play to offset $20, where f.play
    // points.
    data.resize(0x20, 0xEA);
    data.insert(data.end(), {0xA5, 0x01, 0x8D, 0x03, 0x04, 0xEE, 0x01, 0x04, 0x60});
    psid_fields f;
    f.load = c.load;
    f.init = static_cast<uint16_t>(c.load + 0x10);
    f.play = static_cast<uint16_t>(c.load + 0x20);
    start(f, data);
    // Play stores the port before it increments $0401, so $0403 is already written when the wait
    // sees the counter change.
    play_calls(2);
    EXPECT_EQ(mem_ram[0x0402], c.port) << "init";
    EXPECT_EQ(mem_ram[0x0403], c.port) << "play";
    EXPECT_EQ(mem_ram[0x0404], 0x2F) << "the port's directions";
}

// Against the usual $37, $35 clears bit 1 and removes BASIC and the KERNAL but leaves the I/O; $34
// clears bits 0 and 1 and shows RAM everywhere; $36 clears bit 0 and removes BASIC alone.
const config_case config_cases[] = {
    {"UnderTheKernal", 0xE000, 0x35},
    {"UnderTheIo", 0xD000, 0x34},
    {"BelowBasic", 0x1000, 0x36},
};
INSTANTIATE_TEST_SUITE_P(Player, MemoryConfiguration, testing::ValuesIn(config_cases),
                         [](const testing::TestParamInfo<config_case> &info) {
                             return info.param.what;
                         });

TEST_F(Player, ChangingTheTuneRestartsThroughASoftReset)
{
    start({});
    ASSERT_EQ(mem_ram[0x0400], 0);
    play_calls(3);
    // The machine's frame hook counts the frames too.
    EXPECT_GE(psid_increment_frames(), 4u);
    // Starts the log anew, so that lines of the first start cannot satisfy the checks below.
    restart_log();
    ASSERT_EQ(resource_set_value("PSIDTune", 3), 0);
    maincpu_run_for(5000);
    EXPECT_EQ(mem_ram[0x0400], 2);
    EXPECT_TRUE(logged("Main CPU: RESET.")) << log_text();
    EXPECT_TRUE(logged("Zsid: Playing tune 3 out of 3 (default=1)")) << log_text();
    // The earlier call returned at least 4, so a count that had run on would be at least 5 here.
    EXPECT_LE(psid_increment_frames(), 2u) << "counted from the tune start";
}

struct timing_case {
    const char *what;
    uint16_t flags;
    // One bit a song, bit 0 for song 1: set asks for the CIA timer, clear for the raster. Song 2
    // reads bit 1, so $FFFFFFFD means raster and $00000002 timer.
    uint32_t speed;
    CLOCK interval;
    uint16_t timer;  // CIA 1 timer A's latch
};

void PrintTo(const timing_case &c, std::ostream *os) { *os << c.what; }

class PlayTiming : public Player, public testing::WithParamInterface<timing_case> {};

// Song 2 on a machine of the tune's video standard. The CIA counts its
// latch and one cycle more; a bad line's steal moves a timer call now and
// then, never the raster's.
TEST_P(PlayTiming, PlayIsCalledOncePerInterval)
{
    const timing_case &c = GetParam();
    psid_fields f;
    f.flags = c.flags;
    f.speed = c.speed;
    ASSERT_EQ(resource_set_value("PSIDTune", 2), 0);
    start(f);
    // Eleven calls enclose ten intervals.
    const std::vector<CLOCK> clocks = play_calls(11);
    for (size_t i = 1; i < clocks.size(); ++i) {
        const CLOCK interval = clocks[i] - clocks[i - 1];
        EXPECT_NEAR(static_cast<double>(interval), static_cast<double>(c.interval), 60) << i;
    }
    // Single gaps may jitter by 60 cycles, but the jitter must not add up. An interval that is
    // wrong by 6 cycles passes the check in the loop and fails here, with 60 cycles over ten
    // calls.
    EXPECT_NEAR(static_cast<double>(clocks.back() - clocks.front()), 10.0 * c.interval, 50);
    EXPECT_EQ(cia1_get_context()->ta->latch, c.timer);
}

// A PAL frame has 312 lines of 63 cycles (19656), an NTSC frame 263 lines of 65 (17095). The latch
// follows the video standard alone, so it is expected in the raster cases too.
const timing_case timing_cases[] = {
    {"PalRaster", 0x0004, 0xFFFFFFFD, 19656, 0x4025},
    {"PalTimer", 0x0004, 0x00000002, 0x4025 + 1, 0x4025},
    {"NtscRaster", 0x0008, 0x00000001, 17095, 0x4295},
    {"NtscTimer", 0x0008, 0x00000002, 0x4295 + 1, 0x4295},
};
INSTANTIATE_TEST_SUITE_P(Player, PlayTiming, testing::ValuesIn(timing_cases),
                         [](const testing::TestParamInfo<timing_case> &info) {
                             return info.param.what;
                         });

struct choice_case {
    const char *what;
    uint16_t songs;
    uint16_t start_song;
    uint32_t speed;
    uint16_t play;
    std::vector<const char *> options;
    int tune_key;  // set before the start unless 0
    int key_read_back;
    std::vector<std::string> lines;  // among the log lines
    int index;                       // what init was given
    bool timer;                      // the driver's interrupt: CIA 1, else the raster
};

void PrintTo(const choice_case &c, std::ostream *os) { *os << c.what; }

class TuneChoice : public Player, public testing::WithParamInterface<choice_case> {};

TEST_P(TuneChoice, TheDriverPlaysTheSongTheLogNames)
{
    const choice_case &c = GetParam();
    psid_fields f;
    f.songs = c.songs;
    f.start = c.start_song;
    f.speed = c.speed;
    f.play = c.play;
    if (c.tune_key != 0) {
        ASSERT_EQ(resource_set_value("PSIDTune", c.tune_key), 0);
    }
    parse(c.options);
    int tune = -2;
    // Read before a tune is loaded, when the number cannot yet be held against the tune's songs: 5
    // reads back as 5, and only the start turns it into song 1 of 3.
    ASSERT_EQ(resource_get_value("PSIDTune", &tune), 0);
    EXPECT_EQ(tune, c.key_read_back);
    start(f);
    for (const std::string &line : c.lines) {
        EXPECT_TRUE(logged(line)) << line << "\n" << log_text();
    }
    // Checked both ways: the warning has to appear in the cases that list it and stay away in all
    // others.
    EXPECT_EQ(logged("Zsid: Warning - Tune out of range."),
              std::find(c.lines.begin(), c.lines.end(), "Zsid: Warning - Tune out of range.") !=
                  c.lines.end());
    EXPECT_EQ(mem_ram[0x0400], c.index);
    EXPECT_EQ(cia1_get_context()->regs[0x0D] & CIA_IM_TA, c.timer ? CIA_IM_TA : 0)
        << "the timer's mask";
    // Only bit 0 enables the raster interrupt. The unused bits of the register read as 1 and have
    // to be masked off.
    EXPECT_EQ(mem_read(0xD01A) & 0x01, c.timer ? 0 : 1) << "the raster interrupt";
}

// Songs from 32 on share speed bit 31. Song 33 has that bit clear in $7FFFFFFF and gets the
// raster; wrapping round to bit 0 would give it the timer. Without a play routine the speed bits
// do not count: the CIA timer stays on and the raster interrupt off, although speed is 0.
const choice_case choice_cases[] = {
    {"MinusOneIsTheStartSong",
     3,
     2,
     0,
     0x1003,
     {},
     -1,
     0,
     {"Zsid: Using VICII interrupt", "Zsid: Playing tune 2 out of 3 (default=2)"},
     1,
     false},
    {"OptionOutOfRange",
     3,
     1,
     0,
     0x1003,
     {"-tune", "5"},
     0,
     5,
     {"Zsid: Warning - Tune out of range.", "Zsid: Playing tune 1 out of 3 (default=1)"},
     0,
     false},
    {"LastOfFortySongsTakesBit31",
     40,
     1,
     0x80000000,
     0x1003,
     {"-tune", "40"},
     0,
     40,
     {"Zsid: Using CIA 1 interrupt", "Zsid: Playing tune 40 out of 40 (default=1)"},
     39,
     true},
    {"Song33SharesBit31",
     40,
     1,
     0x7FFFFFFF,
     0x1003,
     {"-tune", "33"},
     0,
     33,
     {"Zsid: Using VICII interrupt", "Zsid: Playing tune 33 out of 40 (default=1)"},
     32,
     false},
    {"SpeedBitOfTheSong",
     3,
     1,
     0x00000002,
     0x1003,
     {"-tune", "2"},
     0,
     2,
     {"Zsid: Using CIA 1 interrupt", "Zsid: Playing tune 2 out of 3 (default=1)"},
     1,
     true},
    {"NoPlayRoutine", 3, 1, 0, 0, {}, 0, 0, {"Zsid: Using custom (VICII ?) interrupt"}, 0, true},
    {"StartSongZero",
     3,
     0,
     0,
     0x1003,
     {},
     0,
     0,
     {"Zsid: Using VICII interrupt", "Zsid: Playing tune 1 out of 3 (default=1)"},
     0,
     false},
};
INSTANTIATE_TEST_SUITE_P(Player, TuneChoice, testing::ValuesIn(choice_cases),
                         [](const testing::TestParamInfo<choice_case> &info) {
                             return info.param.what;
                         });

struct environment_case {
    const char *what;
    uint16_t flags;
    std::vector<const char *> options;
    const char *sync;
    const char *model;
};

void PrintTo(const environment_case &c, std::ostream *os) { *os << c.what; }

class PlayerHooks : public Player, public testing::WithParamInterface<environment_case> {};

// With a user interface the tune start goes to the player's information
// lines instead of the channel.
TEST_P(PlayerHooks, ATuneStartWritesEightLines)
{
    const environment_case &c = GetParam();
    main_set_console_mode(0);
    // Parsed before install(), because -keepenv decides whether the tune's flags may change the
    // machine.
    parse(c.options);
    psid_fields f;
    f.flags = c.flags;
    ASSERT_EQ(resource_set_value("PSIDTune", 2), 0);
    install(f);
    restart_log();
    // Called directly, without running the CPU, so that the fresh log holds the lines of this one
    // call and can be compared as a whole.
    psid_init_tune();
    const std::vector<std::string> expected = {
        "Zsid: driver=$1100, image=$1000-$10FF, init=$1000, play=$1003",
        "Name: Test tune",
        "Author: TAVO",
        "Copyright by: 2024 TAVO",
        c.sync,
        c.model,
        "Playing Tune: 2",
        "Default Tune: 1",
        "Number of Tunes: 3",
    };
    EXPECT_EQ(log_lines(), expected);
}

// Bits 2-3 of the flags give the video standard and bits 4-5 the SID model. $0028 asks for NTSC
// and an 8580, but with -keepenv the machine stays at PAL and 6581.
const environment_case environment_cases[] = {
    {"NoPreference", 0x0000, {}, "Using PAL sync", "Using MOS6581 emulation"},
    {"Ntsc", 0x0008, {}, "Using NTSC sync", "Using MOS6581 emulation"},
    {"Mos8580", 0x0024, {}, "Using PAL sync", "Using MOS8580 emulation"},
    {"KeepEnvironment", 0x0028, {"-keepenv"}, "Using PAL sync", "Using MOS6581 emulation"},
};
INSTANTIATE_TEST_SUITE_P(Player, PlayerHooks, testing::ValuesIn(environment_cases),
                         [](const testing::TestParamInfo<environment_case> &info) {
                             return info.param.what;
                         });

}  // namespace
