// The parallel cable between CIA2 port B and the port of every 1541-family
// drive with the cable enabled; CIA2's PC and FLAG are its handshake.
#pragma once

#include <cstdint>

// Drive 0-3 is unit 8-11. A non-zero handshake is a FLAG edge on CIA2.
void parallel_cable_drive_write(uint8_t byte, int handshake, unsigned int drive);
uint8_t parallel_cable_drive_read(int handshake);

void parallel_cable_computer_write(uint8_t byte);
uint8_t parallel_cable_computer_read();
void parallel_cable_computer_strobe();
// A restored snapshot: the byte without catching the drives up.
void parallel_cable_computer_restore(uint8_t byte);
void parallel_cable_catch_up_drives();
// All bytes released, as at start-up.
void parallel_cable_reset_state();
