// Until true drive emulation exists: no drive units.
#include "services/drive.h"
#include "services/iecbus.h"

void drive_create_contexts() {}
void drive_early_init() {}
void drive_shutdown() {}
int drive_register_resources() { return 0; }
int drive_register_options() { return 0; }
void drive_free_resources() {}
int drive_init() { return 0; }
void drive_reset_all() {}
void drive_set_machine_clock_rate(int) {}
void drive_on_vsync() {}
void drive_prevent_clock_overflow(CLOCK) {}
void drive_set_ieee_virtual_devices(int) {}
mon_interface *drive_monitor_interface(int) { return nullptr; }
void drive_bridge_set_eof_callback(void (*)()) {}
void drive_bridge_set_attention_callback(void (*)()) {}
int drive_has_parallel_cable(unsigned int) { return 0; }
void drivecpu_catch_up(unsigned int) {}
void drive_via1_signal_cb1(unsigned int) {}
