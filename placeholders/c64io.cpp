// Until the I/O area exists: colour RAM answers, everything else is open bus.
#include "c64/c64io.h"

#include "c64/memory.h"

uint8_t mem_read_io(uint16_t address)
{
    if (address >= 0xD800 && address < 0xDC00)
        return static_cast<uint8_t>(0xF0 | mem_color_ram[address & 0x3FF]);
    return 0xFF;
}

uint8_t mem_peek_io(uint16_t address) { return mem_read_io(address); }

void mem_store_io(uint16_t address, uint8_t value)
{
    if (address >= 0xD800 && address < 0xDC00)
        mem_color_ram[address & 0x3FF] = value & 0x0F;
}
