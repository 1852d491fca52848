/*
 * Registers, maps, resets and saves the hardware of the 1541, 1541-II, 1570, 1571 and 1581, and
 * offers it to the drive core as the drive_family_iec table. A unit gets VIA1, both CIAs and a
 * WD1770 whatever its type; the type decides which of them iec_family_map_memory puts into the
 * address space and which go into a snapshot. Settings arrive through the resource setters, which
 * write the unit's drive_state and, where needed, act on the running drive at once.
 * iec_family_setup_context must run before iec_family_init.
 */
#include "drive/iec/iec.h"

#include <string>

#include "c64/c64iec.h"
#include "c64/chips/via.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/util.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemem.h"
#include "drive/drivemodels.h"
#include "drive/driverom.h"
#include "drive/iec/ciad.h"
#include "drive/iec/iecrom.h"
#include "drive/iec/via1d1541.h"
#include "drive/iec/wd1770.h"
#include "drive/via2d.h"

int iec_romset_flags[5];

namespace {

constexpr int FIRST_UNIT = 8;
constexpr int EXPANSION_SIZE = 0x2000;
constexpr int EXPANSION_PAGES = EXPANSION_SIZE / 0x100;
// Start page of each 8 KB block: entry 1, $40, covers $4000-$5FFF.
constexpr int expansion_first_page[DRIVE_RAM_EXPANSIONS] = {0x20, 0x40, 0x60, 0x80, 0xA0};

// One ROM name per model, shared by all units. Index 0-4 means 1541, 1541-II, 1570, 1571, 1581,
// and iec_romset_flags and loaders use the same order.
struct family_state {
    char *dos_names[5];
};

family_state family = {};

bool is_1541(int type) { return type == DRIVE_TYPE_1541 || type == DRIVE_TYPE_1541II; }

bool is_1571(int type)
{
    return type == DRIVE_TYPE_1570 || type == DRIVE_TYPE_1571 || type == DRIVE_TYPE_1571CR;
}

// Gives null for an index outside the units, so callers must test the result.
drive_context *context_of(int unit_index)
{
    return unit_index >= 0 && unit_index < DRIVE_NUM ? drive_contexts[unit_index] : nullptr;
}

// Keys.

int set_parallel_cable(int value, int unit_index)
{
    drive_state_of(unit_index)->parallel_cable = value;
    return 0;
}

int set_idle_method(int value, int unit_index)
{
    // Refused before anything is stored, so the old method stays in force.
    if (value > 2) {
        return -1;
    }
    drive_state *drive = drive_state_of(unit_index);
    drive->idle_method = value;
    // Only a 1541 with its ROMs loaded has the change applied at once; in other cases the value is
    // just stored.
    if (drive_rom_loaded && drive->type == DRIVE_TYPE_1541) {
        driverom_apply_1541_idle(drive);
    }
    return 0;
}

// The parameter is unit index * 8 + expansion.
int set_ram_expansion(int value, int param)
{
    // Parameter 10 is unit index 1 and expansion 2, that is unit 9 at $6000. The packing holds as
    // long as there are no more than 8 expansions.
    const int unit_index = param / 8;
    drive_state *drive = drive_state_of(unit_index);
    drive->ram_expansion_enabled[param % 8] = value;
    drive_context *ctx = context_of(unit_index);
    // A unit without a type, context or CPU memory only keeps the flag, which map_expansions reads
    // when a map is built.
    if (drive->type != DRIVE_TYPE_NONE && ctx != nullptr && ctx->cpu_memory != nullptr) {
        drive_memory_init(ctx, drive->type);
        // The code under the PC may now be elsewhere.
        drivecpu_set_bank_base(ctx);
    }
    return 0;
}

// Indexed by model in step with family.dos_names; a row out of order would pair one model's name
// with another's loader.
int (*const loaders[5])() = {iec_rom_load_1541, iec_rom_load_1541ii, iec_rom_load_1570,
                             iec_rom_load_1571, iec_rom_load_1581};

int set_dos_name(const char *value, int model)
{
    return driverom_set_dos_name(&family.dos_names[model], value, loaders[model]);
}

int set_romset_flag(int value, int model)
{
    iec_romset_flags[model] = value;
    return 0;
}

// The last number of a row is the model index handed to the setter. It must equal the array index
// of the variable in the same row, or the setter would change another model's value.
const resource_declaration family_resources[] = {
    resource_string("DosName1541", "dos1541", &family.dos_names[0], set_dos_name, 0),
    resource_int("RomsetDosName1541", 0, &iec_romset_flags[0], set_romset_flag, 0),
    resource_string("DosName1541ii", "d1541II", &family.dos_names[1], set_dos_name, 1),
    resource_int("RomsetDosName1541ii", 0, &iec_romset_flags[1], set_romset_flag, 1),
    resource_string("DosName1570", "dos1570", &family.dos_names[2], set_dos_name, 2),
    resource_int("RomsetDosName1570", 0, &iec_romset_flags[2], set_romset_flag, 2),
    resource_string("DosName1571", "dos1571", &family.dos_names[3], set_dos_name, 3),
    resource_int("RomsetDosName1571", 0, &iec_romset_flags[3], set_romset_flag, 3),
    resource_string("DosName1581", "dos1581", &family.dos_names[4], set_dos_name, 4),
    resource_int("RomsetDosName1581", 0, &iec_romset_flags[4], set_romset_flag, 4),
    RESOURCE_END,
};

const cmdline_option family_options[] = {
    cmdline_set_arg("-dos1541", "DosName1541", "<name>", "Specify name of 1541 DOS ROM image"),
    cmdline_set_arg("-dos1541II", "DosName1541II", "<name>",
                    "Specify name of 1541-II DOS ROM image"),
    cmdline_set_arg("-dos1570", "DosName1570", "<name>", "Specify name of 1570 DOS ROM image"),
    cmdline_set_arg("-dos1571", "DosName1571", "<name>", "Specify name of 1571 DOS ROM image"),
    cmdline_set_arg("-dos1581", "DosName1581", "<name>", "Specify name of 1581 DOS ROM image"),
    CMDLINE_END,
};

constexpr const char *expansion_start[DRIVE_RAM_EXPANSIONS] = {"2000", "4000", "6000", "8000",
                                                               "A000"};
// Differs from expansion_start only in the last entry: the option is -drive8rama000, its key
// Drive8RAMA000.
constexpr const char *expansion_option[DRIVE_RAM_EXPANSIONS] = {"2000", "4000", "6000", "8000",
                                                                "a000"};
// The option registry keeps the description texts as they are given.
constexpr const char *expansion_on[DRIVE_RAM_EXPANSIONS] = {
    "Enable 8KB RAM expansion from $2000-$3FFF", "Enable 8KB RAM expansion from $4000-$5FFF",
    "Enable 8KB RAM expansion from $6000-$7FFF", "Enable 8KB RAM expansion from $8000-$9FFF",
    "Enable 8KB RAM expansion from $A000-$BFFF"};
constexpr const char *expansion_off[DRIVE_RAM_EXPANSIONS] = {
    "Disable 8KB RAM expansion from $2000-$3FFF", "Disable 8KB RAM expansion from $4000-$5FFF",
    "Disable 8KB RAM expansion from $6000-$7FFF", "Disable 8KB RAM expansion from $8000-$9FFF",
    "Disable 8KB RAM expansion from $A000-$BFFF"};

int register_unit_resources(int unit_index)
{
    const int unit = FIRST_UNIT + unit_index;
    drive_state *drive = drive_state_of(unit_index);
    // The table rows hold pointers into these strings, so the strings must stay alive and
    // unchanged until resource_register_table returns.
    std::string names[2 + DRIVE_RAM_EXPANSIONS];
    // The one row beyond the names is left zeroed to end the table.
    resource_declaration table[2 + DRIVE_RAM_EXPANSIONS + 1] = {};
    names[0] = str_format("Drive%iParallelCable", unit);
    table[0] =
        resource_int(names[0].c_str(), 0, &drive->parallel_cable, set_parallel_cable, unit_index);
    names[1] = str_format("Drive%iIdleMethod", unit);
    table[1] = resource_int(names[1].c_str(), 2, &drive->idle_method, set_idle_method, unit_index);
    for (int e = 0; e < DRIVE_RAM_EXPANSIONS; e++) {
        names[2 + e] = str_format("Drive%iRAM%s", unit, expansion_start[e]);
        table[2 + e] = resource_int(names[2 + e].c_str(), 0, &drive->ram_expansion_enabled[e],
                                    set_ram_expansion, unit_index * 8 + e);
    }
    return resource_register_table(table);
}

int register_unit_options(int unit_index)
{
    const int unit = FIRST_UNIT + unit_index;
    // Option name and key name of each row.
    std::string texts[13][2];
    // Rows 0-1 are the cable, row 2 the idle method and rows 3-12 the on/off pairs of the five
    // expansions. The last row stays zeroed as the end.
    cmdline_option table[13 + 1] = {};
    const std::string cable = str_format("Drive%iParallelCable", unit);
    texts[0][0] = str_format("-parallel%i", unit);
    texts[1][0] = str_format("+parallel%i", unit);
    texts[0][1] = texts[1][1] = cable;
    table[0] = cmdline_set(texts[0][0].c_str(), texts[0][1].c_str(), 1,
                           "Enable SpeedDOS-compatible parallel cable");
    table[1] = cmdline_set(texts[1][0].c_str(), texts[1][1].c_str(), 0,
                           "Disable SpeedDOS-compatible parallel cable");
    texts[2][0] = str_format("-drive%iidle", unit);
    texts[2][1] = str_format("Drive%iIdleMethod", unit);
    table[2] =
        cmdline_set_arg(texts[2][0].c_str(), texts[2][1].c_str(), "<method>",
                        "Set drive idling method (0: no traps, 1: skip cycles, 2: trap idle)");
    for (int e = 0; e < DRIVE_RAM_EXPANSIONS; e++) {
        // Expansion 2 takes row 7 for its on option and row 8 for off.
        const int on = 3 + 2 * e;
        const int off = on + 1;
        texts[on][0] = str_format("-drive%iram%s", unit, expansion_option[e]);
        texts[off][0] = str_format("+drive%iram%s", unit, expansion_option[e]);
        texts[on][1] = texts[off][1] = str_format("Drive%iRAM%s", unit, expansion_start[e]);
        table[on] = cmdline_set(texts[on][0].c_str(), texts[on][1].c_str(), 1, expansion_on[e]);
        table[off] = cmdline_set(texts[off][0].c_str(), texts[off][1].c_str(), 0, expansion_off[e]);
    }
    return cmdline_register_table(table);
}

// Unit keys go first, the shared ROM names last. The first failure ends the run with -1, and the
// tables registered before it are not taken back here.
int iec_family_register_resources()
{
    for (int u = 0; u < DRIVE_NUM; u++) {
        if (register_unit_resources(u) < 0) {
            return -1;
        }
    }
    return resource_register_table(family_resources);
}

void iec_family_free_resources()
{
    // The count must match the length of dos_names.
    driverom_free_dos_names(family.dos_names, 5);
    iec_rom_shutdown();
}

int iec_family_register_options()
{
    for (int u = 0; u < DRIVE_NUM; u++) {
        if (register_unit_options(u) < 0) {
            return -1;
        }
    }
    return cmdline_register_table(family_options);
}

// Lifecycle.

void free_expansions(drive_state *drive)
{
    // The loop variable is a reference to the slot itself, so the null lands in drive_state and no
    // freed buffer stays reachable there.
    for (uint8_t *&buffer : drive->ram_expansion) {
        mem_free(buffer);
        buffer = nullptr;
    }
}

void iec_family_init(drive_context *ctx)
{
    // Takes no context, so it is called again for each unit that is initialised.
    iec_rom_init();
    via1d1541_init(ctx);
    cia1571_init(ctx);
    cia1581_init(ctx);
    wd1770_init(ctx);
}

void iec_family_shutdown(drive_context *ctx)
{
    via1d1541_shutdown(ctx);
    cia1571_shutdown(ctx);
    cia1581_shutdown(ctx);
    wd1770_shutdown(ctx);
    // The expansion buffers belong to the drive_state rather than to a chip, so they are freed
    // here, provided the context has a drive.
    if (ctx->drive != nullptr) {
        free_expansions(ctx->drive);
    }
}

void iec_family_reset(drive_context *ctx)
{
    via1d1541_reset(ctx);
    cia1571_reset(ctx);
    cia1581_reset(ctx);
    wd1770_reset(ctx);
}

// Creates the chips that iec_family_init then binds to the CPU. The WD1770 has no step here and
// joins at init.
void iec_family_setup_context(drive_context *ctx)
{
    via1d1541_setup_context(ctx);
    cia1571_setup_context(ctx);
    cia1581_setup_context(ctx);
}

void iec_family_reapply_idle_method(int unit_index)
{
    // Works through the key name, so this format must stay the same as in register_unit_resources.
    resource_reapply(str_format("Drive%iIdleMethod", FIRST_UNIT + unit_index).c_str());
}

// A 1541 writes VIA1 only, the 1570 and 1571 types VIA1 and then their CIA, a 1581 its CIA only.
// Other types write nothing and still return 0. iec_family_read_snapshot takes the modules in the
// same order.
int iec_family_write_snapshot(drive_context *ctx, snapshot *s)
{
    const int type = ctx->drive->type;
    if (iec_type_has_vias(type) && via1d1541_write_snapshot(ctx, s) < 0) {
        return -1;
    }
    if (is_1571(type)) {
        return cia1571_write_snapshot(ctx, s);
    }
    if (type == DRIVE_TYPE_1581) {
        return cia1581_write_snapshot(ctx, s);
    }
    return 0;
}

// The WD1770 has no module: it starts again from its reset state, with its
// image kept.
int iec_family_read_snapshot(drive_context *ctx, snapshot *s)
{
    const int type = ctx->drive->type;
    if (iec_type_has_vias(type) && via1d1541_read_snapshot(ctx, s) < 0) {
        return -1;
    }
    if (is_1571(type) || type == DRIVE_TYPE_1581) {
        wd1770_reset(ctx);
    }
    if (is_1571(type)) {
        return cia1571_read_snapshot(ctx, s);
    }
    if (type == DRIVE_TYPE_1581) {
        return cia1581_read_snapshot(ctx, s);
    }
    return 0;
}

// A 1 bit means released in both arrays, so $FF makes the unit pull no line. The bus lines
// themselves are not recomputed here.
void iec_family_reset_port(drive_context *ctx)
{
    iec_bus_state *bus = iec_get_drive_port();
    bus->contrib_lines[FIRST_UNIT + ctx->index] = 0xFF;
    bus->drive_port[FIRST_UNIT + ctx->index] = 0xFF;
}

// Memory map.

template <int E>
uint8_t read_expansion(drive_context *ctx, uint16_t address)
{
    // The map's function type has no argument for the expansion, so each block needs a function of
    // its own; the template parameter supplies the number.
    return iec_ramexp_read(ctx, E, address);
}

template <int E>
void store_expansion(drive_context *ctx, uint16_t address, uint8_t value)
{
    iec_ramexp_store(ctx, E, address, value);
}

constexpr drive_read_func expansion_reads[DRIVE_RAM_EXPANSIONS] = {
    read_expansion<0>, read_expansion<1>, read_expansion<2>, read_expansion<3>, read_expansion<4>};
constexpr drive_store_func expansion_stores[DRIVE_RAM_EXPANSIONS] = {
    store_expansion<0>, store_expansion<1>, store_expansion<2>, store_expansion<3>,
    store_expansion<4>};

// Each enabled expansion gets a fresh zeroed buffer over its 32 pages.
void map_expansions(drive_context *ctx)
{
    drive_state *drive = ctx->drive;
    for (int e = 0; e < DRIVE_RAM_EXPANSIONS; e++) {
        // A disabled block keeps the pages mapped before this call, for example the 1541's
        // repeated RAM and VIAs at $4000-$5FFF.
        if (!drive->ram_expansion_enabled[e]) {
            continue;
        }
        // The buffer of the last mapping goes first, so mapping again does not leak it. Whatever
        // the drive program had stored in it is lost.
        mem_free(drive->ram_expansion[e]);
        drive->ram_expansion[e] = static_cast<uint8_t *>(mem_alloc_zeroed(1, EXPANSION_SIZE));
        const int first = expansion_first_page[e];
        // The last page is inclusive: for the first block $20 + $20 - 1 = $3F.
        drive_map_pages(ctx->cpu_memory, first, first + EXPANSION_PAGES - 1, expansion_reads[e],
                        expansion_stores[e]);
    }
}

}  // namespace

