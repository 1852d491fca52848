// Monitor commands that move memory to and from host files, files on the
// virtual drives and disk blocks.
#pragma once

#include "monitor/monitor.h"

// `br` (write false; mon_no_address dumps the block) and `bw` on unit 8.
void mon_drive_block_cmd(bool write, int track, int sector, mon_address address);
// `@`: a DOS command for unit 8.
void mon_drive_execute_disk_cmd(const char *text);
// `l` and `bl` (raw): device 0 is the host, 8-11 the virtual drives.
void mon_file_load(const char *name, int device, mon_address address, bool raw);
// `s` and `bs` (raw, without the load address).
void mon_file_save(const char *name, int device, mon_address start, mon_address end, bool raw);
// `v`: reports only.
void mon_file_verify(const char *name, int device, mon_address address);
