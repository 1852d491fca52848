// Until the ethernet cartridge exists: none is fitted.
#include "c64/cart/tfe.h"

int tfe_is_enabled() { return 0; }
uint8_t tfe_read(uint16_t) { return 0xFF; }
void tfe_store(uint16_t, uint8_t) {}
int tfe_resources_init() { return 0; }
int tfe_cmdline_options_init() { return 0; }
void tfe_init() {}
void tfe_shutdown() {}
