/*
 * Ties the IEEE-488 drive models into the common drive code through one dispatch table,
 * drive_family_ieee. The model type decides which chips take part: the 2031 uses VIA1 and VIA2,
 * while the others use the two RIOTs and the disk controller, which share the drive's RAM with the
 * CPU. Set-up and init prepare the chips of both kinds in a context, so that reset, ATN changes,
 * snapshots and the memory map can pick by the type at run time. Bus output goes through a
 * per-unit table of line routines, in which each drive owns one bit of every handshake line.
 */
#include "drive/ieee/ieee.h"

#include "c64/chips/riot.h"
#include "c64/chips/via.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/resources.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemem.h"
#include "drive/drivemodels.h"
#include "drive/driverom.h"
#include "drive/drivesettings.h"
#include "drive/ieee/fdc.h"
#include "drive/ieee/ieeerom.h"
#include "drive/ieee/riotd.h"
#include "drive/ieee/via1d2031.h"
#include "drive/via2d.h"
#include "services/ieee488.h"

int ieee_romset_flags[5];

namespace {

// Each handshake line is a byte with one bit per party, and it counts as pulled while the byte is
// not zero. A drive may therefore touch only its own bit.
constexpr uint8_t DRIVE0_BIT = 0x04;
constexpr uint8_t DRIVE1_BIT = 0x08;

struct family_state {
    char *dos_names[5];
};

family_state family = {};

// Keys.

int (*const loaders[5])() = {ieee_rom_load_2031, ieee_rom_load_2040, ieee_rom_load_3040,
                             ieee_rom_load_4040, ieee_rom_load_1001};

// The model number indexes both dos_names and loaders, so the two arrays and the last argument of
// each resource row must keep one order: 3 is the 4040 in all of them.
int set_dos_name(const char *value, int model)
{
    return driverom_set_dos_name(&family.dos_names[model], value, loaders[model]);
}

// Only stores the value; unlike a change of a DOS name, it involves no loader.
int set_romset_flag(int value, int model)
{
    ieee_romset_flags[model] = value;
    return 0;
}

const resource_declaration family_resources[] = {
    resource_string("DosName2031", "dos2031", &family.dos_names[0], set_dos_name, 0),
    resource_string("DosName2040", "dos2040", &family.dos_names[1], set_dos_name, 1),
    resource_string("DosName3040", "dos3040", &family.dos_names[2], set_dos_name, 2),
    resource_string("DosName4040", "dos4040", &family.dos_names[3], set_dos_name, 3),
    resource_string("DosName1001", "dos1001", &family.dos_names[4], set_dos_name, 4),
    resource_int("RomsetDosName2031", 0, &ieee_romset_flags[0], set_romset_flag, 0),
    resource_int("RomsetDosName2040", 0, &ieee_romset_flags[1], set_romset_flag, 1),
    resource_int("RomsetDosName3040", 0, &ieee_romset_flags[2], set_romset_flag, 2),
    resource_int("RomsetDosName4040", 0, &ieee_romset_flags[3], set_romset_flag, 3),
    resource_int("RomsetDosName1001", 0, &ieee_romset_flags[4], set_romset_flag, 4),
    RESOURCE_END,
};

const cmdline_option family_options[] = {
    cmdline_set_arg("-dos2031", "DosName2031", "<name>", "Specify name of 2031 DOS ROM image"),
    cmdline_set_arg("-dos2040", "DosName2040", "<name>", "Specify name of 2040 DOS ROM image"),
    cmdline_set_arg("-dos3040", "DosName3040", "<name>", "Specify name of 3040 DOS ROM image"),
    cmdline_set_arg("-dos4040", "DosName4040", "<name>", "Specify name of 4040 DOS ROM image"),
    cmdline_set_arg("-dos1001", "DosName1001", "<name>",
                    "Specify name of 1001/8050/8250 DOS ROM image"),
    CMDLINE_END,
};

int ieee_family_register_resources() { return resource_register_table(family_resources); }

void ieee_family_free_resources()
{
    driverom_free_dos_names(family.dos_names, 5);
    ieee_rom_shutdown();
}

int ieee_family_register_options() { return cmdline_register_table(family_options); }

// The bus lines of drive 0 (unit 8) and drive 1 (every other unit).

template <uint8_t Bit>
void line_eoi(int level)
{
    // The set routine takes the bits to add, the clear routine a mask of the bits to keep: for
    // drive 0, ~0x04 is 0xFB, which leaves the other parties' pulls in place.
    level ? set_eoi(Bit) : clr_eoi(static_cast<uint8_t>(~Bit));
}
template <uint8_t Bit>
void line_dav(int level)
{
    level ? set_dav(Bit) : clr_dav(static_cast<uint8_t>(~Bit));
}
template <uint8_t Bit>
void line_ndac(int level)
{
    level ? set_ndac(Bit) : clr_ndac(static_cast<uint8_t>(~Bit));
}
template <uint8_t Bit>
void line_nrfd(int level)
{
    level ? set_nrfd(Bit) : clr_nrfd(static_cast<uint8_t>(~Bit));
}

// The data routine replaces the drive's whole byte in its own slot, whereas the four line routines
// change one bit of a byte shared by all parties.
constexpr drive_ieee_lines drive0_lines = {drv0_set_bus, line_eoi<DRIVE0_BIT>, line_dav<DRIVE0_BIT>,
                                           line_ndac<DRIVE0_BIT>, line_nrfd<DRIVE0_BIT>};
constexpr drive_ieee_lines drive1_lines = {drv1_set_bus, line_eoi<DRIVE1_BIT>, line_dav<DRIVE1_BIT>,
                                           line_ndac<DRIVE1_BIT>, line_nrfd<DRIVE1_BIT>};

// Lifecycle.

void ieee_family_setup_context(drive_context *ctx)
{
    // The table is allocated once per context, but its contents are written at every call, so a
    // repeated set-up does not allocate a second one.
    if (ctx->ieee_lines == nullptr) {
        ctx->ieee_lines =
            static_cast<drive_ieee_lines *>(mem_alloc_zeroed(1, sizeof(drive_ieee_lines)));
    }
    *ctx->ieee_lines = ctx->index == 0 ? drive0_lines : drive1_lines;
    via1d2031_setup_context(ctx);
    riotd_setup_context(ctx);
}

void ieee_family_init(drive_context *ctx)
{
    ieee_rom_init();
    via1d2031_init(ctx);
    fdc_init(ctx);
    riotd_init(ctx);
}

void ieee_family_shutdown(drive_context *ctx)
{
    via1d2031_shutdown(ctx);
    riotd_shutdown(ctx);
    fdc_shutdown(ctx);
}

// The RIOTs' reset pulls NRFD and lights the LEDs: only a unit that has
// them gets it. The 2031 VIA1's reset only releases the unit's lines.
void ieee_family_reset(drive_context *ctx)
{
    const int type = ctx->drive->type;
    via1d2031_reset(ctx);
    fdc_reset(ctx->index, type);
    if (drive_type_is_ieee_fdc(type)) {
        riotd_reset(ctx);
    }
}

int ieee_family_write_snapshot(drive_context *ctx, snapshot *s)
{
    // The type picks the modules, so a reader must already know the unit's type. For the RIOT
    // models the RIOTs' module comes before the controller's, and ieee_family_read_snapshot keeps
    // that order.
    const int type = ctx->drive->type;
    if (type == DRIVE_TYPE_2031) {
        return via1d2031_write_snapshot(ctx, s);
    }
    if (drive_type_is_ieee_fdc(type)) {
        if (riotd_write_snapshot(ctx, s) < 0) {
            return -1;
        }
        return fdc_snapshot_write_module(s, ctx->index);
    }
    // A type of another family adds nothing and counts as success.
    return 0;
}

int ieee_family_read_snapshot(drive_context *ctx, snapshot *s)
{
    const int type = ctx->drive->type;
    if (type == DRIVE_TYPE_2031) {
        return via1d2031_read_snapshot(ctx, s);
    }
    if (drive_type_is_ieee_fdc(type)) {
        if (riotd_read_snapshot(ctx, s) < 0) {
            return -1;
        }
        return fdc_snapshot_read_module(s, ctx->index);
    }
    return 0;
}

// Memory maps.

// One page of drive RAM: the 2031's zero page, the RIOTs' RAM (their 128
// bytes each) of the other models.
uint8_t page_read(drive_context *ctx, uint16_t address)
{
    // Only the low address byte counts, so every page mapped here shows the same 256 bytes: $0105
    // and $0005 are one cell on the RIOT models.
    return ctx->cpu_memory->ram[address & 0xFF];
}

void page_store(drive_context *ctx, uint16_t address, uint8_t value)
{
    ctx->cpu_memory->ram[address & 0xFF] = value;
}

// $1000-$4FFF: each 4 KB block shows one KB of drive RAM four times over,
// the four KB lying at drive RAM $100, $500, $900 and $D00.
unsigned int shared_offset(uint16_t address)
{
    // Address bits 12-14 move down to bits 10-12 and bits 10-11 drop out, which makes the fourfold
    // repeat. $1000 and $1400 both give $400 - $300 = $100; $2000 gives $500, and $4FFF gives
    // $13FF - $300 = $10FF, the last byte used.
    return ((static_cast<unsigned int>(address >> 2) & 0x1C00) | (address & 0x3FF)) - 0x300;
}

uint8_t shared_read(drive_context *ctx, uint16_t address)
{
    return ctx->cpu_memory->ram[shared_offset(address)];
}

void shared_store(drive_context *ctx, uint16_t address, uint8_t value)
{
    ctx->cpu_memory->ram[shared_offset(address)] = value;
}

}  // namespace

