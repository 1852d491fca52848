// Until the IDE64 interface exists: no keys or options, and its image
// cannot be attached.
#include "c64/cart/ide64.h"

int ide64_resources_init() { return 0; }
int ide64_cmdline_options_init() { return 0; }
void ide64_resources_shutdown() {}
int ide64_bin_attach(const char *, uint8_t *) { return -1; }
void ide64_detach() {}
