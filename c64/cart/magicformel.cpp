// The Magic Formel: 64 KB of ROM in eight ROMH banks and 8 KB of RAM paged
// into I/O-1. It keeps the CPU in Ultimax mode (the VIC-II never sees it)
// and passes most accesses on to the computer's own memory.
#include <cstring>

#include "c64/c64io.h"
#include "c64/cart/cartport.h"
#include "c64/cart/carttypes.h"

namespace {

struct magicformel_state {
    int ram_page;  // 0-31: the 256 bytes of RAM in I/O-1
};
magicformel_state mf;

// Phi1 byte 0x02 keeps the VIC-II out of Ultimax mode.
void ultimax_for_cpu() { cartridge_apply_config(0x02, 0x03, 0); }

}  // namespace

void magicformel_forget() { mf = {}; }

void magicformel_setup(const uint8_t *buffer)
{
    std::memcpy(cart_banks.roml, buffer, 0x10000);
    std::memcpy(cart_banks.romh, buffer, 0x10000);
    ultimax_for_cpu();
}

void magicformel_powerup() { ultimax_for_cpu(); }

uint8_t magicformel_io1_read(uint16_t address)
{
    return cart_ram(mf.ram_page * 256 + low_byte(address));
}

void magicformel_io1_store(uint16_t address, uint8_t value)
{
    cart_ram(mf.ram_page * 256 + low_byte(address)) = value;
}

// The computer's own memory at the address; where that is the I/O area, its
// I/O-2 page is the cartridge itself, so nothing else answers.
uint8_t magicformel_io2_read(uint16_t address)
{
    if (mem_read_handler_of(mem_config & 7, address >> 8) == mem_read_io) {
        return cart_open_bus(address);
    }
    return mem_read_without_cartridge(address);
}

// One store can select the ROMH bank, switch the cartridge off and select
// the RAM page, as its address decodes.
void magicformel_io2_store(uint16_t address, uint8_t)
{
    const unsigned low = low_byte(address);
    if (low <= 0x07) {
        cartridge_set_romh_bank(address & 7);
    }
    if (low == 0x11) {
        cart_config(CART_MODE_OFF);
    }
    if (low >= 0x80) {
        mf.ram_page = address & 0x1F;
    }
}

void magicformel_romh_store(uint16_t address, uint8_t value) { cart_ram(off13(address)) = value; }

// Stores in $D000-$DFFF reach the memory under the cartridge and the I/O
// area; where that memory is the I/O area itself, the chips see one store.
void magicformel_ultimax_d000_store(uint16_t address, uint8_t value)
{
    if (mem_write_handler_of(mem_get_vbank(), mem_config & 7, address >> 8) != mem_store_io) {
        mem_store_without_cartridge(address, value);
    }
    mem_store_io(address, value);
}
