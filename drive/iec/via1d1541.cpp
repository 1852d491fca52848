/*
 * Connects one 6522 VIA per drive unit to the serial bus and to either the parallel cable or the
 * 1571-type mechanics. CPU accesses enter through via1_read and via1_store, and the generic VIA
 * code calls back the port functions, which find their unit through the private record. Port A
 * branches on the drive's type at each call, so one VIA serves the whole family.
 * via1d1541_setup_context has to run first, because the other entries, except
 * drive_via1_signal_cb1, use ctx->via1_1541 without a test.
 */
#include "drive/iec/via1d1541.h"

#include "c64/c64iec.h"
#include "c64/c64parallel.h"
#include "c64/chips/via.h"
#include "core/lib.h"
#include "drive/drive.h"
#include "drive/drivevia.h"
#include "drive/driveimage.h"
#include "drive/drivesettings.h"
#include "drive/rotation.h"
#include "services/iecbus.h"

namespace {

// Side 1 of a double-sided disk lies 70 half tracks above side 0.
constexpr int SIDE_HALF_TRACKS = 70;
// Track n of side 0 is half track 2n, so the outermost track, 1, is half track 2.
constexpr int TRACK_0_HALF_TRACK = 2;

struct via1_private {
    int number;  // unit index 0-3
    drive_state *drive;
    iec_bus_state *bus;
    // It is -1 outside via1_read, which matches no register, so a port read from elsewhere gives
    // the cable no handshake.
    int read_register;  // the register of the access under way, for the cable's handshake
};

via1_private *priv(via_context *via) { return static_cast<via1_private *>(via->owner_data); }

drive_context *context(via_context *via)
{
    return static_cast<drive_context *>(via->owner_context);
}

bool has_1571_port_a(const drive_state *drive)
{
    return drive->type == DRIVE_TYPE_1570 || drive->type == DRIVE_TYPE_1571 ||
           drive->type == DRIVE_TYPE_1571CR;
}

// The cable's handshake: port A with handshake while CA2 gives pulses.
bool cable_handshake(const via_context *via, int reg)
{
    return reg == VIA_PRA && (via->regs[VIA_PCR] & 0x0E) == 0x0A;
}

void rotate_if_active(drive_state *drive)
{
    if (drive->byte_ready_active == DRIVE_BYTE_READY_ACTIVE) {
        rotation_rotate_disk(drive);
    }
}

// Port B: the port byte's outputs, pulled low where 1, go onto the bus.
void put_on_bus(via_context *via, uint8_t byte)
{
    // The bus code works on the complement: byte 0x02 goes out as 0xFD, whose clear bit 1 makes
    // drive_contribution hold DATA low.
    iec_store_drive_lines(static_cast<uint8_t>(~byte),
                          static_cast<unsigned int>(priv(via)->number));
}

void store_pb(via_context *via, uint8_t byte, uint8_t previous, int)
{
    if (byte != previous) {
        put_on_bus(via, byte);
    }
}

void restore_pb(via_context *via, uint8_t byte) { put_on_bus(via, byte); }

uint8_t read_pb(via_context *via)
{
    const via1_private *p = priv(via);
    // The unit index lands in bits 5 and 6 as the device number. The XOR with 0x85 inverts the bus
    // inputs, so a line held low reads as 1. Index 1, released lines (view 0x85) and 0x02 in the
    // register give 0x20 | ((0x02 | 0x85) ^ 0x85) = 0x22.
    return static_cast<uint8_t>((p->number << 5) |
                                (((via->regs[VIA_PRB] & 0x1A) | p->bus->device_view) ^ 0x85));
}

void select_side(drive_state *drive, int side)
{
    // The disk is turned up to date and a changed track written back while the side and the head
    // position still name the old side. Only then is the half track reduced to its side 0 value
    // and raised for the new side: 36 becomes 106 on side 1, and 106 returns to 36 on side 0.
    rotate_if_active(drive);
    drive_write_back_track(drive);
    drive->side = side;
    int half_track = drive->current_half_track;
    if (half_track > SIDE_HALF_TRACKS) {
        half_track -= SIDE_HALF_TRACKS;
    }
    drive_move_head(half_track + SIDE_HALF_TRACKS * side, drive);
}

void store_pa(via_context *via, uint8_t byte, uint8_t previous, int reg)
{
    via1_private *p = priv(via);
    drive_state *drive = p->drive;
    if (has_1571_port_a(drive)) {
        // Only changed bits act, since a needless side selection would write back the track and
        // move the head.
        const uint8_t changed = byte ^ previous;
        if (changed & 0x20) {
            drive_set_clock_frequency((byte >> 5) & 1, context(via));
        }
        if (changed & 0x04) {
            select_side(drive, (byte >> 2) & 1);
        }
        if (changed & 0x02) {
            c64_drive_serial_dir_hook((byte >> 1) & 1);
        }
        return;
    }
    if (drive->parallel_cable) {
        parallel_cable_drive_write(byte, cable_handshake(via, reg) ? 1 : 0,
                                   static_cast<unsigned int>(p->number));
    }
}

void restore_pa(via_context *via, uint8_t byte)
{
    via1_private *p = priv(via);
    drive_state *drive = p->drive;
    if (has_1571_port_a(drive)) {
        // A restored byte comes without a previous one to compare, so clock and side are both set
        // unconditionally.
        drive_set_clock_frequency((byte >> 5) & 1, context(via));
        select_side(drive, (byte >> 2) & 1);
        return;
    }
    if (drive->parallel_cable) {
        parallel_cable_drive_write(byte, 0, static_cast<unsigned int>(p->number));
    }
}

uint8_t read_pa(via_context *via)
{
    via1_private *p = priv(via);
    drive_state *drive = p->drive;
    const uint8_t ddr = via->regs[VIA_DDRA];
    const uint8_t out = via->regs[VIA_PRA];
    if (has_1571_port_a(drive)) {
        // Turning the disk first brings byte_ready_level up to date before it is sampled. Byte
        // ready is active low. With DDRA 0x26, register 0x24, half track 36 and no byte ready, the
        // result is 0x81 | 0x24 = 0xA5.
        rotate_if_active(drive);
        const uint8_t inputs =
            static_cast<uint8_t>((drive->current_half_track != TRACK_0_HALF_TRACK ? 0x01 : 0) |
                                 (drive->byte_ready_level ? 0 : 0x80));
        return static_cast<uint8_t>((~ddr & inputs) | (ddr & out));
    }
    if (drive->parallel_cable) {
        return parallel_cable_drive_read(cable_handshake(via, p->read_register) ? 1 : 0);
    }
    return static_cast<uint8_t>(~ddr | out);
}

}  // namespace

