// The RAM expansion unit: what the memory map calls of it.
#pragma once

// Starts a transfer armed to wait for a store to $FF00 (trigger -1).
void reu_dma(int trigger);
// 1 while the unit is enabled.
int reu_is_enabled();
