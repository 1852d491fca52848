// Until true drive emulation exists: no drive units.
#include "services/drive.h"

void drive_create_contexts() {}
void drive_early_init() {}
void drive_shutdown() {}
void iecbus_set_status_flag(int, int, int) {}
void iecbus_init() {}
