// The Retro Replay: 64 KB of ROM in eight banks seen through ROML and ROMH,
// 32 KB of RAM, two registers at $DE00/$DE01, and a window of ROM or RAM in
// I/O-2 (or in $DE02-$DEFF when made compatible with a RAM expansion unit,
// which then gets I/O-2).
#include <cstring>

#include "c64/cart/cartport.h"
#include "c64/cart/carttypes.h"
#include "c64/cart/reu.h"

namespace {

struct retroreplay_state {
    bool registers_enabled;  // until $DE00 bit 2, a freeze or a reset
    bool write_once_done;    // $DE01 takes one store per power-on
    bool allow_bank;         // RAM banks in the I/O window
    bool no_freeze;
    bool reu_compatible;
};
retroreplay_state rr;

// Bits 4-3 and bit 7 of a register value: banks 0-7.
int bank_of(uint8_t value) { return ((value >> 3) & 3) | ((value >> 5) & 4); }

int bank() { return cart_banks.roml_bank; }

void set_banks(uint8_t value)
{
    cartridge_set_roml_bank(bank_of(value));
    cartridge_set_romh_bank(bank_of(value));
}

// The I/O window at page offset `page` ($1E00 or $1F00 of the bank).
uint8_t window_read(unsigned page, uint16_t address)
{
    if (cart_banks.ram_enabled) {
        const int ram_bank = rr.allow_bank ? bank() & 3 : 0;
        return cart_ram(ram_bank * CART_BANK_SIZE + page + low_byte(address));
    }
    return cart_rom(bank(), off13(address));
}

void window_store(unsigned page, uint16_t address, uint8_t value)
{
    if (cart_banks.ram_enabled) {
        const int ram_bank = rr.allow_bank ? bank() & 3 : 0;
        cart_ram(ram_bank * CART_BANK_SIZE + page + low_byte(address)) = value;
    }
}

}  // namespace

void retroreplay_forget() { rr = {}; }

void retroreplay_setup(const uint8_t *buffer)
{
    std::memcpy(cart_banks.roml, buffer, 0x10000);
    std::memcpy(cart_banks.romh, buffer, 0x10000);
    cart_config(CART_MODE_8KB);
}

void retroreplay_powerup()
{
    rr = {};
    rr.registers_enabled = true;
    cart_config(CART_MODE_8KB);
}

void retroreplay_reset() { rr.registers_enabled = true; }

int retroreplay_freeze_allowed() { return rr.no_freeze ? 0 : 1; }

void retroreplay_freeze()
{
    rr.registers_enabled = true;
    cart_config(0x23);
}

uint8_t retroreplay_io1_read(uint16_t address)
{
    if (!rr.registers_enabled) {
        return cart_open_bus(address);
    }
    if (low_byte(address) < 2) {
        const int b = bank();
        return static_cast<uint8_t>(((b & 4) << 5) | ((b & 3) << 3) | (rr.reu_compatible << 6) |
                                    (rr.allow_bank << 1));
    }
    return rr.reu_compatible ? window_read(0x1E00, address) : 0;
}

void retroreplay_io1_store(uint16_t address, uint8_t value)
{
    if (!rr.registers_enabled) {
        return;
    }
    switch (low_byte(address)) {
    case 0:
        // The VIC-II never sees the cartridge in Ultimax mode through it.
        cartridge_apply_config(value & 0xFC, value, 1);
        set_banks(value);
        if (value & 0x04) {
            rr.registers_enabled = false;
        }
        break;
    case 1:
        if (!rr.write_once_done) {
            set_banks(value);
            rr.allow_bank = (value & 0x02) != 0;
            rr.no_freeze = (value & 0x04) != 0;
            rr.reu_compatible = (value & 0x40) != 0;
            rr.write_once_done = true;
        }
        break;
    default:
        if (rr.reu_compatible) {
            window_store(0x1E00, address, value);
        }
        break;
    }
}

uint8_t retroreplay_io2_read(uint16_t address)
{
    if (!rr.registers_enabled) {
        return cart_open_bus(address);
    }
    if (rr.reu_compatible) {
        return reu_is_enabled() ? reu_read(address & 0x0F) : 0;
    }
    return window_read(0x1F00, address);
}

void retroreplay_io2_store(uint16_t address, uint8_t value)
{
    if (!rr.registers_enabled) {
        return;
    }
    if (rr.reu_compatible) {
        if (reu_is_enabled()) {
            reu_store(address & 0x0F, value);
        }
        return;
    }
    window_store(0x1F00, address, value);
}

uint8_t retroreplay_roml_read(uint16_t address)
{
    if (cart_banks.ram_enabled) {
        return cart_ram((bank() & 3) * CART_BANK_SIZE + off13(address));
    }
    return cart_rom(bank(), off13(address));
}

void retroreplay_roml_store(uint16_t address, uint8_t value)
{
    if (cart_banks.ram_enabled) {
        cart_ram((bank() & 3) * CART_BANK_SIZE + off13(address)) = value;
    }
}
