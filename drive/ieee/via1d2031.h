// VIA1 of the 2031 at $1800: the IEEE-488 port. Port A is the data lines,
// port B the handshake lines, the talk enable and ATN acknowledge; CA1
// sees ATN, and while CA2 is low port B reads the device-number switches.
#pragma once

#include <cstdint>

struct drive_context;
struct snapshot;

void via1d2031_setup_context(drive_context *ctx);
void via1d2031_init(drive_context *ctx);
void via1d2031_reset(drive_context *ctx);
void via1d2031_shutdown(drive_context *ctx);
// ATN changed on the bus (1 pulled).
void via1d2031_atn_changed(drive_context *ctx, int level);
int via1d2031_write_snapshot(drive_context *ctx, snapshot *s);
int via1d2031_read_snapshot(drive_context *ctx, snapshot *s);

// The register accessors of the memory map.
uint8_t via1d2031_read(drive_context *ctx, uint16_t address);
void via1d2031_store(drive_context *ctx, uint16_t address, uint8_t value);
