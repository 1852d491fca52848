// Until the parallel cable exists: nothing on the cable.
#include "c64/c64parallel.h"

void parallel_cable_drive_write(uint8_t, int, unsigned int) {}
uint8_t parallel_cable_drive_read(int) { return 0xFF; }
void parallel_cable_computer_write(uint8_t) {}
uint8_t parallel_cable_computer_read() { return 0xFF; }
void parallel_cable_computer_strobe() {}
void parallel_cable_computer_restore(uint8_t) {}
void parallel_cable_catch_up_drives() {}
void parallel_cable_reset_state() {}
