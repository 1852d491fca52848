/*
 * Ties the emulated VIA2 chip of a disk drive to the drive's mechanics. Register accesses enter
 * through via2_read and via2_store, pass to the shared VIA core and come back through the
 * callbacks here, which change the head position, motor, speed zone, LED and read/write mode held
 * in the drive state. Both port reads call the rotation code first, so that the value matches the
 * current disk position. via2_setup_context must run before the other entry points, because it
 * creates the chip they reach through ctx->via2.
 */
#include "drive/via2d.h"

#include "c64/chips/via.h"
#include "core/lib.h"
#include "drive/drive.h"
#include "drive/drivemodels.h"
#include "drive/drivevia.h"
#include "drive/rotation.h"

namespace {

struct via2_private {
    int number;  // unit index 0-3
    drive_state *drive;
};

// The cast is unchecked: it holds only for a context whose owner record is a via2_private, as
// via2_setup_context makes it.
via2_private *priv(via_context *via) { return static_cast<via2_private *>(via->owner_data); }

drive_state *drive_of(via_context *via) { return priv(via)->drive; }

// Gates the snapshot functions only. A drive type not listed here gets no VIA2 module in its
// snapshots.
bool has_via2(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_2031:
        return true;
    default:
        return false;
    }
}

// byte_ready_active collects bit 2 from the motor line and bit 1 from CA2. The disk advances only
// when the whole field equals DRIVE_BYTE_READY_ACTIVE, so one of the two bits is not enough.
void rotate_if_active(drive_state *drive)
{
    if (drive->byte_ready_active == DRIVE_BYTE_READY_ACTIVE) {
        rotation_rotate_disk(drive);
    }
}

void store_pa(via_context *via, uint8_t byte, uint8_t, int)
{
    drive_state *drive = drive_of(via);
    // Rotation catches up before the new byte replaces gcr_write_value, so the stretch already
    // passed still uses the old one.
    rotate_if_active(drive);
    drive->gcr_write_value = byte;
    drive->byte_ready_level = 0;
}

uint8_t read_pa(via_context *via)
{
    drive_state *drive = drive_of(via);
    rotation_update_read_byte(drive);
    const uint8_t ddr = via->regs[VIA_DDRA];
    drive->byte_ready_level = 0;
    // Pins set as outputs read back the port register, input pins the byte under the head. With
    // DDRA $0F, bits 0-3 come from PRA and bits 4-7 from the disk.
    return static_cast<uint8_t>((~ddr & drive->gcr_read_byte) | (ddr & via->regs[VIA_PRA]));
}

void set_motor_bit(drive_state *drive, uint8_t byte)
{
    // Only bit 2 is replaced, since bit 1 belongs to CA2: a field of $02 becomes $06 when the
    // motor starts.
    drive->byte_ready_active = (drive->byte_ready_active & ~0x04) | (byte & 0x04);
}

void store_pb(via_context *via, uint8_t byte, uint8_t previous, int)
{
    drive_state *drive = drive_of(via);
    const uint8_t changed = byte ^ previous;
    drive->led_status = (byte & 0x08) ? 1 : 0;
    // The head follows the stepper phase only while the written value has the motor bit set.
    if ((changed & 0x03) && (byte & 0x04)) {
        const int now = byte & 3;
        const int before = previous & 3;
        // Phases are compared modulo 4: going from 0 to 3 steps by -1, from 3 to 0 by +1. A jump
        // of two phases, such as 0 to 2, matches neither test and leaves the head in place.
        if (before == ((now + 1) & 3)) {
            drive_step_head(-1, drive);
        } else if (before == ((now - 1) & 3)) {
            drive_step_head(1, drive);
        }
    }
    // The bits passed so far count at the old speed, and before the motor stops.
    if (changed & 0x64) {
        rotate_if_active(drive);
    }
    if (changed & 0x60) {
        rotation_set_speed_zone((byte >> 5) & 3u, priv(via)->number);
    }
    if (changed & 0x04) {
        set_motor_bit(drive, byte);
    }
    drive->byte_ready_level = 0;
}

// Applies a port value without a previous one to compare: no head step and no rotation, just the
// LED, speed zone and motor bit.
void restore_pb(via_context *via, uint8_t byte)
{
    drive_state *drive = drive_of(via);
    drive->led_status = (byte & 0x08) ? 1 : 0;
    rotation_set_speed_zone((byte >> 5) & 3u, priv(via)->number);
    set_motor_bit(drive, byte);
}

