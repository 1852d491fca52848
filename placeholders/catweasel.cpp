// Until the CatWeasel back end exists: no card is ever found.
#include "services/platform.h"

int catweasel_open() { return -1; }
void catweasel_close() {}
int catweasel_read_register(unsigned int, int) { return 0; }
void catweasel_write_register(unsigned int, unsigned int, int) {}
void catweasel_set_clock(int) {}
