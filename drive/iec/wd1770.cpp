/*
 * Emulates a WD1770 disk controller per drive unit at sector level, working directly on an
 * attached D81 image. A command takes effect as soon as it is stored: sector reads fill the unit's
 * buffer at once, writes only set up a byte count, and the data register then moves the bytes one
 * at a time. The last byte of a write makes write_back send the buffer to the image. Time shows
 * only in the status and the disk change signal, which compare clock stamps with the drive clock.
 * wd1770_init clears the unit's whole record, image included, so it must come before an attach.
 */
#include "drive/iec/wd1770.h"

#include <cstdint>

#include "core/clkguard.h"
#include "core/log.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/driveimage.h"
#include "drive/rotation.h"
#include "storage/diskimage/diskimage.h"

namespace {

constexpr unsigned int FIRST_UNIT = 8;
constexpr int SECTOR_BYTES = 512;
constexpr int IMAGE_SECTOR_BYTES = 256;
constexpr int LAST_SECTOR = 10;
constexpr int LAST_TRACK = 79;
constexpr int RESET_HEAD_TRACK = 20;
constexpr CLOCK BUSY_CYCLES = 99;
constexpr CLOCK SPINUP_CYCLES = 50;
// A data address mark needs the 512 bytes behind it inside the buffer.
constexpr int LAST_MARK_POSITION = WD1770_BUFFER_SIZE - SECTOR_BYTES - 1;
constexpr uint8_t DATA_ADDRESS_MARK = 0xFB;

// Image read results that mean no data was delivered: illegal track or
// sector, found before the image is touched.
constexpr int DOS_ILLEGAL_TRACK = 66;
constexpr int DOS_DRIVE_NOT_READY = 74;

enum : uint8_t {
    STATUS_BUSY = 0x01,
    STATUS_DATA_REQUEST = 0x02,  // type I: index
    STATUS_NOT_TRACK_0 = 0x04,
    STATUS_RECORD_NOT_FOUND = 0x10,
    STATUS_SPINUP = 0x20,
    STATUS_WRITE_PROTECT = 0x40,
    STATUS_MOTOR_ON = 0x80,
};

enum : uint8_t {
    COMMAND_MOTOR = 0x08,
    COMMAND_UPDATE = 0x10,  // step commands: copy the head's track into the register
    COMMAND_MULTIPLE = 0x10,
};

struct wd1770_state {
    uint8_t status;
    // The track register, which picks the image track for transfers; head_track is where the head
    // stands, and the two can differ.
    uint8_t track;
    uint8_t sector;
    uint8_t data;
    int command_type;
    // Drive clock at the start of the last command. Here, in spinup_clock and in attach_clock, 0
    // means that no period is running.
    uint32_t busy_clock;
    int busy;
    uint32_t spinup_clock;
    int motor_on;
    int spinup_done;
    int record_not_found;
    int head_track;
    int side;
    // Bytes still to pass through the data register, less one: 511 for a whole sector, 0 for the
    // last byte, -1 for none.
    int data_count;
    int data_pos;
    int write_protect;
    int index_count;
    // The command byte of the write whose data is being collected, or 0 when there is none.
    int pending_write;
    uint32_t attach_clock;
    disk_image *image;
    uint8_t buffer[WD1770_BUFFER_SIZE];
};

struct module_state {
    log_channel log = LOG_DEFAULT;
    wd1770_state units[DRIVE_NUM];
};

module_state wd = {};

wd1770_state &state_of(const drive_context *ctx) { return wd.units[ctx->index]; }

CLOCK now(const drive_context *ctx) { return *ctx->clock; }

int image_read_only(const wd1770_state &w)
{
    return w.image != nullptr && w.image->write_protected;
}

struct image_place {
    unsigned int track;
    unsigned int first_sector;  // the second half follows it
};

image_place image_place_of(const wd1770_state &w, int sector)
{
    // Each 512-byte sector covers two image sectors of 256 bytes. Sectors 1 to 10 take image
    // sectors 0 to 19 on side 0 and 20 to 39 on side 1: sector 3 on side 1 starts at 2 * 3 + 18 =
    // 24. The register counts tracks from 0, the image from 1.
    const int first = w.side ? 2 * sector + 18 : 2 * sector - 2;
    return {static_cast<unsigned int>(w.track) + 1, static_cast<unsigned int>(first)};
}

// A negative result, or an error the image layer reports before it reads,
// leaves the half unread; a DOS code from the error bytes still delivers it.
bool read_half(wd1770_state &w, unsigned int track, unsigned int sector, int offset)
{
    // This bound stops a multiple-sector transfer from running past the end of the buffer;
    // write_half keeps the same one.
    if (w.image == nullptr || offset + IMAGE_SECTOR_BYTES > WD1770_BUFFER_SIZE) {
        return false;
    }
    const int code = disk_image_get_sector(w.image, w.buffer + offset, track, sector);
    if (code < 0 || code == DOS_ILLEGAL_TRACK || code == DOS_DRIVE_NOT_READY) {
        log_print_error(wd.log, "Cannot read T:%d S:%d from disk image.", track, sector);
        return false;
    }
    return true;
}

void write_half(wd1770_state &w, unsigned int track, unsigned int sector, int offset)
{
    if (w.image == nullptr || offset + IMAGE_SECTOR_BYTES > WD1770_BUFFER_SIZE) {
        return;
    }
    if (disk_image_put_sector(w.image, w.buffer + offset, track, sector) != 0) {
        log_print_error(wd.log, "Cannot write T:%d S:%d to disk image.", track, sector);
    }
}

void write_sector(wd1770_state &w, int sector, int offset)
{
    const image_place p = image_place_of(w, sector);
    write_half(w, p.track, p.first_sector, offset);
    write_half(w, p.track, p.first_sector + 1, offset + IMAGE_SECTOR_BYTES);
}

int last_sector_of(const wd1770_state &w, uint8_t command)
{
    // With the multiple bit a transfer runs from the sector register up to sector 10; a start
    // above 10 leaves the callers' loops empty.
    return (command & COMMAND_MULTIPLE) ? LAST_SECTOR : w.sector;
}

void motor_flag(wd1770_state &w, uint8_t command, CLOCK clk)
{
    if (command & COMMAND_MOTOR) {
        // A motor already running keeps its spin-up state, so a chain of commands does not start
        // the wait again.
        if (!w.motor_on) {
            w.motor_on = 1;
            w.spinup_done = 0;
            w.spinup_clock = clk;
        }
    } else {
        w.motor_on = 0;
        w.spinup_done = 0;
        w.spinup_clock = 0;
    }
}

// The 1570 and 1571 read their GCR disks through the same head: moving it
// must first write back a changed GCR track and then follow with the track
// pointer, else the changed track would later be written over another one.
bool moves_gcr_head(int type)
{
    return type == DRIVE_TYPE_1570 || type == DRIVE_TYPE_1571 || type == DRIVE_TYPE_1571CR;
}

void end_type_1(drive_context *ctx, wd1770_state &w)
{
    drive_state *drive = ctx->drive;
    const int half_track = 2 * w.head_track + 2;
    if (moves_gcr_head(drive->type)) {
        drive_write_back_track(drive);
        drive_move_head(half_track, drive);
    } else {
        drive->current_half_track = half_track;
    }
    w.write_protect = image_read_only(w);
}

void read_sector(wd1770_state &w, uint8_t command)
{
    w.data_pos = 0;
    // Each half read adds 256 to the -1, so a whole sector ends at 511. A half that cannot be read
    // adds nothing, so a single sector that fails at its first half offers no data.
    w.data_count = -1;
    int offset = 0;
    for (int s = w.sector; s <= last_sector_of(w, command); s++) {
        const image_place p = image_place_of(w, s);
        for (unsigned int half = 0; half < 2; half++) {
            if (!read_half(w, p.track, p.first_sector + half, offset)) {
                break;
            }
            offset += IMAGE_SECTOR_BYTES;
            w.data_count += IMAGE_SECTOR_BYTES;
        }
    }
}

void read_address(drive_context *ctx, wd1770_state &w, uint8_t command, CLOCK clk)
{
    if (ctx->drive->type != DRIVE_TYPE_1581) {
        w.record_not_found = 1;
        w.write_protect = 0;
        return;
    }
    // An ID field made up on the spot: the head's track, side 0, sector 1 and length code 2, which
    // stands for 512 bytes. The count of 5 offers six bytes, the length of an ID field with its
    // CRC.
    w.buffer[0] = static_cast<uint8_t>(w.head_track);
    w.buffer[1] = 0;
    w.buffer[2] = 1;
    w.buffer[3] = 2;
    w.data_pos = 0;
    w.data_count = 5;
    motor_flag(w, command, clk);
    w.write_protect = 0;
}

// The formatted track: the 512 bytes behind each data address mark are
// sectors 1 to 10 in turn; the ID fields between them are not looked at.
void write_back_track(wd1770_state &w)
{
    int pos = 0;
    for (int s = 1; s <= LAST_SECTOR; s++) {
        while (pos < WD1770_BUFFER_SIZE && w.buffer[pos] != DATA_ADDRESS_MARK) {
            pos++;
        }
        if (pos > LAST_MARK_POSITION) {
            return;
        }
        write_sector(w, s, pos + 1);
        // Skipping the data along with the mark keeps a 0xFB inside a sector from being taken for
        // the next mark.
        pos += 1 + SECTOR_BYTES;
    }
}

void write_back(wd1770_state &w)
{
    const auto command = static_cast<uint8_t>(w.pending_write);
    if ((command & 0xE0) == 0xA0) {
        int offset = 0;
        // The sector register is read again here, so it must still hold the value the command
        // began with for the buffer to land on the right sectors.
        for (int s = w.sector; s <= last_sector_of(w, command); s++) {
            write_sector(w, s, offset);
            offset += SECTOR_BYTES;
        }
    } else if ((command & 0xF0) == 0xF0) {
        write_back_track(w);
    }
    w.pending_write = 0;
}

void store_data(wd1770_state &w, uint8_t byte)
{
    if (w.pending_write) {
        if (w.data_pos < WD1770_BUFFER_SIZE) {
            w.buffer[w.data_pos++] = byte;
        }
        // Bytes beyond the buffer are counted though not stored, so the write still comes to its
        // end. For one sector the count falls from 511 to -1 on the 512th byte, and that store
        // triggers the write to the image.
        if (--w.data_count < 0) {
            write_back(w);
            w.data_count = -1;
            w.data_pos = 0;
        }
    }
    w.data = byte;
}

void force_interrupt(wd1770_state &w)
{
    // Type 1 makes the next status read show index, track 0 and spin-up in place of the data bits.
    // A pending write is dropped without reaching the image, while the head, the registers and the
    // motor stay as they were.
    w.command_type = 1;
    w.record_not_found = 0;
    w.pending_write = 0;
    w.data_pos = 0;
    w.write_protect = 0;
    w.data_count = -1;
}

void command(drive_context *ctx, wd1770_state &w, uint8_t c)
{
    if ((c & 0xF0) == 0xD0) {
        force_interrupt(w);
        return;
    }
    const CLOCK clk = now(ctx);
    // A write the DOS abandoned must not take the bytes of later commands.
    w.pending_write = 0;
    w.busy_clock = clk;
    w.record_not_found = 0;
    w.command_type = c < 0x80 ? 1 : c < 0xC0 ? 2 : 3;
    switch (c >> 5) {
    case 0:
        motor_flag(w, c, clk);
        // Bit 4 tells a seek from a restore. The seek target comes from the data register, so the
        // DOS has to store it before the command.
        if (c & 0x10) {
            w.head_track = w.data;
            w.track = w.data;
        } else {
            w.head_track = 0;
            w.track = 0;
        }
        end_type_1(ctx, w);
        return;
    case 1:
    case 2:
    case 3:
        motor_flag(w, c, clk);
        // The head stays within tracks 0 to 79; a step beyond either end leaves it in place.
        if ((c >> 5) == 2 && w.head_track < LAST_TRACK) {
            w.head_track++;
        } else if ((c >> 5) == 3 && w.head_track > 0) {
            w.head_track--;
        }
        if (c & COMMAND_UPDATE) {
            w.track = static_cast<uint8_t>(w.head_track);
        }
        end_type_1(ctx, w);
        return;
    case 4:
        read_sector(w, c);
        motor_flag(w, c, clk);
        w.write_protect = 0;
        return;
    case 5:
        w.data_pos = 0;
        // Sector 9 with the multiple bit gives (10 - 9) * 512 + 511 = 1023, which is 1024 bytes to
        // collect.
        w.data_count = (last_sector_of(w, c) - w.sector) * SECTOR_BYTES + SECTOR_BYTES - 1;
        w.pending_write = c;
        motor_flag(w, c, clk);
        w.write_protect = image_read_only(w);
        return;
    case 6:
        read_address(ctx, w, c, clk);
        return;
    default:
        if (c & 0x10) {
            w.data_pos = 0;
            // Formatting ends only when a whole buffer of bytes has been stored; write_back_track
            // then searches it for sectors.
            w.data_count = WD1770_BUFFER_SIZE - 1;
            w.pending_write = c;
            motor_flag(w, c, clk);
            w.write_protect = image_read_only(w);
        } else {
            w.write_protect = 0;
        }
        return;
    }
}

uint8_t read_status(const drive_context *ctx, wd1770_state &w)
{
    const CLOCK clk = now(ctx);
    // A command given at clock 1000 reads as busy up to 1099; the first status read after that
    // clears the stamp.
    if (w.busy_clock != 0 && clk - w.busy_clock <= BUSY_CYCLES) {
        w.busy = 1;
    } else {
        w.busy = 0;
        w.busy_clock = 0;
    }
    // The finished spin-up is latched in spinup_done, so the bit stays set until the motor is
    // switched off, however late the status is read.
    if (w.spinup_clock != 0 && clk - w.spinup_clock > SPINUP_CYCLES) {
        w.spinup_done = 1;
        w.spinup_clock = 0;
    }
    const bool data_left = w.data_count >= 0;
    uint8_t s = 0;
    switch (w.command_type) {
    case 1:
        s = static_cast<uint8_t>(
            (w.busy ? STATUS_BUSY : 0) | (w.index_count == 0 ? STATUS_DATA_REQUEST : 0) |
            (w.head_track != 0 ? STATUS_NOT_TRACK_0 : 0) | (w.spinup_done ? STATUS_SPINUP : 0));
        break;
    case 2:
    case 3:
        // Busy outlasts its 99 cycles while bytes remain, so polling either bit shows the transfer
        // as open until the last byte has passed.
        s = static_cast<uint8_t>((w.busy || data_left ? STATUS_BUSY : 0) |
                                 (data_left ? STATUS_DATA_REQUEST : 0));
        break;
    default:
        w.status = 0;
        return 0;
    }
    s |= static_cast<uint8_t>((w.record_not_found ? STATUS_RECORD_NOT_FOUND : 0) |
                              (w.write_protect ? STATUS_WRITE_PROTECT : 0) |
                              (w.motor_on ? STATUS_MOTOR_ON : 0));
    w.status = s;
    return s;
}

wd1770_state *attachable(const disk_image *image, unsigned int unit)
{
    if (image == nullptr || image->format != DISK_IMAGE_TYPE_D81 || unit < FIRST_UNIT ||
        unit >= FIRST_UNIT + DRIVE_NUM) {
        return nullptr;
    }
    return &wd.units[unit - FIRST_UNIT];
}

}  // namespace

