// Until the RAM expansion unit exists: none is fitted.
#include "c64/cart/reu.h"

void reu_dma(int) {}
int reu_is_enabled() { return 0; }
// No unit, so no module to write, and none is read back.
int reu_write_snapshot(snapshot *) { return 0; }
int reu_read_snapshot(snapshot *) { return -1; }
uint8_t reu_read(uint16_t) { return 0xFF; }
void reu_store(uint16_t, uint8_t) {}
int reu_resources_init() { return 0; }
int reu_cmdline_options_init() { return 0; }
void reu_resources_shutdown() {}
void reu_init() {}
void reu_reset() {}
void reu_shutdown() {}
