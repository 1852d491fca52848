// What the core and the machine call of true drive emulation.
#pragma once

#include <cstdint>

#include "core/types.h"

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

int drive_register_resources();
int drive_register_options();
void drive_free_resources();
// The drive core, after the machine's ROMs are in.
int drive_init();
// Every drive CPU's reset (machine reset).
void drive_reset_all();
// The reset command of one drive (index 0-3 for units 8-11).
void drivecpu_request_reset(int unit_index);
// The main CPU's clock rate, which the drives' sync factor follows.
void drive_set_machine_clock_rate(int cycles_per_second);
// Once a frame: every drive catches up with the main clock and shows its state.
void drive_on_vsync();
// Every drive with true emulation on runs up to the given main clock.
void drive_catch_up_all(CLOCK main_clock);
// The main clock was pulled back by amount: the drives rebase what they consumed.
void drive_prevent_clock_overflow(CLOCK amount);
struct snapshot;
// The drives' snapshot modules: "DRIVE" and each unit's, with the disk
// images when save_disks is set and the drive ROMs when save_roms is. 0 or -1.
int drive_write_snapshot(snapshot *s, int save_disks, int save_roms);
// A snapshot without "DRIVE" switches true drive emulation off. 0 or -1.
int drive_read_snapshot(snapshot *s);
struct mon_interface;
// The monitor's interface of drive index 0 to 3 (units 8 to 11); NULL while
// the unit has no CPU.
mon_interface *drivecpu_get_monitor_interface(int drive);
// The empty hook at the end of the machine init.
void drive_models_nop();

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

// What true drive emulation calls of the machine: the main CPU's clock the
// drives follow, the IEC line model's hooks, and whether the IEEE-488
// interface cartridge (and with it the IEEE-488 bus) is there.
extern CLOCK maincpu_clk;
void c64_iec_true_emulation_hook(int on);
void c64_iec_drive_type_hook(int unit, int on);
// "VirtualDevices" changed: the IEC line model and the IEEE-488 bus follow.
void c64_iec_virtual_devices_hook(int on);
int ieee488_cartridge_attached();