void ieee_family_map_memory(drive_context *ctx, int type)
{
    drivecpu_memory *mem = ctx->cpu_memory;
    if (type == DRIVE_TYPE_2031) {
        // The 2 KB of RAM appear at $0000, $2000, $4000 and $6000; the bases stop short of $8000.
        for (int base = 0x00; base < 0x80; base += 0x20) {
            drive_map_pages(mem, base, base + 0x07, drive_read_ram2k, drive_store_ram2k);
        }
        // Comes after the loop because it replaces the page 0 entry that the loop has just set.
        drive_map_pages(mem, 0x00, 0x00, page_read, page_store);
        drive_map_pages(mem, 0x18, 0x1B, via1d2031_read, via1d2031_store);
        drive_map_pages(mem, 0x1C, 0x1F, via2_read, via2_store);
        // The CPU reaches its stack through this pointer, so it must match what page 1 of the map
        // shows, here RAM offset $100.
        ctx->cpu->stack_page = mem->ram + 0x100;
    } else if (drive_type_is_ieee_fdc(type)) {
        // The pattern repeats every 1 KB up to $0FFF: two pages of RIOT RAM, then two pages of
        // RIOT registers.
        for (int base = 0x00; base < 0x10; base += 0x04) {
            drive_map_pages(mem, base, base + 1, page_read, page_store);
            drive_map_pages(mem, base + 2, base + 3, riotd_read, riotd_store);
        }
        drive_map_pages(mem, 0x10, 0x4F, shared_read, shared_store);
        // Pages 0 and 1 are the same RAM on these models, so the stack starts at offset 0. Offset
        // $100 would put it into the RAM shared with the controller, on top of the job queue.
        ctx->cpu->stack_page = mem->ram;
    } else {
        // A type of another family leaves the map and the stack pointer as they were.
        return;
    }
    // Only the read table is filled: the ROM pages run from the model's first ROM address up to
    // $FFFF, and stores there keep the entries they had.
    for (int page = drive_rom_start_of(type) >> 8; page < 0x100; page++) {
        mem->read_table_plain[page] = drive_read_rom;
    }
}

