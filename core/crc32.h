// CRC-32 of ISO 3309 / IEEE 802.3 (reflected polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t crc32_buffer(const uint8_t *data, size_t length);
// The CRC-32 of a whole file; 0 when the name is NULL or empty or the file
// cannot be read in full.
uint32_t crc32_file(const char *name);
