// The ethernet cartridge: a CS8900A ethernet controller in I/O-1, its frames
// sent and received on a host adapter through the packet-capture back end.
// Keys "ETHERNET_ACTIVE", "ETHERNET_AS_RR", "ETHERNET_INTERFACE" and
// "ETHERNET_DISABLED" (1 once no back end is available); options "-tfe",
// "+tfe"; log channel "TFE".
#pragma once

#include <cstdint>

int tfe_resources_init();
int tfe_cmdline_options_init();
void tfe_resources_shutdown();
// Starts the back end and carries out an activation made before it.
void tfe_init();
// The chip's reset values; nothing while it does not exist.
void tfe_reset();
void tfe_shutdown();

// 1 while the cartridge is switched on and its chip exists.
int tfe_is_enabled();
// The cartridge's 16 registers, mirrored over I/O-1.
uint8_t tfe_read(uint16_t reg);
void tfe_store(uint16_t reg, uint8_t value);

// The host adapters for the settings dialog: begin gives 1 when there are
// any (else the cartridge is unavailable, 0); next gives 1 with new copies
// (mem_free them) of the next one's name and description, 0 at the end.
int tfe_interface_list_begin();
int tfe_interface_list_next(char **name, char **description);
void tfe_interface_list_end();