void ieee_drive_atn_changed(int level, drive_context *ctx)
{
    const int type = ctx->drive->type;
    if (type == DRIVE_TYPE_2031) {
        via1d2031_atn_changed(ctx, level);
    }
    if (drive_type_is_ieee_fdc(type)) {
        riotd_atn_changed(ctx, level);
    }
}

// Images go straight to the disk controller's attach and detach, which take the unit number rather
// than a context. The null entries are hooks for which this family has no work.
const drive_family drive_family_ieee = {
    .register_resources = ieee_family_register_resources,
    .free_resources = ieee_family_free_resources,
    .register_options = ieee_family_register_options,
    .init = ieee_family_init,
    .shutdown = ieee_family_shutdown,
    .reset = ieee_family_reset,
    .map_memory = ieee_family_map_memory,
    .setup_context = ieee_family_setup_context,
    .reapply_idle_method = nullptr,
    .on_vsync = nullptr,
    .load_roms = ieee_family_load_roms,
    .copy_rom = ieee_family_copy_rom,
    .read_rom_byte = ieee_family_read_rom_byte,
    .check_rom = ieee_family_check_rom,
    .checksum_rom = nullptr,
    .read_snapshot = ieee_family_read_snapshot,
    .write_snapshot = ieee_family_write_snapshot,
    .attach_image = fdc_attach_image,
    .detach_image = fdc_detach_image,
    .reset_port = nullptr,
};
