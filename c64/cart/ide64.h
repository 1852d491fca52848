// The IDE64 interface: what the cartridge port calls of it.
#pragma once

#include <cstdint>

int ide64_resources_init();
int ide64_cmdline_options_init();
void ide64_resources_shutdown();
// Loads the 64 KB ROM into the attach's work buffer and claims its areas:
// 0 or -1.
int ide64_bin_attach(const char *name, uint8_t *buffer);
// Releases the claim and closes the hard-disk image.
void ide64_detach();
