// The user-port RS232 wired into the machine: CIA2's FLAG input takes the
// receive start bit, its serial data input the received characters.
#pragma once

// Hands the interface the main CPU's clock, alarms and clock guard, the
// machine's cycles per second and CIA2's inputs.
void c64_rsuser_init();
