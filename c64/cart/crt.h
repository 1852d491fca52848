// CRT cartridge files: a 64-byte header naming the hardware type, then CHIP
// packets of ROM, all fields big-endian.
#pragma once

#include <cstdint>

// Reads the packets into the attach's work buffer as the type's set-up
// expects them and claims the type's areas: 0, or -1 (no message).
int cartridge_crt_attach(const char *name, uint8_t *buffer);
// Writes the Expert's 8 KB of RAM as a CRT file: 0, or -1 when the file
// cannot be written completely (a file it created is then removed).
int cartridge_crt_write_expert(const char *name);
