// The I/O area behind $D000-$DFFF on a machine after its init: colour RAM,
// the expansion-port chains and the emulator identification.
#include "c64/c64io.h"

#include <gtest/gtest.h>

#include <cstring>

#include "c64/memory.h"
#include "sound/sid/sid.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint8_t BUS = 0xA5;

class C64Io : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        write_roms();
        ASSERT_EQ(machine_init(), 0) << log_text();
        // Whatever the VIC-II fetches in the first clock phase reads BUS.
        memset(mem_ram, BUS, 0x4000);
        memset(mem_chargen_rom, BUS, sizeof mem_chargen_rom);
    }
};

TEST_F(C64Io, ColourRamKeepsFourBitsAndReadsTheBusAbove)
{
    mem_store_io(0xD800, 0x3C);
    mem_store_io(0xDBFF, 0x07);
    EXPECT_EQ(mem_color_ram[0], 0x0C);
    EXPECT_EQ(mem_read_io(0xD800), (BUS & 0xF0) | 0x0C);
    EXPECT_EQ(mem_read_io(0xDBFF), (BUS & 0xF0) | 0x07);
    EXPECT_EQ(mem_read_io(0xD400 + 0x400), mem_read_io(0xD800)) << "one area from $D800";
}

TEST_F(C64Io, UnconnectedExpansionPagesReadTheBus)
{
    for (uint16_t address : {0xDE00, 0xDEFF, 0xDF00, 0xDFA0, 0xDFFF}) {
        EXPECT_EQ(mem_read_io(address), BUS) << std::hex << address;
    }
    EXPECT_EQ(mem_read_io(0xC000), 0xFF);
    EXPECT_EQ(mem_peek_io(0xE000), 0xFF);
    mem_store_io(0xC000, 0x12);
    EXPECT_EQ(mem_ram[0xC000], 0x00) << "stores outside I/O are ignored";
}

TEST_F(C64Io, SharedFirstPageStoresReachEveryDeviceAndTheFirstAnswers)
{
    ASSERT_EQ(resource_set_value("SidStereo", 1), 0);
    ASSERT_EQ(resource_set_value("SidStereoAddressStart", 0xDE00), 0);
    ASSERT_EQ(resource_set_value("AciaDE", 1), 0);
    mem_store_io(0xDE18, 0x0F);
    EXPECT_EQ(sid_get_register_image(1)[0x18], 0x0F);
    EXPECT_EQ(sid_get_register_image(0)[0x18], 0x00) << "the first chip is not in that window";
    // Beyond the second chip's 32 registers the ACIA answers, not the bus:
    // its status, with the transmit register that the store to $DE18 filled.
    EXPECT_EQ(mem_read_io(0xDE41), 0x00);
    ASSERT_EQ(resource_set_value("AciaDE", 0), 0);
    EXPECT_EQ(mem_read_io(0xDE40), BUS);
}

TEST_F(C64Io, EmulatorIdentificationAtTheEndOfTheSecondPage)
{
    ASSERT_EQ(resource_set_value("EmuID", 1), 0);
    uint8_t block[95];
    for (int i = 0; i < 95; ++i) {
        block[i] = mem_read_io(static_cast<uint16_t>(0xDFA0 + i));
    }
    EXPECT_EQ(mem_read_io(0xDFFF), 0xAA);
    EXPECT_EQ(mem_read_io(0xDFFF), 0x55);
    for (int i = 0; i < 95; ++i) {
        EXPECT_EQ(mem_read_io(static_cast<uint16_t>(0xDFA0 + i)), block[i]) << i;
    }
    EXPECT_EQ(mem_read_io(0xDF9F), BUS);
    EXPECT_EQ(mem_read_io(0xDFFE), 0x54);
    ASSERT_EQ(resource_set_value("EmuID", 0), 0);
    EXPECT_EQ(mem_read_io(0xDFFF), BUS);
}

TEST_F(C64Io, ScreenParameterFollowsTheBankAndVideoMatrix)
{
    // CIA2 port A bits 0-1 select the bank inverted; $D018 bits 4-7 the matrix.
    mem_store_io(0xDD02, 0x03);
    mem_store_io(0xDD00, 0x02);
    mem_store_io(0xD018, 0x34);
    uint16_t base = 0;
    uint8_t rows = 0, columns = 0;
    mem_get_screen_parameter(&base, &rows, &columns);
    EXPECT_EQ(base, 0x4000 + 0x0C00);
    EXPECT_EQ(rows, 25);
    EXPECT_EQ(columns, 40);
}

}  // namespace

namespace {

// Nothing set up but the memory map: a stray access to any chip's registers
// (a benchmark's or a test's) finds a chip that refuses, not a missing one,
// and looks up no key by name.
TEST(C64IoBeforeTheMachine, EveryRegisterCanBeReadAndWrittenBeforeTheChipsAreSetUp)
{
    ScratchDir dir;
    LogCapture log(dir.file("log.txt"));
    mem_build_config_tables();
    for (unsigned address = 0xD000; address < 0xE000; address++) {
        const uint16_t a = static_cast<uint16_t>(address);
        mem_read_io(a);
        mem_peek_io(a);
        mem_store_io(a, 0x00);
        mem_store_io(a, 0xFF);
    }
    for (uint16_t a : {0xDC00, 0xDC0D, 0xDD00, 0xDD0F}) {
        EXPECT_EQ(mem_read_io(a), 0xFF) << std::hex << a;
    }
    // Only the chips speak here (a SID left playing by an earlier test may
    // open its sound device): no key is looked up by name.
    EXPECT_EQ(log.text().find("unknown resource"), std::string::npos) << log.text();
}

}  // namespace
