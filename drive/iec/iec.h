// The serial-bus drive family: 1541, 1541-II, 1570, 1571, 1571CR and 1581.
// Which chips the drive CPU reaches where, the drive RAM and the 1541's RAM
// expansions, the family's keys and options and its part of the dispatch.
#pragma once

#include <cstdint>

struct drive_context;

// The values of the five "RomsetDosName..." keys (1541, 1541-II, 1570,
// 1571, 1581), kept for the ROM-set machinery.
extern int iec_romset_flags[5];

// 1 for the models with VIA1 and VIA2 (1541, 1541-II, 1570, 1571, 1571CR).
int iec_type_has_vias(int type);

void iec_family_map_memory(drive_context *ctx, int type);

// Drive RAM: the 1581's 8 KB, and page $00 of every model.
uint8_t iec_ram8k_read(drive_context *ctx, uint16_t address);
void iec_ram8k_store(drive_context *ctx, uint16_t address, uint8_t value);
uint8_t iec_zero_page_read(drive_context *ctx, uint16_t address);
void iec_zero_page_store(drive_context *ctx, uint16_t address, uint8_t value);
// RAM expansion 0-4 ($2000, $4000, $6000, $8000, $A000).
uint8_t iec_ramexp_read(drive_context *ctx, int expansion, uint16_t address);
void iec_ramexp_store(drive_context *ctx, int expansion, uint16_t address, uint8_t value);
