// The C64 memory map: what every configuration maps, the fetch limits, the
// processor port and the plain accessors.
#include "c64/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "c64/c64io.h"
#include "c64/cart/cartridge.h"
#include "support/vicii_fixture.h"

namespace {

// Selects a configuration through the port and the cartridge lines.
void select_config(int config)
{
    mem_zero_page_store(0, 0x07);
    mem_zero_page_store(1, static_cast<uint8_t>(0x30 | (config & 7)));
    mem_exrom_asserted = (config & 8) ? 1 : 0;
    mem_game_asserted = (config & 16) ? 1 : 0;
    mem_pla_config_changed();
    ASSERT_EQ(mem_config, config);
}

class Memory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Distinct contents per store, so a wrong mapping shows.
        for (int i = 0; i < 0x10000; i++) {
            mem_ram[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        for (int i = 0; i < 0x2000; i++) {
            mem_basic_rom[i] = static_cast<uint8_t>(i * 3 + 5);
            mem_kernal_rom[i] = mem_kernal_trap_rom[i] = static_cast<uint8_t>(i * 5 + 9);
        }
        for (int i = 0; i < 0x1000; i++) {
            mem_chargen_rom[i] = static_cast<uint8_t>(i * 11 + 2);
        }
        mem_build_config_tables();
    }
};

// What the read handler of each area is, per configuration: areas $10-$7F,
// $80-$9F, $A0-$BF, $C0-$CF, $D0-$DF, $E0-$FF. R RAM, B BASIC, C character
// ROM, I I/O, K KERNAL, L ROML, H ROMH, 1/A/c/D the Ultimax windows.
const char *const map[32] = {
    "RRRRRR", "RRRRCR", "RRRRCK", "RRBRCK", "RRRRRR", "RRRRIR", "RRRRIK", "RRBRIK",
    "RRRRRR", "RRRRCR", "RRRRCK", "RLBRCK", "RRRRRR", "RRRRIR", "RRRRIK", "RLBRIK",
    "1LAcDH", "1LAcDH", "1LAcDH", "1LAcDH", "1LAcDH", "1LAcDH", "1LAcDH", "1LAcDH",
    "RRRRRR", "RRRRCR", "RRHRCK", "RLHRCK", "RRRRRR", "RRRRIR", "RRHRIK", "RLHRIK",
};

read_func handler_for(char area)
{
    switch (area) {
    case 'R':
        return ram_read;
    case 'B':
        return basic_rom_read;
    case 'C':
        return chargen_read;
    case 'I':
        return mem_read_io;
    case 'K':
        return kernal_rom_read;
    case 'L':
        return cartridge_read_roml;
    case 'H':
        return cartridge_read_romh;
    case '1':
        return cartridge_read_ultimax_1000;
    case 'A':
        return cartridge_read_ultimax_a000;
    case 'c':
        return cartridge_read_ultimax_c000;
    case 'D':
        return cartridge_read_ultimax_d000;
    }
    return nullptr;
}

int area_of(int page)
{
    if (page < 0x80) {
        return 0;
    }
    if (page < 0xA0) {
        return 1;
    }
    if (page < 0xC0) {
        return 2;
    }
    if (page < 0xD0) {
        return 3;
    }
    return page < 0xE0 ? 4 : 5;
}

TEST_F(Memory, EveryConfigurationMapsItsAreas)
{
    for (int c = 0; c < MEM_CONFIGS; c++) {
        SCOPED_TRACE("configuration " + std::to_string(c));
        EXPECT_EQ(mem_read_handler_of(c, 0), mem_zero_page_read);
        for (int page = 1; page < 0x10; page++) {
            EXPECT_EQ(mem_read_handler_of(c, page), ram_read) << "page " << page;
        }
        for (int page = 0x10; page < 0x100; page++) {
            const char area = map[c][area_of(page)];
            // The Ultimax $10-$7F hook answers from $1000; $00-$0F stay RAM.
            EXPECT_EQ(mem_read_handler_of(c, page), handler_for(area)) << "page " << page;
        }
        EXPECT_EQ(mem_read_handler_of(c, 0x100), mem_read_handler_of(c, 0));
        EXPECT_EQ(mem_base_pointer_of(c, 0x100), mem_base_pointer_of(c, 0));
        EXPECT_EQ(mem_fetch_limit_of(c, 0x100), -1);
        EXPECT_EQ(mem_fetch_limit_of(c, 0), -1);
    }
}

// The tables as the machine builds them, after the VIC-II's set-up: stores
// into the chip's bank go through it.
class MemoryWithVideoChip : public ViciiChipFixture {
protected:
    void SetUp() override
    {
        ViciiChipFixture::SetUp();
        mem_build_config_tables();
    }
};

TEST_F(MemoryWithVideoChip, WritesGoToRamWhateverIsMappedForReading)
{
    for (int c : {0, 3, 7, 15, 31}) {
        for (int bank = 0; bank < MEM_VBANKS; bank++) {
            for (int page = 1; page < 0xFF; page++) {
                const bool io = map[c][area_of(page)] == 'I';
                const store_func f = mem_write_handler_of(bank, c, page);
                if (io) {
                    EXPECT_EQ(f, mem_store_io);
                } else if ((page >> 6) == bank) {
                    // The VIC-II sees stores into its own bank.
                    EXPECT_NE(f, ram_store)
                        << "config " << c << " bank " << bank << " page " << page;
                } else {
                    EXPECT_EQ(f, ram_store)
                        << "config " << c << " bank " << bank << " page " << page;
                }
            }
            EXPECT_EQ(mem_write_handler_of(bank, c, 0), mem_zero_page_store);
            EXPECT_EQ(mem_write_handler_of(bank, c, 0xFF), mem_page_ff_store);
        }
    }
    // $D000 in configuration 3 (character ROM) writes the RAM under it.
    select_config(3);
    mem_store(0xD000, 0xAB);
    EXPECT_EQ(mem_ram[0xD000], 0xAB);
    EXPECT_EQ(mem_read(0xD000), mem_chargen_rom[0]);
}

TEST_F(Memory, FetchLimitsNeverLeaveTheirRegion)
{
    for (int c = 0; c < MEM_CONFIGS; c++) {
        select_config(c);
        for (int page = 0; page < 0x100; page++) {
            const int limit = mem_fetch_limit_of(c, page);
            if (limit < 0) {
                continue;
            }
            const uint8_t *base = mem_base_pointer_of(c, page);
            ASSERT_NE(base, nullptr) << "config " << c << " page " << page;
            // Every byte a direct fetch from this page can reach is the byte
            // the read handler gives for that address.
            for (int address = page << 8; address <= limit + 2; address++) {
                const uint8_t direct = base[address - (page << 8)];
                ASSERT_EQ(direct, mem_read(static_cast<uint16_t>(address)))
                    << "config " << c << " page " << page << " address " << address;
            }
        }
    }
}

// The fetch limits per configuration and area ($01-$0F, $10-$7F, $80-$9F,
// $A0-$BF, $C0-$CF, $D0-$DF, $E0-$FF): F $FFFD, C $CFFD, 9 $9FFD, B $BFFD,
// D $DFFD, 7 $7FFD, 0 $0FFD, - never.
const char *const limits[32] = {
    "FFFFFFF", "CCCCCDF", "CCCCCDF", "999BCDF", "FFFFFFF", "CCCCC-F", "CCCCC-F", "999BC-F",
    "FFFFFFF", "CCCCCDF", "999-CDF", "77--CDF", "FFFFFFF", "CCCCC-F", "999-C-F", "77--C-F",
    "0------", "0------", "0------", "0------", "0------", "0------", "0------", "0------",
    "FFFFFFF", "CCCCCDF", "999-CDF", "77--CDF", "FFFFFFF", "CCCCC-F", "999-C-F", "77--C-F",
};

int limit_for(char code)
{
    switch (code) {
    case 'F':
        return 0xFFFD;
    case 'C':
        return 0xCFFD;
    case '9':
        return 0x9FFD;
    case 'B':
        return 0xBFFD;
    case 'D':
        return 0xDFFD;
    case '7':
        return 0x7FFD;
    case '0':
        return 0x0FFD;
    }
    return -1;
}

TEST_F(Memory, FetchLimitsOfEveryPage)
{
    static constexpr int area_start[8] = {0x01, 0x10, 0x80, 0xA0, 0xC0, 0xD0, 0xE0, 0x100};
    for (int c = 0; c < MEM_CONFIGS; c++) {
        for (int area = 0; area < 7; area++) {
            for (int page = area_start[area]; page < area_start[area + 1]; page++) {
                EXPECT_EQ(mem_fetch_limit_of(c, page), limit_for(limits[c][area]))
                    << "config " << c << " page " << page;
            }
        }
    }
}

TEST_F(Memory, ProcessorPort)
{
    // The KERNAL's set-up selects configuration 7.
    mem_zero_page_store(0, 0x2F);
    mem_zero_page_store(1, 0x37);
    EXPECT_EQ(mem_config, 7);
    EXPECT_EQ(mem_zero_page_read(0), 0x2F);
    // With every line an input the three configuration lines read 1 and bit
    // 5 reads 0.
    mem_zero_page_store(0, 0x00);
    EXPECT_EQ(mem_config, 7);
    EXPECT_EQ(mem_zero_page_read(1) & 0x20, 0);
    EXPECT_EQ(mem_zero_page_read(1) & 0x17, 0x17);

    // Bit 7 driven high as an output keeps reading 1 as an input.
    mem_zero_page_store(0, 0x80);
    mem_zero_page_store(1, 0x80);
    mem_zero_page_store(0, 0x00);
    EXPECT_EQ(mem_zero_page_read(1) & 0x80, 0x80);
    // Driven low, it reads 0 afterwards.
    mem_zero_page_store(0, 0x80);
    mem_zero_page_store(1, 0x00);
    mem_zero_page_store(0, 0x00);
    EXPECT_EQ(mem_zero_page_read(1) & 0x80, 0x00);

    // A pressed datasette key pulls input bit 4 low; as an output it is not.
    mem_set_tape_sense(1);
    EXPECT_EQ(mem_zero_page_read(1) & 0x10, 0);
    mem_zero_page_store(0, 0x10);
    mem_zero_page_store(1, 0x10);
    EXPECT_EQ(mem_zero_page_read(1) & 0x10, 0x10);
    mem_set_tape_sense(0);

    // LORAM and HIRAM low select configuration 4 (all RAM).
    mem_zero_page_store(0, 0x2F);
    mem_zero_page_store(1, 0x34);
    EXPECT_EQ(mem_config, 4);
    EXPECT_EQ(mem_read(0xE000), mem_ram[0xE000]);
}

TEST_F(Memory, PortStoreWritesThePhi1ByteUnderTheRegister)
{
    mem_zero_page_store(0, 0x2F);
    mem_zero_page_store(1, 0x37);
    mem_ram[1] = 0x12;
    // The same value again changes nothing but the RAM cell, which takes
    // the byte the VIC-II left on the bus.
    mem_zero_page_store(1, 0x37);
    EXPECT_NE(mem_ram[1], 0x12);
    EXPECT_EQ(mem_config, 7);
    EXPECT_EQ(mem_zero_page_read(1), 0x37);
    // Other zero-page cells are plain RAM.
    mem_zero_page_store(0x02, 0x99);
    EXPECT_EQ(mem_ram[2], 0x99);
    EXPECT_EQ(mem_zero_page_read(0x102), 0x99);
}

TEST_F(Memory, KernalDataReadsSeeThePlainRom)
{
    mem_kernal_trap_rom[0x0100] = 0x00;  // a trap at $E100
    EXPECT_EQ(mem_read(0xE100), mem_kernal_rom[0x0100]);
    EXPECT_EQ(kernal_trap_read(0xE100), 0x00);
    EXPECT_EQ(mem_base_pointer_of(7, 0xE1)[0], 0x00) << "fetches see the trap";
    EXPECT_EQ(kernal_trap_read(0xD000), 0);
    kernal_trap_store(0x1000, 0x55);
    EXPECT_NE(mem_ram[0x1000], 0x55);

    struct row {
        uint16_t address;
        int mapped_in_7, mapped_in_5;
    };
    for (const row &r : {row{0xE000, 1, 0}, row{0xFFFF, 1, 0}, row{0xDFFF, 0, 0}}) {
        select_config(7);
        EXPECT_EQ(mem_kernal_mapped_at(r.address), r.mapped_in_7) << r.address;
        select_config(5);
        EXPECT_EQ(mem_kernal_mapped_at(r.address), r.mapped_in_5) << r.address;
    }
}

TEST_F(Memory, RomAccessorsByArea)
{
    struct row {
        uint16_t address;
        const uint8_t *store;  // nullptr: not a ROM area
    };
    for (const row &r :
         {row{0xA123, &mem_basic_rom[0x0123]}, row{0xD456, &mem_chargen_rom[0x0456]},
          row{0xF789, &mem_kernal_rom[0x1789]}, row{0x8000, nullptr}, row{0xC000, nullptr}}) {
        const uint8_t before_ram = mem_ram[r.address];
        mem_rom_store(r.address, 0xC3);
        if (r.store != nullptr) {
            EXPECT_EQ(*r.store, 0xC3) << r.address;
            EXPECT_EQ(mem_rom_read(r.address), 0xC3) << r.address;
        } else {
            EXPECT_EQ(mem_rom_read(r.address), 0) << r.address;
        }
        EXPECT_EQ(mem_ram[r.address], before_ram) << r.address;
    }
}

TEST_F(Memory, MonitorBanks)
{
    struct row {
        const char *name;
        int bank;
    };
    for (const row &r : {row{"default", 1}, row{"cpu", 0}, row{"ram", 1}, row{"rom", 2},
                         row{"io", 3}, row{"cart", 4}, row{"CPU", -1}, row{"", -1}}) {
        EXPECT_EQ(mem_bank_from_name(r.name), r.bank) << r.name;
    }
    const char **names = mem_bank_list();
    int n = 0;
    while (names[n] != nullptr) {
        n++;
    }
    EXPECT_EQ(n, 6);

    // "rom" shows ROM where the CPU sees it, but never stores there.
    EXPECT_EQ(mem_bank_read(2, 0xA000), mem_basic_rom[0]);
    EXPECT_EQ(mem_bank_read(1, 0xA000), mem_ram[0xA000]);
    mem_bank_write(2, 0xA000, 0x42);
    EXPECT_NE(mem_ram[0xA000], 0x42);
    mem_bank_write(2, 0x9000, 0x42);
    EXPECT_EQ(mem_ram[0x9000], 0x42);
    mem_bank_write(1, 0xA000, 0x43);
    EXPECT_EQ(mem_ram[0xA000], 0x43);
}

TEST_F(Memory, BasicTextPointers)
{
    mem_set_basic_text(0x0801, 0x1234);
    uint16_t start = 0, end = 0;
    mem_get_basic_text(&start, &end);
    EXPECT_EQ(start, 0x0801);
    EXPECT_EQ(end, 0x1234);
    for (int at : {0xAC}) {
        EXPECT_EQ(mem_ram[at] | mem_ram[at + 1] << 8, 0x0801) << at;
    }
    for (int at : {0x2F, 0x31, 0xAE}) {
        EXPECT_EQ(mem_ram[at] | mem_ram[at + 1] << 8, 0x1234) << at;
    }
    mem_get_basic_text(nullptr, &end);
}

}  // namespace

