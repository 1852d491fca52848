// The IEEE-488 bus as its parties meet it: the computer through the IEEE-488
// interface cartridge, the true IEEE drives, and the software devices of the
// serial device table. Each handshake line keeps a bit per party pulling
// it: software devices 0x01, the computer 0x02, drive 0 0x04, drive 1 0x08;
// a release names the parties to keep, such as 0xFD for the computer. The
// data byte is the AND of what every party puts on the bus (0xFF: nothing);
// the lines are active low.
#pragma once

#include <cstdint>

constexpr uint8_t IEEE488_SOFTWARE_DEVICES = 0x01;
constexpr uint8_t IEEE488_COMPUTER = 0x02;
constexpr uint8_t IEEE488_DRIVE0 = 0x04;
constexpr uint8_t IEEE488_DRIVE1 = 0x08;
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

// What each party puts on the data lines.
void emu_set_bus(uint8_t byte);
void cpu_set_bus(uint8_t byte);
void drv0_set_bus(uint8_t byte);
void drv1_set_bus(uint8_t byte);
// While the software devices answer, the first pull of DAV, NRFD or NDAC and
// its last release drive their state machine; EOI drives nothing.
void set_dav(uint8_t parties);
void clr_dav(uint8_t keep);
void set_eoi(uint8_t parties);
void clr_eoi(uint8_t keep);
void set_nrfd(uint8_t parties);
void clr_nrfd(uint8_t keep);
void set_ndac(uint8_t parties);
void clr_ndac(uint8_t keep);
// The first pull and the last release of ATN also reach every unit whose
// true emulation is on.
void set_atn(uint8_t parties);
void clr_atn(uint8_t keep);
// ATN alone, for lines restored from a snapshot: nobody is told.
void ieee488_set_atn_quiet(uint8_t parties);
void ieee488_clr_atn_quiet(uint8_t keep);
// Catches the drives up to the main clock, then the computer pulls ATN
// (level non-zero) or releases it.
void cpu_set_atn(int level);

// The software devices answer on the bus while on is set ("VirtualDevices").
void ieee488_set_virtual_devices(int on);
// The serial traps' end-of-file and attention callbacks, run by the bridge
// through which the software devices answer.
void ieee_bridge_set_eof_callback(void (*callback)());
void ieee_bridge_set_attention_callback(void (*callback)());
