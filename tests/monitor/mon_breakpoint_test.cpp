// Checkpoints over test CPUs: the commands that make, list, switch and
// delete them, conditions, the check before an instruction, watch notes,
// and the disassembly window's breakpoint hooks.
#include <gtest/gtest.h>

#include <string>

#include "monitor/mon_breakpoint.h"
#include "monitor/monitor.h"
#include "support/monitor_doubles.h"

namespace {

// The tests type command lines into a monitor built on doubles and compare the printed text, then
// play the CPU's part by calling the checks that run before an instruction. Checkpoints made by
// the commands are shared state: the checks, the watch notes, the list masks and the pending flags
// of the test CPUs are all read back from them. Numbers are handed out in order of creation, so
// the order of commands in a test fixes the numbers its expectations name. GoogleTest builds the
// fixture anew for each test, so numbering starts at 1 each time.
class MonitorCheckpoints : public ::testing::Test {
protected:
    // The result holds the output of this line alone, which is why the expectations can compare
    // whole strings after several commands.
    std::string run(const std::string &line) { return monitor.run(line); }
    // The check the computer's CPU makes before the instruction at PC.
    int check_at(uint16_t pc)
    {
        monitor.computer.regs.pc = pc;
        // Cleared first, so that out() afterwards shows only what this check printed and a silent
        // pass can be compared with an empty string.
        monitor.doubles.output.clear();
        return mon_check_checkpoints(MON_SPACE_COMPUTER, pc);
    }
    std::string out() const { return monitor.doubles.output; }

