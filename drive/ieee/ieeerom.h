// The DOS ROM images of the IEEE-488 drive models: one buffer per image,
// sized exactly as the model's ROM area, loaded along the system-file path
// once the drive core allows it and copied into the units that use it.
#pragma once

#include <cstdint>

// Opens the "IEEEDriveROM" channel (once).
void ieee_rom_init();
// Forgets every loaded image.
void ieee_rom_shutdown();

// 0, or -1 (logged) when the image cannot be loaded; nothing happens until
// the drive core enables loading.
int ieee_rom_load_2031();
int ieee_rom_load_2040();
int ieee_rom_load_3040();
int ieee_rom_load_4040();
int ieee_rom_load_1001();  // the 1001, 8050 and 8250

void ieee_family_load_roms();
void ieee_family_copy_rom(int unit_index);
int ieee_family_read_rom_byte(int type, unsigned int address, uint8_t *value);
int ieee_family_check_rom(int type);