uint8_t read_pb(via_context *via)
{
    drive_state *drive = drive_of(via);
    rotate_if_active(drive);
    const uint8_t inputs =
        static_cast<uint8_t>(rotation_sync_test(drive) | drive_write_protect_sense(drive));
    const uint8_t ddr = via->regs[VIA_DDRB];
    drive->byte_ready_level = 0;
    return static_cast<uint8_t>((ddr & via->regs[VIA_PRB]) | (~ddr & inputs));
}

// CA2 is byte-ready enable and CB2 read (high) or write (low): in manual
// output mode their level is the PCR bit, in every other mode high.
uint8_t store_pcr(via_context *via, uint8_t byte, int)
{
    const uint8_t old = via->regs[VIA_PCR];
    if (byte == old) {
        return byte;
    }
    drive_state *drive = drive_of(via);
    // $EE gives CA2 high and CB2 high, so reading; $CE gives CB2 low, so writing. With $00 neither
    // line is in manual output mode and both count as high.
    const int ca2 = (byte & 0x0C) == 0x0C ? (byte >> 1) & 1 : 1;
    const int cb2 = (byte & 0xC0) == 0xC0 ? (byte >> 5) & 1 : 1;
    drive->read_write_mode = cb2 ? 0x20 : 0;
    drive->byte_ready_active = (drive->byte_ready_active & ~0x02) | (ca2 << 1);
    if ((byte ^ old) & 0x20) {
        rotate_if_active(drive);
        rotation_change_mode(priv(via)->number);
    }
    return byte;
}

void restore_pcr(via_context *via, uint8_t byte)
{
    drive_state *drive = drive_of(via);
    drive->read_write_mode = byte & 0x20;
    drive->byte_ready_active = (drive->byte_ready_active & ~0x02) | (byte & 0x02);
}

void on_reset(via_context *via)
{
    drive_of(via)->led_status = 1;
    drive_update_ui();
}

}  // namespace

void via2_setup_context(drive_context *ctx)
{
    // This record is what priv hands to every callback, so number and drive must be filled in for
    // the chip to work.
    auto *p = static_cast<via2_private *>(mem_alloc_zeroed(1, sizeof(via2_private)));
    p->number = ctx->index;
    p->drive = ctx->drive;
    via_context *via = drive_via_new(ctx, p);
    via->name = str_format("Drive%dVia2", ctx->index);
    via->module_name = str_format("VIA2D%d", ctx->index);
    via->cb.restore_port_b = restore_pb;
    via->cb.restore_pcr = restore_pcr;
    via->cb.store_port_a = store_pa;
    via->cb.store_port_b = store_pb;
    via->cb.store_pcr = store_pcr;
    via->cb.read_port_a = read_pa;
    via->cb.read_port_b = read_pb;
    via->cb.reset = on_reset;
    ctx->via2 = via;
}

void via2_init(drive_context *ctx) { drive_via_init(ctx, ctx->via2); }

void via2_shutdown(drive_context *ctx)
{
    via_context_free(ctx->via2);
    // Cleared so that the context keeps no pointer to the freed chip; via2_setup_context has to
    // run again before the next access.
    ctx->via2 = nullptr;
}

void via2_reset(drive_context *ctx) { via_reset(ctx->via2); }

int via2_write_snapshot(drive_context *ctx, snapshot *s)
{
    return has_via2(ctx->drive->type) ? via_snapshot_write_module(ctx->via2, s) : 0;
}

int via2_read_snapshot(drive_context *ctx, snapshot *s)
{
    return has_via2(ctx->drive->type) ? via_snapshot_read_module(ctx->via2, s) : 0;
}

uint8_t via2_read(drive_context *ctx, uint16_t address) { return via_read(ctx->via2, address); }

void via2_store(drive_context *ctx, uint16_t address, uint8_t value)
{
    via_store(ctx->via2, address, value);
}

const drive_family drive_family_via2 = {
    .register_resources = nullptr,
    .free_resources = nullptr,
    .register_options = nullptr,
    .init = via2_init,
    .shutdown = via2_shutdown,
    .reset = via2_reset,
    .map_memory = nullptr,
    .setup_context = via2_setup_context,
    .reapply_idle_method = nullptr,
    .on_vsync = nullptr,
    .load_roms = nullptr,
    .copy_rom = nullptr,
    .read_rom_byte = nullptr,
    .check_rom = nullptr,
    .checksum_rom = nullptr,
    .read_snapshot = via2_read_snapshot,
    .write_snapshot = via2_write_snapshot,
    .attach_image = nullptr,
    .detach_image = nullptr,
    .reset_port = nullptr,
};
