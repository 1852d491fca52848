// The two RIOTs of the IEEE-488 drives with a disk controller: RIOT1 holds
// the data lines, RIOT2 the handshake lines, the device number and the
// LEDs.
#pragma once

#include <cstdint>

struct drive_context;
struct snapshot;

void riotd_setup_context(drive_context *ctx);
void riotd_init(drive_context *ctx);
void riotd_reset(drive_context *ctx);
void riotd_shutdown(drive_context *ctx);
// ATN changed on the bus (1 pulled).
void riotd_atn_changed(drive_context *ctx, int level);
int riotd_write_snapshot(drive_context *ctx, snapshot *s);
int riotd_read_snapshot(drive_context *ctx, snapshot *s);

// The registers of both RIOTs: address bit 7 clear RIOT1, set RIOT2.
uint8_t riotd_read(drive_context *ctx, uint16_t address);
void riotd_store(drive_context *ctx, uint16_t address, uint8_t value);
