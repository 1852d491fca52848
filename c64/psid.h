// The SID player: SID tune files, the driver that plays them and the tune
// selection.
#pragma once

int psid_resources_init();
int psid_cmdline_options_init();
// 1 when the file is a SID tune the player can start, else 0.
int psid_load_file(const char *name);
// Puts the player driver into RAM.
void psid_init_driver();
// Starts the selected tune (machine reset in player mode).
void psid_init_tune();
void psid_set_tune(int tune);
// Advances the tune's frame count and returns it; 0 without a tune.
unsigned int psid_increment_frames();
