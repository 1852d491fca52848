// Until the ACIA exists: it has no state, so there is no module to read.
#include "c64/cart/acia.h"

void acia_reset() {}
int acia_write_snapshot(snapshot *) { return 0; }
int acia_read_snapshot(snapshot *) { return -1; }
uint8_t acia_read(uint16_t) { return 0xFF; }
void acia_store(uint16_t, uint8_t) {}
int acia_resources_init() { return 0; }
int acia_cmdline_options_init() { return 0; }
void acia_init() {}