// A unit's record starts in its reset state, without an image.
void wd1770_init(drive_context *ctx)
{
    state_of(ctx) = {};
    wd1770_reset(ctx);
    if (wd.log == LOG_DEFAULT) {
        wd.log = log_open_channel("WD1770");
    }
    clock_guard_add_callback(ctx->cpu->guard, wd1770_clock_overflow,
                             reinterpret_cast<void *>(static_cast<intptr_t>(ctx->index)));
}

void wd1770_reset(drive_context *ctx)
{
    // The image, the side and the attach stamp are left alone, so a drive reset keeps the disk in.
    // data_count has to become -1, because 0 would offer one byte from the buffer.
    wd1770_state &w = state_of(ctx);
    w.status = 0;
    w.track = 0;
    w.sector = 0;
    w.data = 0;
    w.command_type = 1;
    w.busy_clock = 0;
    w.spinup_clock = 0;
    w.motor_on = 0;
    w.spinup_done = 0;
    w.record_not_found = 0;
    w.data_pos = 0;
    w.write_protect = 0;
    w.index_count = 0;
    w.pending_write = 0;
    w.head_track = RESET_HEAD_TRACK;
    w.data_count = -1;
}

void wd1770_shutdown(drive_context *ctx) { state_of(ctx) = {}; }

