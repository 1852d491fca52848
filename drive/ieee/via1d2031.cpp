/*
 * Connects the 2031's first VIA to the IEEE-488 bus. Port B bit 4 sets the talk flag, which
 * decides whether port A, EOI and DAV reach the bus and which lines the ports read back. Every
 * port B change therefore recomputes all outputs, and an ATN change recomputes NRFD and NDAC. The
 * context is created by via1d2031_setup_context and must exist before any other entry point is
 * used.
 */
#include "drive/ieee/via1d2031.h"

#include "c64/chips/via.h"
#include "core/lib.h"
#include "drive/drive.h"
#include "drive/drivevia.h"
#include "drive/ieee/ieee.h"
#include "services/ieee488.h"

namespace {

struct via1_private {
    int number;  // unit index 0-3
    drive_state *drive;
    int device_bit;  // the unit's party bit on the bus
    int talk;        // port B bit 4: the drive drives the data lines and EOI/DAV
};

via1_private *priv(via_context *via) { return static_cast<via1_private *>(via->owner_data); }

drive_context *context(via_context *via)
{
    return static_cast<drive_context *>(via->owner_context);
}

const drive_ieee_lines *lines_of(via_context *via) { return context(via)->ieee_lines; }

bool atn_pulled() { return ieee488_lines().atn != 0; }

void put_data(via_context *via, uint8_t byte)
{
    // A drive that is not talking releases all eight data lines, whatever port A holds.
    lines_of(via)->data(priv(via)->talk ? byte : 0xFF);
}

void store_pa(via_context *via, uint8_t byte, uint8_t, int) { put_data(via, byte); }

void restore_pa(via_context *via, uint8_t byte) { put_data(via, byte); }

uint8_t read_pa(via_context *via)
{
    const uint8_t ddr = via->regs[VIA_DDRA];
    // A talking drive does not see the bus on port A: its input bits read 1.
    const uint8_t in = priv(via)->talk ? 0xFF : ieee488_lines().data;
    return static_cast<uint8_t>((~ddr & in) | (ddr & via->regs[VIA_PRA]));
}

// NRFD and NDAC: pulled by a listener's output bit at 0; with ATN pulled
// the ATN acknowledge (bit 0) at 0 pulls both, with ATN released at 1.
int handshake_line(const via1_private *p, uint8_t pb, uint8_t bit)
{
    // A talking drive ignores the listener bits 1 and 2 and is left with the acknowledge alone:
    // port B 0x10 pulls both lines while ATN is pulled and releases both when it is not.
    if (!p->talk && !(pb & bit)) {
        return 1;
    }
    const int acknowledge = pb & 0x01;
    return atn_pulled() ? !acknowledge : acknowledge;
}

void handshake_from_pb(via_context *via, uint8_t pb)
{
    const drive_ieee_lines *lines = lines_of(via);
    lines->nrfd(handshake_line(priv(via), pb, 0x02));
    lines->ndac(handshake_line(priv(via), pb, 0x04));
}

void apply_pb(via_context *via, uint8_t pb)
{
    via1_private *p = priv(via);
    const drive_ieee_lines *lines = lines_of(via);
    // Has to be set first, because put_data, EOI, DAV and the handshake below all depend on it.
    // Port B 0x50 gives talk 1, EOI pulled (bit 3 is 0) and DAV released (bit 6 is 1).
    p->talk = (pb & 0x10) ? 1 : 0;
    // Port A itself has not changed, but its gate may have, so the last byte is sent again.
    put_data(via, via->last_port_a);
    lines->eoi(p->talk && !(pb & 0x08) ? 1 : 0);
    lines->dav(p->talk && !(pb & 0x40) ? 1 : 0);
    handshake_from_pb(via, pb);
}

void store_pb(via_context *via, uint8_t byte, uint8_t previous, int)
{
    // An unchanged value has nothing to recompute. The restore callback is apply_pb itself, so
    // restoring a port value rebuilds talk and the lines without this test.
    if (byte != previous) {
        apply_pb(via, byte);
    }
}

uint8_t read_pb(via_context *via)
{
    const ieee488_bus_lines &bus = ieee488_lines();
    uint8_t in = 0xFF;
    // A talker watches NRFD and NDAC, a listener EOI and DAV; a pulled line reads 0 and the
    // unwatched pair reads 1. Bit 7 is the reverse, 1 while ATN is pulled. Talking with NRFD
    // pulled and ATN released reads 0x7D.
    if (priv(via)->talk) {
        in &= static_cast<uint8_t>(~((bus.nrfd ? 0x02 : 0) | (bus.ndac ? 0x04 : 0)));
    } else {
        in &= static_cast<uint8_t>(~((bus.eoi ? 0x08 : 0) | (bus.dav ? 0x40 : 0)));
    }
    if (!bus.atn) {
        in &= 0x7F;
    }
    return in;
}

void reset(via_context *via)
{
    // Releases the lines directly, without the ATN acknowledge; the next port B change or ATN
    // change computes the handshake again.
    const drive_ieee_lines *lines = lines_of(via);
    lines->ndac(0);
    lines->nrfd(0);
    lines->dav(0);
    lines->eoi(0);
    lines->data(0xFF);
    priv(via)->talk = 1;
}

}  // namespace

