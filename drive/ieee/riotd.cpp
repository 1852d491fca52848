/*
 * Connects the two RIOT chips of an IEEE-488 drive to the bus lines, the drive CPU's IRQ and the
 * LEDs through port callbacks. A register access goes from riotd_read or riotd_store to one chip's
 * core, and the callbacks read the shared bus state or drive the unit's own lines. ATN arrives
 * separately through riotd_atn_changed, which keeps the level in RIOT2's private data, because the
 * handshake outputs depend on both that level and port A. riotd_setup_context has to run first,
 * since the other entry points use the contexts it creates.
 */
#include "drive/ieee/riotd.h"

#include "c64/chips/riot.h"
#include "core/interrupt.h"
#include "core/lib.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivesettings.h"
#include "drive/ieee/ieee.h"
#include "services/ieee488.h"

namespace {

// Hangs on RIOT2's owner_data only; RIOT1 is given none here, so its callbacks must not use
// priv().
struct riot2_private {
    int number;  // unit index 0-3
    drive_state *drive;
    int atn;  // the ATN level last told
    int int_source;
};

drive_context *context(riot_context *riot)
{
    return static_cast<drive_context *>(riot->owner_context);
}

riot2_private *priv(riot_context *riot) { return static_cast<riot2_private *>(riot->owner_data); }

bool atn_pulled() { return ieee488_lines().atn != 0; }

// RIOT1: the data lines.

void put_data(riot_context *riot, uint8_t byte) { context(riot)->ieee_lines->data(byte); }

void riot1_store_pb(riot_context *riot, uint8_t byte)
{
    // While ATN is pulled the data lines stay released (0xFF); riotd_atn_changed puts last_port_b
    // on them when ATN is let go.
    put_data(riot, atn_pulled() ? 0xFF : byte);
}

void riot1_restore_pb(riot_context *riot, uint8_t byte) { put_data(riot, byte); }

uint8_t riot1_read_pa(riot_context *riot)
{
    // Bits with DDR 0 come from the bus, bits with DDR 1 from the output register: DDR 0x0F, bus
    // 0xA5 and port 0x3C give 0xA0 | 0x0C = 0xAC.
    return static_cast<uint8_t>((~riot->ddr_a & ieee488_lines().data) |
                                (riot->ddr_a & riot->port_a));
}

uint8_t riot1_read_pb(riot_context *riot)
{
    return static_cast<uint8_t>(~riot->ddr_b | riot->port_b);
}

void riot1_reset(riot_context *riot) { put_data(riot, 0xFF); }

// RIOT1's interrupt output goes nowhere; of the two chips only RIOT2 reaches the CPU's IRQ.
void riot1_set_int(riot_context *, int, CLOCK) {}

// RIOT2: the handshake lines. Bit 0 of port A acknowledges ATN.

void handshake_from_pa(riot_context *riot, uint8_t p)
{
    const drive_ieee_lines *lines = context(riot)->ieee_lines;
    const int atn = priv(riot)->atn;
    // NRFD is released only when bit 0 equals the ATN level and bit 2 is set. With ATN pulled,
    // 0x04 pulls both NRFD and NDAC because bit 0 does not acknowledge yet, and 0x05 releases
    // both. With ATN released, 0x04 releases both.
    lines->nrfd(!((p & 0x01) == (atn ? 1 : 0) && (p & 0x04)) ? 1 : 0);
    lines->ndac(((p & 0x02) || (!(p & 0x01) && atn)) ? 1 : 0);
}

void riot2_store_pa(riot_context *riot, uint8_t p)
{
    handshake_from_pa(riot, p);
    const drive_ieee_lines *lines = context(riot)->ieee_lines;
    // EOI and DAV are active low at the port: a 0 bit pulls the line.
    lines->eoi((p & 0x08) ? 0 : 1);
    lines->dav((p & 0x10) ? 0 : 1);
}

uint8_t riot2_read_pa(riot_context *riot)
{
    const ieee488_bus_lines &bus = ieee488_lines();
    // ATN reads 1 when pulled, whereas DAV and EOI read 0 when pulled. The ATN sense agrees with
    // the level riotd_atn_changed signals on PA7.
    const uint8_t inputs = static_cast<uint8_t>(0x1F | (bus.atn ? 0x80 : 0) | (bus.dav ? 0 : 0x40) |
                                                (bus.eoi ? 0 : 0x20));
    return static_cast<uint8_t>((~riot->ddr_a & inputs) | (riot->ddr_a & riot->port_a));
}

// Port B bits 4-5 are the unit's LEDs; on a dual unit 8, bits 3 and 5
// light the second mechanism's (unit 9's) LED.
void riot2_store_pb(riot_context *riot, uint8_t p)
{
    riot2_private *r = priv(riot);
    r->drive->led_status = (p >> 4) & 3;
    if (r->number == 0 && drive_type_is_dual(r->drive->type)) {
        drive_state *second = drive_state_of(1);
        if (second != nullptr) {
            // Bit 5 feeds bit 1 of both units' status: 0x28 gives unit 0 the value 2 and the
            // second unit 3.
            second->led_status = ((p >> 3) & 1) | ((p & 0x20) ? 2 : 0);
        }
    }
}

uint8_t riot2_read_pb(riot_context *riot)
{
    const ieee488_bus_lines &bus = ieee488_lines();
    // Pulled NRFD and NDAC read 0. Bit 0 reads 1 for unit index 0 and 0 for the others.
    const uint8_t inputs =
        static_cast<uint8_t>(0x38 | (bus.nrfd ? 0 : 0x80) | (bus.ndac ? 0 : 0x40) |
                             (priv(riot)->number == 0 ? 0x01 : 0));
    return static_cast<uint8_t>((~riot->ddr_b & inputs) | (riot->ddr_b & riot->port_b));
}

void riot2_reset(riot_context *riot)
{
    riot2_private *r = priv(riot);
    // Cleared before handshake_from_pa runs below, which takes the ATN level from here.
    r->atn = 0;
    const drive_ieee_lines *lines = context(riot)->ieee_lines;
    lines->dav(0);
    lines->eoi(0);
    handshake_from_pa(riot, riot->last_port_a);
    r->drive->led_status = 3;
}

void riot2_set_int(riot_context *riot, int level, CLOCK clk)
{
    interrupt_set_irq(context(riot)->cpu->int_status, priv(riot)->int_source, level, clk);
}

void riot2_restore_int(riot_context *riot, int level)
{
    interrupt_reload_irq(context(riot)->cpu->int_status, priv(riot)->int_source, level);
}

riot_context *new_riot(drive_context *ctx, const char *format)
{
    auto *riot = new riot_context;
    riot_context_clear(riot);
    riot->name = str_format(format, ctx->index);
    riot->clk_ptr = ctx->clock;
    // The drive CPU stores once in a read-modify-write instruction.
    riot->rmw_flag = nullptr;
    riot->owner_context = ctx;
    return riot;
}

}  // namespace

