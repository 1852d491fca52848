// The WD1770 floppy controller of the 1570, 1571, 1571CR and 1581, at the
// level their DOS uses it: four registers, the command set, and a per-unit
// buffer through which whole sectors move between the CPU and a D81 image.
//
// There is no rotation and no MFM track: a read command fills the buffer at
// once, and a write reaches the image when its last byte has been stored.
// A logical sector of 512 bytes is two consecutive 256-byte image sectors:
// controller track t is image track t + 1, sector s (1-10) is image sectors
// 2s - 2 and 2s - 1 on side 0, 2s + 18 and 2s + 19 on side 1.
//
// The status register only looks busy: 99 unit cycles after a command it
// is idle, and the motor is spun up 50 cycles after it was switched on.
#pragma once

#include <cstdint>

#include "core/types.h"

struct disk_image;
struct drive_context;

// Bytes a write track command takes: one formatted track.
constexpr int WD1770_BUFFER_SIZE = 6800;
// Unit cycles after an attach during which the disk-change line reads low.
constexpr CLOCK WD1770_DISK_CHANGE_CYCLES = 1800000;

// The "WD1770" log channel (the first time) and the clock-guard callback.
void wd1770_init(drive_context *ctx);
// The registers and timers; the side and the attached image stay.
void wd1770_reset(drive_context *ctx);
// Forgets the unit's record, image binding included.
void wd1770_shutdown(drive_context *ctx);

// The memory map's accessors: the register is address AND 3.
void wd1770_store(drive_context *ctx, uint16_t address, uint8_t byte);
uint8_t wd1770_read(drive_context *ctx, uint16_t address);

// A D81 image for units 8 to 11: 0; anything else -1, the controller left
// untouched.
int wd1770_attach_image(disk_image *image, unsigned int unit);
int wd1770_detach_image(disk_image *image, unsigned int unit);
// The D81 image the controller of unit index 0-3 holds, NULL when none.
disk_image *wd1770_get_image(int unit_index);
// 1 while no disk is in or the last attach is less than
// WD1770_DISK_CHANGE_CYCLES old, else 0.
int wd1770_disk_change(drive_context *ctx);
// The side the 1581's CIA selects (0 or 1).
void wd1770_set_side(drive_context *ctx, int side);

// The family's per-frame entry: the index pulse counter of each 1581 unit.
void iec_family_on_vsync();

// The clock-guard callback; data is the unit index.
void wd1770_clock_overflow(CLOCK amount, void *data);
