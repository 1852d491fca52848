// Until the CIA glue exists: no chips behind $DC00 and $DD00.
#include "c64/c64cia.h"

// Drops stores and answers reads and peeks of either chip with $FF, whatever the register. Both
// context getters return null, so a caller has to test the pointer before using it, and the VIC
// bank stays 0.
void cia1_setup_context() {}
void cia2_setup_context() {}
cia_context *cia1_get_context() { return nullptr; }
cia_context *cia2_get_context() { return nullptr; }
void cia1_free_context() {}
void cia2_free_context() {}
void cia1_init() {}
void cia2_init() {}
void cia1_reset() {}
void cia2_reset() {}
void cia1_store(uint16_t, uint8_t) {}
uint8_t cia1_read(uint16_t) { return 0xFF; }
uint8_t cia1_peek(uint16_t) { return 0xFF; }
void cia2_store(uint16_t, uint8_t) {}
uint8_t cia2_read(uint16_t) { return 0xFF; }
uint8_t cia2_peek(uint16_t) { return 0xFF; }
void cia2_set_flag() {}
void cia2_set_sdr(uint8_t) {}
void cia1_vicii_store_hook(uint8_t) {}
int cia2_get_vbank() { return 0; }
