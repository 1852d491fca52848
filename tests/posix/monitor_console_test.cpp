// The monitor on the native console: lines from standard input (a pipe
// here), output to standard output (a memory stream here), and the whole
// machine stopped in the monitor as the menu does it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "c64/keybuf.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "core/lib.h"
#include "core/resources.h"
#include "monitor/monitor.h"
#include "posix/monwin.h"
#include "services/monwin.h"
#include "services/platform.h"
#include "support/machine_fixture.h"

namespace {

// A pipe whose reading end is the console's input, and a memory stream
// that collects its output.
class console_streams {
public:
    console_streams()
    {
        int fds[2];
        if (pipe(fds) == 0) {
            in_ = fdopen(fds[0], "r");
            writer_ = fds[1];
        }
        out_ = open_memstream(&text_, &length_);
        monwin_set_streams(in_, out_);
    }
    ~console_streams()
    {
        monwin_set_streams(nullptr, nullptr);
        close_input();
        if (in_ != nullptr) {
            std::fclose(in_);
        }
        std::fclose(out_);
        std::free(text_);
    }
    console_streams(const console_streams &) = delete;
    console_streams &operator=(const console_streams &) = delete;

    void type(const std::string &text)
    {
        ASSERT_EQ(write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void close_input()
    {
        if (writer_ >= 0) {
            close(writer_);
            writer_ = -1;
        }
    }
    std::string output()
    {
        std::fflush(out_);
        return std::string(text_, length_);
    }

private:
    FILE *in_ = nullptr;
    int writer_ = -1;
    FILE *out_ = nullptr;
    char *text_ = nullptr;
    size_t length_ = 0;
};

TEST(MonitorConsole, LinesEndAtNewlinesAndTheEndOfInputTypesX)
{
    console_streams console;
    console.type("p 1\nr\r\nlast");
    console.close_input();
    EXPECT_EQ(monwin_read_line("> ", nullptr), "p 1");
    EXPECT_EQ(monwin_read_line("> ", nullptr), "r");
    EXPECT_EQ(monwin_read_line("> ", nullptr), "last");
    EXPECT_EQ(monwin_read_line("> ", nullptr), "x");
    EXPECT_EQ(monwin_read_line("> ", nullptr), "x") << "a closed console stays closed";
    EXPECT_EQ(console.output(), "> > > > x\n> x\n");
    const console_record *record = monwin_open();
    EXPECT_EQ(record->columns, 80u);
    EXPECT_EQ(record->rows, 25u);
    EXPECT_EQ(record->can_stay_open, 1);
    EXPECT_EQ(monwin_print("%d bytes", 12), 8);
}

#if GTEST_HAS_DEATH_TEST
TEST(MonitorConsoleDeathTest, TerminationWhileWaitingEndsTheProgram)
{
    auto wait_for_a_line = [] {
        console_streams console;  // its input stays open and empty
        host_signals_init(0);
        signal(SIGALRM, [](int) { raise(SIGTERM); });
        itimerval soon = {{0, 0}, {0, 200000}};
        setitimer(ITIMER_REAL, &soon, nullptr);
        monwin_read_line("> ", nullptr);
        std::exit(3);
    };
    EXPECT_EXIT(wait_for_a_line(), ::testing::ExitedWithCode(255), "");
}
#endif

// The test machine boots and waits; the monitor stops it between two
// instructions, and the console's commands change it.
class MonitorMachine : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        write_roms();
        ASSERT_EQ(resource_set_value("WarpMode", 1), 0);
    }
    void TearDown() override
    {
        mon_set_outside(nullptr);
        MachineFixture::TearDown();
        keybuf_shutdown();
    }

