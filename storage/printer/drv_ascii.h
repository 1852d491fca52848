// The "ascii" printer driver: the computer's bytes go to the output as they
// are, with a line feed after each carriage return.
#pragma once

void drv_ascii_register();
// Opens the log channel "Drv-Ascii".
void drv_ascii_init();
void drv_ascii_shutdown();
