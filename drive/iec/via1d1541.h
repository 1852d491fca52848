// VIA1 of the 1541 family at $1800: port B is the serial bus (DATA, CLK,
// ATN acknowledge out; DATA, CLK, ATN and the device number in), port A the
// parallel cable of the 1541 and 1541-II, or on the 1570, 1571 and 1571CR
// the track-0 sensor, side select, 1/2 MHz select and byte ready.
#pragma once

#include <cstdint>

struct drive_context;
struct snapshot;

// Allocates and names the unit's VIA1 and fills its callbacks.
void via1d1541_setup_context(drive_context *ctx);
void via1d1541_init(drive_context *ctx);
void via1d1541_reset(drive_context *ctx);
void via1d1541_shutdown(drive_context *ctx);
int via1d1541_write_snapshot(drive_context *ctx, snapshot *s);
int via1d1541_read_snapshot(drive_context *ctx, snapshot *s);

// The register accessors of the memory map.
uint8_t via1_read(drive_context *ctx, uint16_t address);
void via1_store(drive_context *ctx, uint16_t address, uint8_t value);
