// The drives' CIAs.
//
// The 1570, 1571 and 1571CR carry one at $4000 for the fast serial shift
// register; its ports are wired to nothing and read back their outputs with
// the input bits reading 1.
//
// The 1581's, at $4000, is the drive's main port chip. Port A: side select
// (bit 0) into the WD1770, the device number switches (bits 3-4), the LED
// (bit 6) and the disk-change line (bit 7). Port B is the serial bus: DATA
// in and out (bits 0, 1), CLK in and out (2, 3), ATN acknowledge (4), fast
// serial direction (5), write protect (6) and ATN in (7); ATN pulled low
// reaches the chip's FLAG input.
//
// Both are set up for every unit, whatever its model: the memory map
// decides which one the CPU reaches.
#pragma once

#include <cstdint>

struct drive_context;
struct snapshot;

// Allocate and name the unit's CIAs ("CIA1571D<index>", "CIA1581D<index>")
// and fill their callbacks.
void cia1571_setup_context(drive_context *ctx);
void cia1581_setup_context(drive_context *ctx);
void cia1571_init(drive_context *ctx);
void cia1581_init(drive_context *ctx);
void cia1571_reset(drive_context *ctx);
void cia1581_reset(drive_context *ctx);
void cia1571_shutdown(drive_context *ctx);
void cia1581_shutdown(drive_context *ctx);
int cia1571_write_snapshot(drive_context *ctx, snapshot *s);
int cia1581_write_snapshot(drive_context *ctx, snapshot *s);
int cia1571_read_snapshot(drive_context *ctx, snapshot *s);
int cia1581_read_snapshot(drive_context *ctx, snapshot *s);

// The register accessors of the memory maps.
void cia1571_store(drive_context *ctx, uint16_t address, uint8_t byte);
uint8_t cia1571_read(drive_context *ctx, uint16_t address);
void cia1581_store(drive_context *ctx, uint16_t address, uint8_t byte);
uint8_t cia1581_read(drive_context *ctx, uint16_t address);
