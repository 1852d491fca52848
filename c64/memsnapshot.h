// The memory step of the machine snapshot: "C64MEM" (processor port,
// cartridge lines, RAM), optionally "C64ROM" (the three ROM images), and the
// modules of the RAM expansion unit and the ACIA when they are on.
#pragma once

struct snapshot;

// 0, or -1 when a module could not be written.
int mem_snapshot_write_module(snapshot *s, int save_roms);
// 0, or -1 when "C64MEM" is missing or a module could not be read. A
// missing "C64ROM" keeps the ROMs in memory; one that cannot be read whole
// leaves them unchanged.
int mem_snapshot_read_module(snapshot *s);
