// The monitor core over test CPUs: memory spaces and address ranges, memory
// access, line handling and playback, and stays in the monitor.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "monitor/monitor.h"
#include "services/platform.h"
#include "support/monitor_doubles.h"
#include "support/scratch_files.h"

namespace {

// Calls the core functions of the monitor directly and through typed lines, and compares values
// and output. Those functions share one state (default space, radix, dot addresses, last line,
// assembly mode), which a monitor_setup prepares for each test. Lines reach the core in three
// ways: one at a time through run(), from a file during playback, and from the queued console
// input during a stay started by mon_enter. The SIGINT tests also change the handler of the whole
// process, so they set it back to the default at their end.
class Monitor : public ::testing::Test {
protected:
    std::string run(const std::string &line) { return monitor.run(line); }

    monitor_setup monitor;
};

TEST_F(Monitor, MemorySpacesHaveNamesAndDriveIndices)
{
    const char *const names[] = {"Default", "Computer", "Disk8",      "Disk9",
                                 "Disk10",  "Disk11",   "<<Invalid>>"};
    const char *const prompts[] = {"default", "C", "8", "9", "10", "11"};
    // The invalid space has a name but no prompt, so this loop includes MON_SPACE_NONE and the
    // next one stops before it.
    for (int m = 0; m <= MON_SPACE_NONE; ++m) {
        EXPECT_STREQ(mon_memspace_name(m), names[m]) << m;
    }
    for (int m = 0; m < MON_SPACE_NONE; ++m) {
        EXPECT_STREQ(mon_memspace_prompt(m), prompts[m]) << m;
    }
    EXPECT_EQ(mon_memspace_of_drive(0), MON_SPACE_DISK8);
    EXPECT_EQ(mon_memspace_of_drive(3), MON_SPACE_DISK11);
    // The three spaces that belong to no drive give -1 instead of an index from 0 to 3.
    for (int m : {MON_SPACE_DEFAULT, MON_SPACE_COMPUTER, MON_SPACE_NONE}) {
        EXPECT_EQ(mon_drive_of_memspace(m), -1) << m;
    }
    EXPECT_EQ(mon_drive_of_memspace(MON_SPACE_DISK9), 1);
}

TEST_F(Monitor, StartValues)
{
    EXPECT_EQ(mon_default_readspace(), MON_SPACE_COMPUTER);
    EXPECT_EQ(mon_default_radix(), MON_RADIX_HEX);
    EXPECT_EQ(mon_sidefx(), 0);
    EXPECT_EQ(mon_caller_space(), MON_SPACE_COMPUTER);
    EXPECT_FALSE(mon_assembly_mode());
    EXPECT_EQ(mon_assembly_address(), mon_no_address);
    EXPECT_EQ(mon_exit_request(), 0);
    // The dot address carries its memory space, so each CPU starts at 0 of its own space rather
    // than at a plain 0.
    for (int m = MON_SPACE_COMPUTER; m <= MON_SPACE_LAST_CPU; ++m) {
        EXPECT_EQ(mon_dot_address(m), mon_new_addr(m, 0)) << m;
        EXPECT_EQ(mon_check_mask(m), 0) << m;
    }
}

TEST_F(Monitor, InitAgainStartsOver)
{
    // Radix and default space are moved away from their start values first; otherwise the checks
    // below would pass without a reset.
    run("rad D");
    run("dev 8:");
    mon_shutdown();
    mon_cpu_type cpu;
    mon_define_cpu_6502(&cpu);
    mon_cpu_type *const types[] = {&cpu, nullptr};
    // All four drives are null this time, so drive 8, present until now, has to be gone after the
    // new start.
    mon_interface *const drives[4] = {};
    mon_init(&monitor.computer.iface, drives, types);
    EXPECT_EQ(mon_default_radix(), MON_RADIX_HEX);
    EXPECT_EQ(mon_default_readspace(), MON_SPACE_COMPUTER);
    EXPECT_EQ(mon_interface_of(MON_SPACE_DISK8), nullptr);
    // The computer's interface is passed in again, so the display must read the same register
    // record as before.
    monitor.computer.regs.a = 0x42;
    EXPECT_NE(run("r").find(".;0000 42"), std::string::npos);
}

TEST_F(Monitor, AddressRangesAreCompleted)
{
    // A dot other than 0 makes visible that a missing start is taken from it.
    mon_set_dot_address(MON_SPACE_COMPUTER, 0x0800);
    const mon_address none = mon_no_address;
    auto c = [](unsigned int a) { return mon_new_addr(MON_SPACE_COMPUTER, a); };
    auto d8 = [](unsigned int a) { return mon_new_addr(MON_SPACE_DISK8, a); };
    // A length of -1 stands for a refused range, whose two addresses must come back unchanged.
    struct row {
        const char *what;
        mon_address start, end;
        bool must_be_range;
        uint16_t default_length;
        int length;
        mon_address start_after, end_after;
    };
    // A given end is part of the range: $1000 to $10FF is $100 bytes, and $FFF0 to $000F is $10 +
    // $10 = $20. A missing end becomes start plus default length, one past the last byte: $2000 +
    // 40 = $2028.
    const row rows[] = {
        {"both without memory space", 0x1000, 0x10FF, false, 40, 0x100, c(0x1000), c(0x10FF)},
        {"both in the same space", d8(0x10), d8(0x20), true, 40, 0x11, d8(0x10), d8(0x20)},
        {"the end before the start wraps", c(0xFFF0), c(0x000F), false, 40, 0x20, c(0xFFF0),
         c(0x000F)},
        {"no end: the default length", 0x2000, none, false, 40, 40, c(0x2000), c(0x2028)},
        {"no end near the top wraps", c(0xFFF0), none, false, 0x20, 0x20, c(0xFFF0), c(0x0010)},
        {"no start: the dot address", none, none, false, 8, 8, c(0x0800), c(0x0808)},
        {"an end of another space takes the start's", d8(0x100), c(0x1FF), false, 40, 0x100,
         d8(0x100), d8(0x1FF)},
        {"a start without space, an end with one", 0x100, d8(0x1FF), false, 40, 0x100, c(0x100),
         c(0x1FF)},
        {"a required range without start", none, none, true, 40, -1, none, none},
        {"a required range across spaces", c(0x100), d8(0x1FF), true, 40, -1, c(0x100), d8(0x1FF)},
        {"default length 0 makes the end the start", c(0x300), none, false, 0, 0, c(0x300),
         c(0x300)},
    };
    for (const row &r : rows) {
        // The call writes through both pointers, so it works on copies and leaves the table as it
        // is.
        mon_address start = r.start, end = r.end;
        EXPECT_EQ(mon_evaluate_address_range(&start, &end, r.must_be_range, r.default_length),
                  r.length)
            << r.what;
        EXPECT_EQ(start, r.start_after) << r.what;
        EXPECT_EQ(end, r.end_after) << r.what;
    }
}

TEST_F(Monitor, AddressesWrapWithinTheirSpace)
{
    mon_address a = mon_new_addr(MON_SPACE_DISK9, 0xFFFE);
    // $FFFE + 3 is $10001; the carry is dropped and must not spill into the number of the memory
    // space.
    mon_inc_addr_location(&a, 3);
    EXPECT_EQ(a, mon_new_addr(MON_SPACE_DISK9, 0x0001));
    // An address without a space takes the default one at the time of the call, here drive 8 after
    // dev 8:.
    mon_address plain = 0x1234;
    run("dev 8:");
    mon_evaluate_default_space(&plain);
    EXPECT_EQ(plain, mon_new_addr(MON_SPACE_DISK8, 0x1234));
    // The marker for no address must not be given a space, or it could no longer be told from a
    // real address.
    mon_address given = mon_no_address;
    mon_evaluate_default_space(&given);
    EXPECT_EQ(given, mon_no_address);
}

TEST_F(Monitor, ReadsPeekUnlessSideEffectsAreOn)
{
    flat_unit &c = monitor.computer;
    c.ram[0x1234] = 0x99;
    EXPECT_EQ(mon_get_mem_val(MON_SPACE_COMPUTER, 0x1234), 0x99);
    // The unit counts peeks and reads apart, which tells whether a fetch could have side effects.
    EXPECT_EQ(c.peeks, 1);
    EXPECT_EQ(c.reads, 0);
    run("sfx on");
    // MON_SPACE_DEFAULT leads to the computer here, as no other device was selected.
    EXPECT_EQ(mon_get_mem_val(MON_SPACE_DEFAULT, 0x1234), 0x99);
    EXPECT_EQ(c.reads, 1);
    // The variant with a bank number follows the same side effect setting.
    EXPECT_EQ(mon_get_mem_val_bank(MON_SPACE_COMPUTER, 3, 0x1234), 0x99);
    EXPECT_EQ(c.reads, 2);
}

TEST_F(Monitor, StoresReachTheDrivesThroughTheirInterface)
{
    // Both stores use the same address with different values, so a store into the wrong unit
    // shows.
    mon_set_mem_val(MON_SPACE_DISK8, 0x0300, 0x5A);
    mon_set_mem_val(MON_SPACE_COMPUTER, 0x0300, 0xA5);
    EXPECT_EQ(monitor.unit8().ram[0x0300], 0x5A);
    EXPECT_EQ(monitor.computer.ram[0x0300], 0xA5);
    EXPECT_EQ(monitor.unit9().ram[0x0300], 0x00);
    monitor.doubles.output.clear();
    mon_set_mem_val(MON_SPACE_DISK10, 0x0300, 1);
    EXPECT_EQ(mon_get_mem_val(MON_SPACE_DISK11, 0x0300), 0);
    // Two messages for three calls: the units without CPU report themselves, while a store to the
    // invalid space is dropped silently.
    mon_set_mem_val(MON_SPACE_NONE, 0x0300, 1);
    EXPECT_EQ(monitor.doubles.output, "True drive emulation not supported for this machine.\n"
                                      "True drive emulation not supported for this machine.\n");
}

TEST_F(Monitor, IoAreasMarkEveryEntryButTheLast)
{
    std::vector<mon_io_area> list;
    mon_add_io_area(list, "VIC-II", 0xD000, 0xD02E);
    mon_add_io_area(list, "SID", 0xD400, 0xD41F);
    mon_add_io_area(list, "CIA1", 0xDC00, 0xDC0F);
    ASSERT_EQ(list.size(), 3u);
    // An entry cannot know whether another one follows, so each new entry has to set the mark of
    // the one before it.
    EXPECT_EQ(list[0].more, 1);
    EXPECT_EQ(list[1].more, 1);
    EXPECT_EQ(list[2].more, 0);
    EXPECT_EQ(list[1].name, "SID");
    EXPECT_EQ(list[2].start, 0xDC00);
    EXPECT_EQ(list[2].end, 0xDC0F);
}

TEST(MonitorInterface, ANewRecordIsEmpty)
{
    // A record from mon_interface_new is given back with mon_interface_free.
    mon_interface *iface = mon_interface_new();
    EXPECT_EQ(iface->cpu_regs, nullptr);
    EXPECT_EQ(iface->int_status, nullptr);
    EXPECT_EQ(iface->current_bank, 0);
    EXPECT_EQ(iface->read, nullptr);
    EXPECT_EQ(iface->get_line_cycle, nullptr);
    EXPECT_EQ(iface->context, nullptr);
    mon_interface_free(iface);
}

TEST_F(Monitor, AnEmptyLineRepeatsTheLastOne)
{
    EXPECT_EQ(run(""), "") << "nothing to repeat yet";
    EXPECT_EQ(run("p 5"), "\t5\n");
    EXPECT_EQ(run(""), "\t5\n");
    // A repeat does not replace the remembered line by the empty one, so it can be repeated as
    // often as wanted.
    EXPECT_EQ(run(""), "\t5\n");
    EXPECT_EQ(run("p 6"), "\t6\n");
    EXPECT_EQ(run(""), "\t6\n");
}

TEST_F(Monitor, AnEmptyLineInAssemblyModeLeavesIt)
{
    // This leaves a line that could be repeated; the empty output below shows that leaving
    // assembly mode comes first.
    run("p 5");
    mon_set_assembly_mode(true, mon_new_addr(MON_SPACE_COMPUTER, 0x1000));
    EXPECT_EQ(run(""), "");
    EXPECT_FALSE(mon_assembly_mode());
}

TEST_F(Monitor, AMissingLineIsANewLine)
{
    monitor.doubles.output.clear();
    // A null pointer is not treated like an empty line: it prints a newline, repeats nothing and
    // returns 0.
    EXPECT_EQ(mon_process_line(nullptr), 0);
    EXPECT_EQ(monitor.doubles.output, "\n");
}

// Gives playback two places to look, a scratch folder as the current directory and its sys
// subfolder as the system path, so that a test decides by the place of the file which one is used.
class MonitorPlayback : public Monitor {
protected:
    void SetUp() override
    {
        // The subfolder has to exist before a test writes a file into it.
        std::filesystem::create_directories(dir_.path() / "sys");
        monitor.doubles.directory = dir_.file("");
        monitor.doubles.system_directory = dir_.file("sys") + path_separator_text();
    }
    static std::string path_separator_text()
    {
#ifdef _WIN32
        return "\\";
#else
        return "/";
#endif
    }
    void write(const std::string &name, const std::string &text)
    {
        write_bytes(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    ScratchDir dir_;
};

TEST_F(MonitorPlayback, RunsTheFileUpToStop)
{
    // The blank line in the file repeats nothing, or \t1 would appear twice. p 3 stands after stop
    // and is not run.
    write(dir_.file("cmds"), "p 1\n\np 2\nstop\np 3\n");
    EXPECT_EQ(run("pb \"cmds\""), "\t1\n\t2\n");
    // Played lines are no last command: the playback repeats.
    EXPECT_EQ(run(""), "\t1\n\t2\n");
}

TEST_F(MonitorPlayback, ReadsWholeLines)
{
    // The last line has no newline and loses nothing; a long line stays one.
    std::string sum = "p 1";
    // The line grows to 3 + 150 * 2 = 303 characters. If it were split, the sum would not come out
    // as 1 + 150 = 151.
    for (int i = 0; i < 150; i++) {
        sum += "+1";
    }
    ASSERT_GT(sum.size(), 254u);
    write(dir_.file("cmds"), sum + "\np 22");
    // Numbers are read as hex, so p 22 prints 34; a lost last character would print 2 instead.
    EXPECT_EQ(run("pb \"cmds\""), "\t151\n\t34\n");
    write(dir_.file("cmds"), "p 1\nstop");
    EXPECT_EQ(run("pb \"cmds\""), "\t1\n") << "a last line stop without newline";
}

TEST_F(MonitorPlayback, FallsBackToTheSystemFilePath)
{
    // The file exists in the system folder only, so it is found only if the second place is tried.
    write(dir_.file("sys") + path_separator_text() + "boot", "p 7\n");
    EXPECT_EQ(run("pb \"boot\""), "\t7\n");
    EXPECT_EQ(run("pb \"nofile\""), "Playback for `nofile' failed.\n");
}

TEST_F(MonitorPlayback, ErrorsInTheFileAreReportedAndPlaybackGoesOn)
{
    // The first line lacks its closing parenthesis. The \t2 at the end of the output proves that
    // the second line was still run.
    write(dir_.file("cmds"), "p (1\np 2\n");
    EXPECT_EQ(run("pb \"cmds\""), "ERROR -- ')' expected:\n  p (1\n      ^\n\t2\n");
}

// A stay with the doubles' console: the typed lines run until one resumes.
class MonitorStay : public Monitor {
protected:
    // The last line has to resume, as x does, because mon_enter keeps asking for input until one
    // does. The output is cleared just before, so the result holds this stay alone.
    std::string stay(std::vector<std::string> lines)
    {
        monitor.doubles.input.assign(lines.begin(), lines.end());
        monitor.doubles.output.clear();
        mon_enter();
        return monitor.doubles.output;
    }
    std::string banner() const
    {
        return str_format("\n** Monitor %03i %03i\n", static_cast<int>(flat_unit::raster_line),
                          flat_unit::raster_cycle);
    }
};

TEST_F(MonitorStay, ShowsTheBannerAndPromptsUntilResumed)
{
    monitor.computer.regs.pc = 0xC123;
    // Typed lines are not echoed, so the second prompt, at which x was typed, ends the text.
    EXPECT_EQ(stay({"p 1", "x"}), banner() + "(C:$c123) \t1\n(C:$c123) ");
    EXPECT_EQ(mon_exit_request(), 0);
    // Entering the monitor puts the dot on the PC, which is also the address in the prompt.
    EXPECT_EQ(mon_dot_address(MON_SPACE_COMPUTER), mon_new_addr(MON_SPACE_COMPUTER, 0xC123));
}

TEST_F(MonitorStay, PromptsShowTheDefaultReadspaceAndTheDrivesFollowTheirPc)
{
    // Only the drive gets a PC other than 0, so $0500 in the second prompt can come from nowhere
    // else.
    monitor.unit8().regs.pc = 0x0500;
    EXPECT_EQ(stay({"dev 8:", "x"}),
              banner() + "(C:$0000) Setting default device to `Disk8'\n(8:$0500) ");
}

TEST_F(MonitorStay, AStayFromADriveHasNoRasterColumns)
{
    mon_set_current_space(MON_SPACE_DISK8);
    // The caller decides about the raster columns, the default space about the prompt, which
    // therefore still shows C.
    EXPECT_EQ(stay({"x"}), "\n** Monitor\n(C:$0000) ");
    mon_set_current_space(MON_SPACE_COMPUTER);
}

TEST_F(MonitorStay, AssemblyModePromptsWithTheAssemblyAddress)
{
    mon_set_assembly_mode(true, mon_new_addr(MON_SPACE_COMPUTER, 0x1000));
    // The empty line at the assembly prompt leaves the mode, so the second prompt is the normal
    // one.
    EXPECT_EQ(stay({"", "x"}), banner() + ".1000  (C:$0000) ");
}

TEST_F(MonitorStay, APostedLineWinsOverTheTypedOne)
{
    monitor.doubles.post_while_reading = "p 9";
    // There is no \t8: the posted line takes the place of the one being typed, and p 8 is used up
    // with it.
    EXPECT_EQ(stay({"p 8", "x"}), banner() + "(C:$0000) \t9\n(C:$0000) ");
}

TEST_F(MonitorStay, TheCallersChangeIsTakenByItsOwnReload)
{
    // The caller reloads its registers right after the stay; its next
    // service must not reload the record again.
    stay({"r A=5", "x"});
    // After a plain run() the flag stays up for the next service; the end of a stay must already
    // have taken it.
    EXPECT_EQ(mon_take_register_change(MON_SPACE_COMPUTER), 0);
    EXPECT_FALSE(monitor.computer.monitor_pending());
    EXPECT_EQ(monitor.computer.regs.a, 5);
}

// Does nothing when called. Its address serves as a mark, because std::signal returns the handler
// that was installed before.
void marker_handler(int) {}

TEST_F(MonitorStay, InterruptStopsTheListingAndTheStayGoesOn)
{
    // Installed before the stay, so that the stay has a handler of its own to put back.
    std::signal(SIGINT, marker_handler);
    // Raises the interrupt from inside the listing, as its first command is printed. std::raise
    // returns only after the handler has run, so the listing sees the break before its next line,
    // and the test needs no timing.
    monitor.doubles.on_print = [](const std::string &text) {
        if (text.rfind("a (a)", 0) == 0) {
            std::raise(SIGINT);
        }
    };
    // p 2 follows the interrupted listing to show that the break does not swallow the next
    // command.
    const std::string out = stay({"help", "p 2", "x"});
    monitor.doubles.on_print = nullptr;
    EXPECT_NE(out.find("a (a)"), std::string::npos);
    EXPECT_EQ(out.find("add_label"), std::string::npos) << "the listing stopped";
    EXPECT_NE(out.find("\n\n(C:$0000) \t2\n"), std::string::npos) << "the stay went on";
    // Back in the emulation, the interrupt has its old handler again.
    EXPECT_EQ(std::signal(SIGINT, SIG_DFL), &marker_handler);
}

TEST(MonitorBreak, TrapAndRestoreTheInterruptHandler)
{
    monitor_setup monitor;
    std::signal(SIGINT, marker_handler);
    host_signals_trap_break();
    // Trapping twice must not save the monitor's own handler as the old one; the restore below
    // would then bring back the wrong handler.
    host_signals_trap_break();
    EXPECT_FALSE(mon_output_stopped());
    std::raise(SIGINT);
    EXPECT_TRUE(mon_output_stopped());
    std::raise(SIGINT);  // it stays installed
    host_signals_restore_break();
    // One call does both jobs: it returns the restored handler for the check and leaves SIGINT at
    // its default for later tests.
    EXPECT_EQ(std::signal(SIGINT, SIG_DFL), &marker_handler);
    monitor.run("p 1");
    EXPECT_FALSE(mon_output_stopped()) << "a new line clears the flag";
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(MonitorDeathTest, QuitEndsTheProgramWithStatusZero)
{
    // EXPECT_EXIT runs this in a child process, so the exit does not end the test program.
    auto quit = [] {
        monitor_setup monitor;
        monitor.doubles.input = {"p 1", "quit", "p 2"};
        mon_enter();
        // Reached only if quit merely ended the stay; status 3 then fails the check for status 0.
        std::exit(3);
    };
    EXPECT_EXIT(quit(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
