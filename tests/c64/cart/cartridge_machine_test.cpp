// Cartridges in the running machine: the test KERNAL starts a "CBM80"
// cartridge given on the command line, and the freeze button takes the CPU
// into a freezer's NMI routine, which releases the NMI through $DE00.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/cart/cartridge.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "services/ieee488.h"
#include "support/crt_file.h"
#include "support/drive_model.h"
#include "support/machine_fixture.h"
#include "video/vicii/vicii.h"

namespace {

class CartridgeMachine : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        write_roms();
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(c64_cmdline_options_init(), 0);
    }
    void TearDown() override
    {
        MachineFixture::TearDown();
        cmdline_free();
    }

    // The start-up's order: options first, then the machine init and the
    // CPU's first reset.
    void start_with(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "tavo");
        std::vector<char *> argv;
        for (std::string &a : arguments) {
            argv.push_back(a.data());
        }
        int argc = static_cast<int>(argv.size());
        ASSERT_EQ(cmdline_parse(&argc, argv.data()), 0) << log_text();
        ASSERT_EQ(machine_init(), 0) << log_text();
        interrupt_raise_reset(maincpu_int_status);
        maincpu_run_for(50000);
    }
};

TEST_F(CartridgeMachine, TheKernalStartsACbm80CartridgeGivenOnTheCommandLine)
{
    const std::string cart = dir_.file("cbm80.bin");
    write_bytes(cart, test_rom_chip("cbm80cart"));
    start_with({"-cart8", cart});
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_GENERIC_8KB);
    EXPECT_EQ(mem_ram[0x0200], 0x4B) << "the KERNAL ran";
    EXPECT_EQ(mem_ram[0x0350], 0xC8) << "the cartridge ran";
    EXPECT_NE(mem_ram[0x0202], 0x03) << "the KERNAL left the rest of its start";
}

// The IEEE-488 interface: the image loads a file through the TPI (here
// from a unit 8 without a disk), then switches its ROM out through port C
// from a routine in RAM.
TEST_F(CartridgeMachine, TheIeee488InterfaceDrivesTheBusAndSwitchesItsRomOut)
{
    const std::string cart = dir_.file("ieee488.bin");
    write_bytes(cart, test_rom_chip("ieee488cart"));
    start_with({"+truedrive", "-cartieee488", cart});
    // Past the image's wait for a talker.
    maincpu_run_for(6000000);
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_IEEE488);
    EXPECT_EQ(mem_ram[0x0302], 0x02) << "unit 8 answered, but sent no file";
    const ieee488_bus_lines &lines = ieee488_lines();
    EXPECT_EQ(lines.atn | lines.dav | lines.nrfd | lines.ndac | lines.eoi, 0) << "all let go";
    EXPECT_EQ(lines.data, 0xFF);
    EXPECT_EQ(mem_ram[0x8000], 0x5A) << "the routine found RAM at $8000";
    EXPECT_EQ(mem_read(0x8000), 0x5A);
    EXPECT_EQ(vicii_inspect_register(0xD020) & 0x0F, 0x02) << "the border says the load failed";
}

using CartridgeMachineWithDrive = drive_model::with_test_dos<CartridgeMachine>;

// A port A or B read shows the lines as the drives leave them by the read's
// cycle: every enabled unit is run up to the main clock first.
TEST_F(CartridgeMachineWithDrive, Ieee488PortReadsRunTheDrivesUpToTheMainClockFirst)
{
    const std::string cart = dir_.file("ieee488.bin");
    write_bytes(cart, test_rom_chip("ieee488cart"));
    start_with({"-cartieee488", cart});
    const drive_context *unit8 = drive_contexts[0];
    ASSERT_EQ(unit8->drive->enable, 1);
    for (uint16_t address : {0xDF00, 0xDF01, 0xDFF8, 0xDF09}) {
        SCOPED_TRACE(address);
        // The image idles in a loop that touches no I/O.
        maincpu_run_for(300);
        ASSERT_LT(unit8->cpu->last_main_clock, maincpu_clk);
        mem_read(address);
        EXPECT_EQ(unit8->cpu->last_main_clock, maincpu_clk);
    }
}

// The freeze is in force by the cycle the CPU can take the NMI at, whatever
// the instruction after the press: here most are two-cycle NOPs, after
// which a later freeze would have the vector fetched from the KERNAL.
TEST_F(CartridgeMachine, TheFreezeButtonRunsTheFreezersNmiRoutine)
{
    std::vector<uint8_t> image = test_rom_chip("freezecart");
    ASSERT_EQ(image.size(), 0x2000u);
    image.resize(0x8000, 0x00);
    const std::string cart = dir_.file("freezer.bin");
    write_bytes(cart, image);
    start_with({"-cartar", cart});
    ASSERT_EQ(cartridge_get_active_type(), CARTRIDGE_ACTION_REPLAY);

    // A loop in the RAM every mode shows.
    for (int i = 0; i < 20; i++) {
        mem_ram[0x0800 + i] = 0xEA;
    }
    mem_ram[0x0814] = 0x4C;
    mem_ram[0x0815] = 0x00;
    mem_ram[0x0816] = 0x08;
    interrupt_queue_trap([](uint16_t, void *) { maincpu_registers.pc = 0x0800; }, nullptr);
    maincpu_run_for(1000);

    for (int press = 0; press < 8; press++) {
        SCOPED_TRACE("press " + std::to_string(press));
        mem_ram[0x0340] = 0x00;
        cartridge_press_freeze();
        EXPECT_EQ(maincpu_int_status->nnmi, 1);
        maincpu_run_for(200);
        EXPECT_EQ(mem_ram[0x0340], 0xA5) << "the NMI routine ran";
        EXPECT_NE(mem_ram[0x0341], 0xEE) << "not by way of a BRK";
        EXPECT_EQ(maincpu_int_status->nnmi, 0) << "and released the NMI";
        EXPECT_EQ(mem_config & 0x18, 0x10) << "in Ultimax mode";
        EXPECT_EQ(mem_read(0x8000), 0x00) << "ROML without RAM";
        // Back into the loop, pressed again one cycle later each time.
        interrupt_queue_trap([](uint16_t, void *) { maincpu_registers.pc = 0x0800; }, nullptr);
        maincpu_run_for(static_cast<CLOCK>(100 + press));
    }
}

}  // namespace
