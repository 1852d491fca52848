// The C64 memory map as the CPU sees it: the memory stores, the processor
// port at $00/$01, the 32 memory configurations (port bits 0-2 with the
// cartridge's EXROM and GAME lines) and their tables of page handlers through
// which every CPU access goes, the fetch window of the CPU loop, and the
// plain accessors of traps, cartridges and the monitor.
#pragma once

#include <cstdint>

using read_func = uint8_t (*)(uint16_t address);
using store_func = void (*)(uint16_t address, uint8_t value);

constexpr int MEM_CONFIGS = 32;
constexpr int MEM_VBANKS = 4;
// Entry 256 serves an address whose page index carried past $FFFF.
constexpr int MEM_PAGES = 257;

// Memory stores.
extern uint8_t mem_ram[0x10000];
extern uint8_t mem_basic_rom[0x2000];
extern uint8_t mem_chargen_rom[0x1000];
extern uint8_t mem_kernal_rom[0x2000];       // what data reads and ROM checks see
extern uint8_t mem_kernal_trap_rom[0x2000];  // what instruction fetches see (with traps)
extern uint8_t mem_color_ram[0x400];
extern uint8_t mem_cartridge_ram[0x8000];

// The current configuration (0-31) and its tables.
extern int mem_config;
extern read_func *mem_read_tab_ptr;
extern store_func *mem_write_tab_ptr;
extern uint8_t **mem_read_base_tab_ptr;
extern int *mem_read_limit_tab_ptr;

// Cartridge lines, written by the cartridge port before mem_pla_config_changed.
extern uint8_t mem_exrom_asserted;
extern uint8_t mem_game_asserted;

// The processor port as the CPU and the snapshot see it.
struct mem_processor_port {
    uint8_t dir;        // written at $00
    uint8_t data;       // written at $01
    uint8_t dir_read;   // $00 read back
    uint8_t data_read;  // $01 read back
    uint8_t latched;    // last level driven on each line while it was an output
    uint8_t motor_level;
    uint8_t write_level;
};
extern mem_processor_port mem_pport;

// Building and switching.
void mem_build_config_tables();
void mem_pla_config_changed();
void mem_set_exrom(int level);
void mem_set_tape_sense(int sense);
void mem_set_vbank(int bank);
int mem_get_vbank();
void mem_set_fetch_window_pointers(uint8_t **base, int *limit);
int mem_kernal_mapped_at(uint16_t address);
void mem_set_read_handler(int config, int page, read_func f);
void mem_set_write_handler(int config, int page, store_func f);
void mem_set_base_pointer(int config, int page, uint8_t *p);
void mem_build_fetch_limits();
// Lowers every fetch limit that would let a direct fetch run on into a page
// another handler answers; run again after handlers change.
void mem_clamp_fetch_limits();
void mem_fill_rom_io_pages();
void mem_port_reset();
void mem_port_update();
void mem_toggle_watchpoints(int on);

// What one configuration's tables hold, for checks of the map.
read_func mem_read_handler_of(int config, int page);
store_func mem_write_handler_of(int bank, int config, int page);
const uint8_t *mem_base_pointer_of(int config, int page);
int mem_fetch_limit_of(int config, int page);

// Accessors.
inline uint8_t mem_read(uint16_t address) { return mem_read_tab_ptr[address >> 8](address); }
inline void mem_store(uint16_t address, uint8_t value)
{
    mem_write_tab_ptr[address >> 8](address, value);
}
uint8_t mem_read_without_cartridge(uint16_t address);
void mem_store_without_cartridge(uint16_t address, uint8_t value);
uint8_t mem_zero_page_read(uint16_t address);
void mem_zero_page_store(uint16_t address, uint8_t value);
uint8_t ram_read(uint16_t address);
void ram_store(uint16_t address, uint8_t value);
uint8_t chargen_read(uint16_t address);
void chargen_store(uint16_t address, uint8_t value);
uint8_t basic_rom_read(uint16_t address);
uint8_t kernal_rom_read(uint16_t address);
uint8_t kernal_trap_read(uint16_t address);
void kernal_trap_store(uint16_t address, uint8_t value);
uint8_t mem_rom_read(uint16_t address);
void mem_rom_store(uint16_t address, uint8_t value);
void mem_page_ff_store(uint16_t address, uint8_t value);
uint8_t mem_watch_read(uint16_t address);
void mem_watch_store(uint16_t address, uint8_t value);
void mem_powerup();
void mem_get_basic_text(uint16_t *start, uint16_t *end);
void mem_set_basic_text(uint16_t start, uint16_t end);
void mem_color_ram_to_snapshot(uint8_t *buffer);
void mem_color_ram_from_snapshot(const uint8_t *buffer);

// The computer's memory as the monitor's banks see it.
const char **mem_bank_list();
int mem_bank_from_name(const char *name);
uint8_t mem_bank_read(int bank, uint16_t address);
uint8_t mem_bank_peek(int bank, uint16_t address);
void mem_bank_write(int bank, uint16_t address, uint8_t value);
