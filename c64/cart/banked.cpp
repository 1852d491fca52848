// Bank-switched ROM cartridges of up to 512 KB: types 5, 7, 15, 17 and 19
// select a bank through I/O-1 (by the value stored or by the address
// touched), the Super Games (8) through I/O-2.
#include <cstring>

#include "c64/cart/cartport.h"
#include "c64/cart/carttypes.h"

namespace {

void set_banks(int bank)
{
    cartridge_set_roml_bank(bank);
    cartridge_set_romh_bank(bank);
}

}  // namespace

// The whole buffer is the ROML store; its second 128 KB also the ROMH
// store.
void type5_setup(const uint8_t *buffer)
{
    std::memcpy(cart_banks.roml, buffer, CART_ROML_SIZE);
    std::memcpy(cart_banks.romh, buffer + 0x20000, CART_ROMH_SIZE);
    cart_config(CART_MODE_16KB);
}

void type5_powerup()
{
    cart_config(CART_MODE_16KB);
    type5_io1_store(0xDE00, 0);
}

void type5_io1_store(uint16_t, uint8_t value)
{
    cart_config_write(CART_MODE_16KB);
    set_banks(value & 0x3F);
}

// $A000-$BFFF come from the ROML store too.
uint8_t type5_romh_read(uint16_t address) { return cart_rom(cart_banks.romh_bank, off13(address)); }

void type7_powerup()
{
    cart_config(CART_MODE_16KB);
    type7_io1_store(0xDE00, 0);
}

void type7_io1_store(uint16_t, uint8_t value)
{
    cart_config_write(CART_MODE_16KB);
    set_banks(((value >> 2) | (value & 1)) & 15);
}

// Four 16 KB units, each split into a ROML and a ROMH bank.
void supergames_setup(const uint8_t *buffer)
{
    for (int bank = 0; bank < 4; bank++) {
        std::memcpy(&cart_rom(bank, 0), buffer + bank * 0x4000, 0x2000);
        std::memcpy(&cart_romh(bank, 0), buffer + bank * 0x4000 + 0x2000, 0x2000);
    }
    cart_config(CART_MODE_8KB);
}

// Bits 1-0 the bank, bit 2 set 8 KB mode, clear 16 KB mode; 12 switches the
// cartridge off.
void supergames_io2_store(uint16_t, uint8_t value)
{
    uint8_t mode = (value & 0x04) ? CART_MODE_8KB : CART_MODE_16KB;
    if (value == 12) {
        mode = CART_MODE_OFF;
    }
    cart_config_write(mode);
    set_banks(value & 3);
}

void type15_powerup()
{
    cart_config(CART_MODE_8KB);
    type15_io1_store(0xDE00, 0);
}

uint8_t type15_io1_read(uint16_t address)
{
    cart_config(CART_MODE_8KB);
    return cart_open_bus(address);
}

// The address selects the bank; the lines are set to 8 KB mode without a
// new memory configuration.
void type15_io1_store(uint16_t address, uint8_t)
{
    cartridge_set_roml_bank(address & 0x3F);
    mem_game_asserted = 0;
    mem_exrom_asserted = 1;
}

void type17_powerup()
{
    cart_config(CART_MODE_8KB);
    type17_io1_read(0xDE00);
}

uint8_t type17_io1_read(uint16_t address)
{
    cartridge_set_roml_bank(address & 15);
    return cart_open_bus(address);
}

void type19_setup(const uint8_t *buffer)
{
    std::memcpy(cart_banks.roml, buffer, CART_ROML_SIZE);
    cart_config(CART_MODE_8KB);
}

void type19_powerup()
{
    cart_config(CART_MODE_8KB);
    type19_io1_store(0xDE00, 0);
}

// Bits 5-0 the ROML bank; bit 7 switches the cartridge off.
void type19_io1_store(uint16_t, uint8_t value)
{
    cart_config_write((value & 0x80) ? CART_MODE_OFF : CART_MODE_8KB);
    cartridge_set_roml_bank(value & 0x3F);
}
