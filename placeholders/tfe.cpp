// Until the ethernet cartridge exists: none is fitted.
#include "c64/cart/tfe.h"

int tfe_is_enabled() { return 0; }
