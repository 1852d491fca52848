// Until the machine's menus exist: nothing is shown.
#include "services/c64ui.h"

void c64ui_init() {}
void c64ui_shutdown() {}
