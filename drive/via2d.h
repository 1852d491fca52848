// VIA2 at $1C00, the disk controller of the 1541 family and the 2031: port A
// the GCR byte the head reads or writes; port B the stepper phase, spindle
// motor, LED, speed zone, write-protect sense and SYNC; CA2 enables
// byte-ready, CB2 selects read or write.
#pragma once

#include <cstdint>

struct drive_context;
struct snapshot;

void via2_setup_context(drive_context *ctx);
void via2_init(drive_context *ctx);
void via2_shutdown(drive_context *ctx);
void via2_reset(drive_context *ctx);
// The VIA2 module for the models that carry the chip; 0 for the others.
int via2_write_snapshot(drive_context *ctx, snapshot *s);
int via2_read_snapshot(drive_context *ctx, snapshot *s);

// The register accessors of the memory maps.
uint8_t via2_read(drive_context *ctx, uint16_t address);
void via2_store(drive_context *ctx, uint16_t address, uint8_t value);
