// The I/O area $D000-$DFFF: the VIC-II, the SID, colour RAM, the CIAs and the
// expansion-port pages, dispatched by address. Unconnected addresses give
// the byte the VIC-II fetched in the first half of the cycle.
#pragma once

#include <cstdint>

// By address, with every side effect; $FF outside $D000-$DFFF.
uint8_t mem_read_io(uint16_t address);
// The same without side effects where a chip offers a peek.
uint8_t mem_peek_io(uint16_t address);
// Stores outside $D000-$DFFF are ignored.
void mem_store_io(uint16_t address, uint8_t value);

// Colour RAM: four bits a cell; the upper four read as the open bus.
uint8_t colorram_read(uint16_t address);
void colorram_store(uint16_t address, uint8_t value);

// The expansion-port pages, where several devices share the addresses.
uint8_t mem_io1_read(uint16_t address);
void mem_io1_store(uint16_t address, uint8_t value);
uint8_t mem_io2_read(uint16_t address);
void mem_io2_store(uint16_t address, uint8_t value);

// Where the screen lies for the monitor's screen display.
void mem_get_screen_parameter(uint16_t *base, uint8_t *rows, uint8_t *columns);
