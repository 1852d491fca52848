// The RAM power-up pattern: alternating blocks of equal bytes, as real RAM
// chips come up, set by three keys.
#pragma once

#include <cstddef>
#include <cstdint>

int raminit_resources_init();
int raminit_cmdline_options_init();

// Fills length bytes with the pattern of the current keys; returns length.
int raminit_fill(uint8_t *memory, size_t length);
// The pattern's start lines, one line of eight bytes at each block boundary,
// for the settings dialog. Valid until the next call.
const char *raminit_pattern_preview();