void wd1770_store(drive_context *ctx, uint16_t address, uint8_t byte)
{
    wd1770_state &w = state_of(ctx);
    switch (address & 3) {
    case 0:
        command(ctx, w, byte);
        break;
    case 1:
        w.track = byte;
        break;
    case 2:
        w.sector = byte;
        break;
    default:
        store_data(w, byte);
        break;
    }
}

uint8_t wd1770_read(drive_context *ctx, uint16_t address)
{
    wd1770_state &w = state_of(ctx);
    switch (address & 3) {
    case 0:
        return read_status(ctx, w);
    case 1:
        return w.track;
    case 2:
        return w.sector;
    default:
        // Once the count has run out, further reads repeat the last byte and leave the position
        // alone.
        if (w.data_count >= 0 && w.data_pos < WD1770_BUFFER_SIZE) {
            w.data = w.buffer[w.data_pos++];
            w.data_count--;
        }
        return w.data;
    }
}

int wd1770_attach_image(disk_image *image, unsigned int unit)
{
    wd1770_state *w = attachable(image, unit);
    if (w == nullptr) {
        return -1;
    }
    disk_image_log_attach(image, wd.log, unit, "D81");
    // The stamp makes wd1770_disk_change report a change for a period after the attach, so a swap
    // can be noticed even if nobody asked while the unit was empty.
    w->attach_clock = drive_clocks[unit - FIRST_UNIT];
    w->image = image;
    return 0;
}

