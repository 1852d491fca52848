// The RS232 interface's 6551 ACIA at $DE00, switched on by "AciaDE".
#pragma once

#include <cstdint>

struct snapshot;

void acia_reset();
// The "Acia1" snapshot module. 0 or -1.
int acia_write_snapshot(snapshot *s);
int acia_read_snapshot(snapshot *s);
// The four registers, mirrored over I/O-1.
uint8_t acia_read(uint16_t reg);
void acia_store(uint16_t reg, uint8_t value);
int acia_resources_init();
int acia_cmdline_options_init();
void acia_init();
