/*
 * Connects two CIAs per drive to its clock, its CPU's interrupt and the serial bus. make_cia
 * allocates a chip with a callback table and a cia_private that leads the callbacks back to the
 * unit; init_cia then binds it to the CPU, and register access, reset and snapshots pass straight
 * to the chip core. The 1571 table leaves the ports inert, while the 1581 table works side select,
 * LED and bus lines. Setup must come before init.
 */
#include "drive/iec/ciad.h"

#include "c64/c64iec.h"
#include "c64/chips/cia.h"
#include "core/interrupt.h"
#include "core/lib.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/iec/wd1770.h"

namespace {

constexpr int FIRST_UNIT = 8;

// Reached through owner_data. The bus pointer is null for the 1571 chip; only the 1581's port B
// callbacks use it.
struct cia_private {
    int number;  // unit index 0-3
    drive_state *drive;
    iec_bus_state *bus;  // the 1581's serial lines
};

cia_private *priv(cia_context *cia) { return static_cast<cia_private *>(cia->owner_data); }

drive_context *context(cia_context *cia)
{
    return static_cast<drive_context *>(cia->owner_context);
}

void no_port(cia_context *, CLOCK, uint8_t) {}
void no_event(cia_context *) {}
void no_pulse(cia_context *, CLOCK) {}

void cia_store_sdr_hook(cia_context *cia, uint8_t byte)
{
    // The hook takes the unit index 0-3, not the unit number.
    c64_drive_serial_byte_hook(byte, static_cast<unsigned int>(priv(cia)->number));
}

void set_int(cia_context *cia, int value, CLOCK)
{
    drive_context *ctx = context(cia);
    interrupt_set_irq(ctx->cpu->int_status, cia->interrupt_source, value, *ctx->clock);
}

void restore_int(cia_context *cia, int value)
{
    interrupt_reload_irq(context(cia)->cpu->int_status, cia->interrupt_source, value);
}

// Output register where the port drives, 1 where it listens.
uint8_t read_own_pa(cia_context *cia)
{
    // With DDRA $F0 and PRA $50 this gives $0F | $50 = $5F.
    return static_cast<uint8_t>(~cia->regs[CIA_DDRA] | cia->regs[CIA_PRA]);
}

uint8_t read_own_pb(cia_context *cia)
{
    return static_cast<uint8_t>(~cia->regs[CIA_DDRB] | cia->regs[CIA_PRB]);
}

// 1581 port A.

void cia1581_store_pa(cia_context *cia, CLOCK, uint8_t byte)
{
    wd1770_set_side(context(cia), byte & 0x01);
    priv(cia)->drive->led_status = (byte >> 6) & 1;
}

// A restored port A lights the LED as it was; the side stays.
void cia1581_restore_pa(cia_context *cia, CLOCK, uint8_t byte)
{
    priv(cia)->drive->led_status = (byte >> 6) & 1;
}

uint8_t cia1581_read_pa(cia_context *cia)
{
    const cia_private *p = priv(cia);
    const uint8_t disk_in = wd1770_disk_change(context(cia)) ? 0 : 0x80;
    // Unit index 2 puts $10 on the switch bits, and with no disk change reported the inputs are
    // $90. DDRA then picks, bit by bit, between these and the output register.
    const uint8_t inputs = static_cast<uint8_t>((p->number << 3) | disk_in);
    const uint8_t ddr = cia->regs[CIA_DDRA];
    return static_cast<uint8_t>((~ddr & inputs) | (ddr & cia->regs[CIA_PRA]));
}

// 1581 port B, 1 = pull the line low. The core calls this only when the
// port byte changed. DATA is pulled by DATA OUT, and by the acknowledge
// while the computer pulls ATN.
void cia1581_store_pb(cia_context *cia, CLOCK, uint8_t byte)
{
    cia_private *p = priv(cia);
    iec_bus_state *bus = p->bus;
    // Inverted once here, so that from now on a 1 bit means the line is let go, as in both bus
    // arrays.
    const auto released = static_cast<uint8_t>(~byte);
    const int unit = FIRST_UNIT + p->number;
    bus->drive_port[unit] = released;
    // Byte $10 gives released $EF: DATA OUT is let go but the acknowledge bit is 0, so the result
    // is bit 4 of computer_lines, the ATN state. Byte $00 gives 1 whatever ATN does.
    const int data = (released >> 1) & ((released >> 4) | (bus->computer_lines >> 4)) & 1;
    // CLK moves from bit 3 to bit 6 and DATA goes to bit 7: byte $08 gives $80, byte $02 gives
    // $40.
    bus->contrib_lines[unit] = static_cast<uint8_t>(((released << 3) & 0x40) | (data << 7));
    // Called after both bus entries are written, so the recompute can work with this unit's new
    // values.
    iec_recompute_lines();
    c64_drive_serial_dir_hook(byte & 0x20);
}

// The outputs read back whatever DDRB says.
uint8_t cia1581_read_pb(cia_context *cia)
{
    const cia_private *p = priv(cia);
    // $1A keeps output bits 1, 3 and 4 of the register. $85 flips bits 0, 2 and 7, the inputs that
    // come from device_view.
    const auto lines =
        static_cast<uint8_t>(((cia->regs[CIA_PRB] & 0x1A) | p->bus->device_view) ^ 0x85);
    // Write protect is active low: a read-only disk reads 0 in bit 6.
    return static_cast<uint8_t>(lines | (p->drive->read_only ? 0 : 0x40));
}

void cia1581_on_reset(cia_context *cia) { priv(cia)->drive->led_status = 1; }

cia_context *make_cia(drive_context *ctx, const char *format, const cia_callbacks &cb,
                      iec_bus_state *bus)
{
    auto *cia = new cia_context();
    // Clearing comes first, so that the name, clock and callbacks set below survive it.
    cia_context_clear(cia);
    cia->name = str_format(format, ctx->index);
    cia->tod_period = CIA_TOD_PERIOD;
    cia->interrupt_kind = CIA_INTERRUPT_IRQ;
    cia->clk_ptr = ctx->clock;
    // The drive CPU stores once in a read-modify-write instruction.
    cia->rmw_flag = nullptr;
    auto *p = static_cast<cia_private *>(mem_alloc_zeroed(1, sizeof(cia_private)));
    p->number = ctx->index;
    p->drive = ctx->drive;
    p->bus = bus;
    cia->owner_data = p;
    cia->owner_context = ctx;
    cia->cb = cb;
    return cia;
}

void init_cia(drive_context *ctx, cia_context *cia)
{
    // The CPU state must exist by now. make_cia needs only the context's index, clock and drive,
    // which is why binding is a step of its own.
    drivecpu_state *cpu = ctx->cpu;
    cia_init(cia, cpu->alarms, cpu->int_status, cpu->guard);
}

// Only the port reads, the serial register and the interrupt pair do work. Port stores can be
// dropped because read_own_pa and read_own_pb take their values straight from the registers.
constexpr cia_callbacks callbacks_1571 = {
    .restore_port_a = no_port,
    .restore_port_b = no_port,
    .store_port_a = no_port,
    .store_port_b = no_port,
    .store_sdr = cia_store_sdr_hook,
    .read_port_a = read_own_pa,
    .read_port_b = read_own_pb,
    .read_icr = no_event,
    .read_sdr = no_event,
    .set_int = set_int,
    .restore_int = restore_int,
    .reset = no_event,
    .pulse_pc = no_pulse,
    .pre_store = nullptr,
    .pre_read = nullptr,
    .pre_peek = nullptr,
};

// A restored port B leaves the bus as it is.
constexpr cia_callbacks callbacks_1581 = {
    .restore_port_a = cia1581_restore_pa,
    .restore_port_b = no_port,
    .store_port_a = cia1581_store_pa,
    .store_port_b = cia1581_store_pb,
    .store_sdr = cia_store_sdr_hook,
    .read_port_a = cia1581_read_pa,
    .read_port_b = cia1581_read_pb,
    .read_icr = no_event,
    .read_sdr = no_event,
    .set_int = set_int,
    .restore_int = restore_int,
    .reset = cia1581_on_reset,
    .pulse_pc = no_pulse,
    .pre_store = nullptr,
    .pre_read = nullptr,
    .pre_peek = nullptr,
};

}  // namespace

