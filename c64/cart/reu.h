// The RAM expansion unit: what the memory map calls of it.
#pragma once

#include <cstdint>

struct snapshot;

// Starts a transfer armed to wait for a store to $FF00 (trigger -1).
void reu_dma(int trigger);
// 1 while the unit is enabled.
int reu_is_enabled();
// The unit's snapshot module; reading enables the unit. 0 or -1.
int reu_write_snapshot(snapshot *s);
int reu_read_snapshot(snapshot *s);
// The unit's 16 registers, mirrored over I/O-2.
uint8_t reu_read(uint16_t reg);
void reu_store(uint16_t reg, uint8_t value);
int reu_resources_init();
int reu_cmdline_options_init();
void reu_resources_shutdown();
void reu_init();
void reu_reset();
void reu_shutdown();
