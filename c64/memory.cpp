/*
 * Maps the 64K address space onto RAM, ROMs, I/O and cartridge through prebuilt tables of page
 * handlers. mem_build_config_tables has to run before mem_read or mem_store can be used: it lays
 * down RAM, overlays ROM and I/O pages, works out how far direct instruction fetches may run and
 * resets the processor port. After that, a changed port register or cartridge line goes through
 * mem_pla_config_changed, which derives mem_config and moves the table pointers instead of
 * rebuilding anything. The VIC-II bank selects among four sets of write tables. The bank functions
 * at the end give the monitor named views of the same memory.
 */
#include "c64/memory.h"

#include <cstring>
#include <initializer_list>

#include "c64/c64.h"
#include "c64/c64io.h"
#include "c64/cart/cartridge.h"
#include "c64/cart/reu.h"
#include "c64/cpu/maincpu.h"
#include "c64/raminit.h"
#include "services/monitor.h"
#include "services/storage.h"
#include "video/vicii/vicii.h"

uint8_t mem_ram[0x10000];
uint8_t mem_basic_rom[0x2000];
uint8_t mem_chargen_rom[0x1000];
uint8_t mem_kernal_rom[0x2000];
uint8_t mem_kernal_trap_rom[0x2000];
uint8_t mem_color_ram[0x400];
uint8_t mem_cartridge_ram[0x8000];

// Matches the port after reset: all lines are inputs and read high, and no cartridge line is
// asserted.
int mem_config = 7;
// Exported rather than kept in the state below: the CPU reads and writes
// through them on every access, and an indirection there costs speed.
read_func *mem_read_tab_ptr;
store_func *mem_write_tab_ptr;
uint8_t **mem_read_base_tab_ptr;
int *mem_read_limit_tab_ptr;

// Both flags hold 1 while the line is pulled low, the inverse of the electrical level;
// compute_config turns them into bits 3 and 4 of mem_config.
uint8_t mem_exrom_asserted;
uint8_t mem_game_asserted;
mem_processor_port mem_pport;

