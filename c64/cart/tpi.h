// The IEEE-488 interface cartridge's 6525 TPI.
#pragma once

#include <cstdint>

// Creates the chip record (start-up) and frees it (machine shutdown).
void ieee488_tpi_context_setup();
void ieee488_tpi_context_free();
void ieee488_tpi_init();
void ieee488_tpi_reset();
// The eight registers, mirrored over $DF00-$DFFF (address AND 7).
void ieee488_tpi_store(uint16_t address, uint8_t value);
uint8_t ieee488_tpi_read(uint16_t address);
uint8_t ieee488_tpi_peek(uint16_t address);