void cia1571_setup_context(drive_context *ctx)
{
    ctx->cia1571 = make_cia(ctx, "CIA1571D%d", callbacks_1571, nullptr);
}

void cia1581_setup_context(drive_context *ctx)
{
    // The bus pointer is fetched once and kept in cia_private for the chip's life.
    ctx->cia1581 = make_cia(ctx, "CIA1581D%d", callbacks_1581, iec_get_drive_port());
}

void cia1571_init(drive_context *ctx) { init_cia(ctx, ctx->cia1571); }
void cia1581_init(drive_context *ctx) { init_cia(ctx, ctx->cia1581); }
void cia1571_reset(drive_context *ctx) { cia_reset(ctx->cia1571); }
void cia1581_reset(drive_context *ctx) { cia_reset(ctx->cia1581); }

// Nulling the pointer keeps the freed chip out of reach; setup and init must run again before any
// other call for this CIA.
void cia1571_shutdown(drive_context *ctx)
{
    cia_context_free(ctx->cia1571);
    ctx->cia1571 = nullptr;
}

void cia1581_shutdown(drive_context *ctx)
{
    cia_context_free(ctx->cia1581);
    ctx->cia1581 = nullptr;
}

int cia1571_write_snapshot(drive_context *ctx, snapshot *s)
{
    return cia_snapshot_write_module(ctx->cia1571, s);
}

int cia1581_write_snapshot(drive_context *ctx, snapshot *s)
{
    return cia_snapshot_write_module(ctx->cia1581, s);
}

int cia1571_read_snapshot(drive_context *ctx, snapshot *s)
{
    return cia_snapshot_read_module(ctx->cia1571, s);
}

int cia1581_read_snapshot(drive_context *ctx, snapshot *s)
{
    return cia_snapshot_read_module(ctx->cia1581, s);
}

void cia1571_store(drive_context *ctx, uint16_t address, uint8_t byte)
{
    cia_store(ctx->cia1571, address, byte);
}

uint8_t cia1571_read(drive_context *ctx, uint16_t address)
{
    return cia_read(ctx->cia1571, address);
}

void cia1581_store(drive_context *ctx, uint16_t address, uint8_t byte)
{
    cia_store(ctx->cia1581, address, byte);
}

uint8_t cia1581_read(drive_context *ctx, uint16_t address)
{
    return cia_read(ctx->cia1581, address);
}
