// The RAM expansion unit: what the memory map calls of it.
#pragma once

struct snapshot;

// Starts a transfer armed to wait for a store to $FF00 (trigger -1).
void reu_dma(int trigger);
// 1 while the unit is enabled.
int reu_is_enabled();
// The unit's snapshot module; reading enables the unit. 0 or -1.
int reu_write_snapshot(snapshot *s);
int reu_read_snapshot(snapshot *s);