namespace {

// The tables of every configuration, rebuilt whole by
// mem_build_config_tables.
struct config_tables {
    read_func read[MEM_CONFIGS][MEM_PAGES];
    // The bank comes first, so a bank switch only has to move one pointer to another row of pages.
    store_func write[MEM_VBANKS][MEM_CONFIGS][MEM_PAGES];
    // A null base means the page has no memory that can be fetched from directly.
    uint8_t *base[MEM_CONFIGS][MEM_PAGES];
    int limit[MEM_CONFIGS][MEM_PAGES];
    // One row is enough for all configurations, because the watch handlers look up the real
    // handler themselves at the time of the access.
    read_func watch_read[MEM_PAGES];
    store_func watch_write[MEM_PAGES];
};
config_tables tables;

// The rest of the memory map's state; mem_build_config_tables starts it
// afresh.
struct memory_state {
    int vbank = 0;          // the VIC-II's bank, as CIA2 selects it
    bool watching = false;  // the watch tables are in force
    // RAM stores in the video bank go through the VIC-II once it is set up,
    // as the tables were last built; without it they go straight to RAM.
    bool video_chip = false;
};
memory_state mem;

// Outlive the table builds: the datasette's sense line and the CPU loop's
// fetch window, handed over once and recomputed when the configuration
// changes under a running instruction.
int tape_sense;
uint8_t **fetch_base;
int *fetch_limit;

constexpr uint8_t PPORT_PULLUPS = 0x17;

// Configurations by what they map, in the order of the memory map table.
constexpr bool in(int config, std::initializer_list<int> set)
{
    for (int c : set) {
        if (c == config) {
            return true;
        }
    }
    return false;
}
// No configuration is in both this list and maps_io, so the order in which the two overlays are
// applied to $D000-$DFFF does not matter.
constexpr bool maps_chargen(int c) { return in(c, {1, 2, 3, 9, 10, 11, 25, 26, 27}); }
constexpr bool maps_basic(int c) { return in(c, {3, 7, 11, 15}); }
constexpr bool maps_io(int c) { return in(c, {5, 6, 7, 13, 14, 15, 29, 30, 31}); }
constexpr bool maps_kernal(int c) { return in(c, {2, 3, 6, 7, 10, 11, 14, 15, 26, 27, 30, 31}); }
constexpr bool maps_roml(int c) { return in(c, {11, 15, 27, 31}) || (c >= 16 && c <= 23); }
// Shares no configuration with maps_basic; the two would otherwise compete for $A000-$BFFF.
constexpr bool maps_romh_a000(int c) { return in(c, {26, 27, 30, 31}); }
// GAME asserted (16) without EXROM (8): 16 plus the three port bits gives 16-23.
constexpr bool is_ultimax(int c) { return c >= 16 && c <= 23; }

void select_tables()
{
    // Only the handlers are exchanged for watching; the base and limit tables below have no watch
    // version and still follow the configuration.
    if (mem.watching) {
        mem_read_tab_ptr = tables.watch_read;
        mem_write_tab_ptr = tables.watch_write;
    } else {
        mem_read_tab_ptr = tables.read[mem_config];
        mem_write_tab_ptr = tables.write[mem.vbank][mem_config];
    }
    mem_read_base_tab_ptr = tables.base[mem_config];
    mem_read_limit_tab_ptr = tables.limit[mem_config];
}

void recompute_fetch_window()
{
    // No CPU loop has handed over its window yet, so there is nothing to bring up to date.
    if (fetch_base == nullptr) {
        return;
    }
    maincpu_compute_fetch_window(maincpu_fetch_window_pc);
}

// After every configuration change: the tables and the CPU's fetch window.
void switch_tables()
{
    // Asks the monitor afresh at each switch, so a setting made by mem_toggle_watchpoints lasts
    // only until the next configuration change.
    mem.watching = mon_has_watch_lists(MON_SPACE_COMPUTER) != 0;
    select_tables();
    recompute_fetch_window();
}

void compute_config()
{
    // A port line set as input counts as 1, hence the inverted direction. With dir $2F and data
    // $35, ~$2F | $35 gives $F5, whose low bits are 5: I/O visible, BASIC and KERNAL out.
    // Asserting EXROM as well makes it 13.
    mem_config = ((~mem_pport.dir | mem_pport.data) & 7) | (mem_exrom_asserted ? 8 : 0) |
                 (mem_game_asserted ? 16 : 0);
}

// For handlers that do not depend on what the VIC-II can see; the row of each bank must be filled,
// or the handler would vanish on a bank switch.
void set_write_all_banks(int config, int page, store_func f)
{
    for (int b = 0; b < MEM_VBANKS; b++) {
        tables.write[b][config][page] = f;
    }
}

// RAM stores: through the VIC-II when the page lies in its bank.
store_func ram_store_handler(int bank, int page)
{
    // A bank is 64 pages, so page >> 6 is the bank number: page $79 gives 1, and only the tables
    // of bank 1 route it through the VIC-II. Within the bank it is page $39.
    if ((page >> 6) != bank || !mem.video_chip) {
        return ram_store;
    }
    switch (page & 0x3F) {
    case 0x39:
        return vicii_store_ram_ecm_idle_page;
    case 0x3F:
        return vicii_store_ram_idle_page;
    default:
        return vicii_store_ram;
    }
}

}  // namespace

void mem_set_read_handler(int config, int page, read_func f) { tables.read[config][page] = f; }
// Replaces the handler for one configuration in all video banks. Such changes last until the next
// mem_build_config_tables, which fills the tables anew. Entry 256 is a separate copy and does not
// follow a change to page 0.
void mem_set_write_handler(int config, int page, store_func f)
{
    set_write_all_banks(config, page, f);
}
void mem_set_base_pointer(int config, int page, uint8_t *p) { tables.base[config][page] = p; }

read_func mem_read_handler_of(int config, int page) { return tables.read[config][page]; }
store_func mem_write_handler_of(int bank, int config, int page)
{
    return tables.write[bank][config][page];
}
const uint8_t *mem_base_pointer_of(int config, int page) { return tables.base[config][page]; }
int mem_fetch_limit_of(int config, int page) { return tables.limit[config][page]; }

