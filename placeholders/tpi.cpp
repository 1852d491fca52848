// Until the IEEE-488 interface exists: no TPI; its registers read as an
// empty bus and ignore stores.
#include "c64/cart/tpi.h"

void ieee488_tpi_context_setup() {}
void ieee488_tpi_context_free() {}
void ieee488_tpi_init() {}
void ieee488_tpi_reset() {}
void ieee488_tpi_store(uint16_t, uint8_t) {}
uint8_t ieee488_tpi_read(uint16_t) { return 0xFF; }
uint8_t ieee488_tpi_peek(uint16_t) { return 0xFF; }
