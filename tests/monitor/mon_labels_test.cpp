// Labels: adding, showing, removing, saving and loading them again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "monitor/mon_labels.h"
#include "monitor/monitor.h"
#include "support/monitor_doubles.h"
#include "support/scratch_files.h"

namespace {

// Types the label commands al, shl, dl, sl and ll and checks what they print, along with lookups
// by address and by name. The two lookups can differ: an address may have several labels, and a
// name that moves keeps an entry at its former address while the name itself leads to the new one.
// A saved table is a list of al commands, which loading plays back. The files go to a scratch
// directory.
class MonitorLabels : public ::testing::Test {
protected:
    void SetUp() override { monitor.doubles.directory = dir.path().string() + "/"; }
    std::string run(const std::string &line) { return monitor.run(line); }
    // A file that cannot be opened reads as an empty string.
    std::string file(const std::string &name)
    {
        std::ifstream in(dir.path() / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ScratchDir dir;
    monitor_setup monitor;
};

TEST_F(MonitorLabels, AddedLabelsAreShownNewestFirst)
{
    EXPECT_EQ(run("al 1000 .start"), "");
    EXPECT_EQ(run("al c:2000 .data"), "");
    EXPECT_EQ(run("al 8:0300 .drive"), "");
    EXPECT_EQ(run("shl"), "$2000 .data\n$1000 .start\n");
    EXPECT_EQ(run("shl 8:"), "$0300 .drive\n");
    EXPECT_STREQ(mon_symbol_table_lookup_name(MON_SPACE_COMPUTER, 0x2000), ".data");
    // Labels are kept by memory space: $0300 has a name in drive 8, not in the computer.
    EXPECT_EQ(mon_symbol_table_lookup_name(MON_SPACE_COMPUTER, 0x0300), nullptr);
}

TEST_F(MonitorLabels, ReservedNameMovedNamesAndSharedAddressesAreReported)
{
    EXPECT_EQ(run("al 1000 .PC"), "Error: .PC is a reserved label.\n");
    EXPECT_EQ(run("shl"), "");
    run("al 1000 .start");
    // This is just a warning: .begin is added all the same, as the list below shows.
    EXPECT_EQ(run("al 1000 .begin"), "Warning: label(s) for address $1000 already exist.\n");
    EXPECT_EQ(run("al 2000 .start"), "Changing address of label .start from $1000 to $2000\n");
    // The move adds an entry for $2000 and leaves the one for $1000, so .start is listed twice.
    EXPECT_EQ(run("shl"), "$2000 .start\n$1000 .begin\n$1000 .start\n");
    EXPECT_EQ(run("m .start .start").substr(0, 9), ">C:2000  ");
    // The same name at the same address again: no warning.
    EXPECT_EQ(run("al 2000 .start"), "");
    // Addresses 255 apart share a chain; each finds its own label.
    run("al 00ff .low");
    run("al 01fe .high");
    EXPECT_STREQ(mon_symbol_table_lookup_name(MON_SPACE_COMPUTER, 0x00FF), ".low");
    EXPECT_STREQ(mon_symbol_table_lookup_name(MON_SPACE_COMPUTER, 0x01FE), ".high");
}

TEST_F(MonitorLabels, RemovingALabelKeepsTheOthersOfItsAddress)
{
    monitor.computer.ram[0x1000] = 0xEA;
    run("al 1000 .a");
    run("al 1000 .b");
    EXPECT_EQ(run("dl .a"), "");
    EXPECT_EQ(run("shl"), "$1000 .b\n");
    EXPECT_EQ(run("d 1000 1000"), ".C:1000   .b:\n.C:1000   EA         NOP\n");
    EXPECT_EQ(run("dl .b"), "");
    EXPECT_EQ(run("d 1000 1000"), ".C:1000   EA         NOP\n");
    EXPECT_EQ(run("dl .b"), "Symbol .b not found.\n");
    run("al 2000 .c");
    // .PC stands for the program counter, which now points at .c. Deleting .PC must not resolve it
    // to $2000 and remove .c.
    monitor.computer.regs.pc = 0x2000;
    EXPECT_EQ(run("dl .PC"), "Symbol .PC not found.\n");
    EXPECT_EQ(run("shl"), "$2000 .c\n");
}

TEST_F(MonitorLabels, SavedLabelsComeBackByPlayback)
{
    run("al 1000 .start");
    run("al 2000 .data");
    EXPECT_EQ(run("sl \"labels.txt\""), "Saving symbol table to `labels.txt'...\n");
    EXPECT_EQ(file("labels.txt"), "al C:2000 .data\nal C:1000 .start\n");

    run("dl .data");
    run("al 3000 .start");
    // The older .start node still names $1000.
    EXPECT_EQ(run("ll \"labels.txt\""), "Warning: label(s) for address $1000 already exist.\n"
                                        "Changing address of label .start from $3000 to $1000\n");
    EXPECT_EQ(run("m .data .data").substr(0, 9), ">C:2000  ");
    EXPECT_EQ(run("m .start .start").substr(0, 9), ">C:1000  ");

    // The save fails because its directory does not exist.
    monitor.doubles.directory = (dir.path() / "missing").string() + "/";
    EXPECT_EQ(run("sl \"labels.txt\""), "Saving for `labels.txt' failed.\n");
}

TEST_F(MonitorLabels, ShutdownForgetsEveryLabel)
{
    run("al 1000 .start");
    // The monitor is started again after the shutdown, with a CPU list that ends in nullptr, so
    // that `shl` can show the empty table.
    mon_shutdown();
    mon_cpu_type cpu;
    mon_define_cpu_6502(&cpu);
    mon_cpu_type *const types[] = {&cpu, nullptr};
    mon_init(&monitor.computer.iface, nullptr, types);
    EXPECT_EQ(run("shl"), "");
}

}  // namespace