void mem_build_fetch_limits()
{
    // The highest PC from which three bytes may be fetched directly, per
    // configuration and area; -1 where fetches go through the handlers.
    struct area {
        int first, last;
    };
    // Page 0 is left out and gets its -1 separately below.
    static constexpr area areas[7] = {{0x01, 0x0F}, {0x10, 0x7F}, {0x80, 0x9F}, {0xA0, 0xBF},
                                      {0xC0, 0xCF}, {0xD0, 0xDF}, {0xE0, 0xFF}};
    // Each value is the last address of a region minus 2, so that an opcode and two operand bytes
    // still fit: RAM up to $CFFF gives $CFFD.
    constexpr int ram = 0xFFFD, chr = 0xCFFD, bas = 0x9FFD, rml = 0x7FFD, ult = 0x0FFD;
    static constexpr int limits[MEM_CONFIGS][7] = {
        /*  0 */ {ram, ram, ram, ram, ram, ram, ram},
        /*  1 */ {chr, chr, chr, chr, chr, 0xDFFD, ram},
        /*  2 */ {chr, chr, chr, chr, chr, 0xDFFD, ram},
        /*  3 */ {bas, bas, bas, 0xBFFD, chr, 0xDFFD, ram},
        /*  4 */ {ram, ram, ram, ram, ram, ram, ram},
        /*  5 */ {chr, chr, chr, chr, chr, -1, ram},
        /*  6 */ {chr, chr, chr, chr, chr, -1, ram},
        /*  7 */ {bas, bas, bas, 0xBFFD, chr, -1, ram},
        /*  8 */ {ram, ram, ram, ram, ram, ram, ram},
        /*  9 */ {chr, chr, chr, chr, chr, 0xDFFD, ram},
        /* 10 */ {bas, bas, bas, -1, chr, 0xDFFD, ram},
        /* 11 */ {rml, rml, -1, -1, chr, 0xDFFD, ram},
        /* 12 */ {ram, ram, ram, ram, ram, ram, ram},
        /* 13 */ {chr, chr, chr, chr, chr, -1, ram},
        /* 14 */ {bas, bas, bas, -1, chr, -1, ram},
        /* 15 */ {rml, rml, -1, -1, chr, -1, ram},
        /* 16 */ {ult, -1, -1, -1, -1, -1, -1},
        /* 17 */ {ult, -1, -1, -1, -1, -1, -1},
        /* 18 */ {ult, -1, -1, -1, -1, -1, -1},
        /* 19 */ {ult, -1, -1, -1, -1, -1, -1},
        /* 20 */ {ult, -1, -1, -1, -1, -1, -1},
        /* 21 */ {ult, -1, -1, -1, -1, -1, -1},
        /* 22 */ {ult, -1, -1, -1, -1, -1, -1},
        /* 23 */ {ult, -1, -1, -1, -1, -1, -1},
        /* 24 */ {ram, ram, ram, ram, ram, ram, ram},
        /* 25 */ {chr, chr, chr, chr, chr, 0xDFFD, ram},
        /* 26 */ {bas, bas, bas, -1, chr, 0xDFFD, ram},
        /* 27 */ {rml, rml, -1, -1, chr, 0xDFFD, ram},
        /* 28 */ {ram, ram, ram, ram, ram, ram, ram},
        /* 29 */ {chr, chr, chr, chr, chr, -1, ram},
        /* 30 */ {bas, bas, bas, -1, chr, -1, ram},
        /* 31 */ {rml, rml, -1, -1, chr, -1, ram},
    };
    for (int c = 0; c < MEM_CONFIGS; c++) {
        for (int i = 0; i < 7; i++) {
            for (int p = areas[i].first; p <= areas[i].last; p++) {
                tables.limit[c][p] = limits[c][i];
            }
        }
        // Addresses 0 and 1 are the port registers, not RAM, so the zero page and its copy at
        // entry 256 can't be fetched from directly.
        tables.limit[c][0] = -1;
        tables.limit[c][0x100] = -1;
    }
}