int wd1770_detach_image(disk_image *image, unsigned int unit)
{
    wd1770_state *w = attachable(image, unit);
    if (w == nullptr) {
        return -1;
    }
    disk_image_log_detach(image, wd.log, unit, "D81");
    w->image = nullptr;
    return 0;
}

disk_image *wd1770_get_image(int unit_index)
{
    return unit_index >= 0 && unit_index < DRIVE_NUM ? wd.units[unit_index].image : nullptr;
}

int wd1770_disk_change(drive_context *ctx)
{
    wd1770_state &w = state_of(ctx);
    if (w.image == nullptr) {
        return 1;
    }
    if (w.attach_clock != 0) {
        if (now(ctx) - w.attach_clock < WD1770_DISK_CHANGE_CYCLES) {
            return 1;
        }
        // Dropping the stamp ends the period for good: the answer stays 0 until the next attach or
        // detach.
        w.attach_clock = 0;
    }
    return 0;
}

void wd1770_set_side(drive_context *ctx, int side) { state_of(ctx).side = side ? 1 : 0; }

void iec_family_on_vsync()
{
    for (int u = 0; u < DRIVE_NUM; u++) {
        const drive_state *drive = drive_state_of(u);
        if (drive != nullptr && drive->type == DRIVE_TYPE_1581) {
            // The count runs from 0 to 10 and read_status shows the index bit at 0, so the bit is
            // up for one frame in eleven.
            wd.units[u].index_count = (wd.units[u].index_count + 1) % 11;
        }
    }
}

void wd1770_clock_overflow(CLOCK amount, void *data)
{
    const auto index = static_cast<int>(reinterpret_cast<intptr_t>(data));
    if (index < 0 || index >= DRIVE_NUM) {
        return;
    }
    wd1770_state &w = wd.units[index];
    // A stamp of 0 means unset and must stay 0. The others move back with the clock so that
    // elapsed times survive: clock 1050 and stamp 1000, less 900, become 150 and 100, still 50
    // apart.
    for (uint32_t *clk : {&w.busy_clock, &w.spinup_clock, &w.attach_clock}) {
        if (*clk != 0) {
            *clk -= amount;
        }
    }
}
