// Relocation of objects in the o65 format: 6502 code assembled for one
// address, with the tables that say which of its bytes hold addresses.
#pragma once

#include <cstddef>
#include <cstdint>

// Moves the text segment of the object to `address`, in place: every
// address the relocation tables name is adjusted, the exported values too,
// and the header gets the new text base. Only the text segment moves. 0 with
// the text's place inside the object and its length; -1 when the object is
// no o65 object of 16-bit sizes and byte-wise relocation or any part of it
// runs past `size` bytes (the object may be left half relocated then).
int o65_relocate(uint8_t *object, size_t size, uint16_t address, uint8_t **text,
                 size_t *text_length);
