// The VIC-II video chip: what the memory map calls of it.
#pragma once

#include <cstdint>

// RAM stores in the current video bank: the chip catches up first, so a
// store in the very cycle of a chip fetch is seen by it.
void vicii_store_ram(uint16_t address, uint8_t value);
void vicii_store_ram_idle_page(uint16_t address, uint8_t value);
void vicii_store_ram_ecm_idle_page(uint16_t address, uint8_t value);
// The byte on the bus in the first clock phase of the current cycle.
uint8_t vicii_compute_phi1_byte();
// The bank select of CIA2's port A.
void vicii_set_vbank(int bank);
// The chip sees the character ROM where (address & mask) == value.
void vicii_set_char_rom_window(uint16_t mask, uint16_t value);
