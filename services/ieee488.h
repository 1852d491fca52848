// The IEEE-488 bus lines as the computer meets them through the IEEE-488
// interface cartridge. Each handshake line keeps a bit per party pulling
// it: the computer 0x02, drive 0 0x04, drive 1 0x08; a release names the
// parties to keep, such as 0xFD for the computer. The data byte is the AND
// of what every party puts on the bus (0xFF: nothing); the lines are
// active low.
#pragma once

#include <cstdint>

constexpr uint8_t IEEE488_COMPUTER = 0x02;
constexpr uint8_t IEEE488_KEEP_OTHERS_THAN_COMPUTER = 0xFD;

struct ieee488_bus_lines {
    uint8_t eoi;
    uint8_t ndac;
    uint8_t nrfd;
    uint8_t dav;
    uint8_t atn;
    uint8_t data;
};

// The lines as they stand (a line byte non-zero: pulled low).
const ieee488_bus_lines &ieee488_lines();

// What the computer and the drives put on the data lines.
void cpu_set_bus(uint8_t byte);
void drv0_set_bus(uint8_t byte);
void drv1_set_bus(uint8_t byte);
void set_dav(uint8_t parties);
void clr_dav(uint8_t keep);
void set_eoi(uint8_t parties);
void clr_eoi(uint8_t keep);
void set_nrfd(uint8_t parties);
void clr_nrfd(uint8_t keep);
void set_ndac(uint8_t parties);
void clr_ndac(uint8_t keep);
void set_atn(uint8_t parties);
void clr_atn(uint8_t keep);
// Catches the drives up to the main clock, then the computer pulls ATN
// (level non-zero) or releases it.
void cpu_set_atn(int level);
