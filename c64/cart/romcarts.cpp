// Small ROM cartridges: the generic 8 KB, 16 KB and Ultimax images, the
// Epyx Fastload and types 11, 12 and 16, which switch themselves by
// accesses to their I/O pages, and the Zaxxon, whose ROML reads select the
// ROMH bank.
#include <cstring>

#include "c64/cart/cartport.h"
#include "c64/cart/carttypes.h"

void generic8_setup(const uint8_t *buffer)
{
    std::memcpy(&cart_rom(0, 0), buffer, 0x2000);
    cart_config(CART_MODE_8KB);
}

void generic16_setup(const uint8_t *buffer)
{
    std::memcpy(&cart_rom(0, 0), buffer, 0x2000);
    std::memcpy(&cart_romh(0, 0), buffer + 0x2000, 0x2000);
    cart_config(CART_MODE_16KB);
}

void ultimax_setup(const uint8_t *buffer)
{
    std::memcpy(&cart_rom(0, 0), buffer, 0x2000);
    std::memcpy(&cart_romh(0, 0), buffer + 0x2000, 0x2000);
    cart_config(CART_MODE_ULTIMAX);
}

// Reading $DF18 switches the ROM in, $DF38 out.
uint8_t epyx_io2_read(uint16_t address)
{
    if (address == 0xDF18) {
        cart_config(CART_MODE_8KB);
    }
    if (address == 0xDF38) {
        cart_config(CART_MODE_OFF);
    }
    return cart_rom(0, 0x1F00 + low_byte(address));
}

uint8_t type11_io2_read(uint16_t address)
{
    cart_config(CART_MODE_8KB);
    return cart_open_bus(address);
}

uint8_t type12_io2_read(uint16_t address)
{
    cart_config(low_byte(address) >= 0xC0 ? CART_MODE_8KB : CART_MODE_OFF);
    return 0;
}

uint8_t type16_io1_read(uint16_t address) { return cart_rom(0, 0x1E00 + low_byte(address)); }

void type16_io1_store(uint16_t, uint8_t) { cart_config_write(CART_MODE_16KB); }

uint8_t type16_io2_read(uint16_t address) { return cart_rom(0, 0x1F00 + low_byte(address)); }

void type16_io2_store(uint16_t, uint8_t) { cart_config_write(CART_MODE_OFF); }

// 8 KB at $8000 (a 4 KB chip twice) and two ROMH banks.
void zaxxon_setup(const uint8_t *buffer)
{
    std::memcpy(&cart_rom(0, 0), buffer, 0x2000);
    std::memcpy(&cart_romh(0, 0), buffer + 0x2000, 0x4000);
    cart_config(CART_MODE_16KB);
}

// $8000-$8FFF select ROMH bank 0, $9000-$9FFF bank 1.
uint8_t zaxxon_roml_read(uint16_t address)
{
    cartridge_set_romh_bank((address >> 12) & 1);
    return cart_rom(cart_banks.roml_bank, off13(address));
}
