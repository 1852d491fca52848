// The register commands over test CPUs: the display, setting registers and
// how a CPU learns of the change, the register lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lib.h"
#include "monitor/mon_register.h"
#include "monitor/monitor.h"
#include "support/monitor_doubles.h"

namespace {

// Checks the register display, the set commands and the register lists against CPUs with known
// contents. SetUp gives the computer and drive 8 different values, so output taken from the wrong
// CPU fails. A set made through run() writes the register record and raises a change flag for that
// memory space. mon_take_register_change returns the flag and clears it, so the tests look at
// monitor_pending before and after taking it.
class MonitorRegisters : public ::testing::Test {
protected:
    void SetUp() override
    {
        cpu_registers &r = monitor.computer.regs;
        // In order: PC, A, X, Y, SP, P, the N result and the Z result. N follows bit 7 of its byte
        // and Z is set when its byte is zero, so $80 and $00 set both.
        r = {0xC000, 0x01, 0x02, 0x03, 0xF0, 0x20, 0x80, 0x00};
        // The 00 and 01 columns of the display are these two memory bytes, not registers of the
        // CPU.
        monitor.computer.ram[0] = 0x2F;
        monitor.computer.ram[1] = 0x37;
        monitor.unit8().regs = {0x1234, 0xAA, 0xBB, 0xCC, 0x40, 0x25, 0x00, 0x01};
        monitor.unit8().ram[0] = 0x11;
        monitor.unit8().ram[1] = 0x22;
    }
    std::string run(const std::string &line) { return monitor.run(line); }

