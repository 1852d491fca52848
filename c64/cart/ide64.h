// The IDE64 interface: what the cartridge port calls of it.
#pragma once

#include <cstdint>

int ide64_resources_init();
int ide64_cmdline_options_init();
void ide64_resources_shutdown();
// Loads the 64 KB ROM into the attach's work buffer and claims its areas:
// 0 or -1.
int ide64_bin_attach(const char *name, uint8_t *buffer);
// Releases the claim and closes the hard-disk image.
void ide64_detach();
// Copies the ROM into both bank stores and applies the power-on values.
void ide64_setup(const uint8_t *buffer);
void ide64_powerup();
// I/O-1 ($DE20-$DEFF), the ROM windows in 16 KB banks and the Ultimax
// windows on the cartridge RAM.
uint8_t ide64_io1_read(uint16_t address);
void ide64_io1_store(uint16_t address, uint8_t value);
uint8_t ide64_roml_read(uint16_t address);
uint8_t ide64_romh_read(uint16_t address);
uint8_t ide64_ram_read(uint16_t address);
void ide64_ram_store(uint16_t address, uint8_t value);
