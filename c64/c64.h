// The C64 machine layer: set-up, init, reset and shutdown of the machine's
// chips and peripherals in their fixed orders, and its key and option
// registration.
#pragma once

void c64_setup_context();
int machine_init();
void c64_reset();
void c64_powerup();
void c64_shutdown();
int c64_resources_init();
void c64_resources_shutdown();
int c64_cmdline_options_init();
// 1 when the file is a SID tune the player can start.
int c64_psid_autodetect(const char *name);

// Lets the VIC-II run its due alarms before another device's access; the
// write cycles of the current opcode step the clock back while it does.
void c64_handle_pending_alarms(int write_cycles);
// The raster position of the main clock: line and cycle within it.
void c64_get_line_cycle(unsigned int *line, int *cycle);
// 0 for a second-SID base in $D420-$D7E0 or $DE00-$DFE0, else -1.
int c64_check_sid_stereo_address(int address);
