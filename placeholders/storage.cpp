// Until the software IEC devices exist: no keys and no devices.
#include "services/storage.h"

void iec_device_init() {}
void iec_device_reset() {}

int iec_device_resources_init() { return 0; }
int iec_device_cmdline_options_init() { return 0; }
void iec_device_set_clock_rate(int) {}
void iec_device_update(CLOCK) {}
