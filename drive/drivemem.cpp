/*
 * Builds the page tables through which a drive CPU reaches its memory: one read and one store
 * handler for each high address byte. There are three sets, the plain handlers, the watch handlers
 * and the active tables, which are a copy of one of the other two. drive_memory_init fills in
 * defaults, lets the drive families overwrite the plain set and then makes that set active. Later
 * drive_memory_toggle_watch only copies, so a handler put in the plain set afterwards stays
 * inactive until the next copy.
 */
#include "drive/drivemem.h"

#include <cstring>

#include "core/log.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemodels.h"
#include "services/monitor.h"

namespace {

void log_unknown_type(int type)
{
    log_print_error(LOG_DISCARD, "DRIVEMEM: Unknown drive type `%i'.", type);
}

}  // namespace

uint8_t drive_read_open(drive_context *, uint16_t address)
{
    return static_cast<uint8_t>(address >> 8);
}

void drive_store_nothing(drive_context *, uint16_t, uint8_t) {}

uint8_t drive_read_rom(drive_context *ctx, uint16_t address)
{
    // The mask drops the top address bit, so $8000-$FFFF covers the 32 KB copy once: $C000 reads
    // rom[$4000] and $FFFC reads rom[$7FFC].
    return ctx->drive->rom[address & 0x7FFF];
}

uint8_t drive_read_ram2k(drive_context *ctx, uint16_t address)
{
    // Addresses 2 KB apart share a byte: $0001 and $0801 both give index 1.
    return ctx->cpu_memory->ram[address & 0x7FF];
}

void drive_store_ram2k(drive_context *ctx, uint16_t address, uint8_t value)
{
    ctx->cpu_memory->ram[address & 0x7FF] = value;
}

void drive_map_pages(drivecpu_memory *mem, int first, int last, drive_read_func read,
                     drive_store_func store)
{
    // Both ends are included, so one page is mapped by passing it twice. Only the plain set
    // changes here.
    for (int page = first; page <= last; page++) {
        mem->read_table_plain[page] = read;
        mem->store_table_plain[page] = store;
    }
}

uint8_t drive_read_ram(drive_context *ctx, uint16_t address)
{
    return ctx->cpu_memory->ram[address & (DRIVE_RAM_SIZE - 1)];
}

void drive_store_ram(drive_context *ctx, uint16_t address, uint8_t value)
{
    ctx->cpu_memory->ram[address & (DRIVE_RAM_SIZE - 1)] = value;
}

uint8_t drive_read_watch(drive_context *ctx, uint16_t address)
{
    mon_watch_load(address, ctx->cpu->memspace);
    // The lookup has to use the plain table. While watching is on, the active table holds this
    // very function, and going through it would recurse without end.
    return ctx->cpu_memory->read_table_plain[address >> 8](ctx, address);
}

void drive_store_watch(drive_context *ctx, uint16_t address, uint8_t value)
{
    // The monitor is told before the store takes place, with the memspace saying which CPU made
    // it.
    mon_watch_store(address, ctx->cpu->memspace);
    ctx->cpu_memory->store_table_plain[address >> 8](ctx, address, value);
}

uint16_t drive_rom_start_of(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_1581:
        return 0x8000;
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1551:
    case DRIVE_TYPE_2031:
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        return 0xC000;
    case DRIVE_TYPE_2040:
        return 0xE000;
    case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040:
        return 0xD000;
    default:
        // No listed type starts at 0, so drive_memory_init can take 0 to mean that the type has no
        // known ROM start.
        return 0;
    }
}

void drive_memory_init(drive_context *ctx, int type)
{
    drivecpu_memory *mem = ctx->cpu_memory;
    for (int i = 0; i < DRIVE_PAGE_ENTRIES; i++) {
        mem->read_table_watch[i] = drive_read_watch;
        mem->store_table_watch[i] = drive_store_watch;
        mem->read_table_plain[i] = drive_read_open;
        mem->store_table_plain[i] = drive_store_nothing;
    }
    // Every model keeps its stack in page 1 of drive RAM unless its map says
    // otherwise; a CPU never runs without one.
    ctx->cpu->stack_page = mem->ram + 0x100;
    // This runs after the defaults and the stack page are set, so a family's choices win, and a
    // page that no family maps keeps reading as open bus and ignoring stores.
    drive_models_map_memory(ctx, type);
    // The extra entry repeats page 0 for an index that was not wrapped to 16 bits: ($FFFF + 1) >>
    // 8 is $100. It is copied after the mapping because a family may have replaced page 0's
    // handlers.
    mem->read_table_plain[0x100] = mem->read_table_plain[0];
    mem->store_table_plain[0x100] = mem->store_table_plain[0];
    mem->read_table_watch[0x100] = mem->read_table_watch[0];
    mem->store_table_watch[0x100] = mem->store_table_watch[0];
    std::memcpy(mem->read_table, mem->read_table_plain, sizeof mem->read_table);
    std::memcpy(mem->store_table, mem->store_table_plain, sizeof mem->store_table);
    // For a type without a start address rom_start keeps its earlier value; DRIVE_TYPE_NONE does
    // so without a log message.
    const uint16_t start = drive_rom_start_of(type);
    if (start != 0) {
        ctx->drive->rom_start = start;
    } else if (type != DRIVE_TYPE_NONE) {
        log_unknown_type(type);
    }
}

void drive_memory_toggle_watch(drive_context *ctx, int on)
{
    drivecpu_memory *mem = ctx->cpu_memory;
    if (on) {
        std::memcpy(mem->read_table, mem->read_table_watch, sizeof mem->read_table);
        std::memcpy(mem->store_table, mem->store_table_watch, sizeof mem->store_table);
    } else {
        std::memcpy(mem->read_table, mem->read_table_plain, sizeof mem->read_table);
        std::memcpy(mem->store_table, mem->store_table_plain, sizeof mem->store_table);
    }
    drivecpu_set_bank_base(ctx);
}

std::vector<mon_io_area> drive_io_areas(drive_context *ctx)
{
    // The list follows the type held in the drive state. Ranges include their last address, so
    // $1800-$180F is 16 registers, and a type without a case is logged and gives an empty list.
    std::vector<mon_io_area> list;
    auto add = [&list](const char *name, uint16_t first, uint16_t last) {
        mon_add_io_area(list, name, first, last);
    };
    switch (ctx->drive->type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
        add("VIA1", 0x1800, 0x180F);
        add("VIA2", 0x1C00, 0x1C0F);
        break;
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
        add("VIA1", 0x1800, 0x180F);
        add("VIA2", 0x1C00, 0x1C0F);
        add("WD1770", 0x2000, 0x2003);
        add("CIA", 0x4000, 0x400F);
        break;
    case DRIVE_TYPE_1551:
        add("TPI", 0x4000, 0x4007);
        break;
    case DRIVE_TYPE_1581:
        add("CIA", 0x4000, 0x400F);
        add("WD1770", 0x6000, 0x6003);
        break;
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_2031:
    case DRIVE_TYPE_2040:
    case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040:
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        add("RIOT1", 0x0200, 0x021F);
        add("RIOT2", 0x0280, 0x029F);
        break;
    default:
        log_unknown_type(ctx->drive->type);
        break;
    }
    return list;
}
