// The KCS Power cartridge (16 KB of ROM and a little RAM in I/O-2, switched
// by accesses to its two pages) and type 4, a 16 KB cartridge that I/O-1
// reads switch to 8 KB mode and stores back to 16 KB.
#include <cstring>

#include "c64/cart/cartport.h"
#include "c64/cart/carttypes.h"

void kcspower_setup(const uint8_t *buffer)
{
    std::memcpy(&cart_rom(0, 0), buffer, 0x2000);
    std::memcpy(&cart_romh(0, 0), buffer + 0x2000, 0x2000);
    cart_config(CART_MODE_8KB);
}

uint8_t kcspower_io1_read(uint16_t address)
{
    cart_config(CART_MODE_8KB);
    return cart_rom(0, 0x1E00 + low_byte(address));
}

void kcspower_io1_store(uint16_t, uint8_t) { cart_config_write(CART_MODE_16KB); }

uint8_t kcspower_io2_read(uint16_t address)
{
    if (address & 0x80) {
        // Ultimax mode, and the freeze NMI released.
        cart_config(0x43);
    }
    return cart_ram(0x1F00 + low_byte(address));
}

void kcspower_io2_store(uint16_t address, uint8_t value)
{
    if (!cartridge_ultimax_phi2()) {
        cart_config_write(CART_MODE_16KB);
    }
    cart_ram(0x1F00 + low_byte(address)) = value;
}

uint8_t type4_io1_read(uint16_t address)
{
    cart_config(CART_MODE_8KB);
    return cart_open_bus(address);
}

void type4_io1_store(uint16_t, uint8_t) { cart_config_write(CART_MODE_16KB); }
