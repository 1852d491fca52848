// Until the RAM expansion unit exists: none is fitted.
#include "c64/cart/reu.h"

void reu_dma(int) {}
int reu_is_enabled() { return 0; }
// No unit, so no module to write, and none is read back.
int reu_write_snapshot(snapshot *) { return 0; }
int reu_read_snapshot(snapshot *) { return -1; }