// A direct fetch must never run from one region into memory that another
// handler answers (the Expert cartridge takes $8000-$9FFF in configurations
// whose limits assume RAM there): a limit only reaches as far as the pages
// after its own have the same handler and continue its base pointer.
void mem_clamp_fetch_limits()
{
    // Only lowers limits, so running it repeatedly does no harm; a limit that should rise again
    // needs mem_build_fetch_limits first. Entries of -1 are skipped, which also covers page 0.
    for (int c = 0; c < MEM_CONFIGS; c++) {
        for (int p = 0; p < 0x100; p++) {
            int &limit = tables.limit[c][p];
            if (limit < 0) {
                continue;
            }
            if (tables.base[c][p] == nullptr) {
                limit = -1;
                continue;
            }
            // The page of the third byte fetched at the limit itself.
            const int last_page = (limit + 2) >> 8;
            for (int q = p + 1; q <= last_page; q++) {
                if (tables.read[c][q] != tables.read[c][p] ||
                    tables.base[c][q] != tables.base[c][p] + ((q - p) << 8)) {
                    // Leaves room for three bytes before page q. With the Expert cartridge in
                    // configuration 8, page $10 starts at $FFFD, meets the foreign handler at page
                    // $80 and ends at $8000 - 3 = $7FFD.
                    limit = (q << 8) - 3;
                    break;
                }
            }
        }
    }
}

// Overlays the RAM map, so the RAM entries must be in place first. Outside I/O and Ultimax only
// reads are redirected: a store to an address under ROM keeps its RAM handler and lands in the RAM
// beneath.
void mem_fill_rom_io_pages()
{
    for (int c = 0; c < MEM_CONFIGS; c++) {
        if (maps_basic(c)) {
            for (int p = 0xA0; p <= 0xBF; p++) {
                tables.read[c][p] = basic_rom_read;
                tables.base[c][p] = mem_basic_rom + ((p - 0xA0) << 8);
            }
        }
        if (maps_io(c)) {
            for (int p = 0xD0; p <= 0xDF; p++) {
                tables.read[c][p] = mem_read_io;
                set_write_all_banks(c, p, mem_store_io);
                tables.base[c][p] = nullptr;
            }
        }
        if (maps_kernal(c)) {
            for (int p = 0xE0; p <= 0xFF; p++) {
                tables.read[c][p] = kernal_rom_read;
                // The base differs from the read handler on purpose: direct fetches through it see
                // the ROM with traps, while data reads get the unpatched bytes from
                // kernal_rom_read.
                tables.base[c][p] = mem_kernal_trap_rom + ((p - 0xE0) << 8);
            }
        }
        if (maps_roml(c)) {
            for (int p = 0x80; p <= 0x9F; p++) {
                tables.read[c][p] = cartridge_read_roml;
                tables.base[c][p] = nullptr;
            }
        }
        if (maps_romh_a000(c)) {
            for (int p = 0xA0; p <= 0xBF; p++) {
                tables.read[c][p] = cartridge_read_romh;
                tables.base[c][p] = nullptr;
            }
        }
        if (!is_ultimax(c)) {
            continue;
        }
        // Overrides the earlier overlays for Ultimax. A null read handler keeps the one already
        // set, as for $8000-$9FFF, where the ROML step above has installed cartridge_read_roml.
        auto window = [c](int first, int last, read_func r, store_func w) {
            for (int p = first; p <= last; p++) {
                if (r != nullptr) {
                    tables.read[c][p] = r;
                }
                set_write_all_banks(c, p, w);
                tables.base[c][p] = nullptr;
            }
        };
        window(0xD0, 0xDF, cartridge_read_ultimax_d000, cartridge_store_ultimax_d000);
        window(0xE0, 0xFF, cartridge_read_romh, cartridge_store_romh);
        window(0x10, 0x7F, cartridge_read_ultimax_1000, cartridge_store_ultimax_1000);
        window(0x80, 0x9F, nullptr, cartridge_store_roml);
        window(0xA0, 0xBF, cartridge_read_ultimax_a000, cartridge_store_ultimax_a000);
        window(0xC0, 0xCF, cartridge_read_ultimax_c000, cartridge_store_ultimax_c000);
    }
}

// Leaves the latched levels and the datasette levels alone. Call mem_port_update afterwards to
// bring the read-back values in line.
void mem_port_reset()
{
    mem_pport.data = 0xFF;
    mem_pport.dir = 0;
}

