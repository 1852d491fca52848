// The true drives in a machine snapshot: "DRIVE" with the core state of
// units 8 and 9, each enabled unit's CPU and chip modules, and optionally
// the disks ("IMAGE%i" as sectors of the image a disk controller holds,
// "GCRIMAGE%i" as the GCR tracks of the unit's store) and the ROM copies
// ("DRIVEROM%i"). Units 10 and 11 are not saved. drive_write_snapshot and
// drive_read_snapshot are declared in services/drive.h.
//
// The module readers below take unit index 0 or 1 and return 0 when their
// module is absent; every reader and writer gives 0 or -1.
#pragma once

struct snapshot;

int drive_snapshot_write_image(snapshot *s, int unit_index);
int drive_snapshot_read_image(snapshot *s, int unit_index);
int drive_snapshot_write_gcrimage(snapshot *s, int unit_index);
int drive_snapshot_read_gcrimage(snapshot *s, int unit_index);
int drive_snapshot_write_rom(snapshot *s, int unit_index);
int drive_snapshot_read_rom(snapshot *s, int unit_index);
