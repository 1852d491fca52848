// The machine snapshot: every module's snapshot part in the machine's order.
#pragma once

// 0 or -1.
int c64snapshot_write(const char *name, int save_roms, int save_disks, int event_mode);
int c64snapshot_read(const char *name, int event_mode);
