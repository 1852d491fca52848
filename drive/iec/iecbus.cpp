// The IEC bus line model: which kind of party each unit puts on the serial
// bus, and the pair of routines the computer's CIA2 port A calls for the
// lines. With nobody on the bus the computer reads back its own CLK and DATA
// outputs; the true drives' and the IEC devices' pairs come with them.
#include <cstring>

#include "c64/c64iec.h"
#include "services/drive.h"
#include "services/iecbus.h"

uint8_t (*iecbus_read_routine)(CLOCK) = nullptr;
void (*iecbus_write_routine)(uint8_t, CLOCK) = nullptr;
void (*iecbus_update_callback)() = nullptr;

namespace {

enum iecbus_flag { TRUE_EMULATION = 0, TRUE_DRIVE = 1, IEC_DEVICE = 2, VIRTUAL_DEVICES = 3 };

// Bus classes: 0 nothing on the true bus, 1 true drive, 2 IEC device.
// Indexed by the OR of the four flags' values (8, 4, 2 and 1): an enabled IEC
// device always wins, a true drive needs true emulation, and the virtual
// devices never change a class.
constexpr int class_table[16] = {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2};

struct iecbus_flags {
    int true_emulation = 0;
    int has_true_drive[16] = {};
    int has_iec_device[16] = {};
    int virtual_devices = 0;
    int bus_class[16] = {};
    uint8_t last_atn = 0x10;
};

iecbus_flags flags;

// Bits 4 and 5 of the plain byte are the computer's CLK and DATA outputs
// (1 = released); they come back as CLK IN and DATA IN on bits 6 and 7.
uint8_t plain_read(CLOCK)
{
    return static_cast<uint8_t>((iec_get_drive_port()->plain_port & 0x30) << 2);
}

void plain_write(uint8_t byte, CLOCK) { iec_get_drive_port()->plain_port = byte; }

void select_routines()
{
    for (int unit = 0; unit < 16; unit++) {
        flags.bus_class[unit] = class_table[flags.true_emulation | flags.has_true_drive[unit] |
                                            flags.has_iec_device[unit] | flags.virtual_devices];
    }
    // Units 8 to 11 and 4 to 7 decide: with no true drive and no IEC device
    // among them the bus is the computer's alone. The routines for true
    // drives and IEC devices are not built yet; the plain pair serves until
    // then.
    iecbus_read_routine = plain_read;
    iecbus_write_routine = plain_write;
}

}  // namespace

void iecbus_init()
{
    iec_bus_state *bus = iec_get_drive_port();
    std::memset(bus, 0xFF, sizeof *bus);
    bus->device_view = 0x85;
    flags.last_atn = 0x10;
    select_routines();
}

void iecbus_set_status_flag(int kind, int unit, int on)
{
    const bool valid_unit = unit >= 0 && unit < 16;
    switch (kind) {
    case TRUE_EMULATION:
        flags.true_emulation = on ? 8 : 0;
        break;
    case TRUE_DRIVE:
        if (valid_unit) {
            flags.has_true_drive[unit] = on ? 4 : 0;
        }
        break;
    case IEC_DEVICE:
        if (valid_unit) {
            flags.has_iec_device[unit] = on ? 2 : 0;
        }
        break;
    case VIRTUAL_DEVICES:
        flags.virtual_devices = on ? 1 : 0;
        break;
    default:
        break;
    }
    select_routines();
}

void iecbus_restore_cpu_lines(uint8_t byte)
{
    iec_store_computer_lines(byte);
    flags.last_atn = iec_get_drive_port()->computer_lines & 0x10;
}