void mem_port_update()
{
    mem_processor_port &pp = mem_pport;
    // Outputs take the new data bit, inputs keep the level they held before.
    pp.latched = static_cast<uint8_t>((pp.latched & ~pp.dir) | (pp.data & pp.dir));
    // Input lines 0-2 and 4 have pull-ups; 3 and 5-7 keep the level they
    // last drove.
    pp.data_read = static_cast<uint8_t>((~pp.dir | pp.data) & (pp.latched | PPORT_PULLUPS));
    if (!(pp.dir & 0x20)) {
        pp.data_read &= static_cast<uint8_t>(~0x20);
    }
    // The sense line pulls bit 4 low, but only while it is an input: the $37 above becomes $27.
    if (tape_sense && !(pp.dir & 0x10)) {
        pp.data_read &= static_cast<uint8_t>(~0x10);
    }

    // The datasette hears only of changes, since this runs on each configuration change. The
    // argument is true when the bit is 0, which includes the line being an input.
    const uint8_t motor = pp.data & pp.dir & 0x20;
    if (motor != pp.motor_level) {
        pp.motor_level = motor;
        datasette_motor_line(motor == 0);
    }
    // Unlike the motor bit, an input counts as high here.
    const uint8_t write = (~pp.dir | pp.data) & 0x08;
    if (write != pp.write_level) {
        pp.write_level = write;
        datasette_write_line_changed(write);
    }
    pp.dir_read = pp.dir;
}

void mem_build_config_tables()
{
    // Puts the bank back to 0 and ends watching; tape_sense and the fetch window pointers lie
    // outside this struct and survive.
    mem = {};
    // Decides which store handlers are entered below, so a VIC-II that becomes ready later takes
    // effect only with the next build.
    mem.video_chip = vicii_is_ready();
    mem_build_fetch_limits();

    for (int p = 0; p < MEM_PAGES; p++) {
        tables.watch_read[p] = mem_watch_read;
        tables.watch_write[p] = mem_watch_store;
    }

    // RAM goes in first and the ROM and I/O overlays replace parts of it.
    for (int c = 0; c < MEM_CONFIGS; c++) {
        tables.read[c][0] = mem_zero_page_read;
        set_write_all_banks(c, 0, mem_zero_page_store);
        tables.base[c][0] = mem_ram;
        for (int p = 1; p <= 0xFE; p++) {
            tables.read[c][p] = ram_read;
            tables.base[c][p] = mem_ram + (p << 8);
            for (int b = 0; b < MEM_VBANKS; b++) {
                tables.write[b][c][p] = ram_store_handler(b, p);
            }
        }
        tables.read[c][0xFF] = ram_read;
        tables.base[c][0xFF] = mem_ram + 0xFF00;
        // The last page has its own handler in all banks because a write to $FF00 has a side
        // effect; the handler makes the VIC-II test that ram_store_handler makes for other pages.
        set_write_all_banks(c, 0xFF, mem_page_ff_store);

        if (maps_chargen(c)) {
            for (int p = 0xD0; p <= 0xDF; p++) {
                tables.read[c][p] = chargen_read;
                tables.base[c][p] = mem_chargen_rom + ((p & 0x0F) << 8);
            }
        }
    }

    mem_fill_rom_io_pages();

    for (int c = 0; c < MEM_CONFIGS; c++) {
        // An access past $FFFF wraps to the zero page. Sharing its handlers works because they
        // mask the address to its low byte.
        tables.read[c][0x100] = tables.read[c][0];
        for (int b = 0; b < MEM_VBANKS; b++) {
            tables.write[b][c][0x100] = tables.write[b][c][0];
        }
        tables.base[c][0x100] = tables.base[c][0];
    }

    mem_config = 7;
    // Gives the pointers valid tables before the calls into other modules further down.
    select_tables();

    if (cartridge_get_active_type() == CARTRIDGE_EXPERT) {
        // The Expert cartridge sees every ROML access and mirrors the
        // normal map into its Ultimax mode.
        for (int c = 0; c < MEM_CONFIGS; c++) {
            if (maps_roml(c)) {
                for (int p = 0x80; p <= 0x9F; p++) {
                    set_write_all_banks(c, p, cartridge_store_roml);
                }
            }
            // These configurations have EXROM asserted and GAME not. Some of their limits assume
            // RAM at $8000, so the limit goes along with the base.
            if (c >= 8 && c <= 15) {
                for (int p = 0x80; p <= 0x9F; p++) {
                    tables.read[c][p] = cartridge_read_roml;
                    set_write_all_banks(c, p, cartridge_store_roml);
                    tables.base[c][p] = nullptr;
                    tables.limit[c][p] = -1;
                }
            }
            if (is_ultimax(c)) {
                auto mirror = [c](int first, int last, bool with_base) {
                    for (int p = first; p <= last; p++) {
                        // Configuration c - 16 has the same port bits with no cartridge line set:
                        // 23 copies from 7.
                        tables.read[c][p] = tables.read[c - 16][p];
                        set_write_all_banks(c, p, tables.write[0][c - 16][p]);
                        if (with_base) {
                            tables.base[c][p] = tables.base[c - 16][p];
                        }
                    }
                };
                mirror(0x10, 0x7F, true);
                // The base stays null here, so BASIC or RAM at $A000 is reached through the read
                // handler alone.
                mirror(0xA0, 0xBF, false);
                mirror(0xC0, 0xCF, true);
            }
        }
    }

    // Has to follow the Expert changes, which put a foreign handler in the middle of areas that
    // the limits treat as one stretch.
    mem_clamp_fetch_limits();

    vicii_set_char_rom_window(0x7000, 0x1000);

    mem_port_reset();
    mem_exrom_asserted = 0;
    mem_game_asserted = 0;
    mem_config = 7;
    mem_port_update();
    switch_tables();

    // Comes last, when the map is complete and both lines are released, so the cartridge starts
    // from a known state.
    cartridge_init_config();
}

