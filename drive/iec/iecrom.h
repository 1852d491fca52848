// The DOS ROM images of the serial-bus drive models: one 32 KB buffer per
// model, loaded along the system-file path once the drive core allows it,
// and copied into a unit's own ROM area when it gets that model.
#pragma once

#include <cstdint>

constexpr int IEC_ROM_IMAGE_SIZE = 0x8000;
// The byte sum of the 1541 image the emulation knows.
constexpr unsigned long IEC_ROM_1541_SUM = 1988651;

// Opens the "IECDriveROM" channel (once).
void iec_rom_init();
// Forgets every loaded image.
void iec_rom_shutdown();

// 0, or -1 (logged) when the model's image cannot be loaded; a failed load
// leaves the image in use, its size and every unit's copy as they were.
// Nothing happens until the drive core enables loading.
int iec_rom_load_1541();
int iec_rom_load_1541ii();
int iec_rom_load_1570();
int iec_rom_load_1571();
int iec_rom_load_1581();

void iec_family_load_roms();
void iec_family_copy_rom(int unit_index);
int iec_family_read_rom_byte(int type, unsigned int address, uint8_t *value);
int iec_family_check_rom(int type);
void iec_family_checksum_rom(int unit_index);