    monitor_setup monitor;
};

TEST_F(MonitorRegisters, DisplayShowsTheRasterColumnsOnlyForTheComputer)
{
    // P $20 with N result $80 and Z result 0: N and Z show set.
    const std::string computer = str_format(
        "  ADDR AC XR YR SP 00 01 NV-BDIZC LIN CYC\n.;c000 01 02 03 f0 2f 37 10100010 %03i %03i\n",
        static_cast<int>(flat_unit::raster_line), flat_unit::raster_cycle);
    EXPECT_EQ(run("r"), computer);
    run("dev 8:");
    // P $25: bits 5, 2 and 0; N result 0, Z result 1.
    EXPECT_EQ(run("r"), "  ADDR AC XR YR SP 00 01 NV-BDIZC\n.;1234 aa bb cc 40 11 22 00100101\n");
}

TEST_F(MonitorRegisters, StatusCombinesTheFlagsAndTheResultBytes)
{
    // $20 from P, $80 for N and $02 for Z make $A2.
    EXPECT_EQ(mon_register_get_val(MON_SPACE_COMPUTER, MON_REG_STATUS), 0xA2u);
    // The N result $00 and the Z result $01 add nothing, so P $25 comes back as it is.
    EXPECT_EQ(mon_register_get_val(MON_SPACE_DISK8, MON_REG_STATUS), 0x25u);
    // 9 is no register number here: reading gives 0 and setting gives -1.
    EXPECT_EQ(mon_register_get_val(MON_SPACE_COMPUTER, 9), 0u);
    EXPECT_EQ(mon_register_set_val(MON_SPACE_COMPUTER, MON_REG_STATUS, 0xFF), -1);
    EXPECT_EQ(mon_register_set_val(MON_SPACE_COMPUTER, 9, 0xFF), -1);
    EXPECT_EQ(monitor.computer.regs.p, 0x20);
    EXPECT_EQ(mon_take_register_change(MON_SPACE_COMPUTER), 0) << "nothing was set";
}

TEST_F(MonitorRegisters, SettingRegistersPrintsNothingAndFlagsTheChangeOnce)
{
    // One line sets several registers, with or without the $ sign. SP=0 shows that zero is a value
    // like the others.
    EXPECT_EQ(run("r A=$10, PC=C000, X=1ff, SP=0"), "");
    const cpu_registers &r = monitor.computer.regs;
    EXPECT_EQ(r.a, 0x10);
    EXPECT_EQ(r.pc, 0xC000u);
    EXPECT_EQ(r.x, 0xFF) << "registers take the low byte";
    EXPECT_EQ(r.sp, 0x00);
    EXPECT_TRUE(monitor.computer.monitor_pending());
    EXPECT_EQ(mon_take_register_change(MON_SPACE_COMPUTER), 1);
    // The change was the one reason for the service to run, so taking it ends the pending state.
    EXPECT_FALSE(monitor.computer.monitor_pending()) << "no checks are active";
    EXPECT_EQ(mon_take_register_change(MON_SPACE_COMPUTER), 0);
    // The values go straight into the register record, not through the memory store of the unit.
    EXPECT_EQ(monitor.computer.stores, 0);
}

TEST_F(MonitorRegisters, ADrivePcSetCallsItsHookOnce)
{
    run("dev 8:");
    run("r PC=$2000");
    EXPECT_EQ(monitor.unit8().regs.pc, 0x2000u);
    EXPECT_EQ(monitor.unit8().pc_changes, 1);
    // Only a new PC calls the hook, so the count must still be 1 after A is set.
    run("r A=1");
    EXPECT_EQ(monitor.unit8().pc_changes, 1);
}

// A CPU takes a change only in its MONITOR service: a change made while
// another CPU stopped must make that service run.
TEST_F(MonitorRegisters, AChangeFromAComputerStopReachesTheDrivesNextService)
{
    // The computer is the CPU that stopped, while dev 8: turns the register command to the drive.
    // The flag must follow the CPU whose register was set, not the one that stopped.
    mon_set_current_space(MON_SPACE_COMPUTER);
    run("dev 8:");
    run("r Y=7");
    EXPECT_FALSE(monitor.computer.monitor_pending());
    ASSERT_TRUE(monitor.unit8().monitor_pending());
    EXPECT_EQ(mon_take_register_change(MON_SPACE_DISK8), 1);
    EXPECT_EQ(monitor.unit8().regs.y, 7);
    EXPECT_FALSE(monitor.unit8().monitor_pending());
}

TEST_F(MonitorRegisters, AUnitWithoutCpuAnswersEveryAccessWithTheMessage)
{
    const std::string message = "True drive emulation not supported for this machine.\n";
    // The setup has no CPU for units 10 and 11. Each call reports that in its own way: a read
    // gives 0, a set -1, a list is empty.
    EXPECT_EQ(mon_register_get_val(MON_SPACE_DISK10, MON_REG_A), 0u);
    EXPECT_EQ(mon_register_set_val(MON_SPACE_DISK10, MON_REG_A, 1), -1);
    mon_register_print(MON_SPACE_DISK11);
    EXPECT_TRUE(mon_register_list_get(MON_SPACE_DISK10).empty());
    // Four accesses, four messages: none of them fails silently or reports twice.
    EXPECT_EQ(monitor.doubles.output, message + message + message + message);
}

TEST(MonitorRegistersAlone, UnitWithoutCpuIsRefusedInTheCommands)
{
    // This needs a setup with drive 8 but no drive 9, which the fixture does not offer, hence the
    // plain TEST.
    monitor_setup monitor(true, false);
    const std::string message = "True drive emulation not supported for this machine.\n";
    // Selecting the unit is accepted; the refusal comes with the first command that needs its CPU.
    EXPECT_EQ(monitor.run("dev 9:"), "Setting default device to `Disk9'\n");
    EXPECT_EQ(monitor.run("r"), message);
    EXPECT_EQ(monitor.run("r A=1"), message);
}

TEST_F(MonitorRegisters, RegisterListsForThePanes)
{
    struct entry {
        const char *name;
        unsigned int value;
        int bits;
        int flags;
    };
    // The ASSERT leaves only the lambda, not the test, but that is enough to keep got[i] in range
    // when the lists differ in length.
    auto check = [](const std::vector<mon_register_entry> &got, const std::vector<entry> &want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            EXPECT_EQ(got[i].name, want[i].name);
            EXPECT_EQ(got[i].value, want[i].value) << want[i].name;
            EXPECT_EQ(got[i].bits, want[i].bits) << want[i].name;
            EXPECT_EQ(got[i].flags, want[i].flags) << want[i].name;
        }
    };
    // The status byte is listed twice, as the number FL and as the flag string NV-BDIZC, which
    // alone has flags 1.
    check(mon_register_list_get(MON_SPACE_COMPUTER), {{"PC", 0xC000, 16, 0},
                                                      {"AC", 0x01, 8, 0},
                                                      {"XR", 0x02, 8, 0},
                                                      {"YR", 0x03, 8, 0},
                                                      {"SP", 0xF0, 8, 0},
                                                      {"00", 0x2F, 8, 0},
                                                      {"01", 0x37, 8, 0},
                                                      {"FL", 0xA2, 8, 0},
                                                      {"NV-BDIZC", 0xA2, 8, 1}});
    // Bit 5 is missing from P on purpose: the status still reads $24, that is $04 with bit 5 set.
    // The drive's list has no 00 and 01 entries, although its display shows them.
    monitor.unit8().regs.p = 0x04;
    check(mon_register_list_get(MON_SPACE_DISK8), {{"PC", 0x1234, 16, 0},
                                                   {"AC", 0xAA, 8, 0},
                                                   {"XR", 0xBB, 8, 0},
                                                   {"YR", 0xCC, 8, 0},
                                                   {"SP", 0x40, 8, 0},
                                                   {"FL", 0x24, 8, 0},
                                                   {"NV-BDIZC", 0x24, 8, 1}});

    // The entries are matched by name and may be a partial list. 01 goes to memory, and PC stands
    // after the status entry to show that the ignored entry does not end the work.
    mon_register_list_set(
        {{"AC", 0x55, 8, 0}, {"01", 0x35, 8, 0}, {"NV-BDIZC", 0xFF, 8, 1}, {"PC", 0xE000, 16, 0}},
        MON_SPACE_COMPUTER);
    EXPECT_EQ(monitor.computer.regs.a, 0x55);
    EXPECT_EQ(monitor.computer.ram[1], 0x35);
    EXPECT_EQ(monitor.computer.regs.p, 0x20) << "the status byte cannot be set";
    EXPECT_EQ(monitor.computer.regs.pc, 0xE000u);
}

}  // namespace