// Must follow any change to the port registers, the cartridge lines or the tape sense. The tables
// are switched last because they are chosen by the mem_config computed first.
void mem_pla_config_changed()
{
    compute_config();
    mem_port_update();
    switch_tables();
}

void mem_set_exrom(int level)
{
    // EXROM is active low: level 0 asserts it.
    mem_exrom_asserted = level ? 0 : 1;
    mem_pla_config_changed();
}

void mem_set_tape_sense(int sense)
{
    tape_sense = sense;
    mem_pla_config_changed();
}

void mem_set_vbank(int bank)
{
    mem.vbank = bank & 3;
    // Only stores depend on the bank. While watching, the pointer has to stay on the watch table,
    // whose handler looks up the bank itself.
    if (!mem.watching) {
        mem_write_tab_ptr = tables.write[mem.vbank][mem_config];
    }
    vicii_set_vbank(mem.vbank);
}

int mem_get_vbank() { return mem.vbank; }

// The pointers are kept, not copied from, so the variables behind them must outlive their use
// here. The window itself is not computed until the next configuration change.
void mem_set_fetch_window_pointers(uint8_t **base, int *limit)
{
    fetch_base = base;
    fetch_limit = limit;
}

int mem_kernal_mapped_at(uint16_t address) { return address >= 0xE000 && maps_kernal(mem_config); }

void mem_toggle_watchpoints(int on)
{
    mem.watching = on != 0;
    select_tables();
}

uint8_t mem_read_without_cartridge(uint16_t address)
{
    // Masking off bits 3 and 4 drops EXROM and GAME: configuration 15 is read as 7, and Ultimax 23
    // as 7 too. The lookup also bypasses the watch handlers.
    return tables.read[mem_config & 7][address >> 8](address);
}

void mem_store_without_cartridge(uint16_t address, uint8_t value)
{
    tables.write[mem.vbank][mem_config & 7][address >> 8](address, value);
}

uint8_t mem_zero_page_read(uint16_t address)
{
    address &= 0xFF;
    switch (address) {
    case 0:
        return mem_pport.dir_read;
    case 1:
        return mem_pport.data_read;
    default:
        return mem_ram[address];
    }
}

void mem_zero_page_store(uint16_t address, uint8_t value)
{
    address &= 0xFF;
    if (address > 1) {
        // The zero page lies in video bank 0, so only then does the VIC-II have to know of the
        // store.
        if (mem.vbank == 0 && mem.video_chip) {
            vicii_store_ram(address, value);
        } else {
            mem_ram[address] = value;
        }
        return;
    }
    // The RAM cell under the port register takes the byte the VIC-II left
    // on the bus.
    const uint8_t phi1 = vicii_compute_phi1_byte();
    if (mem.vbank == 0 && mem.video_chip) {
        vicii_store_ram(address, phi1);
    } else {
        mem_ram[address] = phi1;
        c64_handle_pending_alarms(maincpu_rmw_flag + 1);
    }
    uint8_t &reg = address == 0 ? mem_pport.dir : mem_pport.data;
    // The RAM cell has been written by now even if the register keeps its value; only the costly
    // switch is saved.
    if (reg == value) {
        return;
    }
    reg = value;
    mem_pla_config_changed();
}