void riotd_setup_context(drive_context *ctx)
{
    riot_context *riot1 = new_riot(ctx, "RIOT1D%d");
    riot1->cb.store_port_b = riot1_store_pb;
    riot1->cb.restore_port_b = riot1_restore_pb;
    riot1->cb.read_port_a = riot1_read_pa;
    riot1->cb.read_port_b = riot1_read_pb;
    riot1->cb.reset = riot1_reset;
    riot1->cb.set_int = riot1_set_int;
    ctx->riot1 = riot1;

    riot_context *riot2 = new_riot(ctx, "RIOT2D%d");
    auto *p = static_cast<riot2_private *>(mem_alloc_zeroed(1, sizeof(riot2_private)));
    p->number = ctx->index;
    p->drive = ctx->drive;
    // The CPU's int_status must exist by now; riot2_set_int and riot2_restore_int pass the
    // returned number on.
    p->int_source = interrupt_add_source(ctx->cpu->int_status, riot2->name.c_str());
    riot2->owner_data = p;
    riot2->cb.store_port_a = riot2_store_pa;
    riot2->cb.restore_port_a = riot2_store_pa;
    riot2->cb.store_port_b = riot2_store_pb;
    riot2->cb.restore_port_b = riot2_store_pb;
    riot2->cb.read_port_a = riot2_read_pa;
    riot2->cb.read_port_b = riot2_read_pb;
    riot2->cb.reset = riot2_reset;
    riot2->cb.set_int = riot2_set_int;
    riot2->cb.restore_int = riot2_restore_int;
    ctx->riot2 = riot2;
}

void riotd_init(drive_context *ctx)
{
    riot_init(ctx->riot1, ctx->cpu->alarms, ctx->cpu->guard);
    riot_init(ctx->riot2, ctx->cpu->alarms, ctx->cpu->guard);
}

void riotd_reset(drive_context *ctx)
{
    riot_reset(ctx->riot1);
    riot_reset(ctx->riot2);
}

void riotd_shutdown(drive_context *ctx)
{
    riot_context_free(ctx->riot1);
    riot_context_free(ctx->riot2);
    ctx->riot1 = nullptr;
    ctx->riot2 = nullptr;
}

void riotd_atn_changed(drive_context *ctx, int level)
{
    riot_context *riot2 = ctx->riot2;
    riot2_private *r = priv(riot2);
    // Being told the same level twice must not signal a second edge on PA7.
    if (level != r->atn) {
        riot_signal_pa7(riot2, 0, level ? 1 : 0);
    }
    // Stored before handshake_from_pa, which compares port A bit 0 with it.
    r->atn = level;
    put_data(ctx->riot1, level ? 0xFF : ctx->riot1->last_port_b);
    handshake_from_pa(riot2, riot2->last_port_a);
}

int riotd_write_snapshot(drive_context *ctx, snapshot *s)
{
    // RIOT1 goes first in both directions; if it fails, RIOT2 is not touched.
    if (riot_snapshot_write_module(ctx->riot1, s) < 0) {
        return -1;
    }
    return riot_snapshot_write_module(ctx->riot2, s);
}

int riotd_read_snapshot(drive_context *ctx, snapshot *s)
{
    if (riot_snapshot_read_module(ctx->riot1, s) < 0) {
        return -1;
    }
    return riot_snapshot_read_module(ctx->riot2, s);
}

uint8_t riotd_read(drive_context *ctx, uint16_t address)
{
    return riot_read((address & 0x80) ? ctx->riot2 : ctx->riot1, address);
}

void riotd_store(drive_context *ctx, uint16_t address, uint8_t value)
{
    riot_store((address & 0x80) ? ctx->riot2 : ctx->riot1, address, value);
}
