// The IEC bus line model: which kind of party each unit puts on the serial
// bus, and the pair of routines the computer's CIA2 port A calls for the
// lines. With nobody on the bus the computer reads back its own CLK and DATA
// outputs; a single true drive on unit 8 or 9 runs only that drive on a
// write; any other mix catches up every drive and the IEC devices.
//
// Drives run lazily: every access of the computer first brings them up to
// the main clock, so a line change made by the computer at main clock T
// reaches a drive at the drive clock T converts to, and a drive's own port
// store is seen by the computer's next read after it.
#include <cstring>

#include "c64/c64iec.h"
#include "c64/chips/cia.h"
#include "c64/chips/via.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "services/drive.h"
#include "services/iecbus.h"
#include "services/storage.h"

uint8_t (*iecbus_read_routine)(CLOCK) = nullptr;
void (*iecbus_write_routine)(uint8_t, CLOCK) = nullptr;
void (*iecbus_update_callback)() = nullptr;

namespace {

enum iecbus_flag { TRUE_EMULATION = 0, TRUE_DRIVE = 1, IEC_DEVICE = 2, VIRTUAL_DEVICES = 3 };
enum iecbus_class { CLASS_NONE = 0, CLASS_TRUE_DRIVE = 1, CLASS_IEC_DEVICE = 2 };

constexpr int NUM_UNITS = 16;
constexpr int FIRST_DRIVE_UNIT = 8;
constexpr int LAST_DRIVE_UNIT = 11;
constexpr uint8_t ATN = 0x10;

// Bus classes, indexed by the OR of the four flags' values (8, 4, 2 and 1):
// an enabled IEC device always wins, a true drive needs true emulation, and
// the virtual devices never change a class.
constexpr int class_table[16] = {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2};

struct iecbus_flags {
    int true_emulation = 0;
    int has_true_drive[NUM_UNITS] = {};
    int has_iec_device[NUM_UNITS] = {};
    int virtual_devices = 0;
    int bus_class[NUM_UNITS] = {};
    uint8_t last_atn = ATN;
};

iecbus_flags flags;

// d is the complement of the drive's port byte (1 = output released), c the
// computer's lines. CLK follows the drive's CLK output. The 1541 family holds
// DATA low while its ATN acknowledge output disagrees with ATN (a gate in
// hardware answers ATN without the DOS); the 1581 pulls DATA only while ATN
// is low and the acknowledge output is set.
uint8_t drive_contribution(int type, uint8_t d, uint8_t c)
{
    const uint8_t clk = static_cast<uint8_t>((d << 3) & 0x40);
    unsigned int data;
    if (type == DRIVE_TYPE_1581) {
        data = (d >> 1) & ((d >> 4) | (c >> 4)) & 1;
    } else {
        data = (d >> 1) & ((~d >> 4) ^ (c >> 4)) & 1;
    }
    return static_cast<uint8_t>(clk | (data << 7));
}

void update_contribution(iec_bus_state *bus, int unit)
{
    const drive_context *ctx = drive_contexts[unit - FIRST_DRIVE_UNIT];
    bus->contrib_lines[unit] =
        drive_contribution(ctx->drive->type, bus->drive_port[unit], bus->computer_lines);
}

// ATN reaches the 1541 family on VIA1 CA1 (rising while ATN is low) and the
// 1581 as the FLAG input of its CIA, which only the pull sets.
void send_atn_edge(drive_context *ctx, uint8_t atn)
{
    if (ctx->drive->type == DRIVE_TYPE_1581) {
        if (atn == 0 && ctx->cia1581 != nullptr) {
            cia_set_flag(ctx->cia1581);
        }
    } else if (ctx->via1_1541 != nullptr) {
        via_signal(ctx->via1_1541, VIA_SIG_CA1, atn == 0 ? 1 : 0);
    }
}

// Bits 4 and 5 of the plain byte are the computer's CLK and DATA outputs
// (1 = released); they come back as CLK IN and DATA IN on bits 6 and 7.
uint8_t plain_read(CLOCK)
{
    return static_cast<uint8_t>((iec_get_drive_port()->plain_port & 0x30) << 2);
}

void plain_write(uint8_t byte, CLOCK) { iec_get_drive_port()->plain_port = byte; }

// A single true drive: a write runs only that drive, and nothing else on
// units 4 to 11 needs a look.
template <int Unit>
void single_drive_write(uint8_t byte, CLOCK clk)
{
    drive_context *ctx = drive_contexts[Unit - FIRST_DRIVE_UNIT];
    drivecpu_catch_up(ctx, clk);
    iec_store_computer_lines(byte);
    iec_bus_state *bus = iec_get_drive_port();
    const uint8_t atn = bus->computer_lines & ATN;
    if (atn != flags.last_atn) {
        flags.last_atn = atn;
        send_atn_edge(ctx, atn);
    }
    update_contribution(bus, Unit);
    iec_recompute_lines();
}

uint8_t single_drive_read(CLOCK clk)
{
    drive_catch_up_all(clk);
    return iec_get_drive_port()->combined_lines;
}

void general_write(uint8_t byte, CLOCK clk)
{
    drive_catch_up_all(clk);
    iec_device_update(clk);
    iec_store_computer_lines(byte);
    iec_bus_state *bus = iec_get_drive_port();
    const uint8_t atn = bus->computer_lines & ATN;
    if (atn != flags.last_atn) {
        flags.last_atn = atn;
        for (int unit = FIRST_DRIVE_UNIT; unit <= LAST_DRIVE_UNIT; unit++) {
            if (flags.bus_class[unit] == CLASS_TRUE_DRIVE) {
                send_atn_edge(drive_contexts[unit - FIRST_DRIVE_UNIT], atn);
            }
        }
    }
    // A software device's entry is its own: only true drives are redone.
    for (int unit = FIRST_DRIVE_UNIT; unit <= LAST_DRIVE_UNIT; unit++) {
        if (flags.bus_class[unit] == CLASS_TRUE_DRIVE) {
            update_contribution(bus, unit);
        }
    }
    iec_recompute_lines();
}

uint8_t general_read(CLOCK clk)
{
    drive_catch_up_all(clk);
    iec_device_update(clk);
    return iec_get_drive_port()->combined_lines;
}

void select_routines()
{
    for (int unit = 0; unit < NUM_UNITS; unit++) {
        flags.bus_class[unit] = class_table[flags.true_emulation | flags.has_true_drive[unit] |
                                            flags.has_iec_device[unit] | flags.virtual_devices];
    }
    const int *c = flags.bus_class;
    const int selector = c[8] | c[9] << 2 | c[10] << 6 | c[11] << 8 | c[4] << 10 | c[5] << 12 |
                         c[6] << 14 | c[7] << 16;
    switch (selector) {
    case 0:
        iecbus_read_routine = plain_read;
        iecbus_write_routine = plain_write;
        break;
    case CLASS_TRUE_DRIVE:
        iecbus_read_routine = single_drive_read;
        iecbus_write_routine = single_drive_write<8>;
        break;
    case CLASS_TRUE_DRIVE << 2:
        iecbus_read_routine = single_drive_read;
        iecbus_write_routine = single_drive_write<9>;
        break;
    default:
        iecbus_read_routine = general_read;
        iecbus_write_routine = general_write;
        break;
    }
}

}  // namespace

void iecbus_init()
{
    iec_bus_state *bus = iec_get_drive_port();
    std::memset(bus, 0xFF, sizeof *bus);
    bus->device_view = 0x85;
    flags.last_atn = ATN;
    select_routines();
}

void iecbus_set_status_flag(int kind, int unit, int on)
{
    const bool valid_unit = unit >= 0 && unit < NUM_UNITS;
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

void iecbus_restore_computer_lines(uint8_t byte)
{
    iec_store_computer_lines(byte);
    flags.last_atn = iec_get_drive_port()->computer_lines & ATN;
}

uint8_t iecbus_get_device_view() { return iec_get_drive_port()->device_view; }

int iecbus_set_unit_lines(unsigned int unit, uint8_t byte)
{
    if (unit >= NUM_UNITS) {
        return 0;
    }
    iec_get_drive_port()->contrib_lines[unit] = byte;
    if (iecbus_update_callback == nullptr) {
        return 0;
    }
    iecbus_update_callback();
    return 1;
}