void via1d2031_setup_context(drive_context *ctx)
{
    auto *p = static_cast<via1_private *>(mem_alloc_zeroed(1, sizeof(via1_private)));
    p->number = ctx->index;
    p->drive = ctx->drive;
    p->device_bit = ctx->index == 0 ? 4 : 8;
    p->talk = 1;
    via_context *via = drive_via_new(ctx, p);
    via->name = str_format("2031Drive%dVia1", ctx->index);
    via->module_name = str_format("2031VIA1D%d", ctx->index);
    via->alt_module_name1 = str_format("VIA1D%d", ctx->index);
    via->cb.restore_port_a = restore_pa;
    via->cb.restore_port_b = apply_pb;
    via->cb.store_port_a = store_pa;
    via->cb.store_port_b = store_pb;
    // Hands the control register value back unchanged; no bus line depends on it here.
    via->cb.store_pcr = [](via_context *, uint8_t byte, int) { return byte; };
    via->cb.read_port_a = read_pa;
    via->cb.read_port_b = read_pb;
    via->cb.reset = reset;
    ctx->via1_2031 = via;
}

void via1d2031_init(drive_context *ctx) { drive_via_init(ctx, ctx->via1_2031); }

void via1d2031_reset(drive_context *ctx) { via_reset(ctx->via1_2031); }

void via1d2031_shutdown(drive_context *ctx)
{
    via_context_free(ctx->via1_2031);
    ctx->via1_2031 = nullptr;
}

void via1d2031_atn_changed(drive_context *ctx, int level)
{
    via_context *via = ctx->via1_2031;
    via_signal(via, VIA_SIG_CA1, level ? 1 : 0);
    // handshake_line asks the bus for ATN and not this level, so the bus must already show the new
    // state when this is called.
    handshake_from_pb(via, via->last_port_b);
}

int via1d2031_write_snapshot(drive_context *ctx, snapshot *s)
{
    return via_snapshot_write_module(ctx->via1_2031, s);
}

int via1d2031_read_snapshot(drive_context *ctx, snapshot *s)
{
    return via_snapshot_read_module(ctx->via1_2031, s);
}

// While CA2 is low, port B bits 0 and 1 read the device-number switches.
uint8_t via1d2031_read(drive_context *ctx, uint16_t address)
{
    via_context *via = ctx->via1_2031;
    uint8_t value = via_read(via, address);
    // Masking the address catches port B at each 16-byte mirror. Bit 1 reads 0 and bit 0 keeps its
    // value only for an odd unit index: 0xFF becomes 0xFC for unit 0 and 0xFD for unit 1.
    if ((address & 0x0F) == VIA_PRB && !via->ca2_state) {
        value = static_cast<uint8_t>((value & 0xFC) | (value & 0x01 & ctx->index));
    }
    return value;
}

void via1d2031_store(drive_context *ctx, uint16_t address, uint8_t value)
{
    via_store(ctx->via1_2031, address, value);
}