    monitor_setup monitor;
};

// Breakpoints, tracepoints, watchpoints and until points draw their numbers from one sequence and
// stand in one list. An end address appears only if one was typed.
TEST_F(MonitorCheckpoints, EachKindIsListedWithItsNumberRangeAndState)
{
    EXPECT_EQ(run("break"), "No breakpoints are set\n");
    EXPECT_EQ(run("break e010 e01f"), "BREAK: 1 A:$e010-$e01f   enabled\n");
    EXPECT_EQ(run("trace 1000"), "TRACE: 2 A:$1000   enabled\n");
    EXPECT_EQ(run("watch store c000"), "WATCH: 3 A:$c000 store   enabled\n");
    EXPECT_EQ(run("watch load c000 c001"), "WATCH: 4 A:$c000-$c001 load   enabled\n");
    // With neither load nor store named, the watchpoint covers both.
    EXPECT_EQ(run("watch d000"), "WATCH: 5 A:$d000 load store   enabled\n");
    EXPECT_EQ(run("until 2000"), "UNTIL: 6 A:$2000   enabled\n");
    EXPECT_EQ(mon_exit_request(), 1) << "until leaves the monitor";
    // Takes back the exit request made by until, so the lines below run as in a monitor that stays
    // open.
    mon_set_exit_request(0);
    run("disable 2");
    // A bare watch lists checkpoints of every kind, not the watchpoints alone, and #2 keeps its
    // place while disabled.
    EXPECT_EQ(run("watch"), "BREAK: 1 A:$e010-$e01f   enabled\n"
                            "TRACE: 2 A:$1000   disabled\n"
                            "WATCH: 3 A:$c000 store   enabled\n"
                            "WATCH: 4 A:$c000-$c001 load   enabled\n"
                            "WATCH: 5 A:$d000 load store   enabled\n"
                            "UNTIL: 6 A:$2000   enabled\n");
}

TEST_F(MonitorCheckpoints, NumberedCommandsReportTheirChangeOrAnUnknownNumber)
{
    run("break 1000");
    EXPECT_EQ(run("disable 1"), "Set breakpoint #1 to state: disabled\n");
    EXPECT_EQ(run("enable 1"), "Set breakpoint #1 to state: enabled\n");
    // Without a count, ignore passes one crossing.
    EXPECT_EQ(run("ignore 1"), "Ignoring the next 1 crossings of breakpoint #1\n");
    EXPECT_EQ(run("ignore 1 3"), "Ignoring the next 3 crossings of breakpoint #1\n");
    EXPECT_EQ(run("command 1 \"m 0200 0202\""), "Setting breakpoint 1 command to: m 0200 0202\n");
    // The condition is kept as parsed, not as typed: $10 is read as hexadecimal and printed back
    // in decimal as 16.
    EXPECT_EQ(run("condition 1 if .A == $10"), "Setting breakpoint 1 condition to: .A == 16\n");
    EXPECT_EQ(run("break"), "BREAK: 1 A:$1000   enabled\n"
                            "\tCondition: .A == 16\n"
                            "\tCommand: m 0200 0202\n");
    for (const char *line : {"enable 7", "disable 7", "ignore 7", "delete 7", "command 7 \"r\"",
                             "condition 7 if .X == 1"}) {
        EXPECT_EQ(run(line), "#7 not a valid breakpoint\n") << line;
    }
    // Numbers are decimal whatever the radix.
    for (int i = 0; i < 9; ++i) {
        run("break 2000");
    }
    // One breakpoint stands from the start and the loop adds nine, so the highest number is 10.
    // Read in the default hexadecimal radix, 10 would mean 16, which does not exist, and the
    // command would answer with the error instead.
    EXPECT_EQ(run("disable 10"), "Set breakpoint #10 to state: disabled\n");
}

TEST_F(MonitorCheckpoints, ParseErrorsOfTheRows)
{
    // The two $10 rows differ in their message: del is complete without a number, so the token is
    // merely unexpected, while enable reports the number it was waiting for.
    struct {
        const char *line;
        const char *message;
    } const cases[] = {
        {"break 1000 if .A ==", "ERROR -- Compare operation missing an operand:\n"},
        {"command 1", "ERROR -- Expecting a string.\n"},
        {"del $10", "ERROR -- Unexpected token:\n"},
        {"enable $10", "ERROR -- Checkpoint number expected:\n"},
        {"break 1000 if ( .A == 1", "ERROR -- ')' expected:\n"},
    };
    for (const auto &c : cases) {
        const std::string output = run(c.line);
        // Only the message line is compared; the echoed input and the caret below it are cut off.
        // Without any newline, find gives npos, npos + 1 wraps to 0, and the empty string fails
        // the comparison.
        EXPECT_EQ(output.substr(0, output.find('\n') + 1), c.message) << c.line;
    }
    EXPECT_EQ(run("break"), "No breakpoints are set\n") << "a failed line makes nothing";
}

TEST_F(MonitorCheckpoints, AHitPrintsItsLineAndStops)
{
    // $CA is the one-byte opcode DEX, so the hit line below shows one byte and that mnemonic.
    monitor.computer.ram[0xE010] = 0xCA;
    run("break e010");
    EXPECT_EQ(check_at(0xE00F), 0);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(check_at(0xE010), 1);
    EXPECT_EQ(out(), "#1 (Break) .C:e010   CA         DEX\n");
    // The check at $e00f, one address below, must not have counted.
    EXPECT_EQ(mon_find_checkpoint(1)->hit_count, 1);
}

TEST_F(MonitorCheckpoints, ConditionsGroupToTheLeftWithOnePrecedence)
{
    run("break e010 if .A == 1 && .X == 2");
    run("break e020 if ( .A == 1 ) && ( .X == 2 )");
    // The list prints each condition with just the parentheses that were typed, so the two forms
    // can be told apart.
    EXPECT_EQ(run("break"), "BREAK: 1 A:$e010   enabled\n"
                            "\tCondition: .A == 1 && .X == 2\n"
                            "BREAK: 2 A:$e020   enabled\n"
                            "\tCondition: ( .A == 1 ) && ( .X == 2 )\n");
    monitor.computer.regs.a = 1;
    monitor.computer.regs.x = 2;
    // ((A == 1) && X) == 2 is (1 && 2) == 2: never true.
    EXPECT_EQ(check_at(0xE010), 0);
    // Same registers, but here (1 == 1) && (2 == 2) gives 1. With X at 3 the right side becomes 0
    // and the check passes.
    EXPECT_EQ(check_at(0xE020), 1);
    monitor.computer.regs.x = 3;
    EXPECT_EQ(check_at(0xE020), 0);
}

TEST_F(MonitorCheckpoints, IgnoreCountsPassCrossings)
{
    run("break 1000");
    run("ignore 1");
    // This crossing uses up the ignore count of 1 and stays silent; the next one stops.
    EXPECT_EQ(check_at(0x1000), 0);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(check_at(0x1000), 1);
    // Two crossings but one hit: an ignored crossing is not added to the hit count.
    EXPECT_EQ(mon_find_checkpoint(1)->hit_count, 1);
}

TEST_F(MonitorCheckpoints, CoveringEntriesAllCountAndTheLastDecides)
{
    run("break 1000");
    run("break 0ff0 1010");
    // $1000 lies in both entries, the single address and $0ff0-$1010. The walk does not end at the
    // first match, so both print and both count.
    EXPECT_EQ(check_at(0x1000), 1);
    EXPECT_NE(out().find("#1 (Break)"), std::string::npos);
    EXPECT_NE(out().find("#2 (Break)"), std::string::npos);
    EXPECT_EQ(mon_find_checkpoint(1)->hit_count, 1);
    EXPECT_EQ(mon_find_checkpoint(2)->hit_count, 1);
    // A tracepoint after the breakpoints makes the check go on.
    run("trace 1000");
    // The answer turns to 0 although both breakpoints still match, because the tracepoint was made
    // last and the last covering entry gives the result.
    EXPECT_EQ(check_at(0x1000), 0);
    EXPECT_NE(out().find("#3 (Trace)"), std::string::npos);
}

TEST_F(MonitorCheckpoints, RangesWrapThroughTheTopOfMemory)
{
    // A start above its end means a range over the top: $fff0-$ffff followed by $0000-$0010. So
    // $fff8 lies in the first part, $0008 in the second, and $0020 beyond the end.
    run("break fff0 0010");
    EXPECT_EQ(check_at(0xFFF8), 1);
    EXPECT_EQ(check_at(0x0008), 1);
    EXPECT_EQ(check_at(0x0020), 0);
}

// What the CPUs read before calling in: the service is skipped only where
// the monitor would find nothing to do.
TEST_F(MonitorCheckpoints, TheCpusViewAsksForTheServiceExactlyWhereAChecksApplies)
{
    run("break fff0 0010");
    run("trace 1000");
    run("watch store c000");
    run("watch load 2000 2001");
    // The rows sit on both sides of the edges: $ffef and $0011 are the first addresses outside the
    // wrapped range. $1001 stays false although watchpoints exist, since a watchpoint asks for
    // service only once an access has been noted.
    struct {
        uint16_t pc;
        bool needed;
    } const cases[] = {{0xFFEF, false}, {0xFFF0, true},  {0xFFFF, true}, {0x0000, true},
                       {0x0010, true},  {0x0011, false}, {0x1000, true}, {0x1001, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(mon_service_needed(MON_SPACE_COMPUTER, c.pc), c.needed) << std::hex << c.pc;
    }
    EXPECT_FALSE(mon_service_needed(MON_SPACE_DISK8, 0x1000)) << "another space's lists";

    // Only watched addresses are noted, and a note asks for the next check.
    mon_watch_store(0xC001, MON_SPACE_COMPUTER);
    mon_watch_load(0xC000, MON_SPACE_COMPUTER);
    mon_watch_load(0x2002, MON_SPACE_COMPUTER);
    // None of the three calls above matches: $c001 is one past the watched store, $c000 is watched
    // for stores but was loaded, and $2002 is one past the load range.
    EXPECT_FALSE(mon_service_needed(MON_SPACE_COMPUTER, 0x1001));
    mon_watch_store(0xC000, MON_SPACE_COMPUTER);
    // No checkpoint covers $1001, so the need comes from the note alone.
    EXPECT_TRUE(mon_service_needed(MON_SPACE_COMPUTER, 0x1001));
    mon_watch_check(0x1001);
    EXPECT_NE(out().find("#3 (Watch-store)"), std::string::npos) << out();
    EXPECT_FALSE(mon_service_needed(MON_SPACE_COMPUTER, 0x1001)) << "the notes were taken";
    mon_watch_load(0x2001, MON_SPACE_COMPUTER);
    EXPECT_TRUE(mon_service_needed(MON_SPACE_COMPUTER, 0x1001));
    // Takes the load note too, so that the register change below is the only thing left that can
    // ask for service.
    mon_watch_check(0x1001);

    // A register change waits for the CPU wherever it stands.
    run("r A=1");
    EXPECT_TRUE(mon_service_needed(MON_SPACE_COMPUTER, 0x1001));
    // Taking the change also clears it, which the next expectation relies on.
    EXPECT_EQ(mon_take_register_change(MON_SPACE_COMPUTER), 1);
    EXPECT_FALSE(mon_service_needed(MON_SPACE_COMPUTER, 0x1001));

    run("del 1");
    EXPECT_FALSE(mon_service_needed(MON_SPACE_COMPUTER, 0xFFF8)) << "a deleted range is unmarked";
    // The tracepoint, #2, must keep its own mark when the range of #1 is unmarked.
    EXPECT_TRUE(mon_service_needed(MON_SPACE_COMPUTER, 0x1000));
    run("del");
    // The same store was noted earlier; with the watchpoint deleted it must leave no trace.
    mon_watch_store(0xC000, MON_SPACE_COMPUTER);
    EXPECT_FALSE(mon_service_needed(MON_SPACE_COMPUTER, 0x1000));
    EXPECT_FALSE(mon_service_needed(MON_SPACE_COMPUTER, 0x1001));
}

TEST_F(MonitorCheckpoints, AnUntilPointIsGoneAfterItsHit)
{
    run("until 1000");
    mon_set_exit_request(0);
    EXPECT_EQ(check_at(0x1000), 1);
    // The hit line calls the entry Break, though the list shows it as UNTIL.
    EXPECT_NE(out().find("#1 (Break)"), std::string::npos);
    // The check itself deletes the entry after the hit, and the mask and the pending flag must
    // fall with it.
    EXPECT_EQ(mon_find_checkpoint(1), nullptr);
    EXPECT_EQ(mon_check_mask(MON_SPACE_COMPUTER), 0);
    EXPECT_FALSE(monitor.computer.monitor_pending());
}

TEST_F(MonitorCheckpoints, AHitRunsItsCommand)
{
    monitor.computer.ram[0x0200] = 0x11;
    run("break 1000");
    run("command 1 \"m 0200 0202\"");
    EXPECT_EQ(check_at(0x1000), 1);
    // The command is echoed first and its own output follows, so both land in the text of the same
    // check.
    EXPECT_NE(out().find("Executing: m 0200 0202\n>C:0200  11 00 00"), std::string::npos);
}

// The command of #1 deletes #2 as well, the entry the walk would visit next, so the walk has to
// end there instead of going on through a list that is gone. The hit on #1 still stops the CPU.
TEST_F(MonitorCheckpoints, ACommandDeletingCheckpointsEndsTheWalkSafely)
{
    run("break 1000");
    run("break 1000");
    run("command 1 \"del\"");
    EXPECT_EQ(check_at(0x1000), 1);
    EXPECT_NE(out().find("Deleting all breakpoints"), std::string::npos);
    EXPECT_EQ(out().find("#2 (Break)"), std::string::npos);
    EXPECT_EQ(mon_find_checkpoint(1), nullptr);
    EXPECT_EQ(check_at(0x1000), 0);
}

TEST_F(MonitorCheckpoints, ListsAndTheMonitorBitFollowTheCheckpoints)
{
    EXPECT_FALSE(monitor.computer.monitor_pending());
    run("break 1000");
    EXPECT_EQ(mon_check_mask(MON_SPACE_COMPUTER), MON_CHECK_BREAKPOINTS);
    EXPECT_TRUE(monitor.computer.monitor_pending());
    run("watch store c000");
    EXPECT_EQ(mon_check_mask(MON_SPACE_COMPUTER), MON_CHECK_BREAKPOINTS | MON_CHECK_WATCHPOINTS);
    // The watching flag rises with the first watchpoint and falls when the last is deleted. The
    // pending flag outlives it here because the breakpoint remains.
    EXPECT_EQ(monitor.computer.watching, 1);
    EXPECT_EQ(mon_has_watch_lists(MON_SPACE_COMPUTER), 1);
    run("del 2");
    EXPECT_EQ(monitor.computer.watching, 0);
    EXPECT_EQ(mon_has_watch_lists(MON_SPACE_COMPUTER), 0);
    EXPECT_TRUE(monitor.computer.monitor_pending());
    EXPECT_EQ(run("del"), "Deleting all breakpoints\n");
    EXPECT_EQ(mon_check_mask(MON_SPACE_COMPUTER), 0);
    EXPECT_FALSE(monitor.computer.monitor_pending());
    EXPECT_EQ(run("break"), "No breakpoints are set\n");
    // Two checkpoints were made before, so the next is 3 even though the list is empty.
    EXPECT_EQ(run("break 1000"), "BREAK: 3 A:$1000   enabled\n") << "numbers are not reused";
}

TEST_F(MonitorCheckpoints, WatchNotesStopTheCpuWithTheStoresSpaceAsCaller)
{
    run("watch store c000");
    run("watch load 9:0300");
    mon_watch_note_load(0xC000, MON_SPACE_COMPUTER);
    mon_watch_note_store(0xC001, MON_SPACE_COMPUTER);
    monitor.doubles.output.clear();
    mon_watch_check(0x1000);
    // The load hit an address watched only for stores, and the store fell one address above it.
    EXPECT_EQ(out(), "") << "neither note is watched";

    // A watch hit enters the monitor from within mon_watch_check, which takes its lines from this
    // queue; x makes it leave again.
    monitor.doubles.input = {"x"};
    mon_watch_note_store(0xC000, MON_SPACE_COMPUTER);
    mon_watch_check(0x1000);
    EXPECT_NE(out().find("#1 (Watch-store)"), std::string::npos);
    EXPECT_NE(out().find("** Monitor"), std::string::npos);

    // A unit-9 load seen in the computer's check.
    mon_set_current_space(MON_SPACE_COMPUTER);
    monitor.doubles.output.clear();
    monitor.doubles.input = {"x"};
    mon_watch_note_load(0x0300, MON_SPACE_DISK9);
    mon_watch_check(0x1000);
    EXPECT_NE(out().find("#2 (Watch-load) .9:"), std::string::npos);
    EXPECT_EQ(mon_caller_space(), MON_SPACE_DISK9);

    // A unit-8 store, likewise.
    run("watch store 8:1800");
    EXPECT_EQ(monitor.unit8().watching, 1);
    mon_set_current_space(MON_SPACE_COMPUTER);
    monitor.doubles.output.clear();
    monitor.doubles.input = {"x"};
    mon_watch_note_store(0x1800, MON_SPACE_DISK8);
    mon_watch_check(0x1000);
    EXPECT_NE(out().find("#3 (Watch-store) .8:"), std::string::npos);
    EXPECT_EQ(mon_caller_space(), MON_SPACE_DISK8);
}

TEST_F(MonitorCheckpoints, WatchNotesKeepNinePerSpace)
{
    run("watch store c000");
    // These notes fill the space's nine places with $2000-$2008. None is watched, but
    // mon_watch_note_store records without looking, unlike mon_watch_store, so they take up room
    // all the same.
    for (int i = 0; i < 9; ++i) {
        mon_watch_note_store(static_cast<uint16_t>(0x2000 + i), MON_SPACE_COMPUTER);
    }
    mon_watch_note_store(0xC000, MON_SPACE_COMPUTER);
    monitor.doubles.output.clear();
    mon_watch_check(0x1000);
    EXPECT_EQ(out(), "") << "the tenth store was not noted";
}

TEST_F(MonitorCheckpoints, DriveUnitsWithAndWithoutACpu)
{
    // The listed address leaves out the unit: 9:0300 is shown as A:$0300.
    EXPECT_EQ(run("break 9:0300"), "BREAK: 1 A:$0300   enabled\n");
    EXPECT_TRUE(monitor.unit9().monitor_pending());
    EXPECT_EQ(mon_check_mask(MON_SPACE_DISK9), MON_CHECK_BREAKPOINTS);
    EXPECT_EQ(run("disable 1"), "Set breakpoint #1 to state: disabled\n");
    run("delete 1");
    EXPECT_FALSE(monitor.unit9().monitor_pending());
}

// A plain TEST, since the fixture would bring its own setup with drive interfaces; the two false
// arguments leave them out.
TEST(MonitorCheckpointsWithoutDrives, AUnitWithoutAnInterfaceRefusesCheckpoints)
{
    monitor_setup monitor(false, false);
    EXPECT_EQ(monitor.run("break 8:1000"),
              "True drive emulation not supported for this machine.\n");
    EXPECT_EQ(monitor.run("break"), "No breakpoints are set\n");
    EXPECT_EQ(monitor.run("break 1000"), "BREAK: 1 A:$1000   enabled\n") << "no number used";
}

// The state is 0 for no breakpoint, 1 for a disabled one and 2 for an enabled one.
TEST_F(MonitorCheckpoints, WindowHooksWorkOnTheCoveringBreakpoint)
{
    const mon_address at = mon_new_addr(MON_SPACE_COMPUTER, 0x1000);
    EXPECT_EQ(mon_breakpoint_state_at(at), 0);
    mon_breakpoint_set_at(at);
    EXPECT_EQ(out(), "") << "set from the window prints nothing";
    EXPECT_EQ(mon_breakpoint_state_at(at), 2);
    mon_breakpoint_disable_at(at);
    EXPECT_EQ(mon_breakpoint_state_at(at), 1);
    // Setting where a disabled breakpoint stands enables that one again; the single unset below
    // then brings the state and the mask back to 0.
    mon_breakpoint_set_at(at);
    EXPECT_EQ(mon_breakpoint_state_at(at), 2);
    mon_breakpoint_unset_at(at);
    EXPECT_EQ(mon_breakpoint_state_at(at), 0);
    EXPECT_EQ(mon_check_mask(MON_SPACE_COMPUTER), 0);
    EXPECT_FALSE(monitor.computer.monitor_pending()) << "the last one gone, nothing is checked";
}

TEST_F(MonitorCheckpoints, InitAgainForgetsEveryCheckpoint)
{
    run("break 1000");
    run("watch c000");
    // The second setup works on the same global monitor state, so the first is shut down before
    // it.
    mon_shutdown();
    monitor_setup again;
    EXPECT_EQ(again.run("break"), "No breakpoints are set\n");
    // Numbering restarts at 1 here, whereas del only empties the list and keeps counting.
    EXPECT_EQ(again.run("break 1000"), "BREAK: 1 A:$1000   enabled\n");
}

}  // namespace
