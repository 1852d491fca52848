// Stepping over test CPUs (the test plays the CPU: each pass is one
// instruction boundary with its step check), goto, and recording and
// playing back command lines, and `cd`.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/mon_step.h"
#include "monitor/monitor.h"
#include "support/monitor_doubles.h"
#include "support/scratch_files.h"

namespace {

class MonitorStepping : public ::testing::Test {
protected:
    void SetUp() override
    {
        // $1000: NOP; JSR $2000; NOP; NOP. $2000: NOP; RTS. $3000: NOP; RTI.
        const uint8_t main_code[] = {0xEA, 0x20, 0x00, 0x20, 0xEA, 0xEA};
        std::copy(std::begin(main_code), std::end(main_code), ram() + 0x1000);
        ram()[0x2000] = 0xEA;
        ram()[0x2001] = 0x60;
        ram()[0x3000] = 0xEA;
        ram()[0x3001] = 0x40;
    }
    uint8_t *ram() { return monitor.computer.ram; }

    // A stay at the PC in which the lines are typed.
    void stay_at(uint16_t pc, std::vector<std::string> lines)
    {
        monitor.computer.regs.pc = pc;
        monitor.doubles.input.assign(lines.begin(), lines.end());
        mon_set_current_space(MON_SPACE_COMPUTER);
        mon_enter();
    }
    // The step check of the pass in which the stay ended (the CPU has not
    // moved yet).
    bool same_pass()
    {
        monitor.doubles.output.clear();
        mon_step_check(monitor.computer.regs.pc);
        return stopped();
    }
    // The next instruction boundary, at the PC: true when it stopped.
    bool pass(uint16_t pc)
    {
        monitor.computer.clk += 2;
        monitor.computer.regs.pc = pc;
        mon_set_current_space(MON_SPACE_COMPUTER);
        if ((mon_check_mask(MON_SPACE_COMPUTER) & MON_CHECK_STEPPING) != 0) {
            mon_step_check(pc);
        }
        return stopped();
    }
    // The PC of the next stay along the path, or -1.
    int run_through(const std::vector<uint16_t> &pcs)
    {
        if (same_pass()) {
            return monitor.computer.regs.pc;
        }
        for (uint16_t pc : pcs) {
            if (pass(pc)) {
                return pc;
            }
        }
        return -1;
    }
    bool stopped() const { return monitor.doubles.output.find("** Monitor") != std::string::npos; }

