// The I/O area $D000-$DFFF: the VIC-II, the SID, colour RAM, the CIAs and the
// expansion-port pages, dispatched by address.
#pragma once

#include <cstdint>

// By address, with every side effect; $FF outside $D000-$DFFF.
uint8_t mem_read_io(uint16_t address);
// The same without side effects where a chip offers a peek.
uint8_t mem_peek_io(uint16_t address);
// Stores outside $D000-$DFFF are ignored.
void mem_store_io(uint16_t address, uint8_t value);
