// The Super Snapshot V4 (32 KB of ROM, RAM in I/O-1, two registers at
// $DF00/$DF01) and V5 (64 KB of ROM in four 16 KB banks, 32 KB of RAM in
// four banks, its register at $DE00/$DE01).
#include <cstring>

#include "c64/cart/cartport.h"
#include "c64/cart/carttypes.h"

namespace {

struct supersnapshot_state {
    uint8_t v4_df01;         // counts up and down by stores of its neighbours
    uint8_t v4_last_config;  // the configuration byte $DF01 changes
    int v5_ram_bank;
};
supersnapshot_state ss;

void v4_config(uint8_t mode)
{
    ss.v4_last_config = mode;
    cart_config_write(mode);
}

uint8_t rom_window(unsigned page, uint16_t address)
{
    const int bank = cart_banks.roml_bank;
    return bank < 4 ? cart_rom(bank, page + low_byte(address)) : 0;
}

}  // namespace

void supersnapshot_forget() { ss = {}; }

void supersnapshot4_setup(const uint8_t *buffer)
{
    std::memcpy(&cart_rom(0, 0), buffer, 0x2000);
    std::memcpy(&cart_romh(0, 0), buffer + 0x2000, 0x2000);
    std::memcpy(&cart_rom(1, 0), buffer + 0x4000, 0x2000);
    std::memcpy(&cart_romh(1, 0), buffer + 0x6000, 0x2000);
    supersnapshot4_powerup();
}

void supersnapshot4_powerup()
{
    // 16 KB mode from bank 1.
    ss.v4_last_config = 0x09;
    cart_config(0x09);
}

uint8_t supersnapshot4_io1_read(uint16_t address) { return cart_ram(0x1E00 + low_byte(address)); }

void supersnapshot4_io1_store(uint16_t address, uint8_t value)
{
    cart_ram(0x1E00 + low_byte(address)) = value;
}

uint8_t supersnapshot4_io2_read(uint16_t address)
{
    return low_byte(address) == 1 ? ss.v4_df01 : rom_window(0x1F00, address);
}

void supersnapshot4_io2_store(uint16_t address, uint8_t value)
{
    switch (low_byte(address)) {
    case 0: {
        uint8_t mode = value == 2 ? 0x01 : 0x09;
        if (ss.v4_df01 == 0) {
            mode = (mode & 0x09) | 0x20;
        }
        switch (value & 0x7F) {
        case 0:
            mode = 0x23;
            break;
        case 1:
        case 3:
            mode = 0x00;
            break;
        case 6:
            mode = 0x09;
            cartridge_release_freeze();
            break;
        case 9:
            mode = 0x06;
            break;
        default:
            break;
        }
        v4_config(mode);
        break;
    }
    case 1:
        if (value == static_cast<uint8_t>(ss.v4_df01 - 1)) {
            ss.v4_df01 = value;
            ss.v4_last_config |= 0x23;
        } else if (value == static_cast<uint8_t>(ss.v4_df01 + 1)) {
            ss.v4_df01 = value;
            ss.v4_last_config &= static_cast<uint8_t>(~0x22);
        }
        v4_config(ss.v4_last_config);
        break;
    default:
        break;
    }
}

void supersnapshot5_setup(const uint8_t *buffer)
{
    final3_setup(buffer);
    supersnapshot5_io1_store(0xDE00, 0x02);
}

void supersnapshot5_powerup() { supersnapshot5_io1_store(0xDE00, 0x02); }

uint8_t supersnapshot5_io1_read(uint16_t address) { return rom_window(0x1E00, address); }

void supersnapshot5_io1_store(uint16_t address, uint8_t value)
{
    if (low_byte(address) > 1) {
        return;
    }
    if (value & 0x01) {
        cartridge_release_freeze();
    }
    // Bit 0 clear pulls GAME; bits 2 and 4 are the bank; bit 3 keeps the
    // bank out of the configuration; bit 1 clear switches the RAM in and
    // releases EXROM.
    uint8_t mode = (~value) & 0x01;
    const int bank = ((value >> 2) & 1) | ((value >> 3) & 2);
    if (!(value & 0x08)) {
        mode |= static_cast<uint8_t>(bank << 3);
    }
    if (!(value & 0x02)) {
        ss.v5_ram_bank = bank;
        mode |= 0x22;
    }
    cartridge_apply_config(0x01, mode, 1);
}

uint8_t supersnapshot5_roml_read(uint16_t address)
{
    if (cart_banks.ram_enabled) {
        return cart_ram(ss.v5_ram_bank * CART_BANK_SIZE + off13(address));
    }
    return cart_rom(cart_banks.roml_bank, off13(address));
}

void supersnapshot5_roml_store(uint16_t address, uint8_t value)
{
    if (cart_banks.ram_enabled) {
        cart_ram(ss.v5_ram_bank * CART_BANK_SIZE + off13(address)) = value;
    }
}
