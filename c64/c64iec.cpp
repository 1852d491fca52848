// The computer's side of the IEC line record.
#include "c64/c64iec.h"

#include <cstring>

#include "c64/cart/cartridge.h"
#include "services/iecbus.h"

namespace {

iec_bus_state state = [] {
    iec_bus_state s;
    std::memset(&s, 0xFF, sizeof s);
    s.device_view = 0x85;
    return s;
}();

}  // namespace

void iec_init() { iecbus_update_callback = iec_recompute_lines; }

void iec_late_init() {}

void iec_store_computer_lines(uint8_t byte)
{
    state.computer_lines = static_cast<uint8_t>(((byte << 2) & 0xC0) | ((byte << 1) & 0x10));
}

void iec_recompute_lines()
{
    uint8_t bus = state.computer_lines;
    for (int unit = 4; unit < 12; unit++) {
        bus &= state.contrib_lines[unit];
    }
    state.combined_lines = bus;
    // ATN reaches the drives from the computer alone.
    state.device_view = static_cast<uint8_t>(((bus >> 7) & 0x01) | ((bus >> 4) & 0x04) |
                                             ((state.computer_lines << 3) & 0x80));
}

void iec_recompute_lines_after_restore() { iec_recompute_lines(); }

// A drive whose ATN acknowledge differs from the computer's ATN holds DATA
// low: that is how it answers ATN in hardware.
void iec_store_drive_lines(uint8_t byte, unsigned int drive)
{
    if (drive > 3) {
        return;
    }
    const unsigned int unit = 8 + drive;
    state.drive_port[unit] = byte;
    const bool data_released = (byte & 0x02) && ((byte & 0x10) == (state.computer_lines & 0x10));
    state.contrib_lines[unit] =
        static_cast<uint8_t>(((byte << 3) & 0x40) | (data_released ? 0x80 : 0));
    iec_recompute_lines();
}

uint8_t iec_get_drive_side_lines() { return state.device_view; }

iec_bus_state *iec_get_drive_port() { return &state; }

// The IEEE-488 interface cartridge adds the parallel bus.
int iec_available_busses() { return cartridge_get_active_type() == CARTRIDGE_IEEE488 ? 3 : 1; }

void c64_drive_serial_byte_hook(uint8_t, unsigned int) {}
void c64_drive_serial_dir_hook(int) {}
