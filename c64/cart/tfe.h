// The ethernet cartridge: what the memory map asks of it.
#pragma once

#include <cstdint>

// 1 while the cartridge is enabled.
int tfe_is_enabled();
// The cartridge's 16 registers, mirrored over I/O-1.
uint8_t tfe_read(uint16_t reg);
void tfe_store(uint16_t reg, uint8_t value);
int tfe_resources_init();
int tfe_cmdline_options_init();
void tfe_init();
void tfe_shutdown();
