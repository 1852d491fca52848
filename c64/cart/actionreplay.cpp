// The Action Replay (32 KB of ROM in four banks, 8 KB of RAM, one control
// register in I/O-1 and a window of ROM or RAM in I/O-2) and the Atomic
// Power, which adds RAM at $A000 and reads the Action Replay's register
// flag for its window.
#include <cstring>

#include "c64/cart/cartport.h"
#include "c64/cart/carttypes.h"

namespace {

struct actionreplay_state {
    bool register_active;  // until a store with bit 2, a freeze or a reset
    bool ram_at_a000;      // Atomic Power
};
actionreplay_state ar;

}  // namespace

void actionreplay_forget() { ar = {}; }

void actionreplay_setup(const uint8_t *buffer)
{
    std::memcpy(cart_banks.roml, buffer, 0x8000);
    std::memcpy(cart_banks.romh, buffer, 0x8000);
    cart_config(CART_MODE_8KB);
}

void actionreplay_powerup()
{
    ar.register_active = true;
    cart_config(CART_MODE_8KB);
}

void actionreplay_reset() { ar.register_active = true; }

void actionreplay_freeze()
{
    ar.register_active = true;
    cart_config(0x23);
}

// The register answers in the whole page.
void actionreplay_io1_store(uint16_t, uint8_t value)
{
    if (!ar.register_active) {
        return;
    }
    cart_config_write(value);
    if (value & 0x04) {
        ar.register_active = false;
    }
}

uint8_t actionreplay_io2_read(uint16_t address)
{
    if (cart_banks.ram_enabled) {
        return cart_ram(0x1F00 + low_byte(address));
    }
    const int bank = cart_banks.roml_bank;
    return bank < 4 ? cart_rom(bank, 0x1F00 + low_byte(address)) : 0;
}

void actionreplay_io2_store(uint16_t address, uint8_t value)
{
    if (cart_banks.ram_enabled) {
        cart_ram(0x1F00 + low_byte(address)) = value;
    }
}

void atomicpower_powerup()
{
    ar.ram_at_a000 = false;
    cart_config(CART_MODE_8KB);
}

void atomicpower_io1_store(uint16_t, uint8_t value)
{
    // 0x22 (RAM, off) means Ultimax mode with the RAM at $A000.
    ar.ram_at_a000 = value == 0x22;
    cart_config_write(ar.ram_at_a000 ? CART_MODE_ULTIMAX : value);
}

uint8_t atomicpower_io2_read(uint16_t address)
{
    return ar.register_active ? actionreplay_io2_read(address) : cart_open_bus(address);
}

void atomicpower_io2_store(uint16_t address, uint8_t value)
{
    if (ar.register_active) {
        actionreplay_io2_store(address, value);
    }
}

uint8_t atomicpower_romh_read(uint16_t address)
{
    return ar.ram_at_a000 ? cart_ram(off13(address))
                          : cart_romh(cart_banks.romh_bank, off13(address));
}

uint8_t atomicpower_ultimax_a000_read(uint16_t address)
{
    return ar.ram_at_a000 ? cart_ram(off13(address)) : 0x55;
}

void atomicpower_ultimax_a000_store(uint16_t address, uint8_t value)
{
    if (ar.ram_at_a000) {
        cart_ram(off13(address)) = value;
    }
}
