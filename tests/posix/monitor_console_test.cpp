// The monitor on the native console: lines from standard input (a pipe
// here), output to standard output (a memory stream here), and the whole
// machine stopped in the monitor as the menu does it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "c64/keybuf.h"
#include "c64/memory.h"
#include "core/interrupt.h"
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

}  // namespace