    static inline CLOCK clock_in_monitor = 0;
    static inline mon_outside watched = {};
};

TEST_F(MonitorMachine, TheConsoleStopsAndChangesTheRunningMachine)
{
    maincpu_clk = 0;
    ASSERT_EQ(machine_init(), 0) << log_text();
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(20000);
    mem_ram[0x00C6] = 0;  // the test KERNAL has no keyboard buffer of its own

    // The keyboard text goes to the machine as ever; the test notes the
    // clock the machine stands at meanwhile.
    watched = mon_outside_get();
    watched.keybuf_feed = [](const char *text) {
        clock_in_monitor = maincpu_clk;
        return keybuf_feed_with_escapes(text);
    };
    mon_set_outside(&watched);

    console_streams console;
    console.type("r\nr A=42\nkeybuf HI\\0d\nx\n");
    mon_request_entry();
    const CLOCK before = maincpu_clk;
    const machine_timing &timing = machine_get_timing();
    maincpu_run_for(static_cast<CLOCK>(timing.cycles_per_second * 6 / 5));
    ASSERT_GE(clock_in_monitor, before);

    const int line =
        static_cast<int>(clock_in_monitor / timing.cycles_per_line % timing.lines_per_frame);
    const int cycle = static_cast<int>(clock_in_monitor % timing.cycles_per_line);
    const std::string raster = str_format(" %03i %03i\n", line, cycle);
    const std::string out = console.output();
    ASSERT_EQ(out.rfind("\n** Monitor" + raster, 0), 0u) << out;
    const std::string header = "  ADDR AC XR YR SP 00 01 NV-BDIZC LIN CYC\n";
    const size_t registers = out.find(header);
    ASSERT_NE(registers, std::string::npos) << out;
    const size_t line_end = out.find('\n', registers + header.size());
    const std::string values =
        out.substr(registers + header.size(), line_end + 1 - registers - header.size());
    EXPECT_EQ(values.substr(0, 2), ".;");
    EXPECT_EQ(values.substr(values.size() - raster.size()), raster) << values;
    EXPECT_EQ(out.substr(out.size() - 10, 2), "(C") << out;

    EXPECT_EQ(maincpu_registers.a, 0x42);
    EXPECT_EQ(mem_ram[0x0277], 0x48);
    EXPECT_EQ(mem_ram[0x0278], 0x49);
    EXPECT_EQ(mem_ram[0x0279], 0x0D);
    EXPECT_EQ(mem_ram[0x00C6], 3);
    EXPECT_FALSE(interrupt_pending(maincpu_int_status) & IK_MONITOR);
}

// A menu stop asked for before the machine's first reset is served in the
// reset's own pass, before it: the memory map does not exist yet, the
// monitor sees plain RAM, and the reset then starts the machine as ever.
TEST_F(MonitorMachine, AStopBeforeTheFirstResetSeesRamAndTheResetFollows)
{
    ASSERT_EQ(machine_init(), 0) << log_text();
    ASSERT_EQ(mem_read_base_tab_ptr, nullptr) << "no memory map before the first reset";
    mem_ram[0x1000] = 0x12;
    mem_ram[0x1001] = 0x34;
    console_streams console;
    console.type("m 1000 1001\n>1002 56\nx\n");
    mon_request_entry();
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(20000);
    const std::string out = console.output();
    EXPECT_NE(out.find(">C:1000  12 34 "), std::string::npos) << out;
    EXPECT_EQ(mem_ram[0x1002], 0x56);
    EXPECT_EQ(mem_ram[0x0200], 0x4B) << "the test KERNAL ran after the reset";
}

// A command file played back on the test machine: the monitor reads the
// machine's own memory, banks and I/O, and writes files from it.
TEST_F(MonitorMachine, APlayedBackScriptReadsAndSavesTheMachine)
{
    ASSERT_EQ(machine_init(), 0) << log_text();
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(20000);
    ASSERT_EQ(mem_ram[0x0200], 0x4B) << "the test KERNAL ran";

    // CIA1's timer A runs out once and asks for an IRQ, which the KERNAL's
    // SEI keeps waiting.
    mem_store(0xDC0D, 0x81);
    mem_store(0xDC04, 0x10);
    mem_store(0xDC05, 0x00);
    mem_store(0xDC0E, 0x19);
    maincpu_run_for(100);
    ASSERT_TRUE(interrupt_pending(maincpu_int_status) & IK_IRQ);

    const std::string script = dir_.file("script");
    const std::string marks = dir_.file("marks");
    {
        std::FILE *f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f,
                     "d e000 e008\n"
                     "bs \"%s\" 0 0200 0202\n"
                     "bank\n"
                     "bank ram\n"
                     "m e000 e000\n"
                     "bank rom\n"
                     "m e000 e000\n"
                     "bank io\n"
                     "m dc0d dc0d\n"
                     "m dc0d dc0d\n",
                     marks.c_str());
        std::fclose(f);
    }
    console_streams console;
    mon_process_line(("pb \"" + script + "\"").c_str());
    const std::string out = console.output();
    EXPECT_NE(out.find(".C:e000   78         SEI\n"
                       ".C:e001   A2 FF      LDX #$FF\n"
                       ".C:e003   9A         TXS\n"
                       ".C:e004   A9 2F      LDA #$2F\n"
                       ".C:e006   85 00      STA $00\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(read_bytes(marks), (std::vector<uint8_t>{0x4B, basic[0], 0x03}));
    EXPECT_NE(out.find("Available banks (some may be equivalent to others):\n"
                       "default\tcpu\tram\trom\tio\tcart\t"),
              std::string::npos)
        << out;
    ASSERT_NE(mem_ram[0xE000], 0x78);
    EXPECT_NE(out.find(str_format(">C:e000  %02x ", mem_ram[0xE000])), std::string::npos) << out;
    EXPECT_NE(out.find(">C:e000  78 "), std::string::npos) << out;

    // Without side effects the flag shows twice and the IRQ waits on; the
    // first read with them clears both.
    const std::string flagged = ">C:dc0d  81 ";
    const size_t first = out.find(flagged);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(flagged, first + 1), std::string::npos) << out;
    EXPECT_TRUE(interrupt_pending(maincpu_int_status) & IK_IRQ);
    mon_process_line("sfx on");
    mon_process_line("m dc0d dc0d");
    mon_process_line("m dc0d dc0d");
    const std::string after = console.output().substr(out.size());
    EXPECT_EQ(after.find(flagged), after.rfind(flagged)) << after;
    EXPECT_NE(after.find(">C:dc0d  00 "), std::string::npos) << after;
    EXPECT_FALSE(interrupt_pending(maincpu_int_status) & IK_IRQ);
}

TEST_F(MonitorMachine, TheScreenCommandPrintsTheTextScreen)
{
    kernal = rom("screenkernal");
    write_roms();
    ASSERT_EQ(machine_init(), 0) << log_text();
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(20000);
    console_streams console;
    mon_process_line("sc");
    std::string screen;
    for (int row = 0; row < 25; ++row) {
        screen += std::string(40, 'a') + "\n";
    }
    EXPECT_EQ(console.output(), screen);
}

// The checkpoint KERNAL on the test machine: the monitor stops it at
// breakpoints, watched stores and steps, at the cycle the code says.
class MonitorCheckpointMachine : public MonitorMachine {
protected:
    void SetUp() override
    {
        MonitorMachine::SetUp();
        kernal = rom("checkkernal");
        write_roms();
        ASSERT_EQ(machine_init(), 0) << log_text();
        interrupt_raise_reset(maincpu_int_status);
        stops.clear();
        watched = mon_outside_get();
        // Each hit line notes the clock and X the machine stands at.
        watched.console_print = [](const char *text) {
            if (text[0] == '#') {
                stops.push_back({maincpu_clk, maincpu_registers.x, mem_ram[0xC000]});
            }
            return monwin_print("%s", text);
        };
        mon_set_outside(&watched);
    }
    void TearDown() override
    {
        {
            console_streams console;
            mon_process_line("del");
        }
        MonitorMachine::TearDown();
    }
    // The console's output after the lines, typed into the stays while the
    // machine runs from reset for the cycles.
    std::string run_with(const std::string &lines, CLOCK cycles)
    {
        console_streams console;
        console.type(lines);
        console.close_input();
        maincpu_run_for(cycles);
        return console.output();
    }
    static std::string raster_of(CLOCK clk)
    {
        const machine_timing &timing = machine_get_timing();
        return str_format(" %03i %03i\n", static_cast<int>(clk / timing.cycles_per_line),
                          static_cast<int>(clk % timing.cycles_per_line));
    }

