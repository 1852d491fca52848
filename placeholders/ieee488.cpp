// Until the IEEE-488 bus exists: the software devices' bridge onto it and
// the hooks the machine sets along with the serial ones.
#include "services/drive.h"

void drive_set_ieee_virtual_devices(int) {}
void drive_bridge_set_eof_callback(void (*)()) {}
void drive_bridge_set_attention_callback(void (*)()) {}
