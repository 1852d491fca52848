// A drive unit's memory: the page tables built from defaults and the drive
// family's map, the monitor's watch variants, the ROM start by type, the
// shared page handlers and the I/O register areas the monitor lists.
#pragma once

#include <cstdint>
#include <vector>

#include "drive/drivecpu.h"

struct drive_context;
struct mon_io_area;

// Rebuilds the unit's tables for the type; watch checking is off afterwards.
void drive_memory_init(drive_context *ctx, int type);
// The lowest address the fetch window serves from the ROM copy; 0 for a
// type without one.
uint16_t drive_rom_start_of(int type);
// The watch switch of the monitor: the watch tables or the plain ones
// become the active tables.
void drive_memory_toggle_watch(drive_context *ctx, int on);
std::vector<mon_io_area> drive_io_areas(drive_context *ctx);

// The handlers a family's map uses. Open bus: the high byte of the address.
uint8_t drive_read_open(drive_context *ctx, uint16_t address);
void drive_store_nothing(drive_context *ctx, uint16_t address, uint8_t value);
// The unit's ROM copy: rom[address & $7FFF].
uint8_t drive_read_rom(drive_context *ctx, uint16_t address);
// Drive RAM at the address itself ($0000-$1FFF).
uint8_t drive_read_ram(drive_context *ctx, uint16_t address);
void drive_store_ram(drive_context *ctx, uint16_t address, uint8_t value);
// 2 KB of drive RAM mirrored over the mapped pages.
uint8_t drive_read_ram2k(drive_context *ctx, uint16_t address);
void drive_store_ram2k(drive_context *ctx, uint16_t address, uint8_t value);
// Points the plain page table entries first to last at the two handlers.
void drive_map_pages(drivecpu_memory *mem, int first, int last, drive_read_func read,
                     drive_store_func store);
uint8_t drive_read_watch(drive_context *ctx, uint16_t address);
void drive_store_watch(drive_context *ctx, uint16_t address, uint8_t value);