    struct stop {
        CLOCK clk;
        uint8_t x;
        uint8_t c000;
    };
    static inline std::vector<stop> stops;
};

TEST_F(MonitorCheckpointMachine, ABreakpointStopsAtItsInstructionsCycle)
{
    {
        console_streams console;
        mon_process_line("break e010");
    }
    const std::string out = run_with("del\nx\n", 200);
    ASSERT_EQ(stops.size(), 1u) << out;
    EXPECT_EQ(stops[0].clk, 28u) << "reset at 6 and 22 cycles to the loop";
    EXPECT_EQ(out.rfind("#1 (Break) .C:e010   CA         DEX\n\n** Monitor" + raster_of(28), 0), 0u)
        << out;
}

TEST_F(MonitorCheckpointMachine, AConditionStopsAtItsIteration)
{
    {
        console_streams console;
        mon_process_line("break e010 if .X == 5");
    }
    const std::string out = run_with("", 200);
    ASSERT_EQ(stops.size(), 1u) << out;
    EXPECT_EQ(stops[0].x, 5);
    EXPECT_EQ(stops[0].clk, 28u + 3 * 5);
}

TEST_F(MonitorCheckpointMachine, AStoreWatchStopsAfterTheStore)
{
    {
        console_streams console;
        mon_process_line("watch store c000");
    }
    EXPECT_EQ(mon_has_watch_lists(MON_SPACE_COMPUTER), 1);
    const std::string out = run_with("", 200);
    ASSERT_EQ(stops.size(), 1u) << out;
    EXPECT_EQ(stops[0].c000, 1) << "the store has been made";
    EXPECT_NE(out.find("#1 (Watch-store) .C:e045   60         RTS\n"), std::string::npos) << out;
    console_streams console;
    mon_process_line("del 1");
    EXPECT_EQ(mon_has_watch_lists(MON_SPACE_COMPUTER), 0);
}

TEST_F(MonitorCheckpointMachine, StepAndNextAtTheSubroutineCall)
{
    struct {
        const char *line;
        const char *stop;
    } const cases[] = {
        {"z", ".C:e040   A9 01      LDA #$01\n"},
        {"n", ".C:e016   A9 81      LDA #$81\n"},
    };
    for (const auto &c : cases) {
        interrupt_raise_reset(maincpu_int_status);
        {
            console_streams console;
            mon_process_line("del");
            mon_process_line("until e013");
            mon_set_exit_request(0);
        }
        const std::string out = run_with(std::string(c.line) + "\nr\nx\n", 300);
        const size_t second = out.find("** Monitor", out.find("** Monitor") + 1);
        ASSERT_NE(second, std::string::npos) << c.line << out;
        EXPECT_NE(out.find(c.stop, second), std::string::npos) << c.line << out;
        EXPECT_EQ(mon_check_mask(MON_SPACE_COMPUTER), 0) << c.line;
        EXPECT_FALSE(interrupt_pending(maincpu_int_status) & IK_MONITOR) << c.line;
    }
}

TEST_F(MonitorCheckpointMachine, AStepAfterAMenuStopRunsOneInstruction)
{
    maincpu_run_for(20);
    const uint16_t pc = maincpu_registers.pc;
    mon_request_entry();
    const std::string out = run_with("z\nx\n", 20);
    const size_t second = out.find("** Monitor", out.find("** Monitor") + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(out.find(str_format(".C:%04x ", pc), second), std::string::npos)
        << "the stop is after the instruction at " << std::hex << pc << "\n"
        << out;
}

#if GTEST_HAS_DEATH_TEST
// The whole way through a console on a pipe: a stop from the menu sets a
// breakpoint and resumes; at the breakpoint the registers, one step, the
// registers again, and `quit` ends the program with status 0.
TEST_F(MonitorCheckpointMachine, AConsoleSessionFromMenuStopToQuit)
{
    auto session = [] {
        int fds[2];
        if (pipe(fds) != 0) {
            std::exit(3);
        }
        const std::string lines = "break e010\nx\nr\nz\nr\nquit\n";
        if (write(fds[1], lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
            std::exit(3);
        }
        close(fds[1]);
        monwin_set_streams(fdopen(fds[0], "r"), stderr);
        // The stop comes with the next reset, which runs right after it.
        maincpu_run_for(20);
        interrupt_raise_reset(maincpu_int_status);
        mon_request_entry();
        maincpu_run_for(200);
        std::exit(4);
    };
    EXPECT_EXIT(session(), ::testing::ExitedWithCode(0),
                "#1 \\(Break\\) \\.C:e010   CA         DEX\n"
                "(.|\n)*\\.;e010 (.|\n)*\\.C:e011   D0 FD      BNE \\$E010\n(.|\n)*\\.;e011 ");
}
#endif

}  // namespace
