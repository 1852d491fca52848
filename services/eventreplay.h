// What the event history calls outside the core: the machine snapshot, the
// main CPU's clock and rate, and the replay functions of the input, reset,
// tape and disk modules an event goes back to.
#pragma once

#include "core/types.h"

extern CLOCK maincpu_clk;
int c64_get_cycles_per_second();
// 0 or -1.
int c64_snapshot_write(const char *name, int save_roms, int save_disks, int event_mode);
int c64_snapshot_read(const char *name, int event_mode);

void machine_request_reset(int mode);
void machine_replay_reset(int mode);

// The payloads as recorded: 64 bytes of matrix rows, a 32-bit RESTORE
// state, the 3 joystick bytes, a 32-bit datasette command.
void keyboard_event_playback(CLOCK offset, const void *data);
void keyboard_restore_event_playback(CLOCK offset, const void *data);
void joystick_event_playback(CLOCK offset, const void *data);
void datasette_event_playback(const void *data);
// An empty name detaches.
int tape_attach_from_event(int unit, const char *name);
void attach_disk_from_event(int unit, const char *name);
