// The serial bus with nobody on it: the computer reads back its own CLK and
// DATA outputs, and a KERNAL that talks to the lines finds no device.
#include <gtest/gtest.h>

#include <cstdint>

#include "c64/c64iec.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "services/drive.h"
#include "services/iecbus.h"
#include "support/machine_fixture.h"

namespace {

TEST(IecBus, WithNobodyOnTheBusTheComputerReadsBackItsOwnClkAndData)
{
    iecbus_init();
    for (int kind : {0, 3}) {
        iecbus_set_status_flag(kind, 0, 0);
    }
    ASSERT_NE(iecbus_read_routine, nullptr);
    ASSERT_NE(iecbus_write_routine, nullptr);
    EXPECT_EQ(iecbus_read_routine(0), 0xC0) << "every line released after the init";

    // The byte is NOT port A: bit 3 ATN, bit 4 CLK, bit 5 DATA, 1 = released.
    const iec_bus_state before = *iec_get_drive_port();
    for (unsigned b = 0; b < 0x100; b++) {
        iecbus_write_routine(static_cast<uint8_t>(b), 0);
        ASSERT_EQ(iecbus_read_routine(0), (b & 0x30) << 2) << b;
    }
    EXPECT_EQ(iec_get_drive_port()->combined_lines, before.combined_lines)
        << "combined lines untouched";
    EXPECT_EQ(iec_get_drive_port()->device_view, before.device_view) << "device view untouched";
    EXPECT_EQ(iec_get_drive_port()->computer_lines, before.computer_lines);
    iecbus_init();
}

TEST(IecBus, TheVirtualDevicesAloneNeverChangeTheRoutines)
{
    iecbus_init();
    iecbus_set_status_flag(3, 0, 0);
    uint8_t (*read)(CLOCK) = iecbus_read_routine;
    void (*write)(uint8_t, CLOCK) = iecbus_write_routine;
    iecbus_set_status_flag(3, 0, 1);
    EXPECT_EQ(iecbus_read_routine, read);
    EXPECT_EQ(iecbus_write_routine, write);
    iecbus_set_status_flag(0, 0, 1);
    EXPECT_EQ(iecbus_read_routine, read) << "true emulation without a drive: nobody on the bus";
    iecbus_set_status_flag(0, 0, 0);
    iecbus_set_status_flag(3, 0, 0);
}

// The serial test KERNAL (tests/roms/serialkernal.s) in the whole machine.
class SerialBusMachine : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        kernal = rom("serialkernal");
        ASSERT_EQ(kernal.size(), 8192u);
        write_roms();
    }

    // Resets into the ROM and runs until it waits at "done" (its NMI vector).
    void run_to_done()
    {
        struct target {
            uint16_t pc;
        } t{static_cast<uint16_t>(kernal[0x1FFA] | kernal[0x1FFB] << 8)};
        interrupt_raise_reset(maincpu_int_status);
        maincpu_run_for(
            200000, [](void *d) { return maincpu_registers.pc == static_cast<target *>(d)->pc; },
            &t);
        EXPECT_EQ(maincpu_registers.pc, t.pc) << "the LOAD never ended";
    }
};

TEST_F(SerialBusMachine, WithoutVirtualDevicesALoadEndsWithDeviceNotPresent)
{
    ASSERT_EQ(resource_set_value("VirtualDevices", 0), 0);
    ASSERT_EQ(machine_init(), 0) << log_text();
    run_to_done();
    EXPECT_EQ(mem_ram[0x0303] & 0xC0, 0xC0) << "CLK IN and DATA IN read released";
    EXPECT_EQ(mem_ram[0x0301] & 0x80, 0x80) << "device not present in the status";
}

}  // namespace