void via1d1541_setup_context(drive_context *ctx)
{
    auto *p = static_cast<via1_private *>(mem_alloc_zeroed(1, sizeof(via1_private)));
    p->number = ctx->index;
    p->drive = ctx->drive;
    p->bus = iec_get_drive_port();
    p->read_register = -1;
    via_context *via = drive_via_new(ctx, p);
    via->name = str_format("1541Drive%dVia1", ctx->index);
    via->module_name = str_format("1541VIA1D%d", ctx->index);
    via->alt_module_name1 = str_format("VIA1D%d", ctx->index);
    via->alt_module_name2 = "VIA1D1541";
    via->cb.restore_port_a = restore_pa;
    via->cb.restore_port_b = restore_pb;
    via->cb.store_port_a = store_pa;
    via->cb.store_port_b = store_pb;
    via->cb.store_pcr = [](via_context *, uint8_t byte, int) { return byte; };
    via->cb.read_port_a = read_pa;
    via->cb.read_port_b = read_pb;
    ctx->via1_1541 = via;
}

void via1d1541_init(drive_context *ctx) { drive_via_init(ctx, ctx->via1_1541); }

void via1d1541_reset(drive_context *ctx) { via_reset(ctx->via1_1541); }

void via1d1541_shutdown(drive_context *ctx)
{
    via_context_free(ctx->via1_1541);
    // The null pointer keeps ATN edges and cable strobes, which both test it, away from the freed
    // VIA.
    ctx->via1_1541 = nullptr;
}

int via1d1541_write_snapshot(drive_context *ctx, snapshot *s)
{
    return via_snapshot_write_module(ctx->via1_1541, s);
}

int via1d1541_read_snapshot(drive_context *ctx, snapshot *s)
{
    return via_snapshot_read_module(ctx->via1_1541, s);
}

uint8_t via1_read(drive_context *ctx, uint16_t address)
{
    via_context *via = ctx->via1_1541;
    via1_private *p = priv(via);
    // The port read callback receives no register number, so it is left here for read_pa before
    // the VIA is read.
    p->read_register = address & 0x0F;
    const uint8_t value = via_read(via, address);
    p->read_register = -1;
    return value;
}

void via1_store(drive_context *ctx, uint16_t address, uint8_t value)
{
    via_store(ctx->via1_1541, address, value);
}

// The parallel cable's strobe: a falling edge on CB1.
void drive_via1_signal_cb1(unsigned int drive)
{
    if (drive < DRIVE_NUM && drive_contexts[drive] != nullptr &&
        drive_contexts[drive]->via1_1541 != nullptr) {
        via_signal(drive_contexts[drive]->via1_1541, VIA_SIG_CB1, 0);
    }
}
