// Until the VIC-II exists: RAM stores go straight to RAM and the open bus
// reads $FF.
#include "video/vicii/vicii.h"

#include "c64/memory.h"

void vicii_store_ram(uint16_t address, uint8_t value) { mem_ram[address] = value; }
void vicii_store_ram_idle_page(uint16_t address, uint8_t value) { mem_ram[address] = value; }
void vicii_store_ram_ecm_idle_page(uint16_t address, uint8_t value) { mem_ram[address] = value; }
uint8_t vicii_compute_phi1_byte() { return 0xFF; }
void vicii_set_vbank(int) {}
void vicii_set_char_rom_window(uint16_t, uint16_t) {}