uint8_t ram_read(uint16_t address) { return mem_ram[address]; }
void ram_store(uint16_t address, uint8_t value) { mem_ram[address] = value; }
uint8_t chargen_read(uint16_t address) { return mem_chargen_rom[address & 0x0FFF]; }
void chargen_store(uint16_t address, uint8_t value) { mem_chargen_rom[address & 0x0FFF] = value; }
// The ROM is 8K, so the mask turns $A000-$BFFF into offsets 0-$1FFF.
uint8_t basic_rom_read(uint16_t address) { return mem_basic_rom[address & 0x1FFF]; }
uint8_t kernal_rom_read(uint16_t address) { return mem_kernal_rom[address & 0x1FFF]; }

// Reaches the copy that instruction fetches use, whatever the configuration; an address below the
// KERNAL reads as 0 and is ignored by the store.
uint8_t kernal_trap_read(uint16_t address)
{
    return address >= 0xE000 ? mem_kernal_trap_rom[address & 0x1FFF] : 0;
}

void kernal_trap_store(uint16_t address, uint8_t value)
{
    if (address >= 0xE000) {
        mem_kernal_trap_rom[address & 0x1FFF] = value;
    }
}

// Picks the ROM by address alone, regardless of mem_config. Addresses without a ROM give 0.
uint8_t mem_rom_read(uint16_t address)
{
    if (address >= 0xA000 && address < 0xC000) {
        return mem_basic_rom[address & 0x1FFF];
    }
    if (address >= 0xD000 && address < 0xE000) {
        return mem_chargen_rom[address & 0x0FFF];
    }
    if (address >= 0xE000) {
        return mem_kernal_rom[address & 0x1FFF];
    }
    return 0;
}

void mem_rom_store(uint16_t address, uint8_t value)
{
    if (address >= 0xA000 && address < 0xC000) {
        mem_basic_rom[address & 0x1FFF] = value;
    } else if (address >= 0xD000 && address < 0xE000) {
        mem_chargen_rom[address & 0x0FFF] = value;
    } else if (address >= 0xE000) {
        mem_kernal_rom[address & 0x1FFF] = value;
    }
}

void mem_page_ff_store(uint16_t address, uint8_t value)
{
    if (mem.vbank == 3 && mem.video_chip) {
        vicii_store_ram_idle_page(address, value);
    } else {
        mem_ram[address] = value;
    }
    // The byte is stored first, so RAM already holds it when the REU is told of the write, which
    // can serve as the trigger of a transfer.
    if (address == 0xFF00) {
        reu_dma(-1);
    }
}

uint8_t mem_watch_read(uint16_t address)
{
    mon_watch_load(address, MON_SPACE_COMPUTER);
    // Goes to the configuration's table directly: mem_read would use the watch table and call this
    // function again without end.
    return tables.read[mem_config][address >> 8](address);
}

void mem_watch_store(uint16_t address, uint8_t value)
{
    mon_watch_store(address, MON_SPACE_COMPUTER);
    tables.write[mem.vbank][mem_config][address >> 8](address, value);
}

// Sets only main and cartridge RAM; colour RAM and the ROM images keep their contents.
void mem_powerup()
{
    raminit_fill(mem_ram, sizeof mem_ram);
    memset(mem_cartridge_ram, 0xFF, sizeof mem_cartridge_ram);
}

void mem_get_basic_text(uint16_t *start, uint16_t *end)
{
    // Either pointer may be null if the caller does not want that value. The zero-page words are
    // low byte first: $01, $08 gives $0801.
    if (start != nullptr) {
        *start = static_cast<uint16_t>(mem_ram[0x2B] | mem_ram[0x2C] << 8);
    }
    if (end != nullptr) {
        *end = static_cast<uint16_t>(mem_ram[0x2D] | mem_ram[0x2E] << 8);
    }
}

