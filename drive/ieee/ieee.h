// The IEEE-488 drive family: the 2031 (a 1541-like mechanism whose VIA1
// serves the IEEE-488 port) and the 2040, 3040, 4040, 1001, 8050 and 8250,
// whose two RIOTs drive the bus lines and whose disk controller serves a
// job queue in RAM shared with the drive CPU. The family's keys, options,
// memory maps and its part of the drive dispatch.
#pragma once

#include <cstdint>

struct drive_context;

// The five bus-line routines of a unit, each taking a level (non-zero:
// pull the line): the data byte, EOI, DAV, NDAC and NRFD. Unit 8 is drive 0
// of the bus (party bit 0x04), every other unit drive 1 (0x08).
struct drive_ieee_lines {
    void (*data)(uint8_t byte);
    void (*eoi)(int level);
    void (*dav)(int level);
    void (*ndac)(int level);
    void (*nrfd)(int level);
};

// The values of the five "RomsetDosName..." keys (2031, 2040, 3040, 4040,
// 1001), kept for the ROM-set machinery.
extern int ieee_romset_flags[5];

// The bus tells every unit whose true emulation is on that ATN changed
// (level 1: pulled).
void ieee_drive_atn_changed(int level, drive_context *ctx);

void ieee_family_map_memory(drive_context *ctx, int type);
