// The Final V3 (64 KB of ROM in four 16 KB banks, its register at $DFFF)
// and the Final V1 (16 KB, switched off by any I/O-1 access and on by any
// I/O-2 access).
#include <cstring>

#include "c64/cart/cartport.h"
#include "c64/cart/carttypes.h"

// Four 16 KB units, each split into a ROML and a ROMH bank.
void final3_setup(const uint8_t *buffer)
{
    for (int bank = 0; bank < 4; bank++) {
        std::memcpy(&cart_rom(bank, 0), buffer + bank * 0x4000, 0x2000);
        std::memcpy(&cart_romh(bank, 0), buffer + bank * 0x4000 + 0x2000, 0x2000);
    }
    cart_config(CART_MODE_16KB);
}

uint8_t final3_io1_read(uint16_t address)
{
    return cart_rom(cart_banks.roml_bank, 0x1E00 + low_byte(address));
}

uint8_t final3_io2_read(uint16_t address)
{
    const int bank = cart_banks.roml_bank;
    return bank < 4 ? cart_rom(bank, 0x1F00 + low_byte(address)) : 0;
}

// $DFFF: bits 1-0 the bank, bit 5 clear pulls GAME, bit 4 clear pulls
// EXROM; bits 5-4 = 01 raise the freeze NMI, bit 6 releases it.
void final3_io2_store(uint16_t address, uint8_t value)
{
    if (address != 0xDFFF) {
        return;
    }
    cartridge_set_roml_bank(value & 3);
    cartridge_set_romh_bank(value & 3);
    cartridge_set_lines(!(value & 0x20), !(value & 0x10));
    if ((value & 0x30) == 0x10) {
        cartridge_trigger_nmi();
    }
    if (value & 0x40) {
        cartridge_release_freeze();
    }
}

uint8_t final1_io1_read(uint16_t address)
{
    cart_config(0x42);
    return cart_rom(0, 0x1E00 + low_byte(address));
}

void final1_io1_store(uint16_t, uint8_t) { cart_config_write(0x42); }

uint8_t final1_io2_read(uint16_t address)
{
    cart_config(CART_MODE_16KB);
    return cart_rom(0, 0x1F00 + low_byte(address));
}

void final1_io2_store(uint16_t, uint8_t) { cart_config_write(CART_MODE_16KB); }