void mem_set_basic_text(uint16_t start, uint16_t end)
{
    auto put = [](int at, uint16_t v) {
        mem_ram[at] = static_cast<uint8_t>(v);
        mem_ram[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // Besides the text start and end, the start and end of the arrays are set to the program's
    // end, which leaves BASIC with no variables. $AC and $AE are the KERNAL's own start and end
    // addresses for load and save. The bytes go straight to RAM, past the handlers.
    put(0x2B, start);
    put(0xAC, start);
    put(0x2D, end);
    put(0x2F, end);
    put(0x31, end);
    put(0xAE, end);
}

// The buffer must hold $400 bytes, here and when restoring.
void mem_color_ram_to_snapshot(uint8_t *buffer)
{
    memcpy(buffer, mem_color_ram, sizeof mem_color_ram);
}
void mem_color_ram_from_snapshot(const uint8_t *buffer)
{
    memcpy(mem_color_ram, buffer, sizeof mem_color_ram);
}

namespace {

const char *bank_names[] = {"default", "cpu", "ram", "rom", "io", "cart", nullptr};
// Runs parallel to bank_names without its terminator; a new name needs a number at the same place.
// "default" and "ram" both give 1.
constexpr int bank_numbers[] = {1, 0, 1, 2, 3, 4};

enum : int { BANK_CPU = 0, BANK_RAM = 1, BANK_ROM = 2, BANK_IO = 3, BANK_CART = 4 };

bool in_io(uint16_t address) { return address >= 0xD000 && address < 0xE000; }

// The ROMs appear even when they are banked out, and the gaps between them, such as $C000-$CFFF,
// show RAM.
uint8_t rom_bank_read(uint16_t address)
{
    if ((address >= 0xA000 && address < 0xC000) || address >= 0xD000) {
        return mem_rom_read(address);
    }
    return mem_ram[address];
}

uint8_t cart_bank_read(uint16_t address)
{
    if (address >= 0x8000 && address < 0xA000) {
        // The peek functions stand in for the handlers of the map, so the cartridge is visible
        // here whatever its lines are.
        return cartridge_peek_roml(address);
    }
    if (address >= 0xA000 && address < 0xC000) {
        return cartridge_peek_romh(address);
    }
    return rom_bank_read(address);
}

}  // namespace

const char **mem_bank_list() { return bank_names; }

int mem_bank_from_name(const char *name)
{
    for (int i = 0; bank_names[i] != nullptr; i++) {
        if (strcmp(bank_names[i], name) == 0) {
            return bank_numbers[i];
        }
    }
    return -1;
}

uint8_t mem_bank_read(int bank, uint16_t address)
{
    // Before the first reset builds the memory map, the CPU's view is RAM.
    if (bank == BANK_CPU && mem_read_tab_ptr == nullptr) {
        return mem_ram[address];
    }
    switch (bank) {
    case BANK_CPU:
        return mem_read(address);
    case BANK_ROM:
        return rom_bank_read(address);
    case BANK_IO:
        // Outside $D000-$DFFF the I/O bank shows the same as the cartridge bank.
        return in_io(address) ? mem_read_io(address) : cart_bank_read(address);
    case BANK_CART:
        return cart_bank_read(address);
    default:
        return mem_ram[address];
    }
}

uint8_t mem_bank_peek(int bank, uint16_t address)
{
    // Only I/O registers have a separate peek, because reading some of them changes their state;
    // the rest shares the ordinary read.
    if (bank == BANK_IO && in_io(address)) {
        return mem_peek_io(address);
    }
    return mem_bank_read(bank, address);
}

void mem_bank_write(int bank, uint16_t address, uint8_t value)
{
    // No map has been built yet, so the store goes to RAM just as the read does.
    if (bank == BANK_CPU && mem_write_tab_ptr == nullptr) {
        mem_ram[address] = value;
        return;
    }
    switch (bank) {
    case BANK_CPU:
        mem_store(address, value);
        return;
    case BANK_IO:
        if (in_io(address)) {
            mem_store_io(address, value);
            return;
        }
        // Outside the I/O area the bank follows the ROM rule: ROM addresses are left alone and the
        // others go to RAM.
        [[fallthrough]];
    case BANK_ROM:
        if ((address >= 0xA000 && address < 0xC000) || address >= 0xD000) {
            // Dropped rather than written to the RAM beneath, so the write can't change memory
            // that this bank does not show.
            return;
        }
        mem_ram[address] = value;
        return;
    // Covers the cartridge bank too: it is read through the cartridge but written to RAM.
    default:
        mem_ram[address] = value;
        return;
    }
}
