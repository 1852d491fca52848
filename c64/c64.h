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