// The 1570 counts with the 1571 types and gives 1; a 1581 gives 0.
int iec_type_has_vias(int type) { return is_1541(type) || is_1571(type) ? 1 : 0; }

uint8_t iec_ram8k_read(drive_context *ctx, uint16_t address)
{
    return ctx->cpu_memory->ram[address & 0x1FFF];
}

void iec_ram8k_store(drive_context *ctx, uint16_t address, uint8_t value)
{
    ctx->cpu_memory->ram[address & 0x1FFF] = value;
}

uint8_t iec_zero_page_read(drive_context *ctx, uint16_t address)
{
    return ctx->cpu_memory->ram[address & 0xFF];
}

void iec_zero_page_store(drive_context *ctx, uint16_t address, uint8_t value)
{
    ctx->cpu_memory->ram[address & 0xFF] = value;
}

uint8_t iec_ramexp_read(drive_context *ctx, int expansion, uint16_t address)
{
    // The mask turns $A123 into offset $0123. The buffer exists only once map_expansions has run
    // with this expansion enabled, so the call must not come earlier.
    return ctx->drive->ram_expansion[expansion][address & 0x1FFF];
}

void iec_ramexp_store(drive_context *ctx, int expansion, uint16_t address, uint8_t value)
{
    ctx->drive->ram_expansion[expansion][address & 0x1FFF] = value;
}

