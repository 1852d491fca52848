// The command language: the command table and its lookup, the parser's
// error reports, numbers and expressions, help and the small commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/interrupt.h"
#include "core/lib.h"
#include "c64/cpu/maincpu.h"
#include "monitor/mon_command.h"
#include "monitor/mon_operand.h"
#include "monitor/mon_parse.h"
#include "monitor/monitor.h"
#include "support/monitor_doubles.h"

namespace {

// The tests give command lines to the monitor, through run() where the printed text matters and
// straight to mon_parse_line() where the result code does. Output is compared exactly, including
// blanks and the caret's column. Settings such as the radix, the default device and the exit
// request last from one line to the next within a test, so the order of lines matters there. Each
// test has a fresh setup, which starts in hexadecimal with the computer as default device.
class MonitorCommands : public ::testing::Test {
protected:
    std::string run(const std::string &line) { return monitor.run(line); }
    // Builds the expected report: the message with its own newline, the line indented by two
    // blanks, and a caret row with the same indent plus the column. For "x 5" and column 2, four
    // blanks precede the caret, which puts it under the 5.
    std::string error(const char *message, const std::string &line, int column)
    {
        return std::string("ERROR -- ") + message + "  " + line + "\n" +
               std::string(static_cast<size_t>(column), ' ') + "  ^\n";
    }

