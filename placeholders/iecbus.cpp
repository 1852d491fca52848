// Until the bus module and the true drives exist: no unit on the bus.
#include "services/iecbus.h"

uint8_t (*iecbus_read_routine)(CLOCK) = nullptr;
void (*iecbus_write_routine)(uint8_t, CLOCK) = nullptr;
void (*iecbus_update_callback)() = nullptr;

void iecbus_restore_cpu_lines(uint8_t) {}
int drive_has_parallel_cable(unsigned int) { return 0; }
void drivecpu_catch_up(unsigned int) {}
void drive_via1_signal_cb1(unsigned int) {}
