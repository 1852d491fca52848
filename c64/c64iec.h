// The computer's side of the IEC serial bus: what the computer and each unit
// put on ATN, CLK and DATA, and what everybody reads back.
#pragma once

#include <cstdint>

// All line bits 1 = released (high).
struct iec_bus_state {
    // Per unit 0-15: bit 6 CLK, bit 7 DATA as the unit lets them be; units 4
    // to 11 take part in the bus.
    uint8_t contrib_lines[16];
    // Per unit: the port byte a true drive last wrote.
    uint8_t drive_port[16];
    // The bus as a drive's port reads it: bit 0 DATA, bit 2 CLK, bit 7 ATN.
    uint8_t device_view;
    // Bit 4 ATN, bit 6 CLK, bit 7 DATA.
    uint8_t computer_lines;
    // computer_lines AND the contributions of units 4 to 11: bits 6 and 7 are CIA2's
    // CLK IN and DATA IN.
    uint8_t combined_lines;
    // The last byte given to the bus routines while no unit is on the bus
    // (NOT CIA2 port A: bit 3 ATN, 4 CLK, 5 DATA).
    uint8_t plain_port;
};

// Installs the recompute callback of the bus module.
void iec_init();
void iec_late_init();
// byte = NOT CIA2 port A output.
void iec_store_computer_lines(uint8_t byte);
void iec_recompute_lines();
void iec_recompute_lines_after_restore();
// A true drive's port byte (1 = released): bit 1 DATA OUT, bit 3 CLK OUT,
// bit 4 ATN acknowledge; drive 0-3 is unit 8-11.
void iec_store_drive_lines(uint8_t byte, unsigned int drive);
uint8_t iec_get_drive_side_lines();
iec_bus_state *iec_get_drive_port();
// Bit 0 serial bus, bit 1 IEEE-488 bus.
int iec_available_busses();

// Fast serial output of the drive models; nothing on this machine.
void c64_drive_serial_byte_hook(uint8_t byte, unsigned int unit);
void c64_drive_serial_dir_hook(int direction);
