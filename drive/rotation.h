// The disk turning under the head of a GCR drive. The disk is not stepped
// bit by bit: whenever the disk controller looks (a V-flag test, a data
// port access, a mode or zone change) the rotation is brought up to the
// drive clock in one step. The bits passed since the last update are
// counted at the current zone's speed; in read mode the byte that is now
// under the head is latched (bytes passed over are not seen), in write mode
// every passed byte is written; byte-ready rises unless the head is in a
// SYNC. A caller that needs every byte updates at least once a byte time
// (26 to 32 drive cycles at 1 MHz).
//
// A track of size 0 (a slot no layout fills, or a half track beyond the
// store's 70 tracks) passes no bytes: no byte-ready, no SYNC, read byte 0,
// writes dropped.
#pragma once

#include <cstdint>

#include "core/types.h"

struct drive_state;

// How many bits pass the head in j drive cycles, j = 0 to 4,095.
struct rotation_step {
    uint32_t whole;
    uint32_t fraction;  // in 1/65,536 bits
};

constexpr int ROTATION_TABLE_SIZE = 4096;

// Bits per million drive cycles by zone, at 1 and at 2 MHz.
extern const uint32_t drive_rotation_rates[2][4];

// Brings the rotation up to the unit's drive clock.
void rotation_rotate_disk(drive_state *drive);
// 0 while the head is in a SYNC, else 0x80.
int rotation_sync_test(drive_state *drive);
// Before the data port returns gcr_read_byte.
void rotation_update_read_byte(drive_state *drive);
// The write-protect sensor: 0x10 writable or no disk, 0 protected or covered.
int drive_write_protect_sense(drive_state *drive);

void rotation_reset(drive_state *drive);
// The four zone tables for 2 MHz when the flag is 1, else 1 MHz; init also
// clears the bit counters.
void rotation_init_tables(int two_mhz, int unit);
void rotation_rebuild_tables(int two_mhz, int unit);
void rotation_set_speed_zone(unsigned int zone, int unit);
// The read/write line changed: the switch takes effect at the next update.
void rotation_change_mode(int unit);
// The unit's clock was pulled back by amount.
void rotation_shift_clock(CLOCK amount, int unit);
// Every unit's rotation to and from its rotation_copy, with the index of
// the current zone table (zone x 4,096) in and out of zone_index[unit].
void rotation_save(int *zone_index);
void rotation_restore(const int *zone_index);

// The head on half track h (limited by the drive type), keeping its angle.
void drive_move_head(int half_track, drive_state *drive);
// A stepper move: the dirty track is written back first.
void drive_step_head(int step, drive_state *drive);
void drive_refresh_track_size(drive_state *drive);
