// Until the HardSID back end exists: the library is never found.
#include "services/platform.h"

int hardsid_load() { return -1; }
void hardsid_mute() {}
int hardsid_read_register(unsigned int, int) { return 0; }
void hardsid_write_register(unsigned int, unsigned int, int) {}
void hardsid_map_device(int, int) {}
void hardsid_set_machine_clock(int) {}
