// The RAM power-up pattern.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills length bytes with the pattern of the current keys; returns length.
int raminit_fill(uint8_t *memory, size_t length);
