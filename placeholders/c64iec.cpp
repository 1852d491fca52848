// Until the computer's IEC lines exist: every line released.
#include "c64/c64iec.h"

namespace {
// Holds one zeroed bus state whose address iec_get_drive_port hands out; nothing here changes it,
// since stores and recomputes do nothing and the drive-side lines read as a constant $85.
iec_bus_state state = {};
}

void iec_init() {}
void iec_late_init() {}
void iec_store_computer_lines(uint8_t) {}
void iec_recompute_lines() {}
void iec_recompute_lines_after_restore() {}
void iec_store_drive_lines(uint8_t, unsigned int) {}
uint8_t iec_get_drive_side_lines() { return 0x85; }
iec_bus_state *iec_get_drive_port() { return &state; }
int iec_available_busses() { return 1; }
void c64_drive_serial_byte_hook(uint8_t, unsigned int) {}
void c64_drive_serial_dir_hook(int) {}
