// Until the IEEE-488 interface cartridge exists: it is never attached, so
// the machine offers the serial bus only.
#include "services/drive.h"

int ieee488_cartridge_attached() { return 0; }
