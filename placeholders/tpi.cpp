// Until the IEEE-488 interface exists: no TPI.
#include "c64/cart/tpi.h"

void ieee488_tpi_context_setup() {}
void ieee488_tpi_context_free() {}
void ieee488_tpi_init() {}
void ieee488_tpi_reset() {}
