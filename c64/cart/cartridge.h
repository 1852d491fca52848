// The cartridge port: what the memory map calls of it.
#pragma once

#include <cstdint>

// The active cartridge type: -1 none; 6 the Expert cartridge.
int cartridge_get_active_type();
// The power-on configuration of the active type (EXROM and GAME).
void cartridge_init_config();

uint8_t cartridge_read_roml(uint16_t address);
void cartridge_store_roml(uint16_t address, uint8_t value);
uint8_t cartridge_read_romh(uint16_t address);
void cartridge_store_romh(uint16_t address, uint8_t value);
// The Ultimax windows, where the cartridge decides what answers.
uint8_t cartridge_read_ultimax_1000(uint16_t address);
void cartridge_store_ultimax_1000(uint16_t address, uint8_t value);
uint8_t cartridge_read_ultimax_a000(uint16_t address);
void cartridge_store_ultimax_a000(uint16_t address, uint8_t value);
uint8_t cartridge_read_ultimax_c000(uint16_t address);
void cartridge_store_ultimax_c000(uint16_t address, uint8_t value);
uint8_t cartridge_read_ultimax_d000(uint16_t address);
void cartridge_store_ultimax_d000(uint16_t address, uint8_t value);
// The first 8 KB of the ROML and ROMH stores, for the monitor's "cart" bank.
uint8_t cartridge_peek_roml(uint16_t address);
uint8_t cartridge_peek_romh(uint16_t address);