namespace {

// Tables built without the chip (none set up, or a failed set-up) store
// into its bank straight to RAM, the zero page and page $FF too.
TEST_F(Memory, WithoutTheVideoChipStoresIntoItsBankGoStraightToRam)
{
    for (int page = 1; page < 0x3F; page++) {
        EXPECT_EQ(mem_write_handler_of(0, 7, page), ram_store) << page;
    }
    mem_zero_page_store(0x42, 0x99);
    EXPECT_EQ(mem_ram[0x42], 0x99);
    mem_set_vbank(3);
    mem_page_ff_store(0xFFF0, 0x77);
    EXPECT_EQ(mem_ram[0xFFF0], 0x77);
    mem_set_vbank(0);
}

TEST_F(MemoryWithVideoChip, WatchTablesAndVideoBankSwitch)
{
    mem_toggle_watchpoints(1);
    EXPECT_EQ(mem_read_tab_ptr[0x10], mem_watch_read);
    EXPECT_EQ(mem_write_tab_ptr[0xD0], mem_watch_store);
    // Watched accesses still reach the configuration's own handlers.
    mem_store(0x1234, 0x5A);
    EXPECT_EQ(mem_ram[0x1234], 0x5A);
    EXPECT_EQ(mem_read(0xA000), mem_basic_rom[0]);
    // A bank change keeps the watch tables.
    mem_set_vbank(2);
    EXPECT_EQ(mem_write_tab_ptr[0x80], mem_watch_store);
    mem_toggle_watchpoints(0);
    EXPECT_EQ(mem_read_tab_ptr[0x10], ram_read);
    // The write table is the one of the new bank: its pages go to the VIC-II.
    EXPECT_EQ(mem_write_tab_ptr[0x80], mem_write_handler_of(2, 7, 0x80));
    EXPECT_NE(mem_write_tab_ptr[0x80], ram_store);
    EXPECT_EQ(mem_write_tab_ptr[0x10], ram_store);
    mem_set_vbank(0);
}

TEST_F(Memory, AccessesWithoutTheCartridgeUseThePortAlone)
{
    // Configuration 15 (EXROM asserted) maps ROML at $8000; the computer's
    // own view (configuration 7) has RAM there.
    mem_zero_page_store(0, 0x2F);
    mem_zero_page_store(1, 0x37);
    mem_exrom_asserted = 1;
    mem_pla_config_changed();
    ASSERT_EQ(mem_config, 15);
    EXPECT_EQ(mem_read_without_cartridge(0x8000), mem_ram[0x8000]);
    mem_store_without_cartridge(0x8001, 0x66);
    EXPECT_EQ(mem_ram[0x8001], 0x66);
    mem_set_exrom(1);
    EXPECT_EQ(mem_config, 7);
}

}  // namespace

namespace {

TEST_F(Memory, FetchLimitsStopWhereACartridgeTakesOver)
{
    // A cartridge that answers $8000-$9FFF in configuration 8, whose limits
    // assume RAM up to $FFFF.
    for (int page = 0x80; page <= 0x9F; page++) {
        mem_set_read_handler(8, page, cartridge_read_roml);
        mem_set_base_pointer(8, page, nullptr);
    }
    mem_clamp_fetch_limits();
    EXPECT_EQ(mem_fetch_limit_of(8, 0x10), 0x7FFD);
    EXPECT_EQ(mem_fetch_limit_of(8, 0x7F), 0x7FFD);
    EXPECT_EQ(mem_fetch_limit_of(8, 0x80), -1);
    EXPECT_EQ(mem_fetch_limit_of(8, 0xA0), 0xFFFD);
    // The other configurations keep their limits.
    EXPECT_EQ(mem_fetch_limit_of(0, 0x10), 0xFFFD);
}

}  // namespace
