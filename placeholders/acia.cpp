// Until the ACIA exists: it has no state, so there is no module to read.
#include "c64/cart/acia.h"

void acia_reset() {}
int acia_write_snapshot(snapshot *) { return 0; }
int acia_read_snapshot(snapshot *) { return -1; }
