// The emulator identification block at $DFA0-$DFFF, seen while "EmuID" is on
// and no cartridge or RAM expansion answers there.
#pragma once

#include <cstdint>

// The byte at $DFA0 + offset (offset taken modulo 96). The last byte flips
// on every read, so two reads in a row tell the emulator from open I/O.
uint8_t emuid_read(uint16_t offset);
