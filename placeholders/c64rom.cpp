// Until the ROM loader exists: images are taken as they are.
#include "c64/c64rom.h"

int mem_kernal_check() { return 0; }
int mem_basic_check() { return 0; }
