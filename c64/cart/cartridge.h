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
// The cartridge's pages I/O-1 ($DE00-$DEFF) and I/O-2 ($DF00-$DFFF).
uint8_t cartridge_read_io1(uint16_t address);
void cartridge_store_io1(uint16_t address, uint8_t value);
uint8_t cartridge_read_io2(uint16_t address);
void cartridge_store_io2(uint16_t address, uint8_t value);
int cartridge_resources_init();
int cartridge_cmdline_options_init();
void cartridge_resources_shutdown();
// No cartridge claims any of the port's lines or areas.
void cartridge_export_clear_all();
void cartridge_init();
void cartridge_reset();
// Type -1: whatever is attached.
void cartridge_detach(int type);
