// Until the user-port RS232 exists: nothing is connected.
#include "c64/rsuser.h"

int rsuser_resources_init() { return 0; }
int rsuser_cmdline_options_init() { return 0; }
void c64_rsuser_init() {}
void rsuser_reset() {}
