// The Expert: 8 KB of RAM seen at $8000 and, in Ultimax mode, at $E000,
// switched by "CartridgeMode" (0 off, 1 prg: the RAM is loaded at $8000,
// 2 on: an NMI or a reset takes the machine into it). Its RAM can be saved
// as a CRT file.
#include <cstring>

#include "c64/cart/cartport.h"
#include "c64/cart/carttypes.h"
#include "c64/cart/cartridge.h"
#include "c64/cpu/maincpu.h"
#include "core/interrupt.h"

namespace {

enum : int { EXPERT_OFF = 0, EXPERT_PRG = 1, EXPERT_ON = 2 };

struct expert_state {
    bool pending_ultimax;  // a reset came while on: start in Ultimax mode
};
expert_state expert;

bool switched_on()
{
    return cartridge_get_active_type() == CARTRIDGE_EXPERT && cartridge_mode() == EXPERT_ON;
}

void on_nmi()
{
    if (switched_on()) {
        cart_config(CART_MODE_ULTIMAX);
    }
}

void on_reset()
{
    if (switched_on()) {
        expert.pending_ultimax = true;
    }
}

}  // namespace

void expert_forget() { expert = {}; }

void expert_setup(const uint8_t *buffer)
{
    std::memcpy(&cart_rom(0, 0), buffer, 0x2000);
    expert_mode_changed(cartridge_mode());
}

void expert_powerup()
{
    interrupt_set_nmi_callback(maincpu_int_status, on_nmi);
    interrupt_set_reset_callback(maincpu_int_status, on_reset);
    if (expert.pending_ultimax) {
        cart_config(CART_MODE_ULTIMAX);
        expert.pending_ultimax = false;
        return;
    }
    expert_mode_changed(cartridge_mode());
}

void expert_detach()
{
    if (maincpu_int_status != nullptr) {
        interrupt_set_nmi_callback(maincpu_int_status, nullptr);
        interrupt_set_reset_callback(maincpu_int_status, nullptr);
    }
}

void expert_mode_changed(int mode)
{
    cart_config(mode == EXPERT_PRG ? CART_MODE_8KB : CART_MODE_OFF);
}

uint8_t expert_io1_read(uint16_t)
{
    if (cartridge_mode() == EXPERT_ON) {
        cart_config(CART_MODE_OFF);
    }
    return 0;
}

void expert_io1_store(uint16_t, uint8_t)
{
    if (cartridge_mode() == EXPERT_ON) {
        cart_config(CART_MODE_OFF);
    }
}

uint8_t expert_rom_read(uint16_t address) { return cart_rom(0, off13(address)); }

void expert_roml_store(uint16_t address, uint8_t value) { cart_rom(0, off13(address)) = value; }
