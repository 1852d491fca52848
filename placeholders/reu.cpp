// Until the RAM expansion unit exists: none is fitted.
#include "c64/cart/reu.h"

void reu_dma(int) {}
int reu_is_enabled() { return 0; }
