// Until the cartridge port exists: no cartridge; its ROM areas read as open
// bus and ignore stores.
#include "c64/cart/cartridge.h"

// Gives $FF for reads and peeks of the ROM and I/O windows and drops their stores, so no call here
// changes anything and the order of calls does not matter. The active type stays -1, even after
// the init, reset and detach calls.
int cartridge_get_active_type() { return -1; }
void cartridge_init_config() {}

// The address is ignored, so the whole window reads alike: $8000 and $9FFF both give $FF.
uint8_t cartridge_read_roml(uint16_t) { return 0xFF; }
void cartridge_store_roml(uint16_t, uint8_t) {}
uint8_t cartridge_read_romh(uint16_t) { return 0xFF; }
void cartridge_store_romh(uint16_t, uint8_t) {}
uint8_t cartridge_read_ultimax_1000(uint16_t) { return 0xFF; }
void cartridge_store_ultimax_1000(uint16_t, uint8_t) {}
uint8_t cartridge_read_ultimax_a000(uint16_t) { return 0xFF; }
void cartridge_store_ultimax_a000(uint16_t, uint8_t) {}
uint8_t cartridge_read_ultimax_c000(uint16_t) { return 0xFF; }
void cartridge_store_ultimax_c000(uint16_t, uint8_t) {}
uint8_t cartridge_read_ultimax_d000(uint16_t) { return 0xFF; }
void cartridge_store_ultimax_d000(uint16_t, uint8_t) {}
// Agrees with cartridge_read_roml, so looking at the area shows the same byte as reading it.
uint8_t cartridge_peek_roml(uint16_t) { return 0xFF; }
uint8_t cartridge_peek_romh(uint16_t) { return 0xFF; }
uint8_t cartridge_read_io1(uint16_t) { return 0xFF; }
void cartridge_store_io1(uint16_t, uint8_t) {}
uint8_t cartridge_read_io2(uint16_t) { return 0xFF; }
void cartridge_store_io2(uint16_t, uint8_t) {}
int cartridge_resources_init() { return 0; }
int cartridge_cmdline_options_init() { return 0; }
void cartridge_resources_shutdown() {}
void cartridge_export_clear_all() {}
void cartridge_init() {}
void cartridge_reset() {}
void cartridge_detach(int) {}