    monitor_setup monitor;
};

TEST_F(MonitorCommands, TableHoldsTheCommandsBetweenItsFirstEntryAndTerminator)
{
    // The count leaves out the empty entry at index 0 and the terminator at 64, so the commands
    // are at 1 to 63.
    EXPECT_EQ(mon_command_count(), 63);
    EXPECT_STREQ(mon_command_table[0].name, "");
    EXPECT_EQ(mon_command_table[0].token, BAD_CMD);
    EXPECT_STREQ(mon_command_table[1].name, "~");
    EXPECT_STREQ(mon_command_table[63].name, "watch");
    EXPECT_EQ(mon_command_table[64].token, -1);
}

TEST_F(MonitorCommands, LookupTakesExactWordsFirstThenTheLastAbbreviationPrefix)
{
    struct row {
        const char *word;
        const char *name;  // NULL: not found
        int prefix;
    };
    // A prefix of 0 means the whole word was taken, in any case of letters; otherwise it is the
    // length of the abbreviation, and the rest is the operand. dl1000 begins with both d and dl,
    // and the later table entry wins, giving prefix 2.
    const row rows[] = {
        {"d1000", "d", 1},     {"dl1000", "delete_label", 2},
        {"DEL", "delete", 0},  {"Delete", "delete", 0},
        {"x", "exit", 0},      {"dev8:", "device", 3},
        {"jump", nullptr, 0},  {"~300", "~", 1},
        {"r", "registers", 0},
    };
    for (const row &r : rows) {
        // No row expects -1, so a lookup that leaves the prefix unset fails, even for a word not
        // found, which must give 0.
        int prefix = -1;
        const int index = mon_command_lookup(r.word, &prefix);
        if (r.name == nullptr) {
            EXPECT_EQ(index, -1) << r.word;
        } else {
            // Stops the test before a -1 is used as an index; 0 is ruled out too, being the bad
            // command entry.
            ASSERT_GT(index, 0) << r.word;
            EXPECT_STREQ(mon_command_table[index].name, r.name) << r.word;
        }
        EXPECT_EQ(prefix, r.prefix) << r.word;
    }
}

TEST_F(MonitorCommands, ErrorsShowTheLineWithACaretUnderTheLastToken)
{
    struct row {
        const char *line;
        std::string output;
        int code;
    };
    // The column is where the last token read begins. For "dev" the fault shows only at the end of
    // the line, so the caret stands past the word. "p 1;" prints its 1 before the report, as that
    // command had already run.
    const std::vector<row> rows = {
        {"x 5", error("Unexpected token:\n", "x 5", 2), 6},
        {"p (1+2", error("')' expected:\n", "p (1+2", 6), 7},
        {"jump 1000", error("Bad command:\n", "jump 1000", 0), 4},
        {"pb foo", error("Expecting a filename:\n", "pb foo", 3), 9},
        {"p 1;", "\t1\n" + error("Wrong syntax:\n", "p 1;", 0), 1},
        {"brmon", error("Wrong syntax:\n", "brmon", 0), 1},
        {"dev", error("Wrong syntax:\n", "dev", 3), 1},
        {"r A=1 X=2", error("Unexpected token:\n", "r A=1 X=2", 6), 6},
        {"cpu 6502 x", error("Unexpected token:\n", "cpu 6502 x", 9), 6},
        {"pb \"f\" x", error("Unexpected token:\n", "pb \"f\" x", 7), 6},
    };
    for (const row &r : rows) {
        const int errors = mon_parse_error_count();
        monitor.doubles.output.clear();
        EXPECT_EQ(mon_parse_line(r.line), r.code) << r.line;
        EXPECT_EQ(monitor.doubles.output, r.output) << r.line;
        // A bad command, code 4, leaves the error counter alone; the other codes in these rows add
        // one.
        EXPECT_EQ(mon_parse_error_count(), errors + (r.code == 4 ? 0 : 1)) << r.line;
        // This matters most for "x 5": the extra token must stop the exit from taking effect.
        EXPECT_EQ(mon_exit_request(), 0) << r.line;
    }
    EXPECT_NE(monitor.doubles.standard_error.find("ERR:syntax error\n"), std::string::npos);
}

TEST_F(MonitorCommands, EveryErrorCodeHasItsMessage)
{
    struct row {
        int code;
        const char *message;
    };
    // The code for a full parser stack carries a text about ranges; the test with deep parentheses
    // looks for that same text.
    const row rows[] = {
        {MON_ERR_SYNTAX, "Wrong syntax:\n"},
        {MON_ERR_STACK, "Bad first address in range:\n"},
        {MON_ERR_BAD_CMD, "Bad command:\n"},
        {MON_ERR_EXPECT_CHECKNUM, "Checkpoint number expected:\n"},
        {MON_ERR_EXPECT_END_CMD, "Unexpected token:\n"},
        {MON_ERR_MISSING_CLOSE_PAREN, "')' expected:\n"},
        {MON_ERR_INCOMPLETE_COMPARE_OP, "Compare operation missing an operand:\n"},
        {MON_ERR_EXPECT_FILENAME, "Expecting a filename:\n"},
        {MON_ERR_ADDR_TOO_BIG, "Address too large:\n"},
        {MON_ERR_EXPECT_STRING, "Expecting a string.\n"},
        {MON_ERR_UNDEFINED_LABEL, "Found an undefined label.\n"},
    };
    for (const row &r : rows) {
        EXPECT_STREQ(mon_parse_error_message(r.code), r.message) << r.code;
    }
}

TEST_F(MonitorCommands, AddressAndLabelOperands)
{
    mon_address a = 0;
    // $ffff is the highest address accepted; one more is refused as too large.
    EXPECT_EQ(mon_address_operand(MON_SPACE_DISK8, 0xFFFF, &a), MON_PARSE_OK);
    EXPECT_EQ(a, mon_new_addr(MON_SPACE_DISK8, 0xFFFF));
    EXPECT_EQ(mon_address_operand(MON_SPACE_DEFAULT, 0x10000, &a), MON_ERR_ADDR_TOO_BIG);
    monitor.computer.regs.pc = 0xE5CF;
    EXPECT_EQ(mon_label_operand(".PC", &a), MON_PARSE_OK);
    EXPECT_EQ(a, 0xE5CFu) << "no memory space: the default readspace completes it";
    // Register names are matched with their case, so .pc is looked up as an ordinary label and not
    // found.
    EXPECT_EQ(mon_label_operand(".pc", &a), MON_ERR_UNDEFINED_LABEL);
    EXPECT_EQ(mon_label_operand(".start", &a), MON_ERR_UNDEFINED_LABEL);
    run("dev 8:");
    monitor.unit8().regs.pc = 0x0300;
    // With unit 8 as the default device, the default space means that unit, so .PC gives its $0300
    // and not the computer's $e5cf.
    EXPECT_EQ(mon_symbol_table_lookup_addr(MON_SPACE_DEFAULT, ".PC"), 0x0300);
}

TEST_F(MonitorCommands, AnErrorLeavesAssemblyMode)
{
    mon_set_assembly_mode(true, 0x1000);
    run("#");
    EXPECT_FALSE(mon_assembly_mode());
}

TEST_F(MonitorCommands, ExitEndsTheLineAndResumes)
{
    // x drops the rest of its line, so p 2 prints nothing. The request is 1 after exit and 2 after
    // quit.
    EXPECT_EQ(run("p 1 ; x ; p 2"), "\t1\n");
    EXPECT_EQ(mon_exit_request(), 1);
    mon_set_exit_request(0);
    EXPECT_EQ(run("quit ; p 2"), "");
    EXPECT_EQ(mon_exit_request(), 2);
}

TEST_F(MonitorCommands, ExpressionsWrapAtThirtyTwoBits)
{
    // The default radix is hexadecimal, in which the long numbers below would mean other values.
    run("rad D");
    struct row {
        const char *line;
        const char *output;
    };
    // Results are kept as signed 32-bit values: 65536*65536 is 2^32 and becomes 0, and 4294967297
    // is 2^32 + 1 and becomes 1. Division by zero gives 1. The smallest value divided by -1 has no
    // 32-bit result, and the quotient must be that value again.
    const row rows[] = {
        {"p 1+2*3", "\t7\n"},
        {"p 2*3+4 - 1", "\t9\n"},
        {"p (1+2)*3", "\t9\n"},
        {"p 1 + 2 - 3 - 4", "\t-4\n"},
        {"p 7/0", "\t1\n"},
        {"p 7/2", "\t3\n"},
        {"p 2*+3", "\t6\n"},
        {"p +5", "\t5\n"},
        {"p 2147483647+1", "\t-2147483648\n"},
        {"p 0-2147483647-2", "\t2147483647\n"},
        {"p 65536*65536", "\t0\n"},
        {"p (0-2147483647-1)/(0-1)", "\t-2147483648\n"},
        {"p 4294967297", "\t1\n"},
    };
    for (const row &r : rows) {
        EXPECT_EQ(run(r.line), r.output) << r.line;
    }
}

TEST_F(MonitorCommands, GuessedNumbersFollowTheRadix)
{
    struct row {
        const char *radix;
        int ten, nineteen, one;
    };
    // A number whose digits do not fit the radix is read as decimal: 19 stays 19 in octal and
    // binary, but in hexadecimal it is 16 + 9 = 25.
    const row rows[] = {
        {"H", 16, 25, 1},
        {"D", 10, 19, 1},
        {"O", 8, 19, 1},
        {"B", 2, 19, 1},
    };
    for (const row &r : rows) {
        run(std::string("rad ") + r.radix);
        EXPECT_EQ(run("p 10"), str_format("\t%d\n", r.ten)) << r.radix;
        EXPECT_EQ(run("p 19"), str_format("\t%d\n", r.nineteen)) << r.radix;
        EXPECT_EQ(run("p 1"), str_format("\t%d\n", r.one)) << r.radix;
    }
}

TEST_F(MonitorCommands, ConvertShowsEveryBase)
{
    run("rad D");
    // The width grows with the value: hexadecimal goes from two digits to four above 255, and
    // binary shows 8, 12 or 16 bits. Octal has a leading 0, so 0454 is 4*64 + 5*8 + 4 = 300.
    EXPECT_EQ(run("~ 300"), "+300\n$012c\n0454\n0001 00101100\n");
    EXPECT_EQ(run("~ 1"), "+1\n$01\n0001\n00000001\n");
    EXPECT_EQ(run("~ 255"), "+255\n$ff\n0377\n11111111\n");
    EXPECT_EQ(run("~ 5000"), "+5000\n$1388\n0011610\n00010011 10001000\n");
}

TEST_F(MonitorCommands, RadixDeviceAndSideEffects)
{
    struct row {
        const char *line;
        const char *output;
    };
    // The rows build on each other: a setting line prints nothing, and the next query shows its
    // effect. The second toggle switches back on, so that the off after it has something to
    // change.
    const row rows[] = {
        {"rad", "Default radix is Hexadecimal\n"},
        {"rad O", ""},
        {"radix", "Default radix is Octal\n"},
        {"sfx", "I/O side effects are disabled\n"},
        {"sfx on", ""},
        {"sidefx", "I/O side effects are enabled\n"},
        {"sfx toggle", ""},
        {"sfx", "I/O side effects are disabled\n"},
        {"sfx toggle", ""},
        {"sfx off", ""},
        {"sfx", "I/O side effects are disabled\n"},
        {"dev 8:", "Setting default device to `Disk8'\n"},
        {"device C:", "Setting default device to `Computer'\n"},
    };
    for (const row &r : rows) {
        EXPECT_EQ(run(r.line), r.output) << r.line;
    }
    run("dev 9:");
    EXPECT_EQ(mon_default_readspace(), MON_SPACE_DISK9);
}

TEST_F(MonitorCommands, HelpOfOneCommand)
{
    EXPECT_EQ(run("help m"),
              "\nSyntax: m [<data_type>] [<address_opt_range>]\nAbbreviation: m\n\n"
              "Display the contents of memory.  If no datatype is given, the default\n"
              "is used.  If only one address is specified, the length of data\n"
              "displayed is based on the datatype.  If no addresses are given, the\n"
              "'dot' address is used.\n\n");
    // Help accepts an abbreviation in either case. The blank after "exit" stands where the
    // parameters would follow.
    EXPECT_EQ(run("? X"), "\nSyntax: exit \nAbbreviation: x\n\n"
                          "Leave the monitor and return to execution.\n\n");
    // cd has no abbreviation, so that line is left out altogether.
    EXPECT_EQ(run("help cd"), "\nSyntax: cd <directory>\n\nChange the working directory.\n\n");
    // Help wants a whole command name; it does not split d1000 into d and an address as the lookup
    // does.
    EXPECT_EQ(run("help d1000"), "Command `d1000' unknown.\n");
    // dump is a known command without a help text, which gives a different answer from an unknown
    // word.
    EXPECT_EQ(run("help dump"), "No help available for `dump'\n");
}

TEST_F(MonitorCommands, HelpListsEveryCommandTwoToALine)
{
    const std::string out = run("help");
    const std::string head = "\nAvailable commands are:\n\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    // The first entry is padded to 40 columns: 5 characters and 35 blanks, then 5 for the second
    // entry and the newline make 46.
    EXPECT_EQ(out.substr(head.size(), 46), "~ (~)" + std::string(35, ' ') + "> (>)\n");
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");

    // 63 entries: 31 full lines and a last one padded.
    const std::string body = out.substr(head.size(), out.size() - head.size() - 2);
    int entries = 0;
    size_t lines = 0;
    for (size_t start = 0; start < body.size();) {
        size_t end = body.find('\n', start);
        // The closing newlines were cut from the body, so the last line has none and runs to the
        // body's end.
        if (end == std::string::npos) {
            end = body.size();
        }
        const std::string line = body.substr(start, end - start);
        // One padded entry takes 40 columns, so only a longer line holds a second. 31 lines of two
        // and one of one make 63.
        entries += line.size() > 40 ? 2 : 1;
        if (end < body.size()) {
            EXPECT_GT(line.size(), 40u) << line;
        }
        lines++;
        start = end + 1;
    }
    EXPECT_EQ(entries, 63);
    EXPECT_EQ(lines, 32u);
    EXPECT_NE(out.find("delete_label (dl)"), std::string::npos);
    EXPECT_NE(out.find("\nbank      "), std::string::npos) << "no abbreviation, no brackets";
}

TEST_F(MonitorCommands, KeyboardTextSystemCommandAndNotYet)
{
    EXPECT_EQ(run("keybuf HI\\0d"), "");
    // The text is passed on undecoded: the backslash and 0d arrive as three separate characters.
    EXPECT_EQ(monitor.doubles.typed, std::vector<std::string>{"HI\\0d"});
    EXPECT_EQ(run("sys ls -l"), "");
    EXPECT_EQ(run("]"), "");
    // Both commands write to the standard output, which is why run() returned nothing for them.
    EXPECT_EQ(monitor.doubles.standard_output, "SYSTEM COMMAND: ls -l\nNot yet.\n");
}

TEST_F(MonitorCommands, CpuTypes)
{
    EXPECT_EQ(run("cpu 6502"), "");
    EXPECT_EQ(run("cpu z80"), "Unknown CPU type `z80'\n");
    EXPECT_EQ(run("cpu 6510"), "Unknown CPU type `6510'\n");
    // The two refused names must leave the type chosen before them in force.
    EXPECT_EQ(mon_current_cpu().cpu_type, MON_CPU_6502);
}

TEST_F(MonitorCommands, SnapshotsAreWrittenAndReadByTheMachine)
{
    EXPECT_EQ(run("dump \"now.snap\""), "");
    EXPECT_EQ(run("undump \"then.snap\""), "");
    EXPECT_EQ(monitor.doubles.snapshots_written, std::vector<std::string>{"now.snap"});
    EXPECT_EQ(monitor.doubles.snapshots_read, std::vector<std::string>{"then.snap"});
    // From here on the machine reports failure, and the monitor must name the file in its message.
    monitor.doubles.snapshot_result = -1;
    EXPECT_EQ(run("dump \"full\""), "Unable to write snapshot `full'.\n");
    EXPECT_EQ(run("undump \"gone\""), "Unable to read snapshot `gone'.\n");
}

// Entered from a drive CPU, the computer stands inside an instruction: the
// snapshot waits for the main CPU's next instruction boundary.
TEST_F(MonitorCommands, SnapshotsFromADriveStayRunAsMainCpuTraps)
{
    // The traps are queued on the main CPU's interrupt status, so the test creates and binds one
    // before the commands run.
    maincpu_interrupt_status_create();
    maincpu_interrupt_status_bind();
    mon_set_current_space(MON_SPACE_DISK8);
    run("dump \"drive.snap\"");
    run("undump \"back.snap\"");
    EXPECT_TRUE(monitor.doubles.snapshots_written.empty());
    EXPECT_TRUE(monitor.doubles.snapshots_read.empty());
    // Asserted, because the runs below make sense only with a trap waiting.
    ASSERT_TRUE(interrupt_pending(maincpu_int_status) & IK_TRAP);
    // Each run takes one trap, in the order queued: the first writes the snapshot and leaves the
    // read waiting for the second.
    interrupt_run_trap(maincpu_int_status, 0x1000);
    EXPECT_EQ(monitor.doubles.snapshots_written, std::vector<std::string>{"drive.snap"});
    EXPECT_TRUE(monitor.doubles.snapshots_read.empty());
    interrupt_run_trap(maincpu_int_status, 0x1000);
    EXPECT_EQ(monitor.doubles.snapshots_read, std::vector<std::string>{"back.snap"});
    maincpu_shutdown();
}

TEST_F(MonitorCommands, TheParserStackGrowsToItsLimit)
{
    const std::string deep = "p " + std::string(1000, '(') + "1" + std::string(1000, ')');
    EXPECT_EQ(run(deep), "\t1\n");
    // The parentheses are never closed, yet the result is code 2 and not 7: the stack is full
    // before the missing one can be noticed.
    const std::string too_deep = "p " + std::string(10000, '(') + "1";
    EXPECT_EQ(mon_parse_line(too_deep.c_str()), 2);
    // The output still begins with the first line's result, so the report must start right behind
    // those three characters.
    EXPECT_EQ(monitor.doubles.output.find("ERROR -- Bad first address in range:\n"),
              std::string("\t1\n").size());
}

}  // namespace
