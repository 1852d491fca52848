// What the core and the machine call of true drive emulation.
#pragma once

#include <cstdint>

// Contexts of units 8 to 11 with their CPU state and chip records.
void drive_create_contexts();
// Per unit a clock guard and an alarm context named after the unit.
void drive_early_init();
void drive_shutdown();

// Sets one flag of the IEC line model (0 true drive emulation, 1 the unit
// has a true drive, 2 the unit has an IEC device, 3 virtual devices) and
// reselects the computer's bus routines.
void iecbus_set_status_flag(int kind, int unit, int on);
// Releases every line of the IEC line model.
void iecbus_init();

struct disk_image;
// The drive families' side of attach and the virtual drive: the image bound
// to the unit's GCR drive and to the disk controllers (0 taken, -1 refused),
// a byte of a drive ROM by drive type (0, or -1 when no ROM holds it), and
// the write-back of changed GCR tracks before others read an image.
int driveimage_attach(disk_image *image, unsigned int unit);
int driveimage_detach(disk_image *image, unsigned int unit);
int drive_models_attach_image(disk_image *image, unsigned int unit);
int drive_models_detach_image(disk_image *image, unsigned int unit);
int drive_models_read_rom_byte(int type, unsigned int address, uint8_t *value);
void drive_models_flush_tracks();
