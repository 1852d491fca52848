/*
 * Checks that a memory snapshot brings back RAM, the processor port and, if saved, the ROM images,
 * and that a bad file is refused without half-applied ROMs. The tests share one pattern: fill
 * memory from one seed, save, fill from another seed, load, then compare copies taken with
 * current. RAM and port travel in "C64MEM", the ROMs in an optional "C64ROM" read after it, so a
 * failure in the second leaves the first applied. The trap image is derived from the KERNAL and
 * the VirtualDevices setting, which loading must not change.
 */
#include "c64/memsnapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "c64/memory.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/traps.h"
#include "core/zfile.h"
#include "support/scratch_files.h"

namespace {

// Less the KERNAL's base 0xe000 this is offset 0x123 in the 8K images, where the check bytes are
// taken and the trap's 0x00 is expected.
constexpr uint16_t trap_address = 0xe123;

const trap_definition test_trap = {
    "TestTrap", trap_address, 0xe200, {0, 0, 0}, nullptr, kernal_trap_read, kernal_trap_store,
};

// Where "C64ROM" begins in a file written by the memory step: after the
// file header and "C64MEM" (header, four bytes, RAM).
constexpr long rom_module_offset = 37 + 22 + 4 + 0x10000;

// Writes the low byte first, the order of the module's size field: 8314 (0x207a) becomes 7a 20 00
// 00.
void store_le(std::vector<uint8_t> &data, long offset, uint32_t value)
{
    for (int i = 0; i < 4; i++) {
        data[size_t(offset) + size_t(i)] = uint8_t(value >> (8 * i));
    }
}

class MemSnapshot : public ::testing::Test {
protected:
    // The registry must exist before the trap resources are added, and they must be there before
    // the defaults are set. Memory is filled and the tables built before the port selects a
    // configuration from them.
    void SetUp() override
    {
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(trap_register_resources(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        trap_table_init();
        fill(0);
        mem_build_config_tables();
        select_config(0x2f, 0x37);
        ASSERT_EQ(mem_config, 7);
    }

    void TearDown() override
    {
        trap_table_shutdown();
        resource_free_registry();
        zfile_shutdown();
    }

    // Distinct contents per store and per seed, so a store left unrestored
    // or restored from the wrong place shows.
    static void fill(int seed)
    {
        // The seed shifts each byte by the same amount modulo 256, so fills with seeds 0 and 100
        // differ in every single byte.
        for (int i = 0; i < 0x10000; i++) {
            mem_ram[i] = uint8_t(i * 7 + 1 + seed);
        }
        for (int i = 0; i < 0x2000; i++) {
            mem_basic_rom[i] = uint8_t(i * 3 + 5 + seed);
            // Both KERNAL images start equal, that is, with no trap in place.
            mem_kernal_rom[i] = mem_kernal_trap_rom[i] = uint8_t(i * 5 + 9 + seed);
        }
        for (int i = 0; i < 0x1000; i++) {
            mem_chargen_rom[i] = uint8_t(i * 11 + 2 + seed);
        }
    }

    // Sets the port's fields directly, so mem_pla_config_changed has to follow for mem_config to
    // match them. With both cartridge lines off and the low three bits as outputs, those data bits
    // are the configuration: 0x37 gives 7, 0x30 gives 0.
    static void select_config(uint8_t dir, uint8_t data)
    {
        mem_pport.dir = dir;
        mem_pport.data = data;
        mem_exrom_asserted = 0;
        mem_game_asserted = 0;
        mem_pla_config_changed();
    }

    struct images {
        std::vector<uint8_t> ram, kernal, trap, basic, chargen;
        bool operator==(const images &) const = default;
    };

    // The vectors hold copies, so a result taken before fill or load keeps the old contents for
    // comparison.
    static images current()
    {
        return {{mem_ram, mem_ram + 0x10000},
                {mem_kernal_rom, mem_kernal_rom + 0x2000},
                {mem_kernal_trap_rom, mem_kernal_trap_rom + 0x2000},
                {mem_basic_rom, mem_basic_rom + 0x2000},
                {mem_chargen_rom, mem_chargen_rom + 0x1000}};
    }

    void save(const std::string &file, int save_roms)
    {
        snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(mem_snapshot_write_module(s, save_roms), 0);
        ASSERT_EQ(snapshot_close(s), 0);
    }

    // An unopened file gives -2, so a test that expects -1 passes only if the module reader itself
    // refused the contents.
    int load(const std::string &file)
    {
        uint8_t major, minor;
        snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -2;
        }
        int result = mem_snapshot_read_module(s);
        snapshot_close(s);
        return result;
    }

    static int virtual_devices()
    {
        // Starts at a value that matches neither 0 nor 1, so a lookup that writes nothing fails
        // the comparison.
        int value = -1;
        resource_get_value("VirtualDevices", &value);
        return value;
    }

    // Must stay declared before log, whose initializer asks it for a path; members are built in
    // order of declaration.
    ScratchDir dir;
    LogCapture log{dir.file("log.txt")};
};

TEST_F(MemSnapshot, RamAndPortRoundTripAndLoadedRomsStay)
{
    std::string file = dir.file("mem.tsf");
    save(file, 0);
    images saved = current();

    fill(100);
    // Configuration 0 maps RAM at $E000, so the load has to switch the mapping as well as the
    // port's fields.
    select_config(0x07, 0x30);
    ASSERT_EQ(mem_config, 0);
    images loaded_roms = current();

    ASSERT_EQ(load(file), 0);
    EXPECT_EQ(mem_pport.dir, 0x2f);
    EXPECT_EQ(mem_pport.data, 0x37);
    EXPECT_EQ(mem_config, 7);
    // The KERNAL in memory has 109 here (9 + seed 100) and the restored RAM has 1, so the value
    // tells which one is mapped.
    EXPECT_EQ(mem_read(0xe000), mem_kernal_rom[0]);
    images now = current();
    EXPECT_EQ(now.ram, saved.ram);
    // No "C64ROM" in the file: the ROMs in memory stay.
    EXPECT_EQ(now.kernal, loaded_roms.kernal);
    EXPECT_EQ(now.basic, loaded_roms.basic);
    EXPECT_EQ(now.chargen, loaded_roms.chargen);
}

TEST_F(MemSnapshot, RomRestoreRebuildsTheTrapImage)
{
    for (int traps_on : {1, 0}) {
        SCOPED_TRACE(traps_on);
        std::string file = dir.file("roms.tsf");
        ASSERT_EQ(resource_set_value("VirtualDevices", 1), 0);
        save(file, 1);
        images saved = current();

        fill(50);
        // Changed after the save, so the second round shows that loading keeps the present
        // setting, not the one in force at saving.
        ASSERT_EQ(resource_set_value("VirtualDevices", traps_on), 0);
        // The trap's check bytes are those of the saved KERNAL, so it goes in
        // only once that image is back.
        trap_definition trap = test_trap;
        // At this offset the saved KERNAL has 0xb8 and the one filled with seed 50 has 0xea, so
        // the check fails until the load.
        memcpy(trap.check, saved.kernal.data() + (trap_address - 0xe000), 3);
        trap_install(&trap);

        ASSERT_EQ(load(file), 0);
        images now = current();
        EXPECT_EQ(now.kernal, saved.kernal);
        EXPECT_EQ(now.basic, saved.basic);
        EXPECT_EQ(now.chargen, saved.chargen);
        EXPECT_EQ(virtual_devices(), traps_on);
        std::vector<uint8_t> expected_trap = saved.kernal;
        if (traps_on) {
            expected_trap[trap_address - 0xe000] = 0x00;
        }
        EXPECT_EQ(now.trap, expected_trap);
        // The definition is local to this round and must leave the table before it goes out of
        // scope.
        trap_uninstall(&trap);
    }
}

// A "C64ROM" module that cannot be read whole leaves the ROMs as they were;
// "C64MEM", read before it, stays applied.
TEST_F(MemSnapshot, CutRomModuleLeavesTheRomsUnchanged)
{
    struct {
        const char *what;
        long cut_file_by;     // bytes taken from the end of the file
        uint32_t size_field;  // 0: as written
    } cases[] = {
        {"file ends inside the module", 5000, 0},
        {"module size ends inside BASIC", 0, 22 + 0x2000 + 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = dir.file("cut.tsf");
        fill(0);
        save(file, 1);
        images saved = current();
        std::vector<uint8_t> data = read_bytes(file);
        data.resize(data.size() - size_t(c.cut_file_by));
        if (c.size_field != 0) {
            // The size is the last four bytes of the 22-byte module header, hence 18.
            store_le(data, rom_module_offset + 18, c.size_field);
        }
        write_bytes(file, data);

        fill(70);
        images before = current();
        EXPECT_EQ(load(file), -1);
        images now = current();
        EXPECT_EQ(now.ram, saved.ram);
        EXPECT_EQ(now.kernal, before.kernal);
        EXPECT_EQ(now.trap, before.trap);
        EXPECT_EQ(now.basic, before.basic);
        EXPECT_EQ(now.chargen, before.chargen);
        EXPECT_EQ(virtual_devices(), 1);
    }
}

TEST_F(MemSnapshot, OtherVersionsAreRefused)
{
    struct {
        const char *module;
        int major, minor;
        bool ram_applied;
    } cases[] = {
        {"C64ROM", 0, 1, true},
        {"C64ROM", 1, 0, true},
        {"C64MEM", 0, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.major) + "." +
                     std::to_string(c.minor));
        std::string file = dir.file("version.tsf");
        fill(0);
        snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        if (std::string(c.module) == "C64ROM") {
            // Writes a good "C64MEM" without ROMs, so the module made by hand below is the file's
            // only "C64ROM".
            ASSERT_EQ(mem_snapshot_write_module(s, 0), 0);
        }
        snapshot_module *m = snapshot_module_create(s, c.module, c.major, c.minor);
        ASSERT_NE(m, nullptr);
        // Long enough for the data of either module, 65540 bytes for "C64MEM" and 20480 of ROM, so
        // the refusal can't come from a short body.
        std::vector<uint8_t> body(0x10000 + 0x5000, 0xee);
        ASSERT_EQ(snapshot_module_write_byte_array(m, body.data(), body.size()), 0);
        ASSERT_EQ(snapshot_module_close(m), 0);
        ASSERT_EQ(snapshot_close(s), 0);
        images saved = current();

        fill(30);
        images before = current();
        EXPECT_EQ(load(file), -1);
        images now = current();
        EXPECT_EQ(now.ram, c.ram_applied ? saved.ram : before.ram);
        EXPECT_EQ(now.kernal, before.kernal);
        EXPECT_EQ(virtual_devices(), 1);
    }
}

TEST_F(MemSnapshot, MissingMemoryModuleFails)
{
    std::string file = dir.file("empty.tsf");
    snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    // The file opens, since the result is not -2, but holds no modules at all.
    EXPECT_EQ(load(file), -1);
}

}  // namespace