// Later mappings replace earlier ones on the same pages, so the order counts: the model's RAM and
// chips, then page 0, then ROM, and the RAM expansions last.
void iec_family_map_memory(drive_context *ctx, int type)
{
    drivecpu_memory *mem = ctx->cpu_memory;
    if (is_1541(type)) {
        // RAM, VIA1 and VIA2 repeat every 8 KB up to $7FFF.
        for (int base = 0x00; base < 0x80; base += 0x20) {
            // Base $20 puts RAM at $2000-$27FF, VIA1 at $3800-$3BFF and VIA2 at $3C00-$3FFF. The
            // pages between, $28-$37, are left as they were.
            drive_map_pages(mem, base, base + 0x07, drive_read_ram2k, drive_store_ram2k);
            drive_map_pages(mem, base + 0x18, base + 0x1B, via1_read, via1_store);
            drive_map_pages(mem, base + 0x1C, base + 0x1F, via2_read, via2_store);
        }
    } else if (is_1571(type)) {
        // Unlike on the 1541, this layout does not repeat every 8 KB, which leaves $2000 free for
        // the WD1770 and $4000 for the CIA.
        drive_map_pages(mem, 0x00, 0x0F, drive_read_ram2k, drive_store_ram2k);
        drive_map_pages(mem, 0x18, 0x1B, via1_read, via1_store);
        drive_map_pages(mem, 0x1C, 0x1F, via2_read, via2_store);
        drive_map_pages(mem, 0x20, 0x2F, wd1770_read, wd1770_store);
        drive_map_pages(mem, 0x40, 0x7F, cia1571_read, cia1571_store);
    } else if (type == DRIVE_TYPE_1581) {
        drive_map_pages(mem, 0x00, 0x1F, iec_ram8k_read, iec_ram8k_store);
        drive_map_pages(mem, 0x40, 0x5F, cia1581_read, cia1581_store);
        drive_map_pages(mem, 0x60, 0x7F, wd1770_read, wd1770_store);
    } else {
        // Any other type leaves the map, the stack page and the ROM pages untouched.
        return;
    }
    // Replaces the RAM functions just set for page 0, so it has to follow the branches above.
    drive_map_pages(mem, 0x00, 0x00, iec_zero_page_read, iec_zero_page_store);
    // The 6502 keeps its stack in page 1, so the CPU gets a direct pointer to that part of RAM.
    ctx->cpu->stack_page = mem->ram + 0x100;
    for (int page = 0x80; page < 0x100; page++) {
        // Only reads are pointed at the ROM; the store side of these pages is not changed here.
        mem->read_table_plain[page] = drive_read_rom;
    }
    // Has to follow the ROM loop, because the blocks at $8000 and $A000 take over pages $80-$BF
    // that the loop has just given to the ROM. Until the ROMs are loaded no expansion is mapped,
    // even if enabled.
    if (drive_rom_loaded && is_1541(type)) {
        map_expansions(ctx);
    }
}

// Attaching and detaching an image go straight to the WD1770 functions, with no test of the drive
// type on the way.
const drive_family drive_family_iec = {
    .register_resources = iec_family_register_resources,
    .free_resources = iec_family_free_resources,
    .register_options = iec_family_register_options,
    .init = iec_family_init,
    .shutdown = iec_family_shutdown,
    .reset = iec_family_reset,
    .map_memory = iec_family_map_memory,
    .setup_context = iec_family_setup_context,
    .reapply_idle_method = iec_family_reapply_idle_method,
    .on_vsync = iec_family_on_vsync,
    .load_roms = iec_family_load_roms,
    .copy_rom = iec_family_copy_rom,
    .read_rom_byte = iec_family_read_rom_byte,
    .check_rom = iec_family_check_rom,
    .checksum_rom = iec_family_checksum_rom,
    .read_snapshot = iec_family_read_snapshot,
    .write_snapshot = iec_family_write_snapshot,
    .attach_image = wd1770_attach_image,
    .detach_image = wd1770_detach_image,
    .reset_port = iec_family_reset_port,
};