    monitor_setup monitor;
};

TEST_F(MonitorStepping, StepRunsOneInstructionIntoTheSubroutine)
{
    stay_at(0x1001, {"z"});
    EXPECT_EQ(mon_check_mask(MON_SPACE_COMPUTER), MON_CHECK_STEPPING);
    EXPECT_TRUE(monitor.computer.monitor_pending());
    EXPECT_EQ(run_through({0x2000, 0x2001}), 0x2000);
    EXPECT_NE(monitor.doubles.output.find(".C:2000   EA         NOP\n"), std::string::npos)
        << "the stay begins with the instruction";
    EXPECT_EQ(mon_check_mask(MON_SPACE_COMPUTER), 0);
    EXPECT_FALSE(monitor.computer.monitor_pending());
}

TEST_F(MonitorStepping, CountsAndReturnLevels)
{
    struct {
        uint16_t pc;
        const char *line;
        std::vector<uint16_t> path;  // the instruction boundaries after the first
        int stop;
        const char *message;
    } const cases[] = {
        {0x1001, "n", {0x2000, 0x2001, 0x1004, 0x1005}, 0x1004, ""},
        {0x1000,
         "n 3",
         {0x1001, 0x2000, 0x2001, 0x1004, 0x1005},
         0x1005,
         "Nexting through the next 3 instruction(s).\n"},
        {0x1000,
         "z 2",
         {0x1001, 0x2000, 0x2001},
         0x2000,
         "Stepping through the next 2 instruction(s).\n"},
        {0x1000, "z 0", {0x1001, 0x2000}, 0x1001, ""},
        {0x2000, "ret", {0x2001, 0x1004, 0x1005}, 0x1004, ""},
        {0x2001, "ret", {0x1004, 0x1005}, 0x1004, ""},
    };
    for (const auto &c : cases) {
        monitor.doubles.output.clear();
        stay_at(c.pc, {c.line});
        const std::string said = monitor.doubles.output;
        EXPECT_EQ(said.find("instruction(s)") != std::string::npos, *c.message != 0) << c.line;
        EXPECT_NE(said.find(c.message), std::string::npos) << c.line;
        EXPECT_EQ(run_through(c.path), c.stop) << c.line << " at " << std::hex << c.pc;
        EXPECT_EQ(mon_check_mask(MON_SPACE_COMPUTER), 0) << c.line;
    }
}

TEST_F(MonitorStepping, AnInterruptDuringNextRunsItsHandlerThrough)
{
    stay_at(0x1000, {"n"});
    EXPECT_FALSE(same_pass());
    mon_step_note_interrupt();
    EXPECT_FALSE(pass(0x3000));
    EXPECT_FALSE(pass(0x3001));
    EXPECT_TRUE(pass(0x1001));
}

TEST_F(MonitorStepping, AStayEndingInThePassCountsFromTheNextInstruction)
{
    // A stay from the menu runs before the monitor service of the same
    // instruction boundary: the instruction at PC has not run yet.
    stay_at(0x1000, {"z"});
    EXPECT_FALSE(same_pass());
    EXPECT_TRUE(pass(0x1001));
}

TEST_F(MonitorStepping, UpAndDownOnlyPrint)
{
    monitor.doubles.output.clear();
    EXPECT_EQ(monitor.run("up 2"), "Going up 2 stack frame(s).\n");
    EXPECT_EQ(monitor.run("down"), "Going down 1 stack frame(s).\n");
    EXPECT_EQ(mon_exit_request(), 0);
    EXPECT_EQ(mon_check_mask(MON_SPACE_COMPUTER), 0);
}

TEST_F(MonitorStepping, GotoSetsThePcAndResumes)
{
    monitor.run("g e000");
    EXPECT_EQ(monitor.computer.regs.pc, 0xE000u);
    EXPECT_EQ(mon_exit_request(), 1);
    EXPECT_EQ(mon_take_register_change(MON_SPACE_COMPUTER), 1);
    mon_set_exit_request(0);
    monitor.run("g 8:0500");
    EXPECT_EQ(monitor.unit8().regs.pc, 0x0500u);
}

class MonitorRecording : public ::testing::Test {
protected:
    void SetUp() override { monitor.doubles.directory = dir.path().string() + "/"; }
    std::string run(const std::string &line) { return monitor.run(line); }
    // A recording is a text file: its lines end as the host's do.
    std::string read(const std::string &name)
    {
        std::ifstream in(dir.file(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ScratchDir dir;
    monitor_setup monitor;
};

TEST_F(MonitorRecording, RecordedLinesPlayBackUpToStop)
{
    EXPECT_EQ(run("stop"), "No file is currently being recorded.\n");
    EXPECT_EQ(run("rec \"r.txt\""), "");
    EXPECT_EQ(run("rec \"s.txt\""),
              "Recording already in progress. Use 'stop' to end recording.\n");
    run("p 1");
    EXPECT_EQ(read("r.txt"), "rec \"s.txt\"\np 1\n") << "written at once";
    run("p 2");
    EXPECT_EQ(run("stop"), "Closed file r.txt.\n");
    EXPECT_EQ(read("r.txt"), "rec \"s.txt\"\np 1\np 2\nstop\n");
    std::ofstream(dir.file("r.txt")) << "p 1\np 2\nstop\np 3\n";
    EXPECT_EQ(run("pb \"r.txt\""), "\t1\n\t2\n");
}

TEST_F(MonitorRecording, AFileThatCannotBeMadeIsReported)
{
    EXPECT_EQ(run("rec \"no/such/r.txt\""), "Cannot create `no/such/r.txt'.\n");
    EXPECT_EQ(run("stop"), "No file is currently being recorded.\n");
}

TEST_F(MonitorRecording, ChangingTheFolderReportsItsOutcome)
{
    EXPECT_EQ(run("cd games"), "Changing to directory: `games'\n");
    monitor.doubles.change_dir_result = -1;
    EXPECT_EQ(run("cd missing"), "Cannot change to directory `missing':\n");
    EXPECT_EQ(monitor.doubles.directories, (std::vector<std::string>{"games", "missing"}));
}

}  // namespace
