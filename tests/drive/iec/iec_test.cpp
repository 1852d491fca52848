// The serial-bus family around its units: the memory map by model, the
// 1541's RAM expansions, the idle patch, the keys and options, and the
// chip modules of a unit's snapshot.
#include "drive/iec/iec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/chips/cia.h"
#include "core/cmdline.h"
#include "core/snapshot.h"
#include "support/iec_drive_fixture.h"

namespace {

// The ROM files: the test DOS for the 1541 and 1541-II, patterned 32 KB
// images for the 1571 and the 1581.
class IecFamily : public IecDrive {
protected:
    // Both 1541 models get the same image, while the 1571 and the 1581 get patterns made with
    // different seeds, so that their ROMs can be told apart.
    void write_roms() override
    {
        write_rom("dos1541", dos);
        write_rom("d1541II", dos);
        write_rom("dos1571", rom_image(0x8000, 5));
        write_rom("dos1581", rom_image(0x8000, 6));
    }
};

// A store, and where it shows in drive RAM.
struct memory_case {
    const char *name;
    int type;
    uint16_t store_at;
    int ram_offset;  // -1: not in drive RAM
};

class IecMemory : public IecFamily, public ::testing::WithParamInterface<memory_case> {};

TEST_P(IecMemory, StoresLandInDriveRamByTheModelsMap)
{
    const memory_case &c = GetParam();
    ASSERT_EQ(set_type(c.type, 1), 0) << log_text();
    // The drive's RAM is cleared after the model change, so a 0xA5 or any other nonzero byte found
    // later can only come from the store under test.
    std::fill(ram(1), ram(1) + DRIVE_RAM_SIZE, uint8_t{0});
    store(c.store_at, 0xA5, 1);
    // A case with an offset checks the RAM array and the CPU's view of the address. With -1 the
    // whole array is searched, since a wrong mapping could put the byte anywhere in it.
    if (c.ram_offset >= 0) {
        EXPECT_EQ(ram(1)[c.ram_offset], 0xA5);
        EXPECT_EQ(read(c.store_at, 1), 0xA5);
    } else {
        for (int i = 0; i < DRIVE_RAM_SIZE; i++) {
            ASSERT_EQ(ram(1)[i], 0) << std::hex << i;
        }
    }
}

// The 1541's 2 KB of RAM reappear every 8 KB: 0x67FF is 0x6000 + 0x07FF and lands at 0x07FF. Its
// 0x0800 is no RAM, whereas on the 1571 that address is already the first mirror of 0x0000. The
// 1581 cases map straight through.
INSTANTIATE_TEST_SUITE_P(
    Models, IecMemory,
    ::testing::Values(memory_case{"D1541At2000", DRIVE_TYPE_1541, 0x2000, 0x0000},
                      memory_case{"D1541At67FF", DRIVE_TYPE_1541, 0x67FF, 0x07FF},
                      memory_case{"D1541At0800", DRIVE_TYPE_1541, 0x0800, -1},
                      memory_case{"D1541IIAt4123", DRIVE_TYPE_1541II, 0x4123, 0x0123},
                      memory_case{"D1571At0800", DRIVE_TYPE_1571, 0x0800, 0x0000},
                      memory_case{"D1571At2000", DRIVE_TYPE_1571, 0x2000, -1},
                      memory_case{"D1581At1800", DRIVE_TYPE_1581, 0x1800, 0x1800},
                      memory_case{"D1581At0155", DRIVE_TYPE_1581, 0x0155, 0x0155}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IecFamily, The1541SeesItsVias8KBApartAndReadsRomFrom8000)
{
    // The data direction registers read back what was stored.
    store(0x1802, 0x1A);
    // VIA1 and VIA2 get different values, so a mirror that reached the wrong chip would show.
    store(0x1C02, 0x6F);
    for (uint16_t base : {0x0000, 0x2000, 0x4000, 0x6000}) {
        EXPECT_EQ(read(static_cast<uint16_t>(base + 0x1802)), 0x1A) << std::hex << base;
        // The 16 registers repeat within the VIA's 1 KB as well: the low four bits of 0x1BF2 are
        // 2, the same register as 0x1802.
        EXPECT_EQ(read(static_cast<uint16_t>(base + 0x1BF2)), 0x1A) << std::hex << base;
        EXPECT_EQ(read(static_cast<uint16_t>(base + 0x1C02)), 0x6F) << std::hex << base;
    }
    // The 16 KB image shows twice in the upper half of the map, so 0x8000 reads its first byte and
    // 0xC123 its byte 0x0123.
    EXPECT_EQ(read(0x8000), dos[0]);
    EXPECT_EQ(read(0xC123), dos[0x0123]);
    // The CPU's stack pointer base must lead into this unit's own RAM, or pushes would land
    // somewhere other than where ordinary stores to page 1 do.
    EXPECT_EQ(ctx()->cpu->stack_page, ram() + 0x100);
    // On a 1581 those pages are RAM.
    ASSERT_EQ(set_type(DRIVE_TYPE_1581, 1), 0);
    store(0x1802, 0x33, 1);
    EXPECT_EQ(ram(1)[0x1802], 0x33);
}

TEST_F(IecFamily, AnExpansionIsFreshZeroedRamInPlaceOfTheMirrors)
{
    // This value and the 0x11 below serve as markers: they would show through at 0x3802 and 0x2000
    // if the mirrors were still in place.
    store(0x1802, 0x1A);
    ram()[0x0000] = 0x11;
    ASSERT_EQ(resource_set_value("Drive8RAM2000", 1), 0);
    ASSERT_NE(unit()->ram_expansion[0], nullptr);
    // One byte per 256-byte page is enough here to catch a page that still leads to the old
    // mirror.
    for (uint16_t a = 0x2000; a < 0x4000; a += 0x100) {
        EXPECT_EQ(read(a), 0x00) << std::hex << a;
    }
    EXPECT_EQ(read(0x3802), 0x00) << "no VIA1 mirror";
    store(0x2000, 0x5A);
    // As a VIA2 mirror this would set the register at 0x1C02, which must still read 0x00
    // afterwards.
    store(0x3C02, 0x77);
    EXPECT_EQ(ram()[0x0000], 0x11);
    EXPECT_EQ(read(0x2000), 0x5A);
    EXPECT_EQ(read(0x1C02), 0x00) << "no VIA2 mirror";
    EXPECT_EQ(read(0x5802), 0x1A) << "the next mirror stays";
    // Any RAM key set again, on or off, clears every enabled expansion.
    ASSERT_EQ(resource_set_value("Drive8RAMA000", 0), 0);
    EXPECT_EQ(read(0x2000), 0x00);
    EXPECT_EQ(read(0x3C02), 0x00);
    ASSERT_EQ(resource_set_value("Drive8RAM2000", 0), 0);
    // Address 0x2000 leads to RAM 0x0000 once more, and the marker there has survived everything
    // stored to the expansion.
    EXPECT_EQ(read(0x2000), 0x11) << "the RAM mirror is back";
}

TEST_F(IecFamily, CodeInThe8000ExpansionRunsFromThere)
{
    ASSERT_EQ(resource_set_value("Drive8RAM8000", 1), 0);
    // LDA #$42, STA $0300, JMP $8005.
    const uint8_t program[] = {0xA9, 0x42, 0x8D, 0x00, 0x03, 0x4C, 0x05, 0x80};
    for (size_t i = 0; i < sizeof program; i++) {
        store(static_cast<uint16_t>(0x8000 + i), program[i]);
    }
    EXPECT_EQ(read(0xA000), dos[0x2000]) << "ROM above the expansion";
    // The drive runs before its program counter is changed, so that a reset still pending is
    // served first and cannot replace the new address.
    run(100);
    // Only the program counter is altered in this copy; the stack pointer and the flags go back as
    // they were.
    cpu_registers r = ctx()->cpu->registers;
    r.pc = 0x8000;
    drivecpu_set_registers(ctx(), r);
    run(100);
    EXPECT_EQ(ram()[0x0300], 0x42);
    // Masking the low four bits accepts any address from 0x8000 to 0x800F, so the check does not
    // depend on where within the closing JMP the run stopped.
    EXPECT_EQ(ctx()->cpu->registers.pc & 0xFFF0, 0x8000u);
}

TEST_F(IecFamily, ExpansionsAreOnlyThe1541s)
{
    ASSERT_EQ(set_type(DRIVE_TYPE_1571, 1), 0);
    // The key is accepted on a 1571 too; what is missing is the memory behind it.
    ASSERT_EQ(resource_set_value("Drive9RAM2000", 1), 0);
    EXPECT_EQ(unit(1)->ram_expansion[0], nullptr);
}

// The ROM file of these tests has bytes of its own under the idle patch.
class IecIdle : public IecDrive {
protected:
    // Addresses become offsets in the 16 KB image by taking off 0xC000, so 0xEAE4 is byte 0x2AE4.
    // Both models get the same altered image, which makes the 1541-II test a fair comparison.
    void write_roms() override
    {
        std::vector<uint8_t> image = dos;
        for (auto [address, value] : patched) {
            image[address - 0xC000] = value;
        }
        write_rom("dos1541", image);
        write_rom("d1541II", image);
    }
    // Expects either the file's own bytes or the patch: 0x00 at 0xEC9B and 0xEA, the NOP opcode,
    // at the other four addresses. The ROM array starts at 0x8000, so 0xEC9B is looked up at
    // 0x6C9B.
    void expect_rom(int index, bool patched_in)
    {
        for (auto [address, value] : patched) {
            const uint8_t want = !patched_in ? value : address == 0xEC9B ? 0x00 : 0xEA;
            EXPECT_EQ(unit(index)->rom[address & 0x7FFF], want) << std::hex << address;
        }
    }
    // None of these values occurs in the patch, so an unpatched byte can never be mistaken for a
    // patched one.
    static constexpr std::pair<uint16_t, uint8_t> patched[] = {
        {0xEAE4, 0x11}, {0xEAE5, 0x22}, {0xEAE8, 0x33}, {0xEAE9, 0x44}, {0xEC9B, 0x55}};
};

TEST_F(IecIdle, MethodTwoPatchesThe1541AndTheOthersPutTheBytesBack)
{
    ASSERT_EQ(unit()->idle_method, 2);
    expect_rom(0, true);
    // A value out of range is refused with -1 and must leave both the method and the patched ROM
    // as they were.
    EXPECT_EQ(resource_set_value("Drive8IdleMethod", 3), -1);
    EXPECT_EQ(unit()->idle_method, 2);
    expect_rom(0, true);
    // Method 2 is entered from 0 and from 1 and left for each of them, so the original bytes have
    // to survive being patched over more than once.
    for (int method : {0, 2, 1, 2, 0}) {
        ASSERT_EQ(resource_set_value("Drive8IdleMethod", method), 0);
        EXPECT_EQ(unit()->idle_method, method);
        expect_rom(0, method == 2);
    }
}

TEST_F(IecIdle, The1541IIIsNeverPatched)
{
    ASSERT_EQ(set_type(DRIVE_TYPE_1541II, 1), 0);
    // The method is stored for this model as well, but the ROM must keep the file's bytes even
    // under method 2.
    for (int method : {2, 0, 1, 2}) {
        ASSERT_EQ(resource_set_value("Drive9IdleMethod", method), 0);
        EXPECT_EQ(unit(1)->idle_method, method);
        expect_rom(1, false);
    }
}

TEST_F(IecFamily, KeysStartAtTheirFactoryValuesAndStoreWhereTheyBelong)
{
    const char *name = nullptr;
    const std::pair<const char *, const char *> names[] = {{"DosName1541", "dos1541"},
                                                           {"DosName1541ii", "d1541II"},
                                                           {"DosName1570", "dos1570"},
                                                           {"DosName1571", "dos1571"},
                                                           {"DosName1581", "dos1581"}};
    for (auto [key, factory] : names) {
        ASSERT_EQ(resource_get_value(key, &name), 0) << key;
        EXPECT_STREQ(name, factory);
    }
    const char *romsets[] = {"RomsetDosName1541", "RomsetDosName1541ii", "RomsetDosName1570",
                             "RomsetDosName1571", "RomsetDosName1581"};
    // Each key gets a number of its own, 10 to 14, so a key that wrote to another model's slot
    // would be noticed.
    for (int m = 0; m < 5; m++) {
        ASSERT_EQ(resource_set_value(romsets[m], 10 + m), 0);
        EXPECT_EQ(iec_romset_flags[m], 10 + m);
    }
    // The start value is neither 0 nor 1, so the check below fails if the getter reports success
    // without writing a result.
    int value = -1;
    ASSERT_EQ(resource_get_value("Drive11ParallelCable", &value), 0);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(resource_set_value("Drive11ParallelCable", 1), 0);
    EXPECT_EQ(unit(3)->parallel_cable, 1);
    ASSERT_EQ(resource_get_value("Drive10IdleMethod", &value), 0);
    EXPECT_EQ(value, 2);
    ASSERT_EQ(resource_set_value("Drive10RAM6000", 1), 0);
    // Unit 10 has index 2 by coincidence with the block: blocks count in 8 KB steps from 0x2000,
    // which makes 0x6000 number 2.
    EXPECT_EQ(unit(2)->ram_expansion_enabled[2], 1);
}

TEST_F(IecFamily, OptionsSetTheKeysWithTheirDescriptions)
{
    // The option table has to exist before the drives register their options in it, and it is
    // freed at the end of the test.
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(drive_register_options(), 0);
    struct option_case {
        const char *option;
        const char *argument;  // NULL: none
        const char *key;
        int value;  // for an integer key
        const char *description;
    };
    // The order matters for the parallel9 and drive8ram2000 pairs: the switching-on option runs
    // first, so the 0 after its counterpart is a change and not just the starting value.
    const option_case cases[] = {
        {"-parallel9", nullptr, "Drive9ParallelCable", 1,
         "Enable SpeedDOS-compatible parallel cable"},
        {"+parallel9", nullptr, "Drive9ParallelCable", 0,
         "Disable SpeedDOS-compatible parallel cable"},
        {"-drive10idle", "1", "Drive10IdleMethod", 1,
         "Set drive idling method (0: no traps, 1: skip cycles, 2: trap idle)"},
        {"-drive8ram2000", nullptr, "Drive8RAM2000", 1,
         "Enable 8KB RAM expansion from $2000-$3FFF"},
        {"+drive8ram2000", nullptr, "Drive8RAM2000", 0,
         "Disable 8KB RAM expansion from $2000-$3FFF"},
        {"-drive11rama000", nullptr, "Drive11RAMA000", 1,
         "Enable 8KB RAM expansion from $A000-$BFFF"},
        {"+drive9ram8000", nullptr, "Drive9RAM8000", 0,
         "Disable 8KB RAM expansion from $8000-$9FFF"},
        {"-dos1541II", "my1541ii", "DosName1541ii", 0, "Specify name of 1541-II DOS ROM image"},
        {"-dos1581", "my1581", "DosName1581", 0, "Specify name of 1581 DOS ROM image"},
    };
    for (const option_case &c : cases) {
        SCOPED_TRACE(c.option);
        int ambiguous = 0;
        const cmdline_option *o = cmdline_find_option(c.option, &ambiguous);
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o->description, c.description);
        // The strings are copied because the parser takes writable char pointers; they live until
        // the end of the loop pass, longer than the argv that points to them is used.
        std::string arg0 = "tavo", arg1 = c.option, arg2 = c.argument ? c.argument : "";
        char *argv[] = {arg0.data(), arg1.data(), c.argument ? arg2.data() : nullptr, nullptr};
        int argc = c.argument ? 3 : 2;
        cmdline_parse(&argc, argv);
        // Keys starting with DosName hold text and are compared with the argument; their value
        // column is not used.
        if (std::string(c.key).rfind("DosName", 0) == 0) {
            const char *name = nullptr;
            ASSERT_EQ(resource_get_value(c.key, &name), 0);
            EXPECT_STREQ(name, c.argument);
        } else {
            int value = -1;
            ASSERT_EQ(resource_get_value(c.key, &value), 0);
            EXPECT_EQ(value, c.value);
        }
    }
    cmdline_free();
}

TEST_F(IecFamily, ResettingThePortReleasesTheUnitsLines)
{
    // All lines are set as pulled beforehand, so the 0xFF found afterwards must come from the
    // reset, with every bit released.
    bus()->contrib_lines[9] = 0x00;
    bus()->drive_port[9] = 0x00;
    drive_models_reset_port(ctx(1));
    EXPECT_EQ(bus()->contrib_lines[9], 0xFF);
    EXPECT_EQ(bus()->drive_port[9], 0xFF);
}

// Which chip modules a unit's snapshot holds, by model.
class IecSnapshot : public IecFamily {
protected:
    std::string path() { return dir_.file("drive.vsf"); }
    // Returns -2 when the file cannot be created, which keeps that failure apart from the result
    // of the models' own writer. The snapshot is closed before the result is returned, so the
    // helpers below can open the same path.
    int write(int index)
    {
        snapshot *s = snapshot_create(path().c_str(), 1, 0, "C64");
        if (s == nullptr) {
            return -2;
        }
        const int result = drive_models_write_snapshot(ctx(index), s);
        snapshot_close(s);
        return result;
    }
    int read_back(int index)
    {
        uint8_t major = 0, minor = 0;
        snapshot *s = snapshot_open(path().c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -2;
        }
        const int result = drive_models_read_snapshot(ctx(index), s);
        snapshot_close(s);
        return result;
    }
    // A file that cannot be opened also gives false, so a negative answer means something only
    // after a successful write.
    bool holds(const char *module)
    {
        uint8_t major = 0, minor = 0;
        snapshot *s = snapshot_open(path().c_str(), &major, &minor, "C64");
        snapshot_module *m =
            s != nullptr ? snapshot_module_open(s, module, &major, &minor) : nullptr;
        const bool found = m != nullptr;
        if (m != nullptr) {
            snapshot_module_close(m);
        }
        if (s != nullptr) {
            snapshot_close(s);
        }
        return found;
    }
};

TEST_F(IecSnapshot, A1541UnitSavesBothViasAndReadsThemBackEqual)
{
    store(0x1802, 0x1A);
    store(0x1800, 0x08);
    // 0x82 enables interrupt bit 1; the later 0x7F has bit 7 clear and disables all of them.
    store(0x180E, 0x82);
    store(0x1C02, 0x6F);
    store(0x1C00, 0x2C);
    store(0x1C0C, 0xEE);
    ASSERT_EQ(write(0), 0);
    EXPECT_TRUE(holds("1541VIA1D0"));
    EXPECT_TRUE(holds("VIA2D0"));
    store(0x1800, 0x00);
    store(0x1802, 0x00);
    store(0x180E, 0x7F);
    store(0x1C02, 0x00);
    store(0x1C0C, 0x00);
    ASSERT_EQ(read_back(0), 0);
    EXPECT_EQ(read(0x1802), 0x1A);
    // The register is checked directly, as reading port B through the map would mix in the state
    // of the bus lines.
    EXPECT_EQ(ctx()->via1_1541->regs[VIA_PRB], 0x08);
    EXPECT_EQ(read(0x180E), 0x82);
    EXPECT_EQ(read(0x1C02), 0x6F);
    EXPECT_EQ(ctx()->via2->regs[VIA_PRB], 0x2C);
    EXPECT_EQ(read(0x1C0C), 0xEE);
    // Port B 0x08 with that bit as an output pulls CLK, so reading the snapshot has to drive the
    // bus again and not only fill in registers.
    EXPECT_EQ(bus()->contrib_lines[8] & 0x40, 0) << "CLK pulled again";
}

TEST_F(IecSnapshot, AModuleUnderTheOldNameIsReadToo)
{
    store(0x1802, 0x12);
    ctx()->via1_1541->module_name = "VIA1D0";
    ASSERT_EQ(write(0), 0);
    // The current name is put back before reading, so the unit looks for a module the file does
    // not contain and must fall back to the old name.
    ctx()->via1_1541->module_name = "1541VIA1D0";
    store(0x1802, 0x00);
    ASSERT_EQ(read_back(0), 0);
    EXPECT_EQ(read(0x1802), 0x12);
}

TEST_F(IecSnapshot, A1571UnitSavesVia1ItsCiaAndVia2)
{
    ASSERT_EQ(set_type(DRIVE_TYPE_1571, 0), 0);
    store(0x4002, 0x3C);
    store(0x4000, 0x24);
    store(0x400D, 0x82);
    ASSERT_EQ(write(0), 0);
    EXPECT_TRUE(holds("1541VIA1D0"));
    EXPECT_TRUE(holds("CIA1571D0"));
    EXPECT_TRUE(holds("VIA2D0"));
    EXPECT_FALSE(holds("CIA1581D0"));
    store(0x4002, 0x00);
    store(0x400D, 0x7F);
    ASSERT_EQ(read_back(0), 0);
    EXPECT_EQ(read(0x4002), 0x3C);
    // Direction 0x3C leaves bits 0, 1, 6 and 7 as inputs reading high: 0x24 | 0xC3 = 0xE7.
    EXPECT_EQ(read(0x4000), 0xE7);
    // The interrupt mask is taken from the register array because reading 0x400D returns the
    // pending flags instead.
    EXPECT_EQ(ctx()->cia1571->regs[CIA_ICR], 0x02);
}

TEST_F(IecSnapshot, A1581UnitHoldsItsCiaAndNoViaItsControllerStartsAfresh)
{
    ASSERT_EQ(set_type(DRIVE_TYPE_1581, 0), 0);
    store(0x4002, 0x41);
    store(0x4000, 0x00);
    store(0x6003, 30);
    store(0x6000, 0x10);  // seek
    // The seek moved the track register to 30, taken from the data register, so the 0 after
    // reading back shows a controller reset and not an untouched register.
    ASSERT_EQ(read(0x6001), 30);
    ASSERT_EQ(write(0), 0);
    EXPECT_TRUE(holds("CIA1581D0"));
    EXPECT_FALSE(holds("1541VIA1D0"));
    EXPECT_FALSE(holds("CIA1571D0"));
    store(0x4002, 0x00);
    // The LED is switched on behind the port's back; the saved port has bit 6 low as an output, so
    // restoring it must turn the LED off.
    unit()->led_status = 1;
    ASSERT_EQ(read_back(0), 0);
    EXPECT_EQ(read(0x4002), 0x41);
    EXPECT_EQ(unit()->led_status, 0) << "the LED as the port had it";
    EXPECT_EQ(read(0x6001), 0) << "the controller in its reset state";
}

TEST_F(IecSnapshot, A1581UnitHoldsNoVia)
{
    ASSERT_EQ(set_type(DRIVE_TYPE_1581, 1), 0);
    ASSERT_EQ(write(1), 0);
    EXPECT_FALSE(holds("1541VIA1D1"));
    EXPECT_FALSE(holds("VIA2D1"));
    // Reading a 1541's snapshot without its modules fails.
    ASSERT_EQ(read_back(0), -1);
}

}  // namespace
